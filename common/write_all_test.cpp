// The shared write loop on real descriptors: a pipe that a slow reader drains while signals keep
// interrupting the writer (short writes and EINTR) gets every byte in order, and a write that
// fails gives back its errno.
#include "common/write_all.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

namespace {

void ignore_signal(int) {}

// A handler without SA_RESTART for `signal` while it lives, so that a blocked write comes back
// early: with what it stored so far, or with EINTR when it stored nothing.
class Interrupting {
public:
    explicit Interrupting(int signal) : signal_(signal)
    {
        struct sigaction action {};
        action.sa_handler = ignore_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(signal_, &action, &previous_);
    }
    ~Interrupting() { ::sigaction(signal_, &previous_, nullptr); }
    Interrupting(const Interrupting&) = delete;
    Interrupting& operator=(const Interrupting&) = delete;

private:
    int signal_;
    struct sigaction previous_ {};
};

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

TEST(WriteAll, GoesOnAfterShortWritesAndInterruptions)
{
    const Interrupting interrupting(SIGUSR1);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The smallest pipe the kernel makes: the writer is held up, and interrupted, many times.
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const std::string sent = pattern(64 * 1024);

    std::atomic<bool> writing = true;
    int result = -1;
    std::thread writer([&] {
        result = file_descriptor::write_all(ends[1], sent);
        writing = false;
    });
    std::string received;
    char chunk[512];
    while (received.size() < sent.size()) {
        // Time for the writer to block on the full pipe, so that the signal lands in its write.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (writing)
            ::pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        ASSERT_GT(got, 0);
        received.append(chunk, static_cast<std::size_t>(got));
    }
    writer.join();
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(received == sent) << "the bytes differ from byte "
                                  << std::mismatch(received.begin(), received.end(), sent.begin()).first -
                                         received.begin();
}

TEST(WriteAll, GivesBackTheErrorOfTheWriteThatFailed)
{
    // A pipe without a reader, with SIGPIPE ignored for the test, answers EPIPE.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    EXPECT_EQ(file_descriptor::write_all(ends[1], "lost"), EPIPE);
    ::close(ends[1]);
    std::signal(SIGPIPE, previous);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(file_descriptor::write_all(full, "no room"), ENOSPC);
    ::close(full);

    const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    EXPECT_EQ(file_descriptor::write_all(read_only, "x"), EBADF);
    // Nothing to write is done without a write.
    EXPECT_EQ(file_descriptor::write_all(read_only, ""), 0);
    ::close(read_only);
}

}  // namespace
