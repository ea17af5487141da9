// What a remote call is made of, from the command line and the drop file: the caller's
// connection (standard input and output, an inherited socket, telnet over either), the dialect,
// the call's time limits and who the caller is: their node (the BBS's, or "telnet"), names, and
// network address where the connection has one.
#pragma once

#include "front_ends/terminal/link.hpp"
#include "front_ends/terminal/remote/call_clock.hpp"

#include <optional>
#include <string>

namespace terminal {

enum class RemoteKind { Door, Telnet };

// What the command line said; nothing where the drop file or the defaults decide.
struct RemoteRequest {
    RemoteKind kind = RemoteKind::Door;
    std::optional<std::string> drop_file;
    std::optional<int> node;
    std::optional<long> minutes;
    std::optional<int> fd;
    std::optional<long> idle_seconds;
    std::optional<Charset> charset;     // --utf8 or --cp437; else the caller's terminal is asked
    Display display = Display::Screen;  // --lines; else the drop file's emulation decides
};

struct RemoteCall {
    // Standard input and output unless a socket is named.
    Link link{Link::Kind::Remote, 0, 1, Protocol::Plain, Charset::CodePage437};
    // The character set the command line chose; none where the terminal's answers decide, and
    // until they do the link's is code page 437, which a BBS terminal shows.
    std::optional<Charset> forced_charset;
    // Lines for a caller without a screen: asked for, or an ASCII caller by the drop file.
    Display display = Display::Screen;
    CallLimits limits;
    std::string node = "1";
    std::string alias;
    std::string real_name;
    // The connected socket's peer (an IPv4 address as such, also where it came over IPv6); for a
    // telnet caller on a socket without one, what the service manager put in REMOTE_ADDR.
    std::string address;
};

// The numeric address of the peer of the socket `descriptor`; empty for anything else (a pipe,
// a pseudo-terminal, a Unix socket).
std::string peer_address(int descriptor);

// Reads the drop file, applies the command line over it and checks the descriptor. False with
// one line in `error` when the call cannot be made; `notes` gets the lines to say on standard
// error all the same (a drop file's seconds, a socket that is not there).
bool prepare_remote_call(const RemoteRequest& request, RemoteCall& call, std::string& error, std::string& notes);

}  // namespace terminal
