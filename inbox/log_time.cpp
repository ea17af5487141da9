/*
 * Turns UTC time text into a time_t and back. The reader eats a string_view from the front: two
 * small helpers cut off what they match, so each test in a chain sees what the one before left,
 * and the first mismatch ends the parse. Ranges are checked once the fields are read, before
 * timegm may shift them.
 */
#include "inbox/log_time.hpp"

#include <array>

namespace inbox {
namespace {

// Takes exactly `count` digits: "07" gives 0, then 0 * 10 + 7 = 7. On failure `text` stays uncut,
// but `value` may hold part of a number.
bool take_digits(std::string_view& text, std::size_t count, int& value)
{
    if (text.size() < count)
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(count);
    return true;
}

bool take(std::string_view& text, char expected)
{
    if (text.empty() || text.front() != expected)
        return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<std::time_t> parse_utc_time(std::string_view text)
{
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!take_digits(text, 4, year) || !take(text, '-') || !take_digits(text, 2, month) || !take(text, '-') ||
        !take_digits(text, 2, day))
        return std::nullopt;
    if (!text.empty() && !(text.size() == 1 && text.front() == 'Z')) {
        if (!take(text, 'T') && !take(text, ' '))
            return std::nullopt;
        if (!take_digits(text, 2, hour) || !take(text, ':') || !take_digits(text, 2, minute))
            return std::nullopt;
        // Seconds may be missing, but a colon once taken needs two digits after it: "16:01:" is
        // refused.
        if (take(text, ':') && !take_digits(text, 2, second))
            return std::nullopt;
    }
    if (!text.empty() && !(text.size() == 1 && text.front() == 'Z'))
        return std::nullopt;
    // February has 29 days here whatever the year; 2026-02-29 passes this table and is refused
    // below, when timegm makes it 1 March.
    constexpr std::array<int, 12> month_days = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > month_days[static_cast<std::size_t>(month - 1)] || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const std::time_t when = ::timegm(&parts);
    // timegm moves 30 February to March: a day the month lacks is no date.
    if (parts.tm_mday != day)
        return std::nullopt;
    return when;
}

std::string utc_time_text(std::time_t when)
{
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace inbox
