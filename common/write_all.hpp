// Writing the whole of some bytes to a file descriptor: the one loop that every writer of the
// project goes through, whatever it then makes of an error.
#pragma once

#include <cstddef>
#include <string_view>

namespace file_descriptor {

// Writes all of `size` bytes to `descriptor`, going on after a short write and after EINTR.
// Returns 0 when every byte was written, or the errno of the write that failed; a write that
// stores nothing while asked for more ends it with ENOSPC. errno may change. Async-signal-safe.
int write_all(int descriptor, const void* bytes, std::size_t size);

inline int write_all(int descriptor, std::string_view bytes)
{
    return write_all(descriptor, bytes.data(), bytes.size());
}

}  // namespace file_descriptor
