// The inbox over Linux calls: files are made with O_TMPFILE (no name at all until they are
// linked in) or, where the file system lacks it, under a hidden temporary name that is renamed
// without replacing. Both linkat and renameat2 with RENAME_NOREPLACE fail with EEXIST rather than
// replace or follow a link, which is what makes the NAME-2, NAME-3 choice safe between processes.
#include "inbox/inbox.hpp"

#include "pc/file_system.hpp"
#include "inbox/log_time.hpp"
#include "pc/code_page_437.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace inbox {
namespace {

constexpr int most_copies = 100000;

// The room one application needs: the largest file either form can produce is well under 1 KB,
// and a file takes at least a block.
constexpr std::uint64_t room_for_one_application = 4096;

int directory_fd = -1;
Caller sender;
std::string (*terminal_name)() = nullptr;

// The cap on the files of this run, none while negative, and what to call when it is reached.
int most_files = -1;
void (*most_reached)(int most) = nullptr;
int files_stored = 0;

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

// A slot that is done with: free again, and its hold let go.
void release(Pending& entry)
{
    entry.descriptor = -1;
    entry.temporary[0] = '\0';
    let_go_of_ending_signals();
}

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
    for (const std::string_view piece : {whole.substr(0, stem), std::string_view(number, static_cast<std::size_t>(digits)),
                                         whole.substr(stem)})
        for (const char c : piece)
            if (length + 1 < result.size())
                result[length++] = c;
    return result;
}

// ---- The log ---------------------------------------------------------------------------------------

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

// Why received.log cannot take a line, in words; null when it took it.
const char* append_log_line(std::string_view stored)

{
    std::string line = utc_time_text(std::time(nullptr));
    append_field(line, sender.node);
    append_field(line, sender.alias);
    append_field(line, sender.real_name);
    append_field(line, stored);
    append_field(line, sender.address);
    append_field(line, terminal_name != nullptr ? terminal_name() : std::string());
    line += '\n';

    // Opened without waiting: a FIFO planted there would otherwise hold the call until someone
    // reads it. Whatever it turns out to be, only a regular file gets the line.
    int log;
    do
        log = ::openat(directory_fd, log_name.data(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    while (log < 0 && errno == EINTR);
    if (log < 0)
        return errno == ELOOP ? "it is a symbolic link"
               : errno == EISDIR ? "it is a directory"
               : errno == ENXIO  ? "it is not a regular file"
                                 : std::strerror(errno);
    struct stat status {};
    const char* failure = nullptr;
    if (::fstat(log, &status) != 0)
        failure = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        failure = "it is not a regular file";
    // One write with O_APPEND: lines of callers finishing together never interleave.
    else if (const ssize_t written = ::write(log, line.data(), line.size());
             written != static_cast<ssize_t>(line.size()))
        failure = std::strerror(written < 0 ? errno : ENOSPC);
    ::close(log);
    return failure;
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
    case EPERM:
        return "it is not writable by this user";
    case EROFS:
        return "it is on a read-only file system";
    case ENOSPC:
    case EDQUOT:
        return "it has no room for one application";
    default:
        return std::strerror(error);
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

}  // namespace

void set_terminal_name(std::string (*name)()) { terminal_name = name; }

bool open(const char* directory, const Caller& caller, std::string& error)
{
    const auto refuse = [&](const std::string& reason) {
        error = "cannot use " + std::string(directory) + " as the inbox: " + reason;
        return false;
    };
    const int descriptor = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return refuse(std::strerror(errno));
    linked_through_proc = ::access("/proc/self/fd", X_OK) == 0;
    if (const std::string reason = why_no_file_fits(descriptor); !reason.empty()) {
        ::close(descriptor);
        return refuse(reason);
    }
    if (directory_fd >= 0)
        ::close(directory_fd);
    directory_fd = descriptor;
    sender = caller;
    return true;
}

StoredName stored_name(std::string_view name)
{
    std::array<char, 13> safe{};
    std::size_t length = 0;
    for (const char byte : name) {
        if (length + 1 == safe.size())
            break;
        const bool leading_dot = length == 0 && byte == '.';
        safe[length++] = byte == '/' || byte == '\\' || leading_dot || is_control(static_cast<unsigned char>(byte))
                             ? '_'
                             : byte;
    }
    const file_system::HostName host = file_system::host_name({safe.data(), length});
    StoredName stored{};
    std::snprintf(stored.data(), stored.size(), "%s", host[0] != '\0' ? host.data() : "_");
    return stored;
}

void set_most(int most, void (*reached)(int most))
{
    most_files = most;
    most_reached = reached;
    files_stored = 0;
}

int create(std::string_view name)
{
    if (most_files >= 0 && files_stored >= most_files) {
        if (most_reached != nullptr)
            most_reached(most_files);
        errno = most_stored_error;
        return -1;
    }
    Pending* slot = nullptr;
    for (Pending& entry : pending)
        if (entry.descriptor < 0 && slot == nullptr)
            slot = &entry;
    if (directory_fd < 0 || slot == nullptr) {
        errno = directory_fd < 0 ? EBADF : EMFILE;
        return -1;
    }
    hold_ending_signals();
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
    if (::fsync(descriptor) != 0 && errno != EINVAL) {
        const int error = errno;
        discard(descriptor);
        return error;
    }
    char procfs_path[32];
    std::snprintf(procfs_path, sizeof procfs_path, "/proc/self/fd/%d", descriptor);
    StoredName name{};
    int error = EEXIST;
    for (int copy = 1; copy <= most_copies && error == EEXIST; ++copy) {
        name = candidate(file->name, copy);
        int result;
        if (file->temporary[0] == '\0')
            result = ::linkat(AT_FDCWD, procfs_path, directory_fd, name.data(), AT_SYMLINK_FOLLOW);
        else
            result = ::renameat2(directory_fd, file->temporary.data(), directory_fd, name.data(), RENAME_NOREPLACE);
        error = result == 0 ? 0 : errno;
    }
    if (error != 0) {
        discard(descriptor);
        return error;
    }
    last_stored = name;
    ++files_stored;
    // The application is kept whatever becomes of its log line; a lost line is said on standard
    // error, where the BBS, the service manager or the web server keeps it.
    const char* log_failure = append_log_line(name.data());
    release(*file);
    if (log_failure != nullptr)
        std::fprintf(stderr, "%s: stored %s but could not add its line to %s: %s\n", program_invocation_short_name,
                     name.data(), log_name.data(), log_failure);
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
