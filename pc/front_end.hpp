// The seam between the emulated PC and the outside world. Each front end of front_ends/ (terminal,
// window, web, replay) defines these functions and exactly one is linked into each executable;
// nothing on the PC or above it knows which.
#pragma once

#include <string_view>

namespace front_end {

// The program is about to block in a key read with nothing queued: bring the display up to date,
// then return once a key code or a Ctrl-Break request has arrived.
void wait_for_key();

// A key test: bring the display up to date and take in whatever input has arrived, without
// blocking.
void poll_keys();

// Let about `milliseconds` pass, with the display up to date; keys arriving meanwhile are queued.
void pause(unsigned milliseconds);

void ring_bell();

// The operating system's direct console output (standard output).
void write_standard_output(std::string_view bytes);

// Ends the process with `status`. The display keeps whatever the adapter shows; a front end that
// must give the user's terminal back does so here.
[[noreturn]] void end_program(int status);

}  // namespace front_end
