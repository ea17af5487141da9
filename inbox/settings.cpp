// The settings file, read line by line: what is wrong is said with the file and the line, and
// nothing of a refused file is taken.
#include "inbox/settings.hpp"

#include "common/command_line.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inbox {
namespace {

// Far more than any settings file needs; a file past it is not one.
constexpr std::size_t largest_file = 64 * 1024;

// The carriage return counts as a blank, so a file with CRLF line ends reads the same as one with
// LF. The newline is absent because parse_settings has already split on it.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Returns a view into the same characters, valid only as long as they are. Text of nothing but
// blanks comes back empty; the empty() tests must come first, since front() and back() need a
// character.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The line without its comment: a "#" at its start or after a blank, so that a "#" inside a
// path stays part of it.
std::string_view without_comment(std::string_view line)
{
    // For "inbox = /srv/a#b # main" the first "#" follows an "a" and is kept, the second follows a
    // space, and "inbox = /srv/a#b " is left for trimmed() to finish.
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || is_blank(line[i - 1])))
            return line.substr(0, i);
    return line;
}

enum class Name : std::uint8_t { Inbox, HourlyLimit, HourlyLimitPerAddress, LogAddress };

struct Known {
    std::string_view text;
    Name name;
};
// A new setting needs a row here with the array size raised, an enumerator, a case in take(), and
// its name in the "unknown setting" message, which is written out by hand.
constexpr std::array<Known, 4> known_names = {{
    {"inbox", Name::Inbox},
    {"hourly_limit", Name::HourlyLimit},
    {"hourly_limit_per_address", Name::HourlyLimitPerAddress},
    {"log_address", Name::LogAddress},
}};

std::string quoted(std::string_view text)
{
    std::string out(1, '"');
    out.append(text).push_back('"');
    return out;
}

// Takes one setting's value into `settings`; false with `error` (without the place) when it is
// not one.
bool take(Name name, std::string_view value, Settings& settings, std::string& error)
{
    // The value must not be empty, because front() is called on it below; parse_settings refuses
    // an empty value before calling.
    switch (name) {
    case Name::Inbox:
        if (value.front() != '/') {
            error = "inbox must be an absolute path, not " + quoted(value);
            return false;
        }
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and pass for a control character. A tab inside the path is refused too, as 0x09 is below
        // 0x20.
        for (const char c : value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                error = "inbox holds a control character";
                return false;
            }
        settings.inbox = std::string(value);
        return true;
    case Name::HourlyLimit:
    case Name::HourlyLimitPerAddress: {
        const auto limit = hourly_limit_named(value, error);
        if (!limit) {
            // The helper has put its reason in `error`, worded to follow a name, so the two join
            // as: hourly_limit takes a number from 0 to ...
            error = std::string(name == Name::HourlyLimit ? "hourly_limit" : "hourly_limit_per_address") + " " + error;
            return false;
        }
        (name == Name::HourlyLimit ? settings.rules.hourly_limit : settings.rules.hourly_limit_per_address) = *limit;
        return true;
    }
    case Name::LogAddress: {
        const auto logged = address_in_log_named(value, error);
        if (!logged) {
            error = "log_address " + error;
            return false;
        }
        settings.rules.log_address = *logged;
        return true;
    }
    }
    return false;
}

}  // namespace

// The outer optional tells only whether the text was understood. "none" is therefore a filled
// result holding an empty-initialized HourlyLimit, while nullopt means refused, with `error` set.
std::optional<HourlyLimit> hourly_limit_named(std::string_view text, std::string& error)
{
    if (text == "none")
        return HourlyLimit{};
    if (const auto number = command_line::number_named(text, 0, largest_hourly_limit))
        return HourlyLimit{*number};
    error = "takes a number from 0 to " + std::to_string(largest_hourly_limit) + " or none, not " + quoted(text);
    return std::nullopt;
}

std::optional<AddressInLog> address_in_log_named(std::string_view text, std::string& error)
{
    if (text == "yes")
        return AddressInLog::Logged;
    if (text == "no")
        return AddressInLog::LeftOut;
    error = "takes yes or no, not " + quoted(text);
    return std::nullopt;
}

bool parse_settings(std::string_view text, std::string_view file, Settings& settings, std::string& error)
{
    // Work goes into a copy, so a refusal on a late line leaves the caller's settings as they
    // were. It starts from their present values, which a setting missing from the file keeps.
    Settings taken = settings;
    // Holds the line each setting was first given on, by its index in known_names. Zero can mean
    // "not yet" because lines are counted from 1.
    std::array<int, known_names.size()> set_on_line{};
    int line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(without_comment(text.substr(0, end)));
        // The last line may lack its newline. Then `end` is npos, and npos + 1 would wrap to 0 and
        // yield the same text for ever, so the text is emptied instead.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty())
            continue;
        const auto refuse = [&](const std::string& why) {
            error = std::string(file) + ":" + std::to_string(line_number) + ": " + why;
            return false;
        };
        // Only the first "=" divides the line, so "inbox = /srv/a=b" gives the value "/srv/a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return refuse("not \"name = value\": " + quoted(line));
        const std::string_view name = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        // Names must match exactly, case included. An index equal to the table's size means not
        // found and has to be refused before it is used on either array.
        std::size_t index = 0;
        while (index < known_names.size() && known_names[index].text != name)
            ++index;
        if (index == known_names.size())
            return refuse("unknown setting " + quoted(name) +
                          " (the settings are inbox, hourly_limit, hourly_limit_per_address and log_address)");
        if (set_on_line[index] != 0)
            return refuse(std::string(name) + " is set twice (first on line " + std::to_string(set_on_line[index]) +
                          ")");
        set_on_line[index] = line_number;
        if (value.empty())
            return refuse(std::string(name) + " has no value");
        std::string why;
        if (!take(known_names[index].name, value, taken, why))
            return refuse(why);
    }
    settings = taken;
    return true;
}

// The first source present decides alone: the named path, then the environment variable, then the
// system file. They are not merged, and a variable set to nothing counts as unset.
bool read_settings(const char* named, Settings& settings, std::string& error)
{
    const char* variable = std::getenv(settings_variable);
    if (named != nullptr)
        return read_settings_file(named, SettingsFile::Named, settings, error);
    if (variable != nullptr && *variable != '\0')
        return read_settings_file(variable, SettingsFile::Named, settings, error);
    return read_settings_file(settings_file, SettingsFile::System, settings, error);
}

bool read_settings_file(const std::string& path, SettingsFile which, Settings& settings, std::string& error)
{
    const auto refuse = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
    };
    // Without waiting: a FIFO there must not hold the program.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        // Only the system file may be missing, which succeeds with the settings untouched. A file
        // somebody named must exist, and any other failure, such as denied permission, is refused
        // for both.
        if (errno == ENOENT && which == SettingsFile::System)
            return true;
        return refuse(std::strerror(errno));
    }
    // Closes the descriptor on every return below, including the refusals inside the read loop.
    struct Close {
        int descriptor;
        ~Close() { ::close(descriptor); }
    } close_it{descriptor};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return refuse(std::strerror(errno));
    // A directory can be opened for reading, and only read() would fail, so it is caught here with
    // a plainer message.
    if (S_ISDIR(status.st_mode))
        return refuse("it is a directory");
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // EAGAIN comes from O_NONBLOCK: something like a FIFO with a writer but no data yet
        // answers so instead of waiting.
        if (got < 0)
            return refuse(errno == EAGAIN ? "it is not a regular file" : std::strerror(errno));
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each piece, so an endless source is stopped at most one buffer past the
        // limit. Exactly 65536 bytes still pass; 65537 do not.
        if (text.size() > largest_file)
            return refuse("it is longer than " + std::to_string(largest_file) + " bytes");
    }
    return parse_settings(text, path, settings, error);
}

}  // namespace inbox
