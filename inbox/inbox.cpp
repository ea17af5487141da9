// The inbox over Linux calls: files are made with O_TMPFILE (no name at all until they are
// linked in) or, where the file system lacks it, under a hidden temporary name that is renamed
// without replacing. Both linkat and renameat2 with RENAME_NOREPLACE fail with EEXIST rather than
// replace or follow a link, which is what makes the NAME-2, NAME-3 choice safe between processes.
#include "inbox/inbox.hpp"

#include "applications/file_system.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inbox {
namespace {

constexpr int most_copies = 100000;

int directory_fd = -1;
Caller sender;

// A file being written: its descriptor, the name it is for and, without O_TMPFILE, the
// temporary name it has meanwhile.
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

// The log's fields: tab-separated, so tabs and other control bytes become "_".
void append_field(std::string& line, std::string_view text)
{
    line += '\t';
    for (char c : text)
        line += is_control(static_cast<unsigned char>(c)) ? '_' : c;
}

int append_log_line(std::string_view stored)
{
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line = when;
    append_field(line, sender.node);
    append_field(line, sender.alias);
    append_field(line, sender.real_name);
    append_field(line, stored);
    append_field(line, sender.address);
    line += '\n';

    int log;
    do
        log = ::openat(directory_fd, log_name.data(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                       0666);
    while (log < 0 && errno == EINTR);
    if (log < 0)
        return errno;
    struct stat status {};
    int error = 0;
    if (::fstat(log, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    // One write with O_APPEND: lines of callers finishing together never interleave.
    else if (const ssize_t written = ::write(log, line.data(), line.size());
             written != static_cast<ssize_t>(line.size()))
        error = written < 0 ? errno : ENOSPC;
    ::close(log);
    return error;
}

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

}  // namespace

bool open(const char* directory, const Caller& caller, std::string& error)
{
    const int descriptor = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        error = "zuk: cannot use " + std::string(directory) + " as the inbox: " + std::strerror(errno);
        return false;
    }
    // An O_TMPFILE file is linked in through /proc/self/fd: without /proc, files get a hidden
    // name and are renamed with RENAME_NOREPLACE, which the file system must have, or no file
    // could be stored without the risk of replacing another; that is said now, not at the end
    // of a caller's application.
    linked_through_proc = ::access("/proc/self/fd", X_OK) == 0;
    if (!linked_through_proc) {
        if (const int probe_error = probe_rename_no_replace(descriptor)) {
            error = "zuk: cannot use " + std::string(directory) + " as the inbox: no /proc to link files in, and " +
                    (probe_error == EINVAL || probe_error == ENOSYS
                         ? std::string("its file system cannot rename without replacing (RENAME_NOREPLACE)")
                         : std::string("a file cannot be made and renamed there: ") + std::strerror(probe_error));
            ::close(descriptor);
            return false;
        }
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
        if (byte == '\0' || length + 1 == safe.size())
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

int create(std::string_view name)
{
    Pending* slot = nullptr;
    for (Pending& entry : pending)
        if (entry.descriptor < 0 && slot == nullptr)
            slot = &entry;
    if (directory_fd < 0 || slot == nullptr) {
        errno = directory_fd < 0 ? EBADF : EMFILE;
        return -1;
    }
    *slot = Pending{};
    slot->name = stored_name(name);
    int descriptor = -1;
    errno = EOPNOTSUPP;
    if (linked_through_proc)
        do
            descriptor = ::openat(directory_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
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
        if (descriptor < 0)
            slot->temporary[0] = '\0';
    }
    if (descriptor < 0)
        return -1;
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
    file->temporary[0] = '\0';
    file->descriptor = -1;
    last_stored = name;
    // The application is kept whatever becomes of its log line; a lost line is said on standard
    // error, where the BBS or the service manager keeps it.
    if (const int log_error = append_log_line(name.data()))
        std::fprintf(stderr, "zuk: stored %s but could not add its line to %s: %s\n", name.data(), log_name.data(),
                     std::strerror(log_error));
    return 0;
}

void discard(int descriptor)
{
    Pending* file = pending_of(descriptor);
    if (file == nullptr)
        return;
    if (file->temporary[0] != '\0')
        ::unlinkat(directory_fd, file->temporary.data(), 0);
    *file = Pending{};
}

void discard_all()
{
    for (Pending& entry : pending)
        discard(entry.descriptor);
}

std::string_view last_stored_name() { return last_stored.data(); }

}  // namespace inbox
