// How many applications one sender stored in the last hour, read from the inbox's received.log.
// The count is only as good as the moment it is taken: whoever acts on it holds the inbox's lock
// (lock_inbox) from the count until its own file is logged, so that receivers running together
// never both take the last place.
#pragma once

#include <ctime>
#include <string_view>
#include <vector>

namespace hourly_limit {

inline constexpr std::time_t hour = 3600;

// When each file of the last hour was logged, oldest first.
struct Count {
    std::vector<std::time_t> times;
};

// The log lines of `node` in the inbox open as `directory` that were written after now - hour.
// 0, or the errno of a log that is there but cannot be read.
int count_recent(int directory, std::string_view node, std::time_t now, Count& count);

// The seconds until one more file may come, for a count that is at or past `limit` (at least 1).
std::time_t seconds_until_free(const Count& count, int limit, std::time_t now);

// Holds an exclusive lock on the inbox directory `path` until the returned descriptor is closed;
// -1 with errno set when the directory cannot be opened or locked.
int lock_inbox(const char* path);

}  // namespace hourly_limit
