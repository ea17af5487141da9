// What each signal does while the program runs in the terminal: SIGINT is Ctrl-Break, SIGWINCH
// a redraw, SIGTSTP and SIGCONT give the terminal away and take it back, and every terminating
// signal or crash gives the terminal back before the process dies by that same signal.
#pragma once

namespace terminal::signal_guard {

void install();

// Ends the process by `signal_number` with its default action, as if it had not been caught.
[[noreturn]] void die_by(int signal_number);

}  // namespace terminal::signal_guard
