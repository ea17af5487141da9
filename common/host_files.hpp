// Files that the tools and the replay harness read and write by the name the user gave them:
// scripts, streams, cell dumps, pictures, generated tables. Whatever fails, what the user named
// is never removed or replaced by something else, and nothing is read without bound.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace host_files {

// Makes `bytes` the whole content of `path`; returns 0 or the errno of the failure.
// A regular file (also through a symbolic link, which stays) or a new name is written under a
// temporary name in the same directory and renamed over it once complete, so a failure leaves
// what was there before; an existing file keeps its permissions. Anything else that is not a
// directory (a device, a FIFO, a file reached through /dev or /proc) is written in place, never
// removed; one of the process's own descriptors (/dev/stdout, /dev/fd/N) from where it stands.
int write_file(const std::string& path, std::string_view bytes);

struct ReadResult {
    int error = 0;          // errno of the failure, 0 when read
    bool too_long = false;  // more than the limit was there; `bytes` holds the limit and one more
    std::string bytes;
};

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max() - 1;

// Reads all of `path`, or of an open descriptor, stopping one byte past `limit`. A directory is
// refused with EISDIR.
ReadResult read_file(const std::string& path, std::size_t limit = no_limit);
ReadResult read_descriptor(int descriptor, std::size_t limit = no_limit);

}  // namespace host_files
