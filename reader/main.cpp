// zuk-inbox: the group's reader of its inbox. It lists, shows, exports and checks what reached
// it; it never changes a file.
#include "applications/application_check.hpp"
#include "reader/bounded_file.hpp"
#include "reader/command.hpp"
#include "reader/inbox_contents.hpp"
#include "reader/reports.hpp"
#include "reader/text_forms.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <variant>

namespace {

using namespace inbox_reader;

constexpr int fault_status = 1;

// Troubles can carry paths as given on the command line, so the whole message goes through
// `outside_text` here and callers pass it raw.
void say_trouble(const std::string& trouble)
{
    std::fprintf(stderr, "%s: %s\n", program, outside_text(trouble, Controls::AsGlyphs).c_str());
}

// Writes `text` whole to standard output; false, said on standard error, when it cannot.
bool put(const std::string& text)
{
    // The flush is part of the test: `fwrite` may only fill the buffer, and a full disk or closed
    // pipe can first show when the buffer is written out.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return true;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", program, std::strerror(errno));
    return false;
}

// Troubles go to standard error and do not stop the run, so what could be read is still listed or
// exported on standard output.
int list_or_export(const Command& command)
{
    const InboxContents contents = read_inboxes(command.operands);
    for (const std::string& trouble : contents.troubles)
        say_trouble(trouble);
    std::string text;
    if (command.action == Action::List)
        text = list_text(contents, command.selection);
    else if (command.format == ExportFormat::Json)
        text = json_text(contents, command.selection);
    else
        text = csv_text(contents, command.selection,
                        command.format == ExportFormat::Spreadsheet ? CsvFlavour::Spreadsheet : CsvFlavour::Plain);
    const bool written = put(text);
    // An inbox that could not be read makes the status 1 even though the rest was written; a
    // trouble alone, with every inbox read, leaves it 0.
    return written && contents.unread_inboxes == 0 ? 0 : fault_status;
}

int show(const Command& command)
{
    int status = 0;
    bool first = true;
    for (const std::string& path : command.operands) {
        std::vector<std::string> troubles;
        auto read = read_application(path, troubles);
        for (const std::string& trouble : troubles)
            say_trouble(trouble);
        // A file that is no application is reported and passed over, so the later operands are
        // still shown; the failure is kept in `status`.
        if (const auto* stranger = std::get_if<Stranger>(&read)) {
            say_trouble(path + ": not an application: " + stranger->reason);
            status = fault_status;
            continue;
        }
        // The blank line goes before each application but the first one written. `first` changes
        // only after a successful write, so a stranger as first operand leaves no blank line at
        // the top.
        if (!put((first ? "" : "\n") + show_text(std::get<Application>(read))))
            return fault_status;
        first = false;
    }
    return status;
}

// The receiver's checker on each file, whatever its name and wherever it stands.
int check(const Command& command)
{
    int status = 0;
    // Results gather here, good and bad in operand order, and are written in one go after the last
    // file.
    std::string text;
    for (const std::string& path : command.operands) {
        const std::string shown_path = outside_text(path, Controls::AsGlyphs);
        // `AT_FDCWD` makes a relative path count from the current directory. `application_bound`
        // is the limit handed to the read, whose result is either the bytes or the reason there
        // are none.
        const auto read = read_bounded(AT_FDCWD, path.c_str(), application_bound);
        if (const auto* unread = std::get_if<Unreadable>(&read)) {
            text += shown_path + ": " + unread->reason + "\n";
            status = fault_status;
            continue;
        }
        const auto checked = application_check::check(std::get<FileBytes>(read).bytes);
        if (const auto* fault = std::get_if<application_check::Fault>(&checked)) {
            text += shown_path + ": " + outside_text(fault_text(fault->line, fault->reason), Controls::AsGlyphs) + "\n";
            status = fault_status;
        } else {
            text += shown_path + ": a " + kind_name(std::get<application_check::Checked>(checked).form->kind) +
                    "'s application\n";
        }
    }
    // A failed write overrides the status, so 0 means that each file passed and that the report
    // got out.
    return put(text) ? status : fault_status;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto read = read_command(argc, argv);
    // The command line may settle the run by itself; then `finish` gives the exit status and no
    // `Command` exists to be taken from the variant.
    if (const auto* ending = std::get_if<command_line::Ending>(&read))
        return command_line::finish(*ending);
    const Command& command = std::get<Command>(read);
    switch (command.action) {
    case Action::List:
    case Action::Export:
        return list_or_export(command);
    case Action::Show:
        return show(command);
    case Action::Check:
        return check(command);
    }
    // Reached only if `action` holds none of the values above; it then counts as a failure.
    return fault_status;
}
