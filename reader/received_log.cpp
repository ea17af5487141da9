/*
 * Splits the log text into lines and tabbed fields and keeps one entry per stored file name. A
 * line is checked for its file name and time before an entry is built, and the entry copies its
 * fields, so the result does not depend on `text` staying alive.
 */
#include "reader/received_log.hpp"


namespace inbox_reader {
namespace {

constexpr std::size_t time_field = 0;
constexpr std::size_t node_field = 1;
constexpr std::size_t alias_field = 2;
constexpr std::size_t real_name_field = 3;
constexpr std::size_t file_field = 4;
constexpr std::size_t address_field = 5;

}  // namespace

ReceivedLog parse_received_log(std::string_view text)
{
    ReceivedLog log;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed is taken whole. It needs its own case because `npos + 1`
        // wraps to 0, which would remove nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::vector<std::string_view> fields;
        // The field is stored before the test for a tab, so empty fields keep their place:
        // "a\t\tb" gives "a", "" and "b".
        for (;;) {
            const std::size_t tab = line.find('\t');
            fields.push_back(line.substr(0, tab));
            if (tab == std::string_view::npos)
                break;
            line.remove_prefix(tab + 1);
        }
        if (fields.size() <= file_field || fields[file_field].empty())
            continue;
        const std::optional<std::time_t> when = parse_utc_time(fields[time_field]);
        if (!when)
            continue;
        LogEntry entry;
        entry.time = fields[time_field];
        entry.when = *when;
        entry.node = fields[node_field];
        entry.alias = fields[alias_field];
        entry.real_name = fields[real_name_field];
        entry.file = fields[file_field];
        if (fields.size() > address_field)
            entry.address = fields[address_field];
        // The key is a copy of its own, since the entry it comes from is moved in the same call. A
        // later line for the same file replaces the earlier entry.
        std::string key = entry.file;
        log.insert_or_assign(std::move(key), std::move(entry));
    }
    return log;
}

}  // namespace inbox_reader
