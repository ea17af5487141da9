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
    // Refused: there to read and cannot be (a link, a FIFO, one larger than the bound, one the
    // system refuses). A directory, which a listing takes as a folder of the inbox and not as a
    // file. Gone: it went away before it could be opened, which a listing takes as never having
    // seen it.
    enum class Why { Refused, Directory, Gone };
    Why why = Why::Refused;
    std::string reason;  // in words, one line: "a directory", "a symbolic link (not followed)"
};

// The file `name` of the directory open on `directory` (AT_FDCWD for the current one).
std::variant<FileBytes, Unreadable> read_bounded(int directory, const char* name, std::size_t bound);

// The same file opened for reading, for the caller to read as it needs and close.
struct OpenFile {
    int descriptor = -1;
    std::size_t size = 0;
    std::time_t modified = 0;
};
std::variant<OpenFile, Unreadable> open_regular(int directory, const char* name);

}  // namespace inbox_reader
