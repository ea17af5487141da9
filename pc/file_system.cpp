// The file steps over POSIX calls, with Linux errors turned into the numbers a DOS program of
// this kind reports: the DOS error codes for the create, 101 for a disk that takes fewer bytes
// than asked, and 150 plus the critical-error code for a device that fails.
#include "pc/file_system.hpp"

#include "common/write_all.hpp"
#include "pc/code_page_437.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace file_system {
namespace {

// A write that stores nothing while asked for more comes back as ENOSPC: a full disk's 101.
int write_out(OutputFile& file)
{
    const std::size_t size = file.buffered;
    file.buffered = 0;
    return error_number_of(file_descriptor::write_all(file.descriptor, file.buffer.data(), size));
}

// The name relative to the current directory, as a plain file of its own: a symbolic link is not
// followed (whoever planted it does not choose where the answers go), and the open never waits,
// so that a FIFO or a device of that name cannot hold the program where Ctrl-Break does not
// reach it.
int create_in_current_directory(std::string_view name)
{
    const HostName host = host_name(name);
    int descriptor;
    do
        descriptor =
            ::open(host.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return -1;
    // A FIFO with a reader, a device or anything else that is not a file is refused as a device
    // that is not ready, as a FIFO without a reader already is (ENXIO).
    struct stat status {};
    const int refusal = ::fstat(descriptor, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : ENODEV;
    if (refusal != 0) {
        ::close(descriptor);
        errno = refusal;
        return -1;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

// A file of the current directory is in place from its create on: nothing is left to do.
int commit_nothing(int) { return 0; }
void discard_nothing(int) {}

}  // namespace

const Destination current_directory = {create_in_current_directory, commit_nothing, discard_nothing};

namespace {

// Set once at the start by the host; a copy, so that no host has to keep its table alive.
Destination destination = current_directory;

}  // namespace

void set_destination(const Destination& chosen) { destination = chosen; }

int error_number_of(int linux_error)
{
    switch (linux_error) {
    case 0: return 0;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case EILSEQ: return path_not_found;
    case EMFILE:
    case ENFILE: return too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ETXTBSY: return access_denied;
    case EBADF: return invalid_handle;
    case ENOMEM: return out_of_memory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return disk_write_error;
    case EROFS: return write_protected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE: return drive_not_ready;
    case EMEDIUMTYPE: return unknown_media_type;
    case EIO: return device_write_fault;
    default: return general_failure;
    }
}

HostName host_name(std::string_view name)
{
    HostName host{};
    std::size_t length = 0;
    for (const char byte : name) {
        const auto code = static_cast<std::uint8_t>(byte);
        if (code == 0)
            break;
        if (code < 128) {
            if (length + 1 >= host.size())
                break;
            host[length++] = byte;
            continue;
        }
        char utf8[4];
        const std::size_t size = code_page_437::encode_utf8(code_page_437::to_unicode(code), utf8);
        if (length + size >= host.size())
            break;
        for (std::size_t i = 0; i < size; ++i)
            host[length++] = utf8[i];
    }
    host[length] = '\0';
    return host;
}

int create(OutputFile& file, std::string_view name)
{
    abandon(file);
    const int descriptor = destination.create(name);
    if (descriptor < 0)
        return error_number_of(errno);
    file.descriptor = descriptor;
    return 0;
}

int write(OutputFile& file, std::string_view bytes)
{
    if (file.descriptor < 0)
        return invalid_handle;
    for (const char byte : bytes) {
        file.buffer[file.buffered++] = static_cast<std::uint8_t>(byte);
        if (file.buffered == file.buffer.size()) {
            if (const int error = write_out(file)) {
                // A file that missed a part can never be whole: it is never put in place.
                destination.discard(file.descriptor);
                return error;
            }
        }
    }
    return 0;
}

int close(OutputFile& file)
{
    if (file.descriptor < 0)
        return invalid_handle;
    int write_error = write_out(file);
    const int descriptor = file.descriptor;
    file.descriptor = -1;
    // Only a whole file is put in place.
    if (write_error != 0)
        destination.discard(descriptor);
    else
        write_error = error_number_of(destination.commit(descriptor));
    // A close that fails has still released the descriptor on Linux: it is not retried.
    const int close_error = ::close(descriptor) == 0 || errno == EINTR ? 0 : error_number_of(errno);
    return write_error != 0 ? write_error : close_error;
}

void abandon(OutputFile& file)
{
    if (file.descriptor >= 0) {
        destination.discard(file.descriptor);
        ::close(file.descriptor);
    }
    file.descriptor = -1;
    file.buffered = 0;
}

}  // namespace file_system
