// The terminal front end's start: what main() calls before the program runs for the person at
// this terminal, and what a remote call (remote/remote_call.hpp) calls for its caller.
#pragma once

#include "front_ends/terminal/dialect.hpp"
#include "front_ends/terminal/remote/door.hpp"

namespace terminal {

// Powers the emulated machine on and takes the controlling terminal over, in the dialect that
// `requested` and the terminal's settings choose, or in the line mode (front_ends/lines) where
// `requested` asks for it or TERM is dumb. False, after one line on standard error, when there is
// no terminal to use or it cannot show the screen.
bool start(const Requested& requested);

// Powers the emulated machine on and takes a remote caller's connection over, in the ANSI-BBS
// dialect: asks the caller's terminal its size and kind (2 seconds at most), and loads the
// program's character set into a CTerm terminal that can take it; a caller without a screen gets
// the line mode and is asked nothing. False, after one line on standard error, when the
// connection cannot be used.
bool start_remote(const RemoteCall& call);

}  // namespace terminal
