// The file a BBS writes for a door before it starts it: who the caller is, how much time they
// have left and, for some packages, which inherited socket is their connection. Three forms,
// told apart by the file's name: DOOR32.SYS, DOOR.SYS and DORINFO*.DEF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// What the BBS says its caller's terminal shows: plain ASCII text, or ANSI screens (AVATAR and
// RIP among them); unsaid where the file does not say or says what no form defines.
enum class CallerEmulation : std::uint8_t { Unsaid, Ascii, Ansi };

struct DropFile {
    int node = 1;
    std::optional<long> seconds_left;  // none: no time limit
    int connection_fd = -1;            // >= 0: the caller's connection is this inherited descriptor
    std::string alias;                 // control bytes already replaced, as for a log line
    std::string real_name;
    CallerEmulation emulation = CallerEmulation::Unsaid;
    // The file gave more than a day of minutes, which one BBS package writes in seconds, or more
    // than a day even of seconds, taken as no limit; said on standard error by the caller.
    std::optional<std::string> note;
};

enum class DropFileKind { Door32, DoorSys, DorInfo };

// The form a file of that name holds, judged by its last path component; none for a name that is
// not a drop file's.
std::optional<DropFileKind> kind_of_drop_file(std::string_view path);

// Reads `contents` as a drop file of `kind` named `path` (used in messages and for DORINFOn's
// node). On a fault returns false with `error` set to one line saying what is wrong.
bool parse_drop_file(DropFileKind kind, std::string_view path, std::string_view contents, DropFile& out,
                     std::string& error);

// Opens and reads the file at `path` (a regular file of at most 64 KiB) and parses it.
bool read_drop_file(const char* path, DropFile& out, std::string& error);

}  // namespace terminal
