// What one or more inboxes hold: the applications, each with its line of received.log where
// there is one, and the files that are not applications with the reason. Several directories
// (one per BBS or machine of the group, copied together or mounted) read as one inbox.
//
// Whatever the size of the inbox, only a small index of it is held: each application's name, its
// time and where its line stands in the log. A report reads the applications again one at a time
// in the index's order, and reads the log forward once.
#pragma once

#include "applications/form_definitions.hpp"
#include "reader/received_log.hpp"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace inbox_reader {

// No application is larger than a few hundred bytes; a file past this is not read at all.
inline constexpr std::size_t application_bound = 64 * 1024;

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
    std::string reason;  // "line 3: ...", "a FIFO"
    std::time_t modified = 0;
};

struct Selection {
    std::optional<std::time_t> since;
    std::optional<applications::ApplicationKind> kind;
};

// Whether what arrived then, of that kind, is selected; of a kind not known yet, by its time alone.
bool selected(std::time_t arrived, std::optional<applications::ApplicationKind> kind, const Selection& selection);

// What a report needs of each application: with its answers, or only what the log says of it
// (the answers left empty), which is all that a list needs to measure its columns.
enum class Reading { Whole, LogLineOnly };

// Applications to report on, oldest first, given one at a time.
class ApplicationSource {
public:
    virtual ~ApplicationSource() = default;
    // Gives `take` each selected application in turn; stops when `take` returns false, and
    // returns false then.
    virtual bool each(const Selection& selection, Reading reading,
                      const std::function<bool(const Application&)>& take) = 0;
    virtual const std::vector<Stranger>& strangers() const = 0;  // by path
};

// How the index looks at each file: checked whole, so that the files that are not applications
// are known and each application's kind (what a list needs); or only its time taken, each file
// checked when it is read again, the files that are not applications left out then (what an
// export needs, at half the reading).
enum class Indexing { Checked, TimesOnly };

// The index of the directories named (the current one for none). Hidden files (the inbox's
// unfinished ".zuk-*.part" among them), received.log and folders (reviewed/, archived/) are not
// applications and are left out. A file that goes away while it is read is left out too, and so
// is one that is no longer the application it was when `each` reads it again.
class InboxIndex : public ApplicationSource {
public:
    InboxIndex(std::span<const std::string> directories, Indexing indexing);
    ~InboxIndex() override;
    InboxIndex(const InboxIndex&) = delete;
    InboxIndex& operator=(const InboxIndex&) = delete;

    bool each(const Selection& selection, Reading reading,
              const std::function<bool(const Application&)>& take) override;
    const std::vector<Stranger>& strangers() const override { return strangers_; }
    const std::vector<std::string>& troubles() const { return troubles_; }  // in words, one line each
    int unread_inboxes() const { return unread_inboxes_; }                  // directories not read at all
    std::size_t size() const;                                               // the applications

private:
    struct Entry;      // one application: where it is, its time, where its line is
    struct Directory;  // one directory named: its descriptor, its log

    void read_inbox(const std::string& directory, bool several, Indexing indexing);

    std::vector<Directory> directories_;
    std::vector<Entry> entries_;  // oldest first
    std::string names_;           // the entries' names, one after another
    std::vector<Stranger> strangers_;
    std::vector<std::string> troubles_;
    int unread_inboxes_ = 0;
};

// Each file named, in the order named: an application with its line of the log, or a Stranger
// with the reason when it is none. The log of each directory is read once for all its files; one
// that cannot be read is said through `trouble` before the first file is given. Stops when `take`
// returns false.
void read_applications(std::span<const std::string> paths, const std::function<void(const std::string&)>& trouble,
                       const std::function<bool(const std::variant<Application, Stranger>&)>& take);

// The text of a check's fault: "line 3: ..." or, for the file as a whole, the reason alone.
std::string fault_text(int line, const std::string& reason);

}  // namespace inbox_reader
