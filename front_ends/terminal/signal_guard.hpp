// What each signal does while the program runs in the terminal: SIGINT is Ctrl-Break, SIGWINCH
// a redraw, SIGTSTP and SIGCONT give the terminal away and take it back, SIGXFSZ is ignored (the
// write that passes the file-size limit fails instead), and every other signal whose default
// action ends the process, crashes included, gives the terminal back before the process dies by
// that same signal. For a remote caller SIGHUP and SIGPIPE are the caller hanging up: the run
// ends quietly with the session's hang-up status.
#pragma once

#include <csignal>

namespace terminal::signal_guard {

// What SIGHUP and SIGPIPE mean.
enum class HangUp {
    EndsTheProcess,  // the terminal went away: give it back and die by the signal
    EndsTheCall,     // a remote caller hung up: end quietly with the session's hang-up status
};

void install(HangUp hang_up);

// Ends the process by `signal_number` with its default action, as if it had not been caught.
[[noreturn]] void die_by(int signal_number);

// While one lives, the signals whose handlers take the terminal over or give it back wait: the
// terminal changes hands whole; crash signals sent from outside too. Async-signal-safe.
class Held {
public:
    Held();
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    sigset_t previous_;
};

}  // namespace terminal::signal_guard
