// received.log as the inbox writes it: one line per stored file, its fields separated by tabs:
// the time in UTC, the node (a number, or "web"), the alias, the real name, the stored file's
// name, and whatever later versions add after those. Fields are read by position, so older and
// newer lines read alike.
#pragma once

#include "inbox/log_time.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace inbox_reader {

struct LogEntry {
    std::string time;       // as logged: 2026-12-25T16:01:16Z
    std::time_t when = 0;
    std::string node;       // "7", "web"
    std::string alias;
    std::string real_name;
    std::string file;
    std::string address;    // the sender's network address, where the inbox logged one
};

// The last line for each file name; lines with fewer than five fields or another kind of time
// are passed over.
using ReceivedLog = std::unordered_map<std::string, LogEntry>;
ReceivedLog parse_received_log(std::string_view text);

// The log's times, read and written as the inbox writes them.
using inbox::parse_utc_time;
using inbox::utc_time_text;

}  // namespace inbox_reader
