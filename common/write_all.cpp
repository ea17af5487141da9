// Only write() and errno are used, so that a signal handler can call it.
#include "common/write_all.hpp"

#include <cerrno>
#include <unistd.h>

namespace file_descriptor {

int write_all(int descriptor, const void* bytes, std::size_t size)
{
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, next, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace file_descriptor
