// Directories are read with readdir and every entry through read_bounded on the directory's
// own descriptor, so a name is never looked up again through a path that could have changed.
// The inbox links only whole files into place, so a file is either seen whole or not yet seen;
// it adds a file's line just after the file, so a log read after the files has all their lines.
#include "reader/inbox_contents.hpp"

#include "applications/application_check.hpp"
#include "reader/bounded_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace inbox_reader {

using applications::ApplicationKind;

namespace {

constexpr std::string_view log_name = "received.log";

// How far up from a folder the log of its files is looked for.
constexpr int most_levels_up = 16;

std::string joined(std::string_view directory, std::string_view name)
{
    if (directory.empty() || directory == ".")
        return std::string(name);
    std::string path(directory);
    if (path.back() != '/')
        path += '/';
    return path += name;
}

bool is_left_out(std::string_view name) { return name.empty() || name.front() == '.' || name == log_name; }

bool same_directory(int a, int b)
{
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The log that holds the lines of the files in the directory open on `directory`: its own, else
// the nearest one above it, since a folder of the inbox (reviewed/, archived/) into which the
// group moves files has none of its own; `found` is its name as the user would name it. None
// when there is none; one that cannot be read is said in `troubles`.
std::optional<LogFile> open_log(int directory, const std::string& shown, std::string& found,
                                std::vector<std::string>& troubles)
{
    int here = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string shown_here = shown.empty() ? "." : shown;
    for (int level = 0; here >= 0 && level <= most_levels_up; ++level) {
        auto opened = open_regular(here, log_name.data());
        found = joined(shown_here, log_name);
        if (const auto* log = std::get_if<OpenFile>(&opened)) {
            ::close(here);
            return LogFile(log->descriptor);
        }
        const Unreadable& unread = std::get<Unreadable>(opened);
        if (unread.why != Unreadable::Why::Gone) {
            troubles.push_back(found + ": " + unread.reason + "; the files' own times are used");
            break;
        }
        const int parent = ::openat(here, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool at_the_top = parent < 0 || same_directory(here, parent);
        ::close(here);
        here = -1;
        if (at_the_top) {
            if (parent >= 0)
                ::close(parent);
            break;
        }
        here = parent;
        shown_here = joined(shown_here, "..");
    }
    if (here >= 0)
        ::close(here);
    return std::nullopt;
}

// An application's kind as the index knows it: not yet, when it only took the file's time.
enum class IndexedKind : std::uint8_t { Unchecked, Writer, Site };

// How a file's line was found: none yet, one logged before the file's time (the best for want of
// a later one), or the first logged at or after it.
enum class LineMatch : std::uint8_t { None, Before, AtOrAfter };

// The lines of the `wanted` files, each with the members `arrived` (the file's own time, which
// becomes its line's), `line_at`, `line_length`, `line_end` and `match`, named by `name_of`;
// `wanted` is sorted by name on the way. A file's line is the first for its name logged at or
// after the file's own time: the inbox logs a file just after writing it, and moving a file keeps
// its time, so that a file moved out of the inbox keeps its line when its name is used again. For
// want of one (a file touched since), it is the last line for its name. False, with errno set,
// when the log could not be read to its end.
template <typename Wanted, typename NameOf>
bool find_lines(LogFile& log, std::span<Wanted> wanted, const NameOf& name_of)
{
    std::sort(wanted.begin(), wanted.end(), [&](const Wanted& a, const Wanted& b) { return name_of(a) < name_of(b); });
    struct ByName {
        const NameOf& name_of;
        bool operator()(const Wanted& file, std::string_view name) const { return name_of(file) < name; }
        bool operator()(std::string_view name, const Wanted& file) const { return name < name_of(file); }
    };
    const bool read_whole = log.scan([&](const LogLine& line, const LinePlace& place) {
        const auto [first, last] = std::equal_range(wanted.begin(), wanted.end(), line.file, ByName{name_of});
        for (auto file = first; file != last; ++file) {
            if (file->match == LineMatch::AtOrAfter)
                continue;
            file->line_at = place.at;
            file->line_length = place.length;
            file->line_end = place.end;
            if (line.when >= file->arrived) {
                file->match = LineMatch::AtOrAfter;
                file->arrived = line.when;
            } else {
                file->match = LineMatch::Before;
            }
        }
    });
    const int error = errno;
    for (Wanted& file : wanted)
        if (file.match == LineMatch::Before)
            if (const auto entry = log.entry_at({file.line_at, file.line_length, file.line_end}))
                file.arrived = entry->when;
    errno = error;
    return read_whole;
}

// Reads the lines of `wanted` from the log of the directory, if it has one; says a log that
// cannot be read in `troubles`.
template <typename Wanted, typename NameOf>
std::optional<LogFile> log_lines(int directory, const std::string& shown, std::span<Wanted> wanted,
                                 const NameOf& name_of, std::vector<std::string>& troubles)
{
    std::string found;
    std::optional<LogFile> log = open_log(directory, shown, found, troubles);
    if (log && !find_lines(*log, wanted, name_of))
        troubles.push_back(found + ": cannot be read to its end: " + std::strerror(errno));
    return log;
}

std::optional<LogEntry> logged_line(std::optional<LogFile>& log, const LinePlace& place, std::string_view name)
{
    if (!log || place.at < 0)
        return std::nullopt;
    std::optional<LogEntry> entry = log->entry_at(place);
    // A log cut down and written anew since it was read has other lines where this one was.
    if (entry && entry->file != name)
        entry.reset();
    return entry;
}

void take_answers(Application& application, const application_check::Checked& good)
{
    application.form = good.form;
    application.answers.assign(good.answers.begin(), good.answers.end());
}

}  // namespace

bool selected(std::time_t arrived, std::optional<ApplicationKind> kind, const Selection& selection)
{
    return (!selection.since || arrived >= *selection.since) && (!selection.kind || !kind || *kind == *selection.kind);
}

std::string fault_text(int line, const std::string& reason)
{
    return line > 0 ? "line " + std::to_string(line) + ": " + reason : reason;
}

// ---- The index of one or more inboxes ----------------------------------------------------------

struct InboxIndex::Entry {
    std::time_t arrived = 0;  // the file's time until its line is found, then the line's
    std::int64_t line_at = -1;
    std::uint32_t name_at = 0;  // in names_
    IndexedKind kind = IndexedKind::Unchecked;
    std::uint16_t line_length = 0;
    std::uint16_t directory = 0;
    std::uint8_t name_length = 0;
    LineEnd line_end = LineEnd::Whole;
    LineMatch match = LineMatch::None;
};

struct InboxIndex::Directory {
    std::string prefix;  // what stands before a file's name in its path: "" or "DIR/"
    int descriptor = -1;
    std::optional<LogFile> log;
};

InboxIndex::InboxIndex(std::span<const std::string> directories, Indexing indexing)
{
    if (directories.empty()) {
        read_inbox(".", false, indexing);
    } else {
        for (const std::string& directory : directories)
            read_inbox(directory, directories.size() > 1, indexing);
    }
    // Paths in two buffers that keep their room, since many files of one second are ordered by
    // path; within one directory the names alone decide.
    std::string first_path;
    std::string second_path;
    const auto path_less = [&](const Entry& a, const Entry& b) {
        const std::string& first_prefix = directories_[a.directory].prefix;
        const std::string& second_prefix = directories_[b.directory].prefix;
        const std::string_view first_name(names_.data() + a.name_at, a.name_length);
        const std::string_view second_name(names_.data() + b.name_at, b.name_length);
        if (first_prefix == second_prefix)
            return first_name < second_name;
        first_path.assign(first_prefix).append(first_name);
        second_path.assign(second_prefix).append(second_name);
        return first_path < second_path;
    };
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
        return a.arrived != b.arrived ? a.arrived < b.arrived : path_less(a, b);
    });
    std::sort(strangers_.begin(), strangers_.end(),
              [](const Stranger& a, const Stranger& b) { return a.path < b.path; });
}

InboxIndex::~InboxIndex()
{
    for (const Directory& directory : directories_)
        ::close(directory.descriptor);
}

std::size_t InboxIndex::size() const { return entries_.size(); }

void InboxIndex::read_inbox(const std::string& directory, bool several, Indexing indexing)
{
    const char* opened_name = directory.empty() ? "." : directory.c_str();
    if (directories_.size() > UINT16_MAX) {
        troubles_.push_back(directory + ": more directories than can be read at once");
        ++unread_inboxes_;
        return;
    }
    // The directory itself is the one the user named, a link to it included; only what is in it
    // is never followed.
    const int descriptor = ::open(opened_name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        troubles_.push_back(directory + ": " +
                            (errno == ENOTDIR ? std::string("not a directory") : std::string(std::strerror(errno))));
        ++unread_inboxes_;
        return;
    }
    // fdopendir takes the descriptor over; the entries are read through a second one, so that
    // closedir leaves it open for read_bounded.
    const int listing = ::dup(descriptor);
    DIR* names = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (names == nullptr) {
        troubles_.push_back(directory + ": " + std::strerror(errno));
        ++unread_inboxes_;
        if (listing >= 0)
            ::close(listing);
        ::close(descriptor);
        return;
    }
    Directory read;
    read.prefix = several ? joined(directory, "") : "";
    read.descriptor = descriptor;
    const auto index = static_cast<std::uint16_t>(directories_.size());
    const std::size_t first = entries_.size();
    // Counted first, so that the index takes the room it needs and no more.
    std::size_t count = 0;
    std::size_t name_bytes = 0;
    while (const dirent* found = ::readdir(names))
        if (!is_left_out(found->d_name) && found->d_type != DT_DIR) {
            ++count;
            name_bytes += std::strlen(found->d_name);
        }
    ::rewinddir(names);
    entries_.reserve(first + count);
    names_.reserve(names_.size() + name_bytes);
    while (const dirent* found = ::readdir(names)) {
        const std::string_view name = found->d_name;
        // A folder of the inbox holds what the group has moved there; a list names it no more
        // than the files of the folders above it.
        if (is_left_out(name) || found->d_type == DT_DIR)
            continue;
        Entry entry;
        entry.name_at = static_cast<std::uint32_t>(names_.size());
        entry.name_length = static_cast<std::uint8_t>(name.size());
        entry.directory = index;
        if (indexing == Indexing::TimesOnly) {
            struct stat status {};
            if (::fstatat(descriptor, found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
                continue;
            entry.arrived = status.st_mtime;
            entries_.push_back(entry);
            names_ += name;
            continue;
        }
        const auto file = read_bounded(descriptor, found->d_name, application_bound);
        if (const auto* unread = std::get_if<Unreadable>(&file)) {
            if (unread->why == Unreadable::Why::Refused)
                strangers_.push_back({read.prefix + std::string(name), unread->reason, 0});
            continue;
        }
        const FileBytes& bytes = std::get<FileBytes>(file);
        const auto check = application_check::check(bytes.bytes);
        if (const auto* fault = std::get_if<application_check::Fault>(&check)) {
            strangers_.push_back(
                {read.prefix + std::string(name), fault_text(fault->line, fault->reason), bytes.modified});
            continue;
        }
        entry.arrived = bytes.modified;
        entry.kind = std::get<application_check::Checked>(check).form->kind == ApplicationKind::Writer
                         ? IndexedKind::Writer
                         : IndexedKind::Site;
        entries_.push_back(entry);
        names_ += name;
    }
    ::closedir(names);
    const std::span<Entry> these(entries_.data() + first, entries_.size() - first);
    read.log = log_lines(
        descriptor, directory, these,
        [&](const Entry& entry) { return std::string_view(names_.data() + entry.name_at, entry.name_length); },
        troubles_);
    directories_.push_back(std::move(read));
}

bool InboxIndex::each(const Selection& selection, Reading reading, const std::function<bool(const Application&)>& take)
{
    Application application;
    for (const Entry& entry : entries_) {
        const bool checked = entry.kind != IndexedKind::Unchecked;
        const ApplicationKind kind = entry.kind == IndexedKind::Site ? ApplicationKind::Site : ApplicationKind::Writer;
        if (!selected(entry.arrived, checked ? std::optional(kind) : std::nullopt, selection))
            continue;
        Directory& directory = directories_[entry.directory];
        const std::string_view name(names_.data() + entry.name_at, entry.name_length);
        application.name.assign(name);
        application.path.assign(directory.prefix).append(name);
        application.form = &applications::form_of(kind);
        application.answers.clear();
        application.arrived = entry.arrived;
        if (reading == Reading::Whole || !checked) {
            const auto file = read_bounded(directory.descriptor, application.name.c_str(), application_bound);
            if (!std::holds_alternative<FileBytes>(file))
                continue;
            const auto check = application_check::check(std::get<FileBytes>(file).bytes);
            if (!std::holds_alternative<application_check::Checked>(check))
                continue;
            take_answers(application, std::get<application_check::Checked>(check));
            if (!selected(entry.arrived, application.form->kind, selection))
                continue;
        }
        application.logged = logged_line(directory.log, {entry.line_at, entry.line_length, entry.line_end}, name);
        if (!take(application))
            return false;
    }
    return true;
}

// ---- Files named one by one ---------------------------------------------------------------------

namespace {

// One file named, as far as it is known before it is read.
struct Named {
    std::time_t arrived = 0;  // the file's time until its line is found, then the line's
    std::int64_t line_at = -1;
    std::string_view name;
    std::uint32_t position = 0;   // among the files named
    std::uint32_t directory = 0;  // in the directories named
    std::uint16_t line_length = 0;
    LineEnd line_end = LineEnd::Whole;
    LineMatch match = LineMatch::None;
};

struct NamedDirectory {
    std::string path;
    int descriptor = -1;
    int error = 0;  // why it could not be opened
    std::optional<LogFile> log;
};

}  // namespace

void read_applications(std::span<const std::string> paths, const std::function<void(const std::string&)>& trouble,
                       const std::function<bool(const std::variant<Application, Stranger>&)>& take)
{
    std::vector<Named> named(paths.size());
    std::vector<NamedDirectory> directories;  // in the order first named
    std::unordered_map<std::string_view, std::uint32_t> directory_named;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string_view path = paths[i];
        const std::size_t slash = path.rfind('/');
        const std::string_view directory_path = slash == std::string_view::npos ? "."
                                                : slash == 0                    ? "/"
                                                                                : path.substr(0, slash);
        named[i].name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        named[i].position = static_cast<std::uint32_t>(i);
        const auto [place, is_new] =
            directory_named.try_emplace(directory_path, static_cast<std::uint32_t>(directories.size()));
        if (is_new) {
            NamedDirectory& directory = directories.emplace_back();
            directory.path = directory_path;
            directory.descriptor = ::open(directory.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            directory.error = directory.descriptor < 0 ? errno : 0;
        }
        named[i].directory = place->second;
        const NamedDirectory& directory = directories[place->second];
        // The file's own time, to know its line by; it is read only once its line is known.
        struct stat status {};
        if (directory.descriptor >= 0 && !named[i].name.empty()) {
            const std::string name(named[i].name);
            if (::fstatat(directory.descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                named[i].arrived = status.st_mtime;
        }
    }
    // Each directory's files together for its log, then back in the order named.
    std::stable_sort(named.begin(), named.end(),
                     [](const Named& a, const Named& b) { return a.directory < b.directory; });
    std::vector<std::string> troubles;
    for (auto first = named.begin(); first != named.end();) {
        const auto last =
            std::find_if(first, named.end(), [&](const Named& file) { return file.directory != first->directory; });
        NamedDirectory& directory = directories[first->directory];
        if (directory.descriptor >= 0)
            directory.log = log_lines(
                directory.descriptor, directory.path, std::span<Named>(first, last),
                [](const Named& file) { return file.name; }, troubles);
        first = last;
    }
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.position < b.position; });
    for (const std::string& said : troubles)
        trouble(said);
    Application application;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Named& file = named[i];
        NamedDirectory& directory = directories[file.directory];
        const std::string& path = paths[i];
        if (directory.descriptor < 0) {
            if (!take(Stranger{path, std::string("cannot be read: ") + std::strerror(directory.error), 0}))
                break;
            continue;
        }
        const std::string name(file.name);
        const auto read =
            name.empty() ? std::variant<FileBytes, Unreadable>(Unreadable{Unreadable::Why::Directory, "a directory"})
                         : read_bounded(directory.descriptor, name.c_str(), application_bound);
        std::variant<Application, Stranger> given;
        if (const auto* unread = std::get_if<Unreadable>(&read)) {
            given = Stranger{path, unread->reason, 0};
        } else {
            const auto check = application_check::check(std::get<FileBytes>(read).bytes);
            if (const auto* fault = std::get_if<application_check::Fault>(&check)) {
                given = Stranger{path, fault_text(fault->line, fault->reason), std::get<FileBytes>(read).modified};
            } else {
                application.path = path;
                application.name = name;
                take_answers(application, std::get<application_check::Checked>(check));
                application.logged = logged_line(directory.log, {file.line_at, file.line_length, file.line_end}, name);
                application.arrived = application.logged ? application.logged->when
                                                         : std::get<FileBytes>(read).modified;
                given = std::move(application);
            }
        }
        if (!take(given))
            break;
        if (auto* shown = std::get_if<Application>(&given))
            application = std::move(*shown);  // its buffers, for the next file
    }
    for (const NamedDirectory& directory : directories)
        if (directory.descriptor >= 0)
            ::close(directory.descriptor);
}

}  // namespace inbox_reader
