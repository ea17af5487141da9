// zuk-replay: runs the program headless on virtual time with keys from a script, and writes what
// the screen, the character set and the machine's state were.
#include "platform/host_files.hpp"
#include "platform/replay/replay.hpp"
#include "shell/shell.hpp"

#ifdef ZUK_HAVE_PICTURE
#include "platform/picture.hpp"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int usage_status = 125;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "zuk-replay: %s\n", message.c_str());
    std::exit(usage_status);
}

void usage()
{
    std::fputs("usage: zuk-replay [--start-attribute HH] [--start-mode N] [--cells FILE] [--font FILE]\n"
               "                  [--text FILE] [--report FILE] [--png FILE] SCRIPT\n"
               "SCRIPT is a file of keys and dumps, or - for standard input.\n",
               stdout);
}

unsigned long number_option(const std::string& option, const std::string& value, int base, unsigned long most)
{
    char* end = nullptr;
    const unsigned long number = std::strtoul(value.c_str(), &end, base);
    if (value.empty() || *end != '\0' || number > most || value[0] == '-' || value[0] == '+')
        fail("bad value '" + value + "' for " + option);
    return number;
}

}  // namespace

int main(int argc, char** argv)
{
    replay::Machine machine;
    machine.echo_standard_output = true;
    std::vector<std::pair<replay::DumpKind, std::string>> final_dumps;
    std::string report_path;
    std::string script_path;

    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(argument + " needs a value");
            return argv[++i];
        };
        if (argument == "--help" || argument == "-h") {
            usage();
            return 0;
        } else if (argument == "--start-attribute") {
            const std::string digits = value();
            if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                fail("bad value '" + digits + "' for " + argument + " (two hexadecimal digits)");
            machine.start_attribute = static_cast<video::TextAttribute>(number_option(argument, digits, 16, 0xFF));
        } else if (argument == "--start-mode") {
            machine.start_mode = static_cast<std::uint8_t>(number_option(argument, value(), 10, 0xFF));
        } else if (argument == "--cells") {
            final_dumps.emplace_back(replay::DumpKind::Cells, value());
        } else if (argument == "--font") {
            final_dumps.emplace_back(replay::DumpKind::Font, value());
        } else if (argument == "--text") {
            final_dumps.emplace_back(replay::DumpKind::Text, value());
        } else if (argument == "--png") {
            final_dumps.emplace_back(replay::DumpKind::Picture, value());
        } else if (argument == "--report") {
            report_path = value();
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "-") {
            fail("unknown option " + argument);
        } else if (script_path.empty()) {
            script_path = argument;
        } else {
            fail("one script only");
        }
    }
    if (script_path.empty())
        fail("no script given (a path, or - for standard input)");

    host_files::ReadResult read =
        script_path == "-" ? host_files::read_descriptor(STDIN_FILENO) : host_files::read_file(script_path);
    if (read.error != 0)
        fail("cannot read the script " + (script_path == "-" ? std::string("on standard input") : script_path) + ": " +
             std::strerror(read.error));
    const std::string script = std::move(read.bytes);

    replay::power_on(machine);
#ifdef ZUK_HAVE_PICTURE
    replay::set_picture_writer(picture::write_png);
#endif
    try {
        replay::load_script(script);
    } catch (const replay::ScriptError& error) {
        fail(error.what());
    }

    replay::Outcome outcome{};
    try {
        outcome = replay::run([] { shell::run_program(); });
        for (const auto& [kind, path] : final_dumps)
            replay::write_dump(kind, path);
    } catch (const std::exception& error) {
        fail(error.what());
    }

    const std::string report = replay::report_text();
    if (report_path.empty()) {
        std::fputs(report.c_str(), stderr);
    } else {
        try {
            replay::write_dump(replay::DumpKind::Report, report_path);
        } catch (const std::exception& error) {
            fail(error.what());
        }
    }
    std::fflush(stdout);
    return outcome.stop == replay::Stop::Ended ? outcome.exit_status : 0;
}
