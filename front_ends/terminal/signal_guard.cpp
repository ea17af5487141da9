// The signal guard: what each signal does to the session. Installed once the session's mode
// strings are ready; every handler is async-signal-safe.
//
// The handlers that touch the terminal (ending signals, crashes, SIGTSTP, SIGCONT) block one
// another while they run, and the main program blocks them while it takes the terminal over or
// gives it back: however many arrive, and whenever, the terminal changes hands whole and is given
// back once. No handler of an ending signal is reset by its first signal, so a second one waits
// instead of killing by default half-way through the give-back.
#include "front_ends/terminal/signal_guard.hpp"

#include "front_ends/terminal/session.hpp"
#include "pc/keyboard.hpp"

#include <array>
#include <cerrno>
#include <unistd.h>

namespace terminal::signal_guard {
namespace {

// Signals from outside whose default action ends the process (SIGXFSZ aside); the real-time
// signals too.
constexpr int ending_signals[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR,  SIGIO};
// Crashes. Sent from outside, blocking holds them as it does the others; a real crash while they
// are blocked kills at once by default, as one in the handler does.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Room for the crash handler when the crash is a stack overflow.
alignas(16) std::array<char, 1 << 16> signal_stack{};

// The signals whose handlers change the terminal's hands.
sigset_t handing_over_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals)
        sigaddset(&set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&set, signal_number);
    for (int signal_number : crash_signals)
        sigaddset(&set, signal_number);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

void set_disposition(int signal_number, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    action.sa_mask = handing_over_signals();
    ::sigaction(signal_number, &action, nullptr);
}

void unblock(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ctrl-C typed while the keyboard is raw never raises this; a SIGINT from outside is a
// Ctrl-Break all the same.
void on_interrupt(int)
{
    keyboard::request_break();
    session::wake();
}

void on_resize(int) { session::request_resize(); }

// Ending signals and crashes: give the terminal back, then die by the same signal, so that the
// parent sees what really happened.
void on_fatal(int signal_number)
{
    session::restore();
    session::flush_standard_output();
    die_by(signal_number);
}

void on_hang_up(int) { session::hang_up(); }

void on_stop(int)
{
    const int saved_errno = errno;
    session::restore();
    set_disposition(SIGTSTP, SIG_DFL, 0);
    unblock(SIGTSTP);
    ::raise(SIGTSTP);
    // Continued.
    set_disposition(SIGTSTP, on_stop, SA_RESTART);
    session::resume();
    errno = saved_errno;
}

void on_continue(int)
{
    const int saved_errno = errno;
    session::resume();
    errno = saved_errno;
}

}  // namespace

void install(HangUp hang_up)
{
    stack_t stack{};
    stack.ss_sp = signal_stack.data();
    stack.ss_size = signal_stack.size();
    ::sigaltstack(&stack, nullptr);

    set_disposition(SIGINT, on_interrupt, SA_RESTART);
    set_disposition(SIGWINCH, on_resize, SA_RESTART);
    set_disposition(SIGTSTP, on_stop, SA_RESTART);
    set_disposition(SIGCONT, on_continue, SA_RESTART);
    // The file-size limit: the write fails with EFBIG and the program reports it.
    set_disposition(SIGXFSZ, SIG_IGN, 0);
    for (int signal_number : ending_signals)
        set_disposition(signal_number, on_fatal, 0);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        set_disposition(signal_number, on_fatal, 0);
    if (hang_up == HangUp::EndsTheCall) {
        set_disposition(SIGHUP, on_hang_up, 0);
        set_disposition(SIGPIPE, on_hang_up, 0);
    }
    // A crash in the handler itself kills by default.
    for (int signal_number : crash_signals)
        set_disposition(signal_number, on_fatal, static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK));
}

[[noreturn]] void die_by(int signal_number)
{
    set_disposition(signal_number, SIG_DFL, 0);
    unblock(signal_number);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

Held::Held()
{
    const sigset_t set = handing_over_signals();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

Held::~Held() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace terminal::signal_guard
