// Where callers' applications go when the program serves remote callers: one directory, in which
// no caller can write outside it, follow a symbolic link or replace anyone's file. A file is
// written where nobody sees it and appears under its name only when it is whole; the second
// "ACE.ZUK" is stored as "ACE-2.ZUK". A stored file and its line in received.log are one act:
// both or neither. The inbox is a destination of the application file; whoever serves callers
// opens it and installs it.
//
// Every writer (the door, the telnet service, SSH callers, the web page's receiver, each maybe as
// a user of its own) takes an exclusive lock on received.log to store a file: under it the hourly
// limits are counted, the file's name chosen, its line appended and the counts added to, as one
// step, so writers running together never pass a limit or lose a line. `create` counts too, so
// that a file a limit refuses is refused before it is written. In an inbox that is
// set-group-ID (shared by a group) every file is made for the group whatever the writer's umask:
// applications 0640, received.log and the counts 0660.
//
// While a file is being written (from `create` to its `commit` or `discard`) the signals that end
// a run are held: one that comes meanwhile takes effect once the file is stored with its log line,
// or dropped, so that no part file is left behind. Nothing reads a key in that time.
#pragma once

#include "pc/file_system.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace inbox {

// Who the files come from, for the log: the node (a BBS node's number, or how the call came:
// "telnet", "ssh", "web"), the alias and real name, and the caller's network address where the
// host gives it. A fact added here for the log becomes a field of its own in the log line, after
// the ones that are there, so that what reads the older lines finds their fields where it did; a
// fact not given is an empty field.
struct Caller {
    std::string node = "1";
    std::string alias;
    std::string real_name;
    std::string address;
};

// An hourly limit: how many applications an hour, or none for no limit.
using HourlyLimit = std::optional<long>;

enum class AddressInLog : std::uint8_t { LeftOut, Logged };

// What the inbox holds every caller to, whichever way they came in. By themselves, no limits: the
// settings file (settings.hpp) gives the group's.
struct Rules {
    // Applications an hour into the inbox, every way in together.
    HourlyLimit hourly_limit;
    // The same from one caller's network address; a caller without one (a BBS's door) is held
    // only to the inbox's.
    HourlyLimit hourly_limit_per_address;
    // Whether the caller's address is written into the log; it is counted either way.
    AddressInLog log_address = AddressInLog::Logged;
};

// Where the log finds the caller's terminal as it named itself, asked when each line is written,
// since the host learns it only as the call goes on: the log line's last field, empty without it.
void set_terminal_name(std::string (*terminal_name)());

// The clock of the log's times and of the hourly counts (std::time by default), for tests and
// for a receiver that takes the time of its request.
void set_clock(std::time_t (*now)());

inline constexpr std::string_view log_name = "received.log";

// Takes `directory` as the inbox for the rest of the run. False, with one line in `error` that
// names the directory (and no program name, for the caller to put before it), when it is not a
// directory that can be opened or cannot take a file now: not writable by this user, on a
// read-only file system, without room for one application, or with a received.log (or counts)
// this user cannot append to.
bool open(const char* directory, const Caller& caller, std::string& error, const Rules& rules = {});

// The name a typed file name is stored under: "/", "\", 0 and the other control bytes as "_", a
// leading "." or "-" as "_" (so that no shell takes a stored name for an option), code page 437
// characters from 128 up in UTF-8. A name that ends in ".ZUK" is stored under one that does.
using StoredName = std::array<char, 64>;
StoredName stored_name(std::string_view name);

// Why `create` refused to start a file, and until when.
enum class Limit : std::uint8_t {
    MostOfTheRun,  // set_most's
    InboxHour,     // the inbox's hourly limit, every way in together
    AddressHour,   // the hourly limit of the caller's address
};
struct Refusal {
    Limit limit = Limit::MostOfTheRun;
    long most = 0;                       // the limit that was reached
    std::time_t seconds_until_free = 0;  // for an hourly limit, until one more may come
};

// What `create` fails with when a limit refuses the file.
inline constexpr int most_stored_error = EDQUOT;

// Stores at most `most` files from now on (a negative `most`: no cap).
void set_most(int most);

// The next `create` that a limit refuses calls `refused` (when given) first, which may end the
// run in its own way, and otherwise fails with `most_stored_error`.
void set_refusal_handler(void (*refused)(const Refusal& refusal));

// Why the last `create` that failed with `most_stored_error` was refused.
Refusal last_refusal();

// Starts the file for `name`: a descriptor to write to, or -1 with errno set. Nothing appears
// in the inbox under any name a person would see until `commit`.
int create(std::string_view name);

// Puts the whole written file in place under the first free one of NAME, NAME-2, NAME-3, ...
// (found in a few tries however many there are, and claimed by the file system so that a name is
// never given twice) and logs it; returns 0 or an errno. The descriptor stays open for the caller
// to close. A line that cannot be appended whole (the disk is full, received.log went away or
// cannot be written) takes the file back: the log is cut back to its last whole line, nothing
// is stored and the append's errno (ENOSPC for a short one) is returned.
int commit(int descriptor);

// Drops a file that was not committed (a failed write, the caller gone).
void discard(int descriptor);

// Drops every file not committed yet; for the way out when the caller hangs up. Async-signal-safe.
void discard_all();

// The inbox as the destination of the application file, for file_system::set_destination once
// `open` succeeded.
inline constexpr file_system::Destination destination = {create, commit, discard};

// The name the last commit stored its file under, which may not be the name asked for.
std::string_view last_stored_name();

}  // namespace inbox
