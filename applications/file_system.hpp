// The operating system's file services as the application file sees them: create or truncate,
// write, close, each step giving 0 for success or an error number in the DOS numbering that the
// program reports (see error_number_of). Output is collected in a 128-byte buffer and reaches the
// disk a whole buffer at a time, the rest at the close.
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
inline constexpr int disk_write_error = 101;   // disk full, or fewer bytes stored than asked
inline constexpr int write_protected = 150;    // 150 + the critical-error code from here on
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

// Creates `name` relative to the current directory, or truncates it when it exists. Only a
// regular file is written: a symbolic link as the last part of the name is refused (ELOOP, 3),
// and so is a FIFO, a device or a socket (152, a device that is not ready), without waiting.
// While an inbox is open (a remote call) the file is made there instead, under the inbox's rules,
// and put in place by `close` only when all of it was written.
int create(OutputFile& file, std::string_view name);

// Collects `bytes`, writing the buffer out each time it fills.
int write(OutputFile& file, std::string_view bytes);

// Writes what is left in the buffer, then closes; the file is closed even when the write fails.
int close(OutputFile& file);

// Lets the file go without writing the buffer, as the end of a process would.
void abandon(OutputFile& file);

}  // namespace file_system
