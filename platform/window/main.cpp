// zuk-window: the program in a window of its own, the screen drawn as the VGA showed it.
#include "platform/machine.hpp"
#include "platform/window/window.hpp"
#include "shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int default_scale = 2;
constexpr int largest_scale = 16;

void usage(std::FILE* to)
{
    std::fputs("usage: zuk-window [--scale N]\n"
               "Shows the screen at N times 640x400 pixels (default 2, smaller when the screen is too small).\n",
               to);
}

}  // namespace

int main(int argc, char** argv)
{
    int scale = default_scale;
    window::ScaleChoice choice = window::ScaleChoice::ShrinkToFit;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || value < 1 || value > largest_scale) {
                std::fprintf(stderr, "zuk-window: bad scale '%s' (1 to %d)\n", argv[i], largest_scale);
                return 2;
            }
            scale = static_cast<int>(value);
            choice = window::ScaleChoice::Exact;
            continue;
        }
        std::fprintf(stderr, "zuk-window: unknown argument '%s'\n", argv[i]);
        usage(stderr);
        return 2;
    }

    machine::power_on();
    if (!window::start(scale, choice))
        return 1;
    shell::run_program();
}
