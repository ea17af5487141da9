// The signal guard: what each signal does to the session. Installed once the session's mode
// strings are ready; every handler is async-signal-safe.
#include "platform/terminal/signal_guard.hpp"

#include "platform/keyboard.hpp"
#include "platform/terminal/session.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace terminal::signal_guard {
namespace {

// Room for the crash handler when the crash is a stack overflow.
alignas(16) std::array<char, 1 << 16> signal_stack{};

void set_disposition(int signal_number, void (*handler)(int), int flags)
{
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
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

// Terminating signals and crashes: give the terminal back, then die by the same signal, so that
// the parent sees what really happened.
void on_fatal(int signal_number)
{
    session::restore();
    session::flush_standard_output();
    die_by(signal_number);
}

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

void install()
{
    stack_t stack{};
    stack.ss_sp = signal_stack.data();
    stack.ss_size = signal_stack.size();
    ::sigaltstack(&stack, nullptr);

    set_disposition(SIGINT, on_interrupt, SA_RESTART);
    set_disposition(SIGWINCH, on_resize, SA_RESTART);
    set_disposition(SIGTSTP, on_stop, SA_RESTART);
    set_disposition(SIGCONT, on_continue, SA_RESTART);
    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        set_disposition(signal_number, on_fatal, SA_RESETHAND | SA_NODEFER);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        set_disposition(signal_number, on_fatal, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
}

[[noreturn]] void die_by(int signal_number)
{
    set_disposition(signal_number, SIG_DFL, 0);
    unblock(signal_number);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

}  // namespace terminal::signal_guard
