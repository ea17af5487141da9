// Where callers' applications go when the program serves remote callers: one directory, in which
// no caller can write outside it, follow a symbolic link or replace anyone's file. A file is
// written where nobody sees it and appears under its name only when it is whole; the second
// "ACE.ZUK" is stored as "ACE-2.ZUK". Each stored file adds a line to received.log. The inbox is
// a destination of the application file; whoever serves callers opens it and installs it.
#pragma once

#include "applications/file_system.hpp"

#include <array>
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

inline constexpr std::string_view log_name = "received.log";

// Takes `directory` as the inbox for the rest of the run. False, with one line in `error`, when
// it is not a directory that can be opened.
bool open(const char* directory, const Caller& caller, std::string& error);

// The name a typed file name is stored under: the bytes up to the first 0, "/", "\" and control
// bytes as "_", a leading "." as "_", code page 437 characters from 128 up in UTF-8.
using StoredName = std::array<char, 64>;
StoredName stored_name(std::string_view name);

// Starts the file for `name`: a descriptor to write to, or -1 with errno set. Nothing appears
// in the inbox under any name a person would see until `commit`.
int create(std::string_view name);

// Puts the whole written file in place under the first free one of NAME, NAME-2, NAME-3, ...
// (decided by the file system, so two callers never get the same name) and logs it; returns 0 or
// an errno. The descriptor stays open for the caller to close.
int commit(int descriptor);

// Drops a file that was not committed (a failed write, the caller gone).
void discard(int descriptor);

// Drops every file not committed yet; for the way out when the caller hangs up.
void discard_all();

// The inbox as the destination of the application file, for file_system::set_destination once
// `open` succeeded.
inline constexpr file_system::Destination destination = {create, commit, discard};

// The name the last commit stored its file under, which may not be the name asked for.
std::string_view last_stored_name();

}  // namespace inbox
