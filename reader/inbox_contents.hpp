// What one or more inboxes hold: the applications, each with its line of received.log where
// there is one, and the files that are not applications with the reason. Several directories
// (one per BBS or machine of the group, copied together or mounted) read as one inbox.
#pragma once

#include "applications/form_definitions.hpp"
#include "reader/received_log.hpp"

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace inbox_reader {

// No application is larger than a few hundred bytes; a file past this is not read at all.
inline constexpr std::size_t application_bound = 64 * 1024;
// The log gains a line of about a hundred bytes per application.
inline constexpr std::size_t log_bound = 64 * 1024 * 1024;

struct Application {
    std::string path;  // as the user names it: the file's name, or DIR/NAME for several inboxes
    std::string name;  // the file's name in its directory, as received.log names it
    const applications::FormDefinition* form = nullptr;
    std::vector<std::string> answers;  // code page 437 bytes, as typed
    std::time_t arrived = 0;           // the log's time, else the file's
    std::optional<LogEntry> logged;
};

struct Stranger {
    std::string path;
    std::string reason;  // "line 3: ...", "a directory"
    std::time_t modified = 0;
};

struct InboxContents {
    std::vector<Application> applications;  // oldest first
    std::vector<Stranger> strangers;        // by path
    std::vector<std::string> troubles;      // an inbox or a log that cannot be read, in words
    int unread_inboxes = 0;                 // directories that could not be read at all
};

// Reads the directories named (the current one for none). Hidden files (the inbox's unfinished
// ".zuk-*.part" among them) and received.log are not applications and are left out; a file
// that goes away while it is read is left out too.
InboxContents read_inboxes(std::span<const std::string> directories);

// One file named by the user, with its directory's log line; a Stranger when it is none. A log
// beside it that cannot be read is said in `troubles`.
std::variant<Application, Stranger> read_application(const std::string& path, std::vector<std::string>& troubles);

// The text of a check's fault: "line 3: ..." or, for the file as a whole, the reason alone.
std::string fault_text(int line, const std::string& reason);

}  // namespace inbox_reader
