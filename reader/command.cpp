/*
 * Turns the argument vector into a Command, or into an Ending that takes its place when the
 * arguments are refused or ask for something else, such as the help. A getopt_long loop goes from
 * left to right, taking the first plain argument as the command and later ones as operands, and
 * notes the options met. Whether those options and operands suit the command is judged only after
 * the loop, since an option may stand before the command it belongs to.
 */
#include "reader/command.hpp"

#include <array>
#include <getopt.h>
#include <optional>

namespace inbox_reader {

const char* const program = "zuk-inbox";
const std::string_view usage =
    "usage: zuk-inbox list [--since DATE] [--kind writer|site] [DIR...]\n"
    "       zuk-inbox show FILE...\n"
    "       zuk-inbox export [--csv | --excel | --json] [--since DATE] [--kind writer|site] [DIR...]\n"
    "       zuk-inbox check FILE...\n"
    "Reads the applications in an inbox (the current directory by default; several read as one).\n"
    "  list    one line per application, oldest first, then the files that are not applications\n"
    "  show    each question as the form labels it, with its answer, and the file's log line\n"
    "  export  one record per application: CSV (the default), CSV for a spreadsheet (--excel:\n"
    "          with a byte-order mark, formulas kept as text) or one JSON array (--json)\n"
    "  check   whether each file is a well-formed application: status 1 when one is not\n"
    "  --since  only what arrived from DATE on, in UTC: 2026-12-25 or 2026-12-25T16:30\n"
    "  --kind   only the applications of writers, or of sites\n"
    "  --       every argument after it is a FILE or a DIR, even one that starts with -\n"
    "  --help   this text; --version the version\n";

namespace {

// Numbered from 0x200, past any single character, so that none can equal 'h', ':', '?' or the 1
// that getopt_long returns for a plain argument.
enum Choice { since_option = 0x200, kind_option, csv_option, excel_option, json_option };

// getopt_long is given no length: the entry of nulls and zeros ends the table and must stay last.
constexpr std::array<option, 8> options = {{
    {"since", required_argument, nullptr, since_option},
    {"kind", required_argument, nullptr, kind_option},
    {"csv", no_argument, nullptr, csv_option},
    {"excel", no_argument, nullptr, excel_option},
    {"json", no_argument, nullptr, json_option},
    {"help", no_argument, nullptr, command_line::help_option},
    {"version", no_argument, nullptr, command_line::version_option},
    {nullptr, 0, nullptr, 0},
}};

struct ActionName {
    std::string_view name;
    Action action;
};
// In the order of Action, because read_command also uses an action's value as the index here:
// Export is 2, and entry 2 is "export".
constexpr std::array<ActionName, 4> action_names = {
    {{"list", Action::List}, {"show", Action::Show}, {"export", Action::Export}, {"check", Action::Check}}};

command_line::Ending refusal(const std::string& message, std::string_view then = {})
{
    return command_line::refusal(program, message, then);
}

}  // namespace

// The first fault or --help from the left decides: "--kind x --help" is refused for x, while "show
// --csv --help" gets the answer to --help, before the options are held against the command.
std::variant<Command, command_line::Ending> read_command(int count, char** arguments)
{
    Command command;
    std::optional<Action> action;
    bool format_given = false;
    std::vector<std::string> options_given;
    // Only the first plain argument is looked up as a command, so "show list" shows a file called
    // list. An empty result means the argument was taken.
    const auto take_operand = [&](const char* argument) -> std::optional<command_line::Ending> {
        if (action) {
            command.operands.emplace_back(argument);
            return std::nullopt;
        }
        for (const ActionName& known : action_names)
            if (known.name == argument)
                action = known.action;
        if (!action)
            return refusal(std::string("no command ") + argument + ": list, show, export or check", usage);
        return std::nullopt;
    };
    command_line::start_reading();
    // In order ("-"), whatever POSIXLY_CORRECT says, so that the options may come anywhere and
    // "--" ends them: what follows it is operands only.
    for (;;) {
        // The colon after "-" has a missing value returned as ':' and keeps getopt_long from
        // printing messages of its own.
        const int choice = ::getopt_long(count, arguments, "-:h", options.data(), nullptr);
        if (choice == -1)
            break;
        switch (choice) {
        case 1:
            if (auto refused = take_operand(optarg))
                return *refused;
            break;
        case since_option: {
            // A repeated --since or --kind replaces the earlier value.
            command.selection.since = parse_utc_time(optarg);
            if (!command.selection.since)
                return refusal(std::string("--since needs a date in UTC such as 2026-12-25 or 2026-12-25T16:30, not ") +
                               optarg);
            options_given.push_back("--since");
            break;
        }
        case kind_option:
            if (std::string_view(optarg) == "writer")
                command.selection.kind = applications::ApplicationKind::Writer;
            else if (std::string_view(optarg) == "site")
                command.selection.kind = applications::ApplicationKind::Site;
            else
                return refusal(std::string("--kind is writer or site, not ") + optarg);
            options_given.push_back("--kind");
            break;
        case csv_option:
        case excel_option:
        case json_option:
            // Even the same format twice is refused, and --csv counts although it is the default.
            if (format_given)
                return refusal("--csv, --excel and --json go one at a time", usage);
            format_given = true;
            command.format = choice == csv_option     ? ExportFormat::Csv
                             : choice == excel_option ? ExportFormat::Spreadsheet
                                                      : ExportFormat::Json;
            // Kept as typed, since getopt_long accepts an abbreviation such as --js. These options
            // take no value, so the argument just passed is the option itself.
            options_given.push_back(arguments[optind - 1]);
            break;
        default: return command_line::common_answer(program, choice, arguments, usage);
        }
    }
    // Arguments can be left over only after "--": "zuk-inbox -- list" leaves one, a bare
    // "zuk-inbox" none.
    if (!action)
        return optind < count ? refusal("the command comes before --", usage) : command_line::usage_fault(usage);
    for (int i = optind; i < count; ++i)
        command.operands.emplace_back(arguments[i]);
    command.action = *action;
    const bool of_inboxes = command.action == Action::List || command.action == Action::Export;
    for (const std::string& given : options_given) {
        // Told by exclusion, so that an abbreviated format still counts as one: "list --js" is
        // refused, "export --js" passes.
        const bool format = given != "--since" && given != "--kind";
        if (!of_inboxes || (format && command.action != Action::Export))
            return refusal(
                std::string(action_names[static_cast<std::size_t>(command.action)].name) + " takes no " + given, usage);
    }
    // list and export may go without operands, as InboxIndex then reads the current directory.
    if (!of_inboxes && command.operands.empty())
        return refusal(std::string(action_names[static_cast<std::size_t>(command.action)].name) + " needs a FILE",
                       usage);
    return command;
}

}  // namespace inbox_reader
