// zuk-replay: runs the program headless on virtual time with keys from a script, and writes what
// the screen, the character set and the machine's state were, or what the line mode said.
#include "common/command_line.hpp"
#include "common/host_files.hpp"
#include "front_ends/lines/replay_lines.hpp"
#include "front_ends/replay/replay.hpp"
#include "shell/shell.hpp"

#ifdef ZUK_HAVE_PICTURE
#include "pc/picture.hpp"
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace {

constexpr const char* program = "zuk-replay";

// Not the 2 of the other programs: the exit status is otherwise the program's own, and 125 is
// none that it ends with.
constexpr int usage_status = 125;

constexpr std::string_view usage =
    "usage: zuk-replay [--start-attribute HH] [--start-mode N] [--cells FILE] [--font FILE]\n"
    "                  [--text FILE] [--report FILE] [--png FILE] [--lines FILE] SCRIPT\n"
    "SCRIPT is a file of keys and dumps, or - for standard input. --lines writes what\n"
    "zuk --lines would have said, as it is said, to FILE (- for standard output).\n";

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::exit(usage_status);
}

// A fault of the command line: the usage follows the line that names it.
command_line::Ending refusal(const std::string& message)
{
    return command_line::refusal(program, message, usage, usage_status);
}

// What the command line asks for: the machine's start, the dumps at the end, the report's file
// (standard error when empty), the line mode's file (none when empty) and the script.
struct Run {
    replay::Machine machine;
    std::vector<std::pair<replay::DumpKind, std::string>> final_dumps;
    std::string report_path;
    std::string lines_path;
    std::string script_path;
};

std::variant<Run, command_line::Ending> read_command_line(int argc, char** argv)
{
    enum : int {
        start_attribute_option = 0x101,
        start_mode_option,
        cells_option,
        font_option,
        text_option,
        png_option,
        report_option,
        lines_option
    };
    static const option options[] = {
        {"start-attribute", required_argument, nullptr, start_attribute_option},
        {"start-mode", required_argument, nullptr, start_mode_option},
        {"cells", required_argument, nullptr, cells_option},
        {"font", required_argument, nullptr, font_option},
        {"text", required_argument, nullptr, text_option},
        {"png", required_argument, nullptr, png_option},
        {"report", required_argument, nullptr, report_option},
        {"lines", required_argument, nullptr, lines_option},
        {"help", no_argument, nullptr, command_line::help_option},
        {"version", no_argument, nullptr, command_line::version_option},
        {nullptr, 0, nullptr, 0},
    };
    Run run;
    command_line::start_reading();
    for (int choice; (choice = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (choice) {
        case start_attribute_option: {
            const std::string digits = optarg;
            if (digits.empty() || digits.size() > 2 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return refusal("bad value '" + digits + "' for --start-attribute (two hexadecimal digits)");
            run.machine.start_attribute =
                static_cast<video::TextAttribute>(*command_line::number_named(digits, 0, 0xFF, 16));
            break;
        }
        case start_mode_option:
            if (const auto mode = command_line::number_named(optarg, 0, 0xFF))
                run.machine.start_mode = static_cast<std::uint8_t>(*mode);
            else
                return refusal("bad value '" + std::string(optarg) + "' for --start-mode");
            break;
        case cells_option: run.final_dumps.emplace_back(replay::DumpKind::Cells, optarg); break;
        case font_option: run.final_dumps.emplace_back(replay::DumpKind::Font, optarg); break;
        case text_option: run.final_dumps.emplace_back(replay::DumpKind::Text, optarg); break;
        case png_option: run.final_dumps.emplace_back(replay::DumpKind::Picture, optarg); break;
        case report_option: run.report_path = optarg; break;
        case lines_option: run.lines_path = optarg; break;
        default: return command_line::common_answer(program, choice, argv, usage, usage_status);
        }
    }
    if (optind == argc)
        return refusal("no script given (a path, or - for standard input)");
    if (argc - optind > 1)
        return refusal("one script only");
    run.script_path = argv[optind];
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes the write that passes it fail with EFBIG, which the program reports,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const auto command = read_command_line(argc, argv);
    if (const auto* ending = std::get_if<command_line::Ending>(&command))
        return command_line::finish(*ending);
    const Run& run = std::get<Run>(command);
    const std::string& script_path = run.script_path;
    replay::Machine machine = run.machine;
    // The line mode says the program's standard output itself, where it goes to standard output.
    machine.standard_output = run.lines_path == "-" ? replay::StandardOutput::Kept : replay::StandardOutput::Echoed;

    host_files::ReadResult read = script_path == "-" ? host_files::read_descriptor(STDIN_FILENO)
                                                     : host_files::read_file(script_path);
    if (read.error != 0)
        fail("cannot read the script " + (script_path == "-" ? std::string("on standard input") : script_path) + ": " +
             std::strerror(read.error));
    const std::string script = std::move(read.bytes);

    replay::power_on(machine);
    FILE* lines = nullptr;
    if (!run.lines_path.empty()) {
        lines = run.lines_path == "-" ? stdout : std::fopen(run.lines_path.c_str(), "wb");
        if (lines == nullptr)
            fail("cannot write " + run.lines_path + ": " + std::strerror(errno));
        lines::watch_replay([lines](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), lines);
            std::fflush(lines);
        });
    }
#ifdef ZUK_HAVE_PICTURE
    replay::set_picture_writer(picture::write_png);
#endif
    try {
        replay::load_script(script, script_path == "-" ? "standard input" : script_path);
    } catch (const replay::ScriptError& error) {
        fail(error.what());
    }

    replay::Outcome outcome{};
    try {
        outcome = replay::run([] { shell::run_program(); });
        lines::finish_replay_watch();
        for (const auto& [kind, path] : run.final_dumps)
            replay::write_dump(kind, path);
    } catch (const std::exception& error) {
        fail(error.what());
    }

    const std::string report = replay::report_text();
    if (run.report_path.empty()) {
        std::fputs(report.c_str(), stderr);
    } else {
        try {
            replay::write_dump(replay::DumpKind::Report, run.report_path);
        } catch (const std::exception& error) {
            fail(error.what());
        }
    }
    if (lines != nullptr && lines != stdout)
        std::fclose(lines);
    std::fflush(stdout);
    return outcome.stop == replay::Stop::Ended ? outcome.exit_status : 0;
}
