// The operating system's file services as the application file sees them: create or truncate,
// write, close, each step giving 0 for success or an error number in the DOS numbering that the
// program reports (see error_number_of). Output is collected in a 128-byte buffer and reaches the
// disk a whole buffer at a time, the rest at the close. Where the file goes is the destination's
// business: the current directory unless the host installs another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace file_system {

inline constexpr std::size_t output_buffer_size = 128;

// Error numbers of a failed step.
inline constexpr int path_not_found = 3;
inline constexpr int too_many_open_files = 4;
inline constexpr int access_denied = 5;
inline constexpr int invalid_handle = 6;
inline constexpr int out_of_memory = 8;
inline constexpr int disk_write_error = 101;  // disk full, or fewer bytes stored than asked
inline constexpr int write_protected = 150;   // 150 + the critical-error code from here on
inline constexpr int drive_not_ready = 152;
inline constexpr int unknown_media_type = 157;
inline constexpr int device_write_fault = 160;
inline constexpr int general_failure = 162;

// Invariant: `descriptor` is -1 when no file is open; `buffered` bytes of `buffer` wait to be
// written.
struct OutputFile {
    int descriptor = -1;
    std::array<std::uint8_t, output_buffer_size> buffer{};
    std::size_t buffered = 0;
};

// The error number reported for a Linux errno.
int error_number_of(int linux_error);

// The name as the host's file system spells it: the bytes up to the first 0, code page 437
// characters from 128 up in their UTF-8 form, the rest as they are. Room for 12 characters of
// 3 bytes each and the terminating 0.
using HostName = std::array<char, 12 * 3 + 1>;
HostName host_name(std::string_view name);

// Where application files go. The host chooses at run time, since one program serves both the
// person at the keyboard and remote callers; a table of three functions installed at the start
// keeps the file steps free of any knowledge of who is calling.
struct Destination {
    // Makes the file for `name`: a descriptor to write to, or -1 with errno set, as open() does.
    int (*create)(std::string_view name);
    // The whole file was written to `descriptor`: puts it in place; 0 or an errno. The
    // descriptor is closed afterwards by the file steps, not here.
    int (*commit)(int descriptor);
    // The file on `descriptor` will never be whole (a write failed, or it is let go unfinished).
    void (*discard)(int descriptor);
};

// The current directory: `name` relative to it is created, or truncated when it exists, and is
// in place from the start. Only a regular file is written: a symbolic link as the last part of
// the name is refused (ELOOP, 3), and so is a FIFO, a device or a socket (152, a device that is
// not ready), without waiting.
extern const Destination current_directory;

// Sends every file from now on to `destination` (current_directory until then).
void set_destination(const Destination& destination);

// Starts the file `name` at the destination.
int create(OutputFile& file, std::string_view name);

// Collects `bytes`, writing the buffer out each time it fills.
int write(OutputFile& file, std::string_view bytes);

// Writes what is left in the buffer, has the destination put the whole file in place, then
// closes; the file is closed even when the write fails.
int close(OutputFile& file);

// Lets the file go without writing the buffer, as the end of a process would.
void abandon(OutputFile& file);

}  // namespace file_system
