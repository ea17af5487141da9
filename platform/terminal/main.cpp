// zuk: the program in the terminal it is started from.
#include "platform/command_line.hpp"
#include "platform/terminal/terminal.hpp"
#include "shell/shell.hpp"

#include <cstdio>
#include <getopt.h>

namespace {

constexpr const char* program = "zuk";

void usage(std::FILE* to)
{
    std::fputs("usage: zuk [--colours 16|256|truecolor] [--charset cp437|utf-8]\n"
               "Runs the application generator in this terminal.\n"
               "  --colours  the colours to draw with (by default from COLORTERM and TERM)\n"
               "  --charset  what the terminal shows: code page 437 bytes, or UTF-8 (by default\n"
               "             from the locale)\n"
               "  --help     this text; --version the version\n",
               to);
}

enum : int { colours_option = 0x101, charset_option };

}  // namespace

int main(int argc, char** argv)
{
    static const option options[] = {
        {"colours", required_argument, nullptr, colours_option},
        {"charset", required_argument, nullptr, charset_option},
        {"help", no_argument, nullptr, command_line::help_option},
        {"version", no_argument, nullptr, command_line::version_option},
        {nullptr, 0, nullptr, 0},
    };
    terminal::Requested requested;
    opterr = 0;
    for (int choice; (choice = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (choice) {
        case command_line::help_option: usage(stdout); return 0;
        case command_line::version_option: command_line::print_version(program); return 0;
        case colours_option:
            requested.colours = terminal::colour_depth_named(optarg);
            if (!requested.colours) {
                std::fprintf(stderr, "%s: --colours takes 16, 256 or truecolor, not '%s'\n", program, optarg);
                return command_line::usage_status;
            }
            break;
        case charset_option:
            requested.charset = terminal::charset_named(optarg);
            if (!requested.charset) {
                std::fprintf(stderr, "%s: --charset takes cp437 or utf-8, not '%s'\n", program, optarg);
                return command_line::usage_status;
            }
            break;
        default:
            command_line::print_refusal(program, choice, argv);
            usage(stderr);
            return command_line::usage_status;
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "%s: no operands are taken, not '%s'\n", program, argv[optind]);
        usage(stderr);
        return command_line::usage_status;
    }

    if (!terminal::start(requested))
        return 1;
    shell::run_program();
}
