// The inbox over Linux calls: files are made with O_TMPFILE (no name at all until they are
// linked in) or, where the file system lacks it, under a hidden temporary name that is renamed
// without replacing. Both linkat and renameat2 with RENAME_NOREPLACE fail with EEXIST rather than
// replace or follow a link, which is what makes the NAME-2, NAME-3 choice safe between processes;
// under the log's lock the free number is found by halving, and the file system still has the
// last word.
#include "inbox/inbox.hpp"

#include "inbox/hourly_count.hpp"
#include "inbox/log_time.hpp"
#include "pc/code_page_437.hpp"
#include "pc/file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace inbox {
namespace {

constexpr int most_copies = 100000;

// The room one application needs: the largest file either form can produce is well under 1 KB,
// and a file takes at least a block.
constexpr std::uint64_t room_for_one_application = 4096;

// The modes in an inbox a group shares: the group reads every application and every member
// appends to the log and the counts; nobody else has any.
constexpr mode_t group_application_mode = 0640;
constexpr mode_t group_log_mode = 0660;

int directory_fd = -1;
Caller sender;
Rules rules;
// The modes files are made with, whatever the umask, in a set-group-ID inbox; none in one user's
// inbox, where the umask decides as for any file of theirs.
std::optional<mode_t> application_mode;
std::optional<mode_t> log_mode;
std::string (*terminal_name)() = nullptr;
std::time_t system_clock() { return std::time(nullptr); }
std::time_t (*clock)() = system_clock;

// The cap on the files of this run, none while negative, and what to call when a limit refuses.
int most_files = -1;
int files_stored = 0;
void (*refusal_handler)(const Refusal& refusal) = nullptr;
Refusal last_refused;

// A file being written: its descriptor, the name it is for and, without O_TMPFILE, the
// temporary name it has meanwhile. Invariant: each slot in use holds the ending signals once.
struct Pending {
    int descriptor = -1;
    StoredName name{};
    std::array<char, 48> temporary{};  // empty for an O_TMPFILE file
};
std::array<Pending, 4> pending;
StoredName last_stored{};

Pending* pending_of(int descriptor)
{
    for (Pending& entry : pending)
        if (entry.descriptor == descriptor && descriptor >= 0)
            return &entry;
    return nullptr;
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// ---- Holding the ending signals -------------------------------------------------------------------
// Each file being written holds them once; the mask the first hold found comes back when the
// last is let go. Faults of the process itself (and a file-size limit, which the write reports)
// are not held.

sigset_t mask_before_holding;
int holds = 0;

void hold_ending_signals()
{
    if (holds++ > 0)
        return;
    sigset_t ending;
    sigfillset(&ending);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGXFSZ})
        sigdelset(&ending, fault);
    ::sigprocmask(SIG_BLOCK, &ending, &mask_before_holding);
}

void let_go_of_ending_signals()
{
    if (holds > 0 && --holds == 0)
        ::sigprocmask(SIG_SETMASK, &mask_before_holding, nullptr);
}

// ---- The log and its lock ---------------------------------------------------------------------------

// received.log opened for reading and appending, made when it is missing; -1 with `reason` when
// it cannot be (a FIFO or anything else than a regular file planted there is never written, and
// never waited on).
int open_log(const char*& reason)
{
    constexpr int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int log = -1;
    for (int attempt = 0; attempt < 3 && log < 0; ++attempt) {
        do
            log = ::openat(directory_fd, log_name.data(), flags);
        while (log < 0 && errno == EINTR);
        if (log >= 0 || errno != ENOENT)
            break;
        log = ::openat(directory_fd, log_name.data(), flags | O_CREAT | O_EXCL, log_mode.value_or(0666));
        // Made by another writer meanwhile: opened as theirs the next time round.
        if (log < 0 && errno != EEXIST)
            break;
    }
    if (log < 0) {
        reason = errno == ELOOP    ? "it is a symbolic link"
                 : errno == EISDIR ? "it is a directory"
                 : errno == ENXIO  ? "it is not a regular file"
                                   : std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(log, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = "it is not a regular file";
        ::close(log);
        // What the application file reports for a device that is not a file, as elsewhere.
        errno = ENXIO;
        return -1;
    }
    // A log of this user's own that another mode left (one made before the inbox was shared)
    // becomes the group's, so that every writer can append to it.
    if (log_mode && status.st_uid == ::geteuid() && (status.st_mode & 07777) != *log_mode)
        ::fchmod(log, *log_mode);
    return log;
}

// The lock every writer holds from the count to the log line, on received.log itself (only those
// who may append can take it), and the counts open meanwhile.
struct LogLock {
    int log = -1;
    int counts = -1;
    int holders = 0;
};
LogLock lock;

// Why the last `take_lock` failed, in words.
std::string lock_failure;

// Takes the lock (the first holder opens the log and the counts); 0 or an errno.
int take_lock()
{
    if (lock.holders > 0) {
        ++lock.holders;
        return 0;
    }
    int log = -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const char* reason = nullptr;
        log = open_log(reason);
        if (log < 0) {
            const int error = errno;
            lock_failure = std::string("cannot add lines to its ") + log_name.data() + ": " + reason;
            return error;
        }
        int locked;
        do
            locked = ::flock(log, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            lock_failure = std::string("cannot lock its ") + log_name.data() + ": " + std::strerror(error);
            ::close(log);
            return error;
        }
        // A log moved away meanwhile (rotated) is locked by nobody who counts: the lock is on
        // the file received.log names now.
        struct stat held {};
        struct stat named {};
        if (::fstat(log, &held) == 0 && ::fstatat(directory_fd, log_name.data(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            break;
        ::close(log);
        log = -1;
    }
    if (log < 0) {
        lock_failure = std::string("its ") + log_name.data() + " keeps being replaced";
        return EAGAIN;
    }
    const int counts = hourly_count::open(directory_fd, log, log_mode, clock());
    if (counts < 0) {
        const int error = errno;
        lock_failure = "cannot keep its hourly counts in " + std::string(hourly_count::file_name) + ": " +
                       (error == ENOSPC ? "it has no room for them" : std::strerror(error));
        ::close(log);
        return error;
    }
    lock = {log, counts, 1};
    return 0;
}

void let_go_of_lock()
{
    if (lock.holders > 0 && --lock.holders == 0) {
        ::close(lock.counts);
        ::close(lock.log);
        lock = {};
    }
}

// One character of a field in UTF-8; the control characters (C0 with the tab, DEL, C1) as "_", so
// that the fields stay apart and nothing in them acts on a terminal that shows the log.
void append_character(std::string& line, char32_t character)
{
    if (character < 0x20 || (character >= 0x7F && character < 0xA0)) {
        line += '_';
        return;
    }
    char utf8[4];
    line.append(utf8, code_page_437::encode_utf8(character, utf8));
}

// A field of the log line, which is UTF-8 throughout: text that is UTF-8 already is kept as it
// is, other text (a drop file's, from a BBS that writes code page 437) is taken as code page 437.
void append_field(std::string& line, std::string_view text)
{
    line += '\t';
    if (code_page_437::for_each_utf8(text, [](char32_t) {}) == 0) {
        code_page_437::for_each_utf8(text, [&](char32_t character) { append_character(line, character); });
        return;
    }
    for (const char byte : text) {
        const auto code = static_cast<std::uint8_t>(byte);
        append_character(line, is_control(code) ? char32_t{code} : code_page_437::to_unicode(code));
    }
}

std::string log_line(std::string_view stored, std::time_t when)
{
    std::string line = utc_time_text(when);
    append_field(line, sender.node);
    append_field(line, sender.alias);
    append_field(line, sender.real_name);
    append_field(line, stored);
    append_field(line, rules.log_address == AddressInLog::Logged ? sender.address : std::string());
    append_field(line, terminal_name != nullptr ? terminal_name() : std::string());
    line += '\n';
    return line;
}

// Appends `line` whole or not at all, under the lock: a short write is cut back to where the
// log ended, and a line another writer left without its end (one that could not cut it back) is
// ended first, so that no line is ever joined to another. 0, or an errno (ENOSPC for a short
// write). `length_before` is where the log ended, for taking the line back.
int append_whole(std::string line, off_t& length_before)
{
    struct stat status {};
    if (::fstat(lock.log, &status) != 0)
        return errno;
    length_before = status.st_size;
    char last = '\n';
    if (length_before > 0 && ::pread(lock.log, &last, 1, length_before - 1) == 1 && last != '\n')
        line.insert(line.begin(), '\n');
    // One write with O_APPEND, so that even a writer that takes no lock never splits it.
    const ssize_t written = ::write(lock.log, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size()))
        return 0;
    const int error = written < 0 ? errno : ENOSPC;
    ::ftruncate(lock.log, length_before);
    return error;
}

// ---- Names --------------------------------------------------------------------------------------

// Candidate `copy` (1, 2, 3...) of `name`: the name itself, then "-2" before a final ".ZUK".
// A stored name is at most 12 characters of 3 bytes, so the longest candidate fits.
StoredName candidate(const StoredName& name, int copy)
{
    if (copy == 1)
        return name;
    const std::string_view whole(name.data());
    const std::size_t dot = whole.rfind('.');
    const std::size_t stem = dot != std::string_view::npos && dot > 0 ? dot : whole.size();
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "-%d", copy);
    StoredName result{};
    std::size_t length = 0;
    for (const std::string_view piece :
         {whole.substr(0, stem), std::string_view(number, static_cast<std::size_t>(digits)), whole.substr(stem)})
        for (const char c : piece)
            if (length + 1 < result.size())
                result[length++] = c;
    return result;
}

bool is_taken(const StoredName& name)
{
    struct stat status {};
    return ::fstatat(directory_fd, name.data(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The copy number to try first for `name`: one past the highest of the copies that are there,
// found by doubling and halving in a few dozen looks however many there are (the copies of a name
// are numbered on without gaps, as they are stored). Nobody who takes the lock stores meanwhile;
// the link itself still refuses a name that is taken.
int first_free_copy(const StoredName& name)
{
    if (!is_taken(candidate(name, 1)))
        return 1;
    int taken = 1;
    int free = 2;
    while (is_taken(candidate(name, free))) {
        taken = free;
        if (free >= most_copies)
            return most_copies + 1;
        free = std::min(free * 2, most_copies);
    }
    while (free - taken > 1) {
        const int middle = taken + (free - taken) / 2;
        (is_taken(candidate(name, middle)) ? taken : free) = middle;
    }
    return free;
}

// ---- Opening -------------------------------------------------------------------------------------

bool linked_through_proc = true;

// 0 when a file made in the directory can be renamed with RENAME_NOREPLACE; the error otherwise.
int probe_rename_no_replace(int directory)
{
    char made[48];
    char renamed[48];
    std::snprintf(made, sizeof made, ".zuk-%ld-probe.part", static_cast<long>(::getpid()));
    std::snprintf(renamed, sizeof renamed, ".zuk-%ld-probe.done", static_cast<long>(::getpid()));
    const int descriptor =
        ::openat(directory, made, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (descriptor < 0)
        return errno;
    ::close(descriptor);
    const int error = ::renameat2(directory, made, directory, renamed, RENAME_NOREPLACE) == 0 ? 0 : errno;
    ::unlinkat(directory, error == 0 ? renamed : made, 0);
    return error;
}

bool lacks_tmpfile(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Why a file made the way `create` makes one would fail, in words.
std::string cannot_make_files(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "it is not writable by this user";
    case EROFS: return "it is on a read-only file system";
    case ENOSPC:
    case EDQUOT: return "it has no room for one application";
    default: return std::strerror(error);
    }
}

// Why the inbox on `directory` cannot take a file now; empty when it can. Said at the start, not
// at the end of a caller's application.
std::string why_no_file_fits(int directory)
{
    struct statvfs room {};
    if (::fstatvfs(directory, &room) == 0) {
        if (room.f_flag & ST_RDONLY)
            return cannot_make_files(EROFS);
        if (static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < room_for_one_application)
            return cannot_make_files(ENOSPC) + " (" + std::to_string(room.f_bavail * room.f_frsize) + " bytes free)";
        if (room.f_files > 0 && room.f_favail == 0)
            return cannot_make_files(ENOSPC) + " (no inode free)";
    }
    if (::faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return cannot_make_files(errno);
    // A file that is made and let go leaves nothing behind: one is made as `create` will.
    if (linked_through_proc) {
        const int descriptor = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            ::close(descriptor);
            return {};
        }
        if (!lacks_tmpfile(errno))
            return cannot_make_files(errno);
    }
    // Without O_TMPFILE's link through /proc, files get a hidden name and are renamed with
    // RENAME_NOREPLACE, which the file system must have, or no file could be stored without the
    // risk of replacing another.
    const int probe_error = probe_rename_no_replace(directory);
    if (probe_error == EINVAL || probe_error == ENOSYS)
        return std::string(linked_through_proc ? "its file system has no O_TMPFILE" : "no /proc to link files in") +
               ", and its file system cannot rename without replacing (RENAME_NOREPLACE)";
    return probe_error == 0 ? std::string() : cannot_make_files(probe_error);
}

// ---- Limits ---------------------------------------------------------------------------------------

// What a limit says of one more file at `now`, under the lock: none when it may come; the errno
// of counts that cannot be read in `error`.
std::optional<Refusal> refusal_at(std::time_t now, int& error)
{
    hourly_count::Reading counted;
    if ((error = hourly_count::read(lock.counts, sender.address, now, counted)) != 0)
        return std::nullopt;
    if (rules.hourly_limit && hourly_count::count(counted.all, now) >= *rules.hourly_limit)
        return Refusal{Limit::InboxHour, *rules.hourly_limit,
                       hourly_count::seconds_until_below(counted.all, *rules.hourly_limit, now)};
    if (!rules.hourly_limit_per_address || sender.address.empty())
        return std::nullopt;
    const long limit = *rules.hourly_limit_per_address;
    // An address the counts have no room to tell apart (more of them in the hour than they hold)
    // is taken as one at its limit: the limits hold whatever comes.
    if (counted.address_untold)
        return Refusal{Limit::AddressHour, limit, 60};
    if (hourly_count::count(counted.address->window, now) >= limit)
        return Refusal{Limit::AddressHour, limit,
                       hourly_count::seconds_until_below(counted.address->window, limit, now)};
    return std::nullopt;
}

int refuse(const Refusal& refusal)
{
    last_refused = refusal;
    if (refusal_handler != nullptr)
        refusal_handler(refusal);
    errno = most_stored_error;
    return -1;
}

// ---- Letting go -------------------------------------------------------------------------------------

// A slot that is done with: free again, and its hold let go.
void release(Pending& entry)
{
    entry.descriptor = -1;
    entry.temporary[0] = '\0';
    let_go_of_ending_signals();
}

}  // namespace

void set_terminal_name(std::string (*name)()) { terminal_name = name; }

void set_clock(std::time_t (*now)()) { clock = now != nullptr ? now : system_clock; }

bool open(const char* directory, const Caller& caller, std::string& error, const Rules& chosen_rules)
{
    const auto refuse_directory = [&](const std::string& reason) {
        error = "cannot use " + std::string(directory) + " as the inbox: " + reason;
        return false;
    };
    const int descriptor = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return refuse_directory(std::strerror(errno));
    linked_through_proc = ::access("/proc/self/fd", X_OK) == 0;
    if (const std::string reason = why_no_file_fits(descriptor); !reason.empty()) {
        ::close(descriptor);
        return refuse_directory(reason);
    }
    struct stat status {};
    const bool shared = ::fstat(descriptor, &status) == 0 && (status.st_mode & S_ISGID) != 0;
    discard_all();
    if (directory_fd >= 0)
        ::close(directory_fd);
    directory_fd = descriptor;
    application_mode = shared ? std::optional<mode_t>(group_application_mode) : std::nullopt;
    log_mode = shared ? std::optional<mode_t>(group_log_mode) : std::nullopt;
    sender = caller;
    rules = chosen_rules;
    // The log and the counts are made, and checked to take a line, now rather than at the end of
    // a caller's application.
    if (take_lock() != 0) {
        ::close(directory_fd);
        directory_fd = -1;
        return refuse_directory(lock_failure);
    }
    let_go_of_lock();
    return true;
}

StoredName stored_name(std::string_view name)
{
    std::array<char, 13> safe{};
    std::size_t length = 0;
    for (const char byte : name) {
        if (length + 1 == safe.size())
            break;
        const bool leading_dot_or_dash = length == 0 && (byte == '.' || byte == '-');
        safe[length++] =
            byte == '/' || byte == '\\' || leading_dot_or_dash || is_control(static_cast<unsigned char>(byte)) ? '_'
                                                                                                               : byte;
    }
    const file_system::HostName host = file_system::host_name({safe.data(), length});
    StoredName stored{};
    std::snprintf(stored.data(), stored.size(), "%s", host[0] != '\0' ? host.data() : "_");
    return stored;
}

void set_most(int most)
{
    most_files = most;
    files_stored = 0;
}

void set_refusal_handler(void (*refused)(const Refusal& refusal)) { refusal_handler = refused; }

Refusal last_refusal() { return last_refused; }

int create(std::string_view name)
{
    if (most_files >= 0 && files_stored >= most_files)
        return refuse({Limit::MostOfTheRun, most_files, 0});
    Pending* slot = nullptr;
    for (Pending& entry : pending)
        if (entry.descriptor < 0 && slot == nullptr)
            slot = &entry;
    if (directory_fd < 0 || slot == nullptr) {
        errno = directory_fd < 0 ? EBADF : EMFILE;
        return -1;
    }
    // A file a limit would refuse is refused before it is written; the count that decides is
    // taken again at the commit, where it is one step with the store.
    hold_ending_signals();
    if (const int error = take_lock()) {
        let_go_of_ending_signals();
        errno = error;
        return -1;
    }
    int count_error = 0;
    const std::optional<Refusal> refusal = refusal_at(clock(), count_error);
    let_go_of_lock();
    if (refusal || count_error != 0) {
        let_go_of_ending_signals();
        if (count_error != 0) {
            errno = count_error;
            return -1;
        }
        return refuse(*refusal);
    }
    *slot = Pending{};
    slot->name = stored_name(name);
    int descriptor = -1;
    errno = EOPNOTSUPP;
    if (linked_through_proc)
        do
            descriptor = ::openat(directory_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0 && lacks_tmpfile(errno)) {
        // No O_TMPFILE here (or no /proc to link one in): a hidden name of this process's own,
        // made exclusively.
        static unsigned serial = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::snprintf(slot->temporary.data(), slot->temporary.size(), ".zuk-%ld-%u.part",
                          static_cast<long>(::getpid()), serial++);
            descriptor = ::openat(directory_fd, slot->temporary.data(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            if (descriptor >= 0 || (errno != EEXIST && errno != EINTR))
                break;
        }
    }
    if (descriptor >= 0 && application_mode && ::fchmod(descriptor, *application_mode) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (slot->temporary[0] != '\0')
            ::unlinkat(directory_fd, slot->temporary.data(), 0);
        descriptor = -1;
        errno = error;
    }
    if (descriptor < 0) {
        const int error = errno;
        release(*slot);
        errno = error;
        return -1;
    }
    slot->descriptor = descriptor;
    return descriptor;
}

int commit(int descriptor)
{
    Pending* file = pending_of(descriptor);
    if (file == nullptr)
        return EBADF;
    // The file is on the disk before the lock is taken: other writers wait only for the steps
    // that must be one.
    if (::fsync(descriptor) != 0 && errno != EINVAL) {
        const int error = errno;
        discard(descriptor);
        return error;
    }
    if (const int error = take_lock()) {
        discard(descriptor);
        return error;
    }
    int count_error = 0;
    if (const std::optional<Refusal> refusal = refusal_at(clock(), count_error); refusal || count_error != 0) {
        let_go_of_lock();
        discard(descriptor);
        if (count_error != 0)
            return count_error;
        refuse(*refusal);
        return most_stored_error;
    }
    char procfs_path[32];
    std::snprintf(procfs_path, sizeof procfs_path, "/proc/self/fd/%d", descriptor);
    StoredName name{};
    int error = EEXIST;
    for (int copy = first_free_copy(file->name); copy <= most_copies && error == EEXIST; ++copy) {
        name = candidate(file->name, copy);
        int result;
        if (file->temporary[0] == '\0')
            result = ::linkat(AT_FDCWD, procfs_path, directory_fd, name.data(), AT_SYMLINK_FOLLOW);
        else
            result = ::renameat2(directory_fd, file->temporary.data(), directory_fd, name.data(), RENAME_NOREPLACE);
        error = result == 0 ? 0 : errno;
    }
    if (error != 0) {
        let_go_of_lock();
        discard(descriptor);
        return error;
    }
    // The file and its line are one act: a line that cannot be added takes the file back, and
    // counts that cannot be added take both back.
    const std::time_t now = clock();
    off_t log_length = 0;
    hourly_count::Reading counted;
    error = append_whole(log_line(name.data(), now), log_length);
    if (error == 0) {
        error = hourly_count::read(lock.counts, sender.address, now, counted);
        if (error == 0)
            error = hourly_count::add_one(lock.counts, counted, now);
        if (error != 0)
            ::ftruncate(lock.log, log_length);
    }
    if (error != 0)
        ::unlinkat(directory_fd, name.data(), 0);
    let_go_of_lock();
    file->temporary[0] = '\0';
    release(*file);
    if (error != 0)
        return error;
    last_stored = name;
    ++files_stored;
    return 0;
}

void discard(int descriptor)
{
    Pending* file = pending_of(descriptor);
    if (file == nullptr)
        return;
    if (file->temporary[0] != '\0')
        ::unlinkat(directory_fd, file->temporary.data(), 0);
    release(*file);
}

void discard_all()
{
    for (Pending& entry : pending)
        discard(entry.descriptor);
}

std::string_view last_stored_name() { return last_stored.data(); }

}  // namespace inbox
