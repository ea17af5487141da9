// received.log as the inbox writes it: one line per stored file, its fields separated by tabs:
// the time in UTC, the node (a BBS node's number, or how the call came: "web", "telnet"), the
// alias, the real name, the stored file's name, the caller's address, the caller's terminal, and
// whatever later versions add after those. Fields are read by position, so older and newer lines
// read alike. The log is read forward once, in pieces, whatever its length; a file's line is then
// read again from where the first reading found it.
#pragma once

#include "inbox/log_time.hpp"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inbox_reader {

struct LogEntry {
    std::string time;  // as logged: 2026-12-25T16:01:16Z
    std::time_t when = 0;
    std::string node;  // "7", "web", "telnet"
    std::string alias;
    std::string real_name;
    std::string file;
    // None on a line that lacks the field: written before the inbox logged it, or cut short.
    std::optional<std::string> address;
    std::optional<std::string> terminal;
};

// A line of the log as its fields, pointing into the line's bytes.
struct LogLine {
    std::string_view time;
    std::time_t when = 0;
    std::string_view node;
    std::string_view alias;
    std::string_view real_name;
    std::string_view file;
    std::optional<std::string_view> address;
    std::optional<std::string_view> terminal;
};

// Whether a line had its line end. The inbox writes a line in one write, so one without it (the
// log's last) was cut short by a failed write or is still being written.
enum class LineEnd : std::uint8_t { Whole, Cut };

// One line without its line end (a CR before it is dropped). None for a line with fewer than five
// fields or another kind of time. Of a cut line only the fields before its last tab are whole and
// taken: one cut within the file's name is none.
std::optional<LogLine> parse_log_line(std::string_view line, LineEnd end);

LogEntry entry_of(const LogLine& line);

// Where a line was found, to read it again as it was then.
struct LinePlace {
    std::int64_t at = -1;  // none while negative
    std::uint16_t length = 0;
    LineEnd end = LineEnd::Whole;
};

// received.log open for reading. Invariant: `descriptor_` is open and owned, or negative.
class LogFile {
public:
    // Takes `descriptor` over.
    explicit LogFile(int descriptor);
    ~LogFile();
    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Reads the log from its start to its end once, giving `take` each line that is one and
    // where it is. A line longer than any the inbox writes is passed over; the last one, when it
    // has no line end, is given as cut and never joined to what is appended after the reading.
    // False, with errno set, when the reading failed; the lines before the fault were given.
    bool scan(const std::function<void(const LogLine&, const LinePlace&)>& take);

    // The line `scan` found at `place`, byte for byte as it was then; none when it is no longer
    // there (the log was cut down in place meanwhile).
    std::optional<LogEntry> entry_at(const LinePlace& place);

private:
    int descriptor_ = -1;
    // Lines are read again through this window, mostly in the order they stand in the log.
    std::vector<char> window_;
    std::int64_t window_at_ = 0;
    std::size_t window_length_ = 0;
};

// No line the inbox writes comes near this; a longer one is no line of the log.
inline constexpr std::size_t longest_log_line = 0xFFFF;

// The log's times, read and written as the inbox writes them.
using inbox::parse_utc_time;
using inbox::utc_time_text;

}  // namespace inbox_reader
