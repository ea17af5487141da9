// SIGPIPE is blocked rather than ignored around the write, so the process's disposition (which
// the front end owns) stays as it is; a pending SIGPIPE that the write raised is consumed before
// the signal is unblocked, one that was pending before is left for its handler.
#include "pc/standard_output.hpp"

#include "common/write_all.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace standard_output {

void write_all(const char* bytes, std::size_t size)
{
    const int saved_errno = errno;
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous_mask;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);

    const bool broken_pipe = file_descriptor::write_all(STDOUT_FILENO, bytes, size) == EPIPE;

    if (broken_pipe && !was_pending) {
        const timespec no_wait{};
        while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    errno = saved_errno;
}

}  // namespace standard_output
