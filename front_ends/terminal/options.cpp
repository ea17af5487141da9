/*
 * Turns argv into one of three answers: a local run, a remote run or an ending with its message.
 * The loop takes options in the order given and returns at the first bad value, unknown option or
 * clash between two options of a kind. What depends on the whole line waits until the loop is
 * over: operands first, then remote options without a remote run, then local options with one.
 * Nothing is opened or started here; the settings are only gathered in the request structs.
 */
#include "front_ends/terminal/options.hpp"

#include <getopt.h>
#include <optional>
#include <string_view>

namespace terminal {
namespace {

constexpr std::string_view program = "zuk";

// Shown whole for --help and after a refused operand. The defaults are written out by hand: the 10
// for --most repeats default_most_applications, so change both together.
constexpr std::string_view usage =
    "usage: zuk [--colours 16|256|truecolor] [--charset cp437|utf-8] [--lines]\n"
    "       zuk --door [DROPFILE] [--node N] [--minutes N] [--fd N] [--idle SECONDS]\n"
    "           [--inbox DIR] [--most N] [--config FILE] [--utf8|--cp437] [--lines]\n"
    "       zuk --telnet [--node N] [--minutes N] [--idle SECONDS] [--inbox DIR] [--most N]\n"
    "           [--config FILE] [--utf8|--cp437] [--lines]\n"
    "Runs the application generator in this terminal, or for one remote caller.\n"
    "  --colours  the colours to draw with (by default from COLORTERM and TERM)\n"
    "  --charset  what the terminal shows: code page 437 bytes, or UTF-8 (by default\n"
    "             from the locale)\n"
    "  --lines    the program said as lines of plain text, for a screen reader, a\n"
    "             braille display or a terminal without a screen (also for TERM=dumb\n"
    "             and a caller the drop file calls ASCII)\n"
    "  --door     a BBS door over standard input and output, or the socket DROPFILE\n"
    "             (DOOR32.SYS, DOOR.SYS or DORINFO*.DEF) names\n"
    "  --telnet   a telnet client on standard input and output\n"
    "  --node, --minutes, --fd  the caller's node, time left and socket, over the drop file\n"
    "  --idle     seconds without a key before the caller is dropped (300)\n"
    "  --inbox    where callers' applications go (the settings file's inbox)\n"
    "  --most     the applications one call may store (10)\n"
    "  --config   the settings file (ZUK_CONFIG, else /etc/zuk/zuk.conf)\n"
    "  --utf8, --cp437  UTF-8, or code page 437, to and from the caller, whatever\n"
    "             the caller's terminal shows (by default it is asked)\n"
    "  --help     this text; --version the version\n";

// Numbered from 0x101, above every single-character code, so that none can be mistaken for 'h' or
// for the '?' and ':' that getopt_long returns itself.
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
    most_option,
    config_option,
    utf8_option,
    cp437_option,
    lines_option,
};

// The null third field makes getopt_long return the code in the fourth; the row of zeros ends the
// table. getopt_long also takes a unique beginning of a name: --col is --colours, while --i fits
// both idle and inbox and is refused. A new name can therefore make a shortened one ambiguous.
constexpr option options[] = {
    {"colours", required_argument, nullptr, colours_option},
    {"charset", required_argument, nullptr, charset_option},
    {"door", no_argument, nullptr, door_option},
    {"telnet", no_argument, nullptr, telnet_option},
    {"node", required_argument, nullptr, node_option},
    {"minutes", required_argument, nullptr, minutes_option},
    {"fd", required_argument, nullptr, fd_option},
    {"idle", required_argument, nullptr, idle_option},
    {"inbox", required_argument, nullptr, inbox_option},
    {"most", required_argument, nullptr, most_option},
    {"config", required_argument, nullptr, config_option},
    {"utf8", no_argument, nullptr, utf8_option},
    {"cp437", no_argument, nullptr, cp437_option},
    {"lines", no_argument, nullptr, lines_option},
    {"help", no_argument, nullptr, command_line::help_option},
    {"version", no_argument, nullptr, command_line::version_option},
    {nullptr, 0, nullptr, 0},
};

// `then` follows the message; the operand refusal passes the usage text in it.
command_line::Ending refusal(const std::string& message, std::string_view then = {})
{
    return command_line::refusal(program, message, then);
}

// The numbers of the remote options: what each may be.
struct NumberRule {
    // Without the dashes, which bad_number puts in front.
    const char* name;
    // Both bounds are themselves allowed: --fd takes 1048576, which is 1 << 20, and refuses
    // 1048577.
    long smallest;
    long largest;
};
constexpr NumberRule node_rule{"node", 0, 65535};
constexpr NumberRule minutes_rule{"minutes", 0, 24 * 60 * 60};
constexpr NumberRule fd_rule{"fd", 0, 1 << 20};
constexpr NumberRule idle_rule{"idle", 1, 24 * 60 * 60};
constexpr NumberRule most_rule{"most", 1, 1000};

// Quotes the text as typed, not a parsed number, so '3x' and an empty value show as they were
// given.
command_line::Ending bad_number(const NumberRule& rule, const char* text)
{
    return refusal("--" + std::string(rule.name) + " takes a number from " + std::to_string(rule.smallest) + " to " +
                   std::to_string(rule.largest) + ", not '" + text + "'");
}

}  // namespace

Options read_options(int argc, char** argv)
{
    Requested requested;
    // Empty until --door or --telnet is met, and still empty after the loop for a local run.
    std::optional<RemoteKind> remote;
    RemoteRequest request;
    InboxRequest inbox;
    // A remote option may stand before --door or --telnet, so it is only noted here and judged
    // after the loop.
    bool remote_option_given = false;
    // Comes before the first getopt_long call: getopt keeps its place in globals, and one process
    // may read several command lines, as the tests do.
    command_line::start_reading();
    // The leading colon makes getopt_long return ':' for a missing value, apart from '?' for an
    // unknown option, and print nothing itself.
    for (int choice; (choice = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        // A number option's value, or none when it breaks its rule.
        const auto number = [&](const NumberRule& rule) {
            remote_option_given = true;
            return command_line::number_named(optarg, rule.smallest, rule.largest);
        };
        switch (choice) {
        case colours_option:
            requested.colours = colour_depth_named(optarg);
            if (!requested.colours)
                return refusal("--colours takes 16, 256 or truecolor, not '" + std::string(optarg) + "'");
            break;
        case charset_option:
            requested.charset = charset_named(optarg);
            if (!requested.charset)
                return refusal("--charset takes cp437 or utf-8, not '" + std::string(optarg) + "'");
            break;
        case door_option:
        // The same kind twice is accepted. Two different kinds end the reading at once, so a bad
        // option further along is not reported.
        case telnet_option: {
            const auto kind = choice == door_option ? RemoteKind::Door : RemoteKind::Telnet;
            if (remote && *remote != kind)
                return refusal("--door and --telnet do not go together");
            remote = kind;
            break;
        }
        case node_option:
            // The rule's upper bound keeps the value well inside an int, so the cast loses
            // nothing; the same goes for --fd and --most.
            if (const auto value = number(node_rule))
                request.node = static_cast<int>(*value);
            else
                return bad_number(node_rule, optarg);
            break;
        case minutes_option:
            if (const auto value = number(minutes_rule))
                request.minutes = *value;
            else
                return bad_number(minutes_rule, optarg);
            break;
        case fd_option:
            if (const auto value = number(fd_rule))
                request.fd = static_cast<int>(*value);
            else
                return bad_number(fd_rule, optarg);
            break;
        case idle_option:
            if (const auto value = number(idle_rule))
                request.idle_seconds = *value;
            else
                return bad_number(idle_rule, optarg);
            break;
        case most_option:
            if (const auto value = number(most_rule))
                inbox.most_applications = static_cast<int>(*value);
            else
                return bad_number(most_rule, optarg);
            break;
        case inbox_option:
            remote_option_given = true;
            inbox.directory = optarg;
            break;
        case config_option:
            remote_option_given = true;
            inbox.config_file = optarg;
            break;
        case utf8_option:
        case cp437_option: {
            remote_option_given = true;
            const Charset charset = choice == utf8_option ? Charset::Utf8 : Charset::CodePage437;
            if (request.charset && *request.charset != charset)
                return refusal("--utf8 and --cp437 choose the caller's character set: give one of them");
            request.charset = charset;
            break;
        }
        // Set in both requests, since which run it is may not be known yet. It leaves
        // remote_option_given alone, so --lines by itself is a local run.
        case lines_option:
            requested.display = Display::Lines;
            request.display = Display::Lines;
            break;
        // Help, version, unknown options and missing values all end here.
        default: return command_line::common_answer(program, choice, argv, usage);
        }
    }
    // getopt_long has moved the operands behind the options, with optind at the first. Exactly one
    // is the drop file, and stepping past it satisfies the next check. With `--door a b` neither
    // is taken, and the refusal names 'a'.
    if (remote == RemoteKind::Door && optind + 1 == argc)
        request.drop_file = argv[optind++];
    if (optind < argc)
        return refusal(
            std::string(remote == RemoteKind::Door ? "--door takes one drop file" : "no operands are taken") +
                ", not '" + argv[optind] + "'",
            usage);

    if (!remote) {
        if (remote_option_given)
            return refusal("--node, --minutes, --fd, --idle, --inbox, --most, --config, --utf8 and --cp437 are for "
                           "--door and --telnet");
        return LocalRun{requested};
    }
    // Comes before the --fd check, so `--telnet --fd 3 --colours 16` is refused for its colours.
    if (requested.colours || requested.charset)
        return refusal("--colours and --charset are for a local terminal; a caller gets 16 colours in the character "
                       "set its terminal shows, or --utf8 or --cp437");
    // Tests whether --fd was given, not its value: --fd 0 is refused too.
    if (*remote == RemoteKind::Telnet && request.fd)
        return refusal("--telnet takes its caller on standard input and output, not --fd");
    request.kind = *remote;
    return RemoteRun{request, inbox};
}

}  // namespace terminal
