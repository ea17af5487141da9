// Where callers' applications go when the program serves remote callers: one directory, in which
// no caller can write outside it, follow a symbolic link or replace anyone's file. A file is
// written where nobody sees it and appears under its name only when it is whole; the second
// "ACE.ZUK" is stored as "ACE-2.ZUK". Each stored file adds a line to received.log. The inbox is
// a destination of the application file; whoever serves callers opens it and installs it.
//
// While a file is being written (from `create` to its `commit` or `discard`) the signals that end
// a run are held: one that comes meanwhile takes effect once the file is stored with its log line,
// or dropped, so that no stored file lacks its line and no part file is left behind. Nothing reads
// a key in that time.
#pragma once

#include "pc/file_system.hpp"

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

namespace inbox {

// Who the files come from, for the log: the node (a BBS node's number, or what another receiver
// calls itself, such as "web"), the alias and real name, and the caller's network address where
// the host gives it. A fact added here for the log becomes a field of its own in the log line,
// after the ones that are there, so that what reads the older lines finds their fields where it
// did; a fact not given is an empty field.
struct Caller {
    std::string node = "1";
    std::string alias;
    std::string real_name;
    std::string address;
};

// Where the log finds the caller's terminal as it named itself, asked when each line is written,
// since the host learns it only as the call goes on: the log line's last field, empty without it.
void set_terminal_name(std::string (*terminal_name)());

inline constexpr std::string_view log_name = "received.log";

// Takes `directory` as the inbox for the rest of the run. False, with one line in `error` that
// names the directory (and no program name, for the caller to put before it), when it is not a
// directory that can be opened or cannot take a file now: not writable by this user, on a
// read-only file system, without room for one application.
bool open(const char* directory, const Caller& caller, std::string& error);

// The name a typed file name is stored under: "/", "\", 0 and the other control bytes as "_", a
// leading "." as "_", code page 437 characters from 128 up in UTF-8. A name that ends in ".ZUK"
// is stored under one that does.
using StoredName = std::array<char, 64>;
StoredName stored_name(std::string_view name);

// What `create` fails with once the files one run may store are stored.
inline constexpr int most_stored_error = EDQUOT;

// Stores at most `most` files from now on (a negative `most`: no cap). The next `create` calls
// `reached` (when given) with `most` first, which may end the run in its own way, and otherwise
// fails with `most_stored_error`.
void set_most(int most, void (*reached)(int most));

// Starts the file for `name`: a descriptor to write to, or -1 with errno set. Nothing appears
// in the inbox under any name a person would see until `commit`.
int create(std::string_view name);

// Puts the whole written file in place under the first free one of NAME, NAME-2, NAME-3, ...
// (decided by the file system, so two callers never get the same name) and logs it; returns 0 or
// an errno. The descriptor stays open for the caller to close. A log line that cannot be written
// (received.log is not a regular file, the disk is full) is said on standard error; the file is
// kept all the same.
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
