// zuk-replay: runs the program headless on virtual time with keys from a script, and writes what
// the screen, the character set and the machine's state were.
#include "platform/command_line.hpp"
#include "platform/host_files.hpp"
#include "platform/replay/replay.hpp"
#include "shell/shell.hpp"

#ifdef ZUK_HAVE_PICTURE
#include "platform/picture.hpp"
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes the options and the script, runs the shell program under the replay engine, and then
// writes the dumps asked for on the command line. Nothing runs until the options have parsed and
// the script has been read and loaded, so a mistake in either ends the process before the program
// starts. Dumps named by options show the state after the run, and the report comes after them, to
// a file or to standard error. The exit status is the program's own when it ended by itself, and
// usage_status for a fault of the harness.
constexpr const char* program = "zuk-replay";

// Not the 2 of the other programs: the exit status is otherwise the program's own, and 125 is
// none that it ends with.
constexpr int usage_status = 125;

// The stream is a parameter because --help prints to standard output, while a refusal prints to
// standard error.
void usage(std::FILE* to)
{
    std::fputs("usage: zuk-replay [--start-attribute HH] [--start-mode N] [--cells FILE] [--font FILE]\n"
               "                  [--text FILE] [--report FILE] [--png FILE] SCRIPT\n"
               "SCRIPT is a file of keys and dumps, or - for standard input.\n",
               to);
}

// For faults that better options would not cure, such as an unreadable script or a failed dump:
// one line and no usage text, with the same exit status as refuse().
[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::exit(usage_status);
}

// A fault of the command line: the usage follows the line that names it.
[[noreturn]] void refuse(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    usage(stderr);
    std::exit(usage_status);
}

// Accepts a value only when strtoul consumed it to the end and it is at most `most`. The sign is
// tested separately because strtoul takes "-1" and wraps it to a huge number. A value too large
// for unsigned long comes back as ULONG_MAX, which the range test refuses for a limit such as
// 0xFF.
unsigned long number_option(const std::string& option, const std::string& value, int base, unsigned long most)
{
    char* end = nullptr;
    const unsigned long number = std::strtoul(value.c_str(), &end, base);
    if (value.empty() || *end != '\0' || number > most || value[0] == '-' || value[0] == '+')
        refuse("bad value '" + value + "' for " + option);
    return number;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes the write that passes it fail with EFBIG, which the program reports,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    replay::Machine machine;
    machine.echo_standard_output = true;
    // Dumps are kept in the order given and may repeat, so two --cells options write two files.
    std::vector<std::pair<replay::DumpKind, std::string>> final_dumps;
    std::string report_path;
    std::string script_path;

    // The values start above 0xFF so that none can be mistaken for a character that getopt_long
    // returns, such as '?' or ':'.
    enum : int { start_attribute_option = 0x101, start_mode_option, cells_option, font_option, text_option, png_option, report_option };
    static const option options[] = {
        {"start-attribute", required_argument, nullptr, start_attribute_option},
        {"start-mode", required_argument, nullptr, start_mode_option},
        {"cells", required_argument, nullptr, cells_option},
        {"font", required_argument, nullptr, font_option},
        {"text", required_argument, nullptr, text_option},
        {"png", required_argument, nullptr, png_option},
        {"report", required_argument, nullptr, report_option},
        {"help", no_argument, nullptr, command_line::help_option},
        {"version", no_argument, nullptr, command_line::version_option},
        {nullptr, 0, nullptr, 0},
    };
    // Silences getopt's own messages, since print_refusal words them. The leading ':' in the
    // option string makes a missing argument come back as ':' instead of '?'.
    opterr = 0;
    for (int choice; (choice = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (choice) {
        case command_line::help_option: usage(stdout); return 0;
        case command_line::version_option: command_line::print_version(program); return 0;
        case start_attribute_option: {
            const std::string digits = optarg;
            // Checked before number_option, because strtoul in base 16 would also take a "0x"
            // prefix. "7" and "1F" pass, the latter as 31; "0x1F" and "" are refused.
            if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                refuse("bad value '" + digits + "' for --start-attribute (two hexadecimal digits)");
            machine.start_attribute = static_cast<video::TextAttribute>(number_option("--start-attribute", digits, 16, 0xFF));
            break;
        }
        case start_mode_option:
            machine.start_mode = static_cast<std::uint8_t>(number_option("--start-mode", optarg, 10, 0xFF));
            break;
        case cells_option: final_dumps.emplace_back(replay::DumpKind::Cells, optarg); break;
        case font_option: final_dumps.emplace_back(replay::DumpKind::Font, optarg); break;
        case text_option: final_dumps.emplace_back(replay::DumpKind::Text, optarg); break;
        case png_option: final_dumps.emplace_back(replay::DumpKind::Picture, optarg); break;
        case report_option: report_path = optarg; break;
        default:
            command_line::print_refusal(program, choice, argv);
            usage(stderr);
            return usage_status;
        }
    }
    // getopt_long has moved the arguments that are not options to the end, so optind is the index
    // of the first of them, and exactly one must remain.
    if (optind == argc)
        refuse("no script given (a path, or - for standard input)");
    if (argc - optind > 1)
        refuse("one script only");
    script_path = argv[optind];

    host_files::ReadResult read =
        script_path == "-" ? host_files::read_descriptor(STDIN_FILENO) : host_files::read_file(script_path);
    if (read.error != 0)
        fail("cannot read the script " + (script_path == "-" ? std::string("on standard input") : script_path) + ": " +
             std::strerror(read.error));
    const std::string script = std::move(read.bytes);

    // The machine settings from the options must be complete by now, as they are handed over here,
    // before the script is loaded and run.
    replay::power_on(machine);
#ifdef ZUK_HAVE_PICTURE
    replay::set_picture_writer(picture::write_png);
#endif
    try {
        // The second argument is the name of the script's source, with words in place of the bare
        // "-".
        replay::load_script(script, script_path == "-" ? "standard input" : script_path);
    } catch (const replay::ScriptError& error) {
        fail(error.what());
    }

    replay::Outcome outcome{};
    try {
        outcome = replay::run([] { shell::run_program(); });
        // Written in command-line order once the run has returned. The first failure ends the
        // process with usage_status, and the dumps after it are not written.
        for (const auto& [kind, path] : final_dumps)
            replay::write_dump(kind, path);
    } catch (const std::exception& error) {
        fail(error.what());
    }

    const std::string report = replay::report_text();
    if (report_path.empty()) {
        // Standard error keeps the report apart from the program's echoed standard output.
        std::fputs(report.c_str(), stderr);
    } else {
        try {
            replay::write_dump(replay::DumpKind::Report, report_path);
        } catch (const std::exception& error) {
            fail(error.what());
        }
    }
    std::fflush(stdout);
    // Any stop other than the program's own end counts as success and gives 0, since there is then
    // no exit status of the program to pass on.
    return outcome.stop == replay::Stop::Ended ? outcome.exit_status : 0;
}
