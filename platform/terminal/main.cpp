// zuk: the program in the terminal it is started from, or for one remote caller: as a BBS door
// or a telnet service.
#include "applications/file_system.hpp"
#include "inbox/inbox.hpp"
#include "platform/command_line.hpp"
#include "platform/terminal/session.hpp"
#include "platform/terminal/terminal.hpp"
#include "shell/shell.hpp"

#include <charconv>
#include <cstdio>
#include <getopt.h>
#include <string>
#include <string_view>

namespace {

constexpr const char* program = "zuk";

void usage(std::FILE* to)
{
    std::fputs("usage: zuk [--colours 16|256|truecolor] [--charset cp437|utf-8]\n"
               "       zuk --door [DROPFILE] [--node N] [--minutes N] [--fd N] [--idle SECONDS]\n"
               "           [--inbox DIR] [--utf8]\n"
               "       zuk --telnet [--node N] [--minutes N] [--idle SECONDS] [--inbox DIR] [--utf8]\n"
               "Runs the application generator in this terminal, or for one remote caller.\n"
               "  --colours  the colours to draw with (by default from COLORTERM and TERM)\n"
               "  --charset  what the terminal shows: code page 437 bytes, or UTF-8 (by default\n"
               "             from the locale)\n"
               "  --door     a BBS door over standard input and output, or the socket DROPFILE\n"
               "             (DOOR32.SYS, DOOR.SYS or DORINFO*.DEF) names\n"
               "  --telnet   a telnet client on standard input and output\n"
               "  --node, --minutes, --fd  the caller's node, time left and socket, over the drop file\n"
               "  --idle     seconds without a key before the caller is dropped (300)\n"
               "  --inbox    where callers' applications go (the current directory)\n"
               "  --utf8     UTF-8 to and from the caller instead of code page 437\n"
               "  --help     this text; --version the version\n",
               to);
}

enum : int {
    colours_option = 0x101,
    charset_option,
    door_option,
    telnet_option,
    node_option,
    minutes_option,
    fd_option,
    idle_option,
    inbox_option,
    utf8_option,
};

// A decimal number from `smallest` to `largest`; none for anything else.
std::optional<long> number_named(std::string_view text, long smallest, long largest)
{
    long value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || fault != std::errc{} || end != text.data() + text.size() || value < smallest || value > largest)
        return std::nullopt;
    return value;
}

// The hang-up of a remote caller leaves nothing half-written in the inbox.
void discard_unfinished_applications() { inbox::discard_all(); }

}  // namespace

int main(int argc, char** argv)
{
    static const option options[] = {
        {"colours", required_argument, nullptr, colours_option},
        {"charset", required_argument, nullptr, charset_option},
        {"door", no_argument, nullptr, door_option},
        {"telnet", no_argument, nullptr, telnet_option},
        {"node", required_argument, nullptr, node_option},
        {"minutes", required_argument, nullptr, minutes_option},
        {"fd", required_argument, nullptr, fd_option},
        {"idle", required_argument, nullptr, idle_option},
        {"inbox", required_argument, nullptr, inbox_option},
        {"utf8", no_argument, nullptr, utf8_option},
        {"help", no_argument, nullptr, command_line::help_option},
        {"version", no_argument, nullptr, command_line::version_option},
        {nullptr, 0, nullptr, 0},
    };
    terminal::Requested requested;
    std::optional<terminal::RemoteKind> remote;
    terminal::RemoteRequest remote_request;
    std::string inbox_directory = ".";
    bool remote_option_given = false;
    // The remote options' numbers: what each may be.
    auto number_option = [&](const char* name, long smallest, long largest) -> std::optional<long> {
        remote_option_given = true;
        const auto value = number_named(optarg, smallest, largest);
        if (!value)
            std::fprintf(stderr, "%s: --%s takes a number from %ld to %ld, not '%s'\n", program, name, smallest,
                         largest, optarg);
        return value;
    };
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
        case door_option:
        case telnet_option: {
            const auto kind = choice == door_option ? terminal::RemoteKind::Door : terminal::RemoteKind::Telnet;
            if (remote && *remote != kind) {
                std::fprintf(stderr, "%s: --door and --telnet do not go together\n", program);
                return command_line::usage_status;
            }
            remote = kind;
            break;
        }
        case node_option:
            if (const auto value = number_option("node", 0, 65535))
                remote_request.node = static_cast<int>(*value);
            else
                return command_line::usage_status;
            break;
        case minutes_option:
            if (const auto value = number_option("minutes", 0, 24 * 60 * 60))
                remote_request.minutes = *value;
            else
                return command_line::usage_status;
            break;
        case fd_option:
            if (const auto value = number_option("fd", 0, 1 << 20))
                remote_request.fd = static_cast<int>(*value);
            else
                return command_line::usage_status;
            break;
        case idle_option:
            if (const auto value = number_option("idle", 1, 24 * 60 * 60))
                remote_request.idle_seconds = *value;
            else
                return command_line::usage_status;
            break;
        case inbox_option:
            remote_option_given = true;
            inbox_directory = optarg;
            break;
        case utf8_option:
            remote_option_given = true;
            remote_request.utf8 = true;
            break;
        default:
            command_line::print_refusal(program, choice, argv);
            usage(stderr);
            return command_line::usage_status;
        }
    }
    if (remote == terminal::RemoteKind::Door && optind + 1 == argc)
        remote_request.drop_file = argv[optind++];
    if (optind < argc) {
        std::fprintf(stderr, "%s: %s, not '%s'\n", program,
                     remote == terminal::RemoteKind::Door ? "--door takes one drop file" : "no operands are taken",
                     argv[optind]);
        usage(stderr);
        return command_line::usage_status;
    }

    if (!remote) {
        if (remote_option_given) {
            std::fprintf(stderr, "%s: --node, --minutes, --fd, --idle, --inbox and --utf8 are for --door and --telnet\n",
                         program);
            return command_line::usage_status;
        }
        if (!terminal::start(requested))
            return 1;
        shell::run_program();
    }

    if (requested.colours || requested.charset) {
        std::fprintf(stderr, "%s: --colours and --charset are for a local terminal; a caller gets 16 colours in code "
                             "page 437, or --utf8\n",
                     program);
        return command_line::usage_status;
    }
    if (*remote == terminal::RemoteKind::Telnet && remote_request.fd) {
        std::fprintf(stderr, "%s: --telnet takes its caller on standard input and output, not --fd\n", program);
        return command_line::usage_status;
    }
    remote_request.kind = *remote;
    terminal::RemoteCall call;
    std::string error;
    std::string notes;
    const bool prepared = terminal::prepare_remote_call(remote_request, call, error, notes);
    std::fputs(notes.c_str(), stderr);
    if (!prepared || !inbox::open(inbox_directory.c_str(), {call.node, call.alias, call.real_name}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return command_line::usage_status;
    }
    file_system::set_destination(inbox::destination);
    terminal::session::set_hang_up_cleanup(discard_unfinished_applications);
    if (!terminal::start_remote(call))
        return command_line::usage_status;
    shell::run_program();
}
