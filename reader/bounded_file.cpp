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
        return {Unreadable::Why::Refused, "a symbolic link (not followed)"};
    return {error == ENOENT ? Unreadable::Why::Gone : Unreadable::Why::Refused,
            std::string("cannot be read: ") + std::strerror(error)};
}

Unreadable not_regular(mode_t mode, const char* kind)
{
    return {S_ISDIR(mode) ? Unreadable::Why::Directory : Unreadable::Why::Refused, kind};
}

}  // namespace

std::variant<OpenFile, Unreadable> open_regular(int directory, const char* name)
{
    struct stat status {};
    if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return refused(errno);
    if (const char* kind = kind_of(status.st_mode))
        return not_regular(status.st_mode, kind);
    int descriptor;
    do
        descriptor = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return refused(errno);
    Unreadable fault;
    if (::fstat(descriptor, &status) != 0)
        fault = refused(errno);
    else if (const char* kind = kind_of(status.st_mode))
        fault = not_regular(status.st_mode, kind);
    else
        return OpenFile{descriptor, static_cast<std::size_t>(status.st_size), status.st_mtime};
    ::close(descriptor);
    return fault;
}

std::variant<FileBytes, Unreadable> read_bounded(int directory, const char* name, std::size_t bound)
{
    auto opened = open_regular(directory, name);
    if (auto* unreadable = std::get_if<Unreadable>(&opened))
        return std::move(*unreadable);
    const OpenFile open = std::get<OpenFile>(opened);
    FileBytes file;
    Unreadable fault;
    if (open.size > bound) {
        fault = {Unreadable::Why::Refused, "larger than " + std::to_string(bound) + " bytes"};
    } else {
        file.modified = open.modified;
        // Room for what fstat said and one byte more, grown up to one byte past the bound, so
        // that a file that grew meanwhile is still found too large rather than cut. A read of a
        // regular file that gives less than it was asked for has reached the end.
        file.bytes.resize(open.size + 1);
        std::size_t length = 0;
        while (length <= bound) {
            if (length == file.bytes.size())
                file.bytes.resize(std::min(bound + 1, file.bytes.size() * 2));
            const std::size_t asked = file.bytes.size() - length;
            const ssize_t got = ::read(open.descriptor, file.bytes.data() + length, asked);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                fault = refused(errno);
                break;
            }
            length += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < asked)
                break;
        }
        if (fault.reason.empty() && length > bound)
            fault = {Unreadable::Why::Refused, "larger than " + std::to_string(bound) + " bytes"};
        file.bytes.resize(length);
    }
    ::close(open.descriptor);
    if (!fault.reason.empty())
        return fault;
    return file;
}

}  // namespace inbox_reader
