// Standard output as every front end writes the program's own output to it (the error report).
// The exit status must not depend on who reads it: a reader that has gone (a closed pipe) loses
// the bytes, but never ends the process with SIGPIPE.
#pragma once

#include <cstddef>

namespace standard_output {

// Writes all of `size` bytes to standard output, going on after short writes and EINTR, and
// giving up quietly on any error, EPIPE included. SIGPIPE is held back for the write and a
// SIGPIPE it raised is taken away, whatever the signal's disposition. Async-signal-safe.
void write_all(const char* bytes, std::size_t size);

}  // namespace standard_output
