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
#include <string_view>
#include <variant>

namespace {

using namespace inbox_reader;

// The exit status when a run falls short somewhere: a file that is unreadable or no application,
// an inbox left unread, or output that failed.
constexpr int fault_status = 1;

void say_trouble(const std::string& trouble)
{
    std::fprintf(stderr, "%s: %s\n", program, outside_text(trouble, Controls::AsGlyphs).c_str());
}

// Never cleared once set: after the first failure put() and flushed() give false without touching
// stdout again, which keeps the message to one.
bool output_failed = false;

// Says once that the output cannot be written; false.
bool output_fault()
{
    if (!output_failed)
        std::fprintf(stderr, "%s: cannot write the output: %s\n", program, std::strerror(errno));
    output_failed = true;
    return false;
}

// Writes `text` to standard output, which holds it until it has a good piece to write; false once
// the output cannot be written.
bool put(std::string_view text)
{
    return !output_failed && (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() || output_fault());
}

// Output waits in a buffer, so a full disk may show up only at this flush. ferror() also catches
// an error left by an earlier flush whose result was not looked at, as in show().
bool flushed() { return !output_failed && ((std::fflush(stdout) == 0 && !std::ferror(stdout)) || output_fault()); }

int list_or_export(const Command& command)
{
    InboxIndex index(command.operands, command.action == Action::List ? Indexing::Checked : Indexing::TimesOnly);
    for (const std::string& trouble : index.troubles())
        say_trouble(trouble);
    bool written;
    if (command.action == Action::List)
        written = write_list(index, command.selection, put);
    else if (command.format == ExportFormat::Json)
        written = write_json(index, command.selection, put);
    else
        written = write_csv(index, command.selection,
                            command.format == ExportFormat::Spreadsheet ? CsvFlavour::Spreadsheet : CsvFlavour::Plain,
                            put);
    written = written && flushed();
    // The list or export may have been written in full by now; an inbox left unread still turns
    // the status to 1.
    return written && index.unread_inboxes() == 0 ? 0 : fault_status;
}

int show(const Command& command)
{
    int status = 0;
    bool first = true;
    read_applications(command.operands, say_trouble, [&](const std::variant<Application, Stranger>& read) {
        if (const auto* stranger = std::get_if<Stranger>(&read)) {
            // Said in its turn among the files shown.
            std::fflush(stdout);
            // stderr is not held back as stdout is, so without the flush this would appear ahead
            // of applications that were put earlier.
            say_trouble(stranger->path + ": not an application: " + stranger->reason);
            status = fault_status;
            return true;
        }
        if (!put((first ? "" : "\n") + show_text(std::get<Application>(read))))
            return false;
        // Cleared only after an application was put, so a stranger at the start leaves no blank
        // line ahead of the first one shown.
        first = false;
        return true;
    });
    return flushed() ? status : fault_status;
}

// The receiver's checker on each file, whatever its name and wherever it stands.
int check(const Command& command)
{
    int status = 0;
    // Results, faults included, gather here and go to standard output in one piece after the last
    // file. An unreadable file gets its line and the loop goes on.
    std::string text;
    for (const std::string& path : command.operands) {
        const std::string shown_path = outside_text(path, Controls::AsGlyphs);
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
    return put(text) && flushed() ? status : fault_status;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto read = read_command(argc, argv);
    if (const auto* ending = std::get_if<command_line::Ending>(&read))
        return command_line::finish(*ending);
    const Command& command = std::get<Command>(read);
    // Static because stdout still uses the buffer when it is flushed at exit, after main's locals
    // are gone. setvbuf() has to come before the first output to the stream.
    static char output_buffer[64 * 1024];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    switch (command.action) {
    case Action::List:
    case Action::Export: return list_or_export(command);
    case Action::Show: return show(command);
    case Action::Check: return check(command);
    }
    // Reached only by an action that has no case above.
    return fault_status;
}
