// Drop files as the BBS packages write them: one value a line, CR LF or LF, numbered from 1.
// DOOR32.SYS:   1 comm type (0 local, 1 serial, 2 telnet), 2 comm or socket handle, 3 baud,
//               4 BBS id, 5 user record, 6 real name, 7 alias, 8 security level, 9 minutes left,
//               10 emulation (0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGfx), 11 node.
// DOOR.SYS:     4 node, 10 user name, 19 minutes left, 20 graphics (GR, or NG or 7E for none),
//               36 alias (the 52-line form).
// DORINFOn.DEF: 7 first name, 8 last name, 10 graphics (0 ASCII, 1 ANSI, 2 AVATAR), 12 minutes
//               left; n is the node.
#include "front_ends/terminal/remote/drop_file.hpp"

#include "common/ascii.hpp"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace terminal {
namespace {

constexpr std::size_t largest_drop_file = 64 * 1024;
constexpr int most_lines = 64;
// More minutes than a day has: the value is seconds. More seconds than a day has: no time left
// that any BBS gives, so the caller gets no limit rather than no call.
constexpr long minutes_in_a_day = 1440;
constexpr long seconds_in_a_day = 24L * 60 * 60;

std::string_view base_name(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct Lines {
    std::array<std::string_view, most_lines> lines{};
    int count = 0;

    // Line `number`, 1-based, without its line end and surrounding blanks; empty past the end.
    std::string_view operator[](int number) const
    {
        return number >= 1 && number <= count ? lines[static_cast<std::size_t>(number - 1)] : std::string_view{};
    }
};

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

Lines split_lines(std::string_view contents)
{
    Lines result;
    while (!contents.empty() && result.count < most_lines) {
        const std::size_t end = contents.find('\n');
        result.lines[static_cast<std::size_t>(result.count++)] = trimmed(contents.substr(0, end));
        if (end == std::string_view::npos)
            break;
        contents.remove_prefix(end + 1);
    }
    return result;
}

std::optional<long> number_of(std::string_view text)
{
    long value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (fault != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A name for a log line: control bytes (a line end above all) become "_".
std::string printable(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    return result;
}

// A line as a message shows it: what is not printable ASCII as \xHH (a backslash as \\), so that
// nothing of a garbled file reaches the terminal raw.
std::string escaped(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            result += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            result += "\\x";
            result += hex[byte >> 4];
            result += hex[byte & 0x0F];
        } else {
            result += c;
        }
    }
    return result;
}

class Reader {
public:
    Reader(std::string_view path, std::string_view contents, std::string& error)
        : path_(path), lines_(split_lines(contents)), error_(error)
    {
    }

    bool has_lines(int count, std::string_view form)
    {
        if (lines_.count >= count)
            return true;
        return fail(0, std::string(form) + " has " + std::to_string(lines_.count) + " lines, fewer than " +
                           std::to_string(count));
    }

    std::string_view text(int line) const { return lines_[line]; }

    std::optional<long> number(int line, long smallest, long largest, std::string_view what)
    {
        const auto value = number_of(lines_[line]);
        if (!value || *value < smallest || *value > largest) {
            fail(line, std::string(what) + " \"" + escaped(lines_[line]) + "\" is not a number from " +
                           std::to_string(smallest) + " to " + std::to_string(largest));
            return std::nullopt;
        }
        return value;
    }

    // Minutes left: digits alone. A value too long for a long is as implausible as any above a
    // day of seconds, and is read as the largest.
    std::optional<long> minutes_left(int line)
    {
        const std::string_view text = lines_[line];
        if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
            fail(line, "minutes left \"" + escaped(text) + "\" is not a number of minutes");
            return std::nullopt;
        }
        return number_of(text).value_or(std::numeric_limits<long>::max());
    }

    bool fail(int line, const std::string& message)
    {
        error_ = "zuk: " + std::string(path_) + (line > 0 ? ", line " + std::to_string(line) : "") + ": " + message;
        return false;
    }

private:
    std::string_view path_;
    Lines lines_;
    std::string& error_;
};

// A terminal's emulation as a number (DOOR32.SYS, DORINFO): 0 plain text, 1 to `largest` ANSI
// or more. A value no form defines says nothing, and the call goes on as for a screen.
CallerEmulation numbered_emulation(std::string_view text, long largest)
{
    const auto value = number_of(text);
    if (!value || *value < 0 || *value > largest)
        return CallerEmulation::Unsaid;
    return *value == 0 ? CallerEmulation::Ascii : CallerEmulation::Ansi;
}

// DOOR.SYS's graphics field: GR for ANSI (RIP for its pictures), NG or 7E (7-bit) for none.
CallerEmulation lettered_emulation(std::string_view text)
{
    if (ascii::equals_ignoring_case(text, "NG") || ascii::equals_ignoring_case(text, "7E"))
        return CallerEmulation::Ascii;
    if (ascii::equals_ignoring_case(text, "GR") || ascii::equals_ignoring_case(text, "RIP"))
        return CallerEmulation::Ansi;
    return CallerEmulation::Unsaid;
}

void set_minutes(long minutes, std::string_view path, std::string_view given, DropFile& out)
{
    const std::string said = "zuk: " + std::string(path) + " gives " + std::string(given) + " minutes left, ";
    if (minutes > seconds_in_a_day) {
        out.seconds_left.reset();
        out.note = said + "more than a day even as seconds: taken as no time limit";
    } else if (minutes > minutes_in_a_day) {
        out.seconds_left = minutes;
        out.note = said + "more than a day: taken as seconds (" + std::to_string(minutes / 60) + " minutes)";
    } else {
        out.seconds_left = minutes * 60;
    }
}

bool parse_door32(Reader& file, std::string_view path, DropFile& out)
{
    if (!file.has_lines(11, "DOOR32.SYS"))
        return false;
    const auto comm_type = file.number(1, 0, 2, "comm type");
    const auto handle = file.number(2, -1, 1 << 20, "comm handle");
    const auto minutes = file.minutes_left(9);
    const auto node = file.number(11, 0, 65535, "node");
    if (!comm_type || !handle || !minutes || !node)
        return false;
    out.connection_fd = *comm_type == 2 && *handle >= 0 ? static_cast<int>(*handle) : -1;
    out.real_name = printable(file.text(6));
    out.alias = printable(file.text(7));
    out.emulation = numbered_emulation(file.text(10), 4);
    set_minutes(*minutes, path, file.text(9), out);
    out.node = static_cast<int>(*node);
    return true;
}

bool parse_door_sys(Reader& file, std::string_view path, DropFile& out)
{
    if (!file.has_lines(19, "DOOR.SYS"))
        return false;
    const auto node = file.number(4, 0, 65535, "node");
    const auto minutes = file.minutes_left(19);
    if (!node || !minutes)
        return false;
    out.node = static_cast<int>(*node);
    out.real_name = printable(file.text(10));
    // The short form of the file ends before the alias.
    out.alias = printable(file.text(36).empty() ? file.text(10) : file.text(36));
    out.emulation = lettered_emulation(file.text(20));
    set_minutes(*minutes, path, file.text(19), out);
    return true;
}

// The node a DORINFOn.DEF names by its n: 1-9, then A-Z for 10-35.
std::optional<int> dorinfo_node(char n)
{
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(n)));
    if (upper >= '1' && upper <= '9')
        return upper - '0';
    if (upper >= 'A' && upper <= 'Z')
        return upper - 'A' + 10;
    return std::nullopt;
}

bool parse_dorinfo(Reader& file, std::string_view path, DropFile& out)
{
    if (!file.has_lines(12, "DORINFO.DEF"))
        return false;
    const auto minutes = file.minutes_left(12);
    if (!minutes)
        return false;
    std::string name(file.text(7));
    if (!file.text(8).empty())
        name += " " + std::string(file.text(8));
    out.real_name = printable(name);
    out.alias = out.real_name;
    out.emulation = numbered_emulation(file.text(10), 3);
    set_minutes(*minutes, path, file.text(12), out);
    // DORINFO1.DEF is node 1's, DORINFOA.DEF node 10's; a plain DORINFO.DEF says nothing.
    const std::string_view name_part = base_name(path).substr(7);
    out.node = name_part.size() > 4 ? dorinfo_node(name_part[0]).value_or(1) : 1;
    return true;
}

}  // namespace

std::optional<DropFileKind> kind_of_drop_file(std::string_view path)
{
    const std::string_view name = base_name(path);
    if (ascii::equals_ignoring_case(name, "door32.sys"))
        return DropFileKind::Door32;
    if (ascii::equals_ignoring_case(name, "door.sys"))
        return DropFileKind::DoorSys;
    // DORINFO.DEF, or DORINFO with one node character, 1-9 or A-Z: DORINFO1.DEF, DORINFOA.DEF.
    if ((name.size() == 11 || (name.size() == 12 && dorinfo_node(name[7]))) &&
        ascii::equals_ignoring_case(name.substr(0, 7), "dorinfo") &&
        ascii::equals_ignoring_case(name.substr(name.size() - 4), ".def"))
        return DropFileKind::DorInfo;
    return std::nullopt;
}

bool parse_drop_file(DropFileKind kind, std::string_view path, std::string_view contents, DropFile& out,
                     std::string& error)
{
    DropFile parsed;
    Reader file(path, contents, error);
    bool good = false;
    switch (kind) {
    case DropFileKind::Door32: good = parse_door32(file, path, parsed); break;
    case DropFileKind::DoorSys: good = parse_door_sys(file, path, parsed); break;
    case DropFileKind::DorInfo: good = parse_dorinfo(file, path, parsed); break;
    }
    if (good)
        out = std::move(parsed);
    return good;
}

bool read_drop_file(const char* path, DropFile& out, std::string& error)
{
    const auto kind = kind_of_drop_file(path);
    if (!kind) {
        error = "zuk: " + std::string(path) +
                " is not a drop file: the name must be DOOR32.SYS, DOOR.SYS or DORINFO*.DEF";
        return false;
    }
    const int descriptor = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = "zuk: cannot open " + std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    std::string contents;
    bool good = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (!good) {
        error = "zuk: " + std::string(path) + " is not a regular file";
    } else {
        contents.resize(largest_drop_file + 1);
        std::size_t length = 0;
        for (;;) {
            const ssize_t count = ::read(descriptor, contents.data() + length, contents.size() - length);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                error = "zuk: cannot read " + std::string(path) + ": " + std::strerror(errno);
                good = false;
                break;
            }
            length += static_cast<std::size_t>(count);
            if (count == 0 || length == contents.size())
                break;
        }
        if (good && length > largest_drop_file) {
            error = "zuk: " + std::string(path) + " is larger than a drop file can be";
            good = false;
        }
        contents.resize(length);
    }
    ::close(descriptor);
    return good && parse_drop_file(*kind, path, contents, out, error);
}

}  // namespace terminal
