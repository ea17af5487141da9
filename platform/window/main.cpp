// zuk-window: the program in a window of its own, the screen drawn as the VGA showed it.
#include "platform/command_line.hpp"
#include "platform/machine.hpp"
#include "platform/window/window.hpp"
#include "shell/shell.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>

namespace {

constexpr const char* program = "zuk-window";
constexpr int default_scale = 2;
constexpr int largest_scale = 16;

// Goes to standard output when asked for, to standard error after a refusal.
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
    // The default size may shrink to fit the screen; a size given with --scale is marked Exact
    // below.
    window::ScaleChoice choice_of_scale = window::ScaleChoice::ShrinkToFit;
    // 0x101 lies above every single-character value, so it can't be mistaken for 'h', ':' or '?'.
    enum : int { scale_option = 0x101 };
    static const option options[] = {
        {"scale", required_argument, nullptr, scale_option},
        {"help", no_argument, nullptr, command_line::help_option},
        {"version", no_argument, nullptr, command_line::version_option},
        {nullptr, 0, nullptr, 0},
    };
    // Silences getopt's own messages, since print_refusal reports instead. The leading ':' below
    // makes a missing argument come back as ':' rather than '?'.
    opterr = 0;
    for (int choice; (choice = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (choice) {
        case command_line::help_option: usage(stdout); return 0;
        case command_line::version_option: command_line::print_version(program); return 0;
        case scale_option: {
            char* end = nullptr;
            const long value = std::strtol(optarg, &end, 10);
            // The whole argument must be a number: "2x" stops at 'x' and is refused. A value too
            // large for long comes back as LONG_MAX and fails the range check, which runs before
            // the narrowing to int.
            if (*optarg == '\0' || *end != '\0' || value < 1 || value > largest_scale) {
                std::fprintf(stderr, "%s: bad scale '%s' (1 to %d)\n", program, optarg, largest_scale);
                return command_line::usage_status;
            }
            scale = static_cast<int>(value);
            choice_of_scale = window::ScaleChoice::Exact;
            break;
        }
        default:
            command_line::print_refusal(program, choice, argv);
            usage(stderr);
            return command_line::usage_status;
        }
    }
    // getopt_long has stepped past the options, so whatever is left from optind on is an operand.
    if (optind < argc) {
        std::fprintf(stderr, "%s: no operands are taken, not '%s'\n", program, argv[optind]);
        usage(stderr);
        return command_line::usage_status;
    }

    // A file-size limit makes the write that passes it fail with EFBIG, which the program reports,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The machine is powered on before the window starts, and the program runs only once the
    // window is up; a failed start exits with 1.
    machine::power_on();
    if (!window::start(scale, choice_of_scale))
        return 1;
    shell::run_program();
}
