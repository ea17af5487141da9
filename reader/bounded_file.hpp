// Reading a file of an inbox safely: only a regular file is read, a symbolic link is never
// followed, nothing waits on a FIFO or a device, and no more than a bound is read.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <variant>

namespace inbox_reader {

struct FileBytes {
    std::string bytes;
    std::time_t modified = 0;
};

struct Unreadable {
    // False when the file was there to read and cannot be: a directory, a link, a FIFO, one
    // larger than the bound, one the system refuses. True when it went away before it could
    // be opened, which a listing takes as never having seen it.
    bool gone = false;
    std::string reason;  // in words, one line: "a directory", "a symbolic link (not followed)"
};

// The file `name` of the directory open on `directory` (AT_FDCWD for the current one).
std::variant<FileBytes, Unreadable> read_bounded(int directory, const char* name, std::size_t bound);

}  // namespace inbox_reader
