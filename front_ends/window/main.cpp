// zuk-window: the program in a window of its own, the screen drawn as the VGA showed it.
#include "common/command_line.hpp"
#include "front_ends/window/window.hpp"
#include "pc/machine.hpp"
#include "shell/shell.hpp"

#include <csignal>
#include <getopt.h>
#include <string>
#include <string_view>
#include <variant>

namespace {

constexpr const char* program = "zuk-window";
constexpr int default_scale = 2;
constexpr int largest_scale = 16;

constexpr std::string_view usage =
    "usage: zuk-window [--scale N]\n"
    "Shows the screen at N times 640x400 pixels (default 2, smaller when the screen is too small).\n";

// What the command line asks for: the scale, and whether it was chosen.
struct Run {
    int scale = default_scale;
    window::ScaleChoice choice_of_scale = window::ScaleChoice::ShrinkToFit;
};

std::variant<Run, command_line::Ending> read_command_line(int argc, char** argv)
{
    enum : int { scale_option = 0x101 };
    static const option options[] = {
        {"scale", required_argument, nullptr, scale_option},
        {"help", no_argument, nullptr, command_line::help_option},
        {"version", no_argument, nullptr, command_line::version_option},
        {nullptr, 0, nullptr, 0},
    };
    Run run;
    command_line::start_reading();
    for (int choice; (choice = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (choice) {
        case scale_option: {
            const auto value = command_line::number_named(optarg, 1, largest_scale);
            if (!value)
                return command_line::refusal(program, "bad scale '" + std::string(optarg) + "' (1 to " +
                                                          std::to_string(largest_scale) + ")");
            run.scale = static_cast<int>(*value);
            run.choice_of_scale = window::ScaleChoice::Exact;
            break;
        }
        default: return command_line::common_answer(program, choice, argv, usage);
        }
    }
    if (optind < argc)
        return command_line::refusal(program, "no operands are taken, not '" + std::string(argv[optind]) + "'", usage);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto command = read_command_line(argc, argv);
    if (const auto* ending = std::get_if<command_line::Ending>(&command))
        return command_line::finish(*ending);
    const Run& run = std::get<Run>(command);

    // A file-size limit makes the write that passes it fail with EFBIG, which the program reports,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    machine::power_on();
    if (!window::start(run.scale, run.choice_of_scale))
        return 1;
    shell::run_program();
}
