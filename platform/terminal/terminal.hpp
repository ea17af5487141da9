// The terminal front end's start: what main() calls before the program runs.
#pragma once

namespace terminal {

// Powers the emulated machine on and takes the controlling terminal over. False, after one line
// on standard error, when there is no terminal to use.
bool start();

}  // namespace terminal
