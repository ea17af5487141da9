/*
 * Splits the tab-separated lines of a log into fields and fetches single lines again later by
 * position. scan() walks the log from byte 0, passes each line through parse_log_line() and hands
 * the caller views along with a LinePlace. entry_at() takes such a place back, parses the same
 * bytes with the same LineEnd and returns an owning copy made by entry_of(). Both read with pread,
 * so neither depends on a file offset; the window that entry_at() refills is the state its calls
 * share, and scan() leaves it alone.
 */
#include "reader/received_log.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace inbox_reader {
namespace {

// Positions in a line, from 0. known_fields is both the size of the array in parse_log_line() and
// the count at which its splitting stops.
constexpr std::size_t time_field = 0;
constexpr std::size_t node_field = 1;
constexpr std::size_t alias_field = 2;
constexpr std::size_t real_name_field = 3;
constexpr std::size_t file_field = 4;
constexpr std::size_t address_field = 5;
constexpr std::size_t terminal_field = 6;
constexpr std::size_t known_fields = 7;

// The log is read in pieces of this size; a piece always holds at least one whole line.
constexpr std::size_t piece_size = 2 * (longest_log_line + 1);

// pread of up to `length` bytes at `at`, on after EINTR; what it read, or -1 with errno set.
ssize_t read_at(int descriptor, char* into, std::size_t length, std::int64_t at)
{
    ssize_t got;
    do
        got = ::pread(descriptor, into, length, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

std::optional<LogLine> parse_log_line(std::string_view line, LineEnd end)
{
    if (end == LineEnd::Whole && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (end == LineEnd::Cut) {
        // What follows the last tab may have been cut anywhere: only the fields before it are whole.
        const std::size_t last_tab = line.rfind('\t');
        if (last_tab == std::string_view::npos)
            return std::nullopt;
        // A line cut within the file's name keeps four fields and is refused below; one cut within
        // the address keeps five, so its file is known and its address is none.
        line = line.substr(0, last_tab);
    }
    std::array<std::string_view, known_fields> fields;
    std::size_t count = 0;
    for (;;) {
        const std::size_t tab = line.find('\t');
        // With no tab left, substr() takes the rest of the line. The seventh field also ends at
        // its tab, so an eighth and later ones are dropped rather than joined to it.
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos || count == known_fields)
            break;
        line.remove_prefix(tab + 1);
    }
    if (count <= file_field || fields[file_field].empty())
        return std::nullopt;
    const std::optional<std::time_t> when = parse_utc_time(fields[time_field]);
    if (!when)
        return std::nullopt;
    LogLine parsed;
    parsed.time = fields[time_field];
    parsed.when = *when;
    parsed.node = fields[node_field];
    parsed.alias = fields[alias_field];
    parsed.real_name = fields[real_name_field];
    parsed.file = fields[file_field];
    // None means the field is missing; a field that is there but blank gives an empty value
    // instead.
    if (count > address_field)
        parsed.address = fields[address_field];
    if (count > terminal_field)
        parsed.terminal = fields[terminal_field];
    return parsed;
}

// Copies the fields out, since the views die as soon as the buffer they point into is refilled.
LogEntry entry_of(const LogLine& line)
{
    LogEntry entry;
    entry.time = line.time;
    entry.when = line.when;
    entry.node = line.node;
    entry.alias = line.alias;
    entry.real_name = line.real_name;
    entry.file = line.file;
    if (line.address)
        entry.address = std::string(*line.address);
    if (line.terminal)
        entry.terminal = std::string(*line.terminal);
    return entry;
}

LogFile::LogFile(int descriptor) : descriptor_(descriptor) {}

LogFile::~LogFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

// The source gives up its descriptor, or both destructors would close it. Its window length goes
// to zero because the moved vector no longer backs it.
LogFile::LogFile(LogFile&& other) noexcept
    : descriptor_(other.descriptor_), window_(std::move(other.window_)), window_at_(other.window_at_),
      window_length_(other.window_length_)
{
    other.descriptor_ = -1;
    other.window_length_ = 0;
}

LogFile& LogFile::operator=(LogFile&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = other.descriptor_;
        window_ = std::move(other.window_);
        window_at_ = other.window_at_;
        window_length_ = other.window_length_;
        other.descriptor_ = -1;
        other.window_length_ = 0;
    }
    return *this;
}

bool LogFile::scan(const std::function<void(const LogLine&, const LinePlace&)>& take)
{
    // Bytes from begin to end are read but not yet taken. At most 65535 of them are carried into
    // the next read, so the 131072-byte piece always has room; a read of zero bytes would pass for
    // the end of the log.
    std::vector<char> piece(piece_size);
    std::int64_t piece_at = 0;  // where piece[0] stands in the log
    std::size_t begin = 0;      // the first byte not yet taken
    std::size_t end = 0;        // the first byte not yet read
    bool overlong = false;      // within a line too long to be one, up to its line end
    const auto give = [&](std::size_t length, LineEnd line_end) {
        const std::string_view bytes(piece.data() + begin, length);
        // `length` still counts a CR, so that entry_at() finds the line end right after it. It is
        // at most 0xFFFF here and fits the 16 bits.
        if (const std::optional<LogLine> line = parse_log_line(bytes, line_end))
            take(*line, {piece_at + static_cast<std::int64_t>(begin), static_cast<std::uint16_t>(length), line_end});
    };
    for (;;) {
        if (begin > 0) {
            std::memmove(piece.data(), piece.data() + begin, end - begin);
            piece_at += static_cast<std::int64_t>(begin);
            end -= begin;
            begin = 0;
        }
        const ssize_t got =
            read_at(descriptor_, piece.data() + end, piece.size() - end, piece_at + static_cast<std::int64_t>(end));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        end += static_cast<std::size_t>(got);
        while (const void* found = std::memchr(piece.data() + begin, '\n', end - begin)) {
            const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - piece.data()) - begin;
            if (!overlong && length <= longest_log_line)
                give(length, LineEnd::Whole);
            // The first line end after an overlong stretch closes that line, and the next one
            // counts again.
            overlong = false;
            begin += length + 1;
        }
        if (end - begin > longest_log_line) {
            overlong = true;
            begin = end;
        }
    }
    if (end > begin && !overlong)
        give(end - begin, LineEnd::Cut);
    return true;
}

std::optional<LogEntry> LogFile::entry_at(const LinePlace& place)
{
    if (place.at < 0 || descriptor_ < 0)
        return std::nullopt;
    // The line and, for a whole one, its line end.
    const std::size_t needed = place.length + (place.end == LineEnd::Whole ? 1u : 0u);
    // The order matters: the subtraction is cast to unsigned, so a place before the window has to
    // be ruled out first.
    const bool in_window = place.at >= window_at_ &&
                           static_cast<std::size_t>(place.at - window_at_) + needed <= window_length_;
    if (!in_window) {
        // A miss reads a full piece from this line on, so the lines that follow it in the log are
        // mostly served from memory.
        window_.resize(piece_size);
        const ssize_t got = read_at(descriptor_, window_.data(), window_.size(), place.at);
        window_at_ = place.at;
        // A failed read leaves an empty window, so the next call reads afresh instead of using
        // stale bytes.
        window_length_ = got < 0 ? 0 : static_cast<std::size_t>(got);
        if (window_length_ < needed)
            return std::nullopt;
    }
    const char* line = window_.data() + (place.at - window_at_);
    if (place.end == LineEnd::Whole && line[place.length] != '\n')
        return std::nullopt;
    const std::optional<LogLine> parsed = parse_log_line({line, place.length}, place.end);
    if (!parsed)
        return std::nullopt;
    return entry_of(*parsed);
}

}  // namespace inbox_reader
