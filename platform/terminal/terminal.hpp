// The terminal front end's start: what main() calls before the program runs.
#pragma once

#include "platform/terminal/dialect.hpp"

namespace terminal {

// Powers the emulated machine on and takes the controlling terminal over, in the dialect that
// `requested` and the terminal's settings choose. False, after one line on standard error, when
// there is no terminal to use or it cannot show the screen.
bool start(const Requested& requested);

}  // namespace terminal
