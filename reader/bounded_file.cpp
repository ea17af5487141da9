// The type is looked at before the open so that a device or a FIFO is never opened at all, and
// again on the open descriptor, since the name may have been replaced meanwhile.
#include "reader/bounded_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inbox_reader {
namespace {

const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISLNK(mode))
        return "a symbolic link (not followed)";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return nullptr;
}

Unreadable refused(int error)
{
    if (error == ELOOP)
        return {false, "a symbolic link (not followed)"};
    return {error == ENOENT, std::string("cannot be read: ") + std::strerror(error)};
}

}  // namespace

std::variant<FileBytes, Unreadable> read_bounded(int directory, const char* name, std::size_t bound)
{
    struct stat status {};
    if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return refused(errno);
    if (const char* kind = kind_of(status.st_mode))
        return Unreadable{false, kind};
    int descriptor;
    do
        descriptor = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return refused(errno);
    FileBytes file;
    Unreadable fault;
    if (::fstat(descriptor, &status) != 0) {
        fault = refused(errno);
    } else if (const char* kind = kind_of(status.st_mode)) {
        fault = {false, kind};
    } else if (static_cast<unsigned long long>(status.st_size) > bound) {
        fault = {false, "larger than " + std::to_string(bound) + " bytes"};
    } else {
        file.modified = status.st_mtime;
        // Room for what fstat said and one byte more, grown up to one byte past the bound, so
        // that a file that grew meanwhile is still found too large rather than cut.
        file.bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t length = 0;
        while (length <= bound) {
            if (length == file.bytes.size())
                file.bytes.resize(std::min(bound + 1, file.bytes.size() * 2));
            const ssize_t got = ::read(descriptor, file.bytes.data() + length, file.bytes.size() - length);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                fault = refused(errno);
                break;
            }
            if (got == 0)
                break;
            length += static_cast<std::size_t>(got);
        }
        if (fault.reason.empty() && length > bound)
            fault = {false, "larger than " + std::to_string(bound) + " bytes"};
        file.bytes.resize(length);
    }
    ::close(descriptor);
    if (!fault.reason.empty())
        return fault;
    return file;
}

}  // namespace inbox_reader
