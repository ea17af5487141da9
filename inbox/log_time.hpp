// The time of a line of received.log, in UTC: written as 2026-12-25T16:01:16Z, and read back by
// whatever reads the log (the receiver's hourly count, zuk-inbox).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace inbox {

// The time of "YYYY-MM-DDTHH:MM:SSZ" (the log's form), or of a date or a date and time without
// seconds, all in UTC; a space may stand for the "T" and the "Z" may be left out.
std::optional<std::time_t> parse_utc_time(std::string_view text);

// The log's form of a time.
std::string utc_time_text(std::time_t when);

}  // namespace inbox
