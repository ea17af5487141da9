// The inbox's count of its last hour, kept apart from received.log in a small file of its own
// (.zuk-hourly) so that counting costs the same however long the log is: minute by minute, for
// the whole inbox and for each caller's address. Only a writer that holds the log's lock reads or
// changes it (inbox.cpp), so writers of different users running together count alike; when it is
// missing or is not one, it is made again from the log's last hour.
//
// An application counts from the minute it is stored until the 61st minute after it has begun:
// never less than an hour, so that no hour ever holds more than a limit lets in.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace inbox::hourly_count {

inline constexpr std::string_view file_name = ".zuk-hourly";
inline constexpr int minutes_counted = 61;

// The applications of each minute of the last hour. Invariant: counts[m % minutes_counted] is
// the count of minute m for the minutes_counted minutes up to `newest_minute`.
struct Window {
    std::int32_t newest_minute = 0;  // minutes since the epoch
    std::array<std::uint32_t, minutes_counted> counts{};
};

// What one caller's address has stored, under a hash of it: the file keeps no address itself.
struct AddressSlot {
    std::uint64_t key = 0;  // 0: a slot never used
    Window window;
};

// The count as a writer finds it, ready to be added to once its file is stored.
struct Reading {
    Window all;
    // The caller's own; none without an address, and none when the file has no room to tell it
    // apart (more addresses in the hour than it holds, see `address_untold`).
    std::optional<AddressSlot> address;
    off_t address_at = -1;
    bool address_untold = false;
};

// Applications in the window at `now`.
long count(const Window& window, std::time_t now);

// The seconds from `now` until the window holds fewer than `limit` (at least 1; an hour for a
// limit of 0, which nothing ever passes).
std::time_t seconds_until_below(const Window& window, long limit, std::time_t now);

// The counts file of the inbox open as `directory`, open for reading and writing; made when it is
// missing, and made again when it holds no counts, from the last hour of the log open as `log`,
// with `mode` when given (the file's mode whatever the umask). The caller holds the log's lock.
// -1 with errno set when it cannot be opened or made (ENOSPC: no room for it).
int open(int directory, int log, std::optional<mode_t> mode, std::time_t now);

// Reads the counts of the inbox and of `address` (empty: no address) at `now`. 0 or an errno.
int read(int counts, std::string_view address, std::time_t now, Reading& reading);

// Adds one application at `now` to what `reading` read, and writes it back. 0 or an errno; on an
// error the file is as it was.
int add_one(int counts, const Reading& reading, std::time_t now);

// Writes `reading` back as it was read, taking back an `add_one`.
int put_back(int counts, const Reading& reading);

}  // namespace inbox::hourly_count
