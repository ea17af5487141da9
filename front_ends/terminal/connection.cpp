// The connection: the queue of unsent bytes, waiting in poll(), the telnet layer, hang-up and
// stall detection. Only the main program touches the queue; the handlers see the copy of its head
// that finishes a cut sequence, through lock-free atomics.
#include "front_ends/terminal/connection.hpp"

#include "front_ends/terminal/sequence_end.hpp"
#include "front_ends/terminal/signal_guard.hpp"
#include "front_ends/terminal/telnet.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace terminal::connection {
namespace {

struct Descriptors {
    int input = -1;
    int output = -1;  // non-blocking
    // On a terminal a read of nothing after poll said readable means someone else read it
    // first; only elsewhere (a pipe, a socket) is it the end of the input.
    bool input_is_terminal = true;
    // A terminal device, whose modes the session sets and gives back.
    bool terminal_device = true;
    bool remote = false;
    // The output's file status flags as they were handed over: a remote caller's descriptor is
    // shared with the BBS, which gets it back blocking if it was.
    int output_flags = -1;
};
Descriptors descriptors;
CutSequences cutting = CutSequences::Cancel;
void (*on_lost)() = nullptr;
// The telnet protocol over the descriptors, when they carry it.
std::optional<TelnetLayer> telnet;
int wake_pipe[2] = {-1, -1};
std::atomic<bool> frames_in_use{false};

// Bytes sent that the terminal has not taken yet.
std::string unsent;
std::string keys_from_telnet;
// The queue was dropped part-way: whatever sequence it was cut off in is ended with CAN.
bool cut_off = false;
// With CutSequences::Finish a sequence is never cut off: where the bytes written end inside one,
// the head of the queue that finishes it is kept when the queue is dropped, and written by the
// give-back (from this copy, since the handlers may run it) before its own bytes.
SequenceEnd written_end;
constexpr std::size_t finishing_capacity = 8192;  // more than a font string
std::array<char, finishing_capacity> finishing{};
std::atomic<std::size_t> finishing_length{0};
// How much of the queue's head the give-back wrote; the main program drops it from the queue.
std::atomic<std::size_t> finishing_written{0};
// Bytes the terminal has taken since the start, and how many it must have taken for the bytes
// watched to be in them (0: nothing watched).
std::uint64_t sent_total = 0;
std::uint64_t watched_through = 0;
std::atomic<bool>* watched_taken = nullptr;
// When the queue last moved (or filled from empty).
std::uint64_t last_progress_ms = 0;
// What the terminal answered for its size at the start.
std::atomic<int> reported_columns{0};
std::atomic<int> reported_rows{0};

// The longest a give-back waits for a terminal that does not read; a remote caller who does not
// read has as good as hung up.
constexpr int give_back_patience_ms = 1000;
constexpr int remote_give_back_patience_ms = 300;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free,
              "the signal handlers rely on lock-free atomics");

[[noreturn]] void lost()
{
    on_lost();
    ::_exit(1);  // `lost` does not return; this only keeps the promise
}

// Writes all of `bytes` to the non-blocking output, waiting for room until `deadline`. False
// when it could not.
bool write_until(const char* bytes, std::size_t length, std::uint64_t deadline)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptors.output, bytes, length);
        if (written >= 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        const std::uint64_t now = now_ms();
        if (errno != EAGAIN || now >= deadline)
            return false;
        pollfd writable{descriptors.output, POLLOUT, 0};
        ::poll(&writable, 1, static_cast<int>(deadline - now));
    }
    return true;
}

// Notes the bytes just written: the copy of the queue's head that finishes the sequence they end
// in is the give-back's.
void note_written(std::string_view written)
{
    written_end.pass(written);
    const std::size_t rest = written_end.rest_length(std::string_view(unsent).substr(written.size()));
    const std::size_t length = std::min(rest, finishing_capacity);
    finishing_length.store(0);
    std::memcpy(finishing.data(), unsent.data() + written.size(), length);
    finishing_length.store(length);
}

// Drops from the queue the head the give-back wrote. Only with the handlers held.
void take_finishing_written()
{
    const std::size_t length = std::min(finishing_written.exchange(0), unsent.size());
    if (length == 0)
        return;
    written_end.pass({unsent.data(), length});
    unsent.erase(0, length);
    sent_total += length;
    finishing_length.store(0);
}

// Writes what the terminal takes of the queue now.
void send_unsent()
{
    if (unsent.empty())
        return;
    // A give-back between a write and the note of what it took would give back the wrong
    // cursor style, or leave the sequence it ends in unfinished.
    std::optional<signal_guard::Held> holding;
    if (watched_through != 0 || cutting == CutSequences::Finish)
        holding.emplace();
    take_finishing_written();
    std::size_t done = 0;
    while (done < unsent.size() && frames_in_use.load()) {
        const ssize_t written = ::write(descriptors.output, unsent.data() + done, unsent.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                break;
            lost();
        }
        done += static_cast<std::size_t>(written);
    }
    if (cutting == CutSequences::Finish)
        note_written({unsent.data(), done});
    unsent.erase(0, done);
    sent_total += done;
    if (watched_through != 0 && sent_total >= watched_through) {
        watched_through = 0;
        watched_taken->store(true);
    }
    if (done > 0)
        last_progress_ms = now_ms();
}

// Queues bytes for the terminal, in the telnet protocol where the connection carries it.
void queue(std::string_view bytes)
{
    if (unsent.empty())
        last_progress_ms = now_ms();
    if (telnet)
        telnet->send(bytes, unsent);
    else
        unsent += bytes;
}

}  // namespace

std::uint64_t now_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

bool open(const Link& link, CutSequences cut, [[noreturn]] void (*lost_terminal)())
{
    int tty = -1;
    if (link.kind == Link::Kind::Remote) {
        if (::fcntl(link.input, F_GETFD) == -1 || ::fcntl(link.output, F_GETFD) == -1) {
            std::fprintf(stderr, "zuk: the caller's connection (descriptors %d and %d) is not open\n", link.input,
                         link.output);
            return false;
        }
        termios modes{};
        const bool terminal_device = ::isatty(link.input) != 0 && ::tcgetattr(link.input, &modes) == 0;
        descriptors = {link.input, link.output, terminal_device, terminal_device, true, ::fcntl(link.output, F_GETFL)};
    } else {
        tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        termios modes{};
        if (tty < 0 || ::tcgetattr(tty, &modes) != 0) {
            std::fprintf(stderr, "zuk: no terminal to run in (/dev/tty: %s)\n", std::strerror(errno));
            if (tty >= 0)
                ::close(tty);
            return false;
        }
        descriptors = {tty, tty, true, true, false, -1};
    }
    if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::fprintf(stderr, "zuk: cannot start: %s\n", std::strerror(errno));
        if (tty >= 0)
            ::close(tty);
        return false;
    }
    if (descriptors.output_flags != -1)
        make_non_blocking();
    cutting = cut;
    on_lost = lost_terminal;
    written_end = SequenceEnd(link.protocol, link.charset);
    // The largest frame, every cell with its colours in 24 bits, waits without growing.
    unsent.reserve(1 << 17);
    keys_from_telnet.reserve(4096);
    if (link.protocol == Protocol::Telnet) {
        telnet.emplace();
        // Asked before anything else is sent.
        telnet->start(unsent);
        last_progress_ms = now_ms();
    }
    return true;
}

bool remote() { return descriptors.remote; }
int input() { return descriptors.input; }
int output() { return descriptors.output; }
bool is_terminal_device() { return descriptors.terminal_device; }

void set_in_use(bool in_use) { frames_in_use.store(in_use); }
bool in_use() { return frames_in_use.load(); }

void send(std::string_view bytes, std::atomic<bool>* taken)
{
    if (!frames_in_use.load())
        return;
    if (cut_off) {
        queue("\x18");
        cut_off = false;
    }
    queue(bytes);
    if (taken != nullptr) {
        watched_taken = taken;
        watched_through = sent_total + unsent.size();
    }
    send_unsent();
}

bool watching() { return watched_through != 0; }

bool sending() { return !unsent.empty(); }

void drop_unsent()
{
    watched_through = 0;
    if (cutting == CutSequences::Finish) {
        const signal_guard::Held held;
        take_finishing_written();
        unsent.resize(written_end.rest_length(unsent));
        return;
    }
    if (!unsent.empty())
        cut_off = true;
    unsent.clear();
}

void clear() { unsent.clear(); }

std::optional<std::uint64_t> stalled_since_ms()
{
    if (unsent.empty())
        return std::nullopt;
    return last_progress_ms;
}

std::size_t wait(int timeout_ms, std::span<std::uint8_t> input)
{
    pollfd watched[3] = {{wake_pipe[0], POLLIN, 0}};
    nfds_t count = 1;
    pollfd* readable = nullptr;
    pollfd* writable = nullptr;
    if (frames_in_use.load() && !input.empty()) {
        readable = &watched[count++];
        *readable = {descriptors.input, POLLIN, 0};
    }
    if (frames_in_use.load() && !unsent.empty()) {
        writable = &watched[count++];
        *writable = {descriptors.output, POLLOUT, 0};
    }
    if (::poll(watched, count, timeout_ms) < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return 0;
        lost();
    }
    // Only a real hang-up is one: the far end closed, or the terminal was taken away.
    for (const pollfd* watched_fd : {readable, writable})
        if (watched_fd != nullptr && (watched_fd->revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            lost();
    if (writable != nullptr && (writable->revents & POLLOUT) != 0)
        send_unsent();
    if (readable == nullptr || (readable->revents & POLLIN) == 0)
        return 0;
    const ssize_t got = ::read(descriptors.input, input.data(), input.size());
    if (got == 0 ? !descriptors.input_is_terminal : (got < 0 && errno != EINTR && errno != EAGAIN))
        lost();
    if (got <= 0)
        return 0;
    if (!telnet)
        return static_cast<std::size_t>(got);
    // The protocol's own bytes are answered and taken out; keys are never more than the bytes.
    keys_from_telnet.clear();
    const bool queue_was_empty = unsent.empty();
    telnet->receive(input.first(static_cast<std::size_t>(got)), keys_from_telnet, unsent);
    if (queue_was_empty && !unsent.empty())
        last_progress_ms = now_ms();
    send_unsent();
    std::memcpy(input.data(), keys_from_telnet.data(), keys_from_telnet.size());
    return keys_from_telnet.size();
}

void wake()
{
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void drain_wakes()
{
    char drain[64];
    while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

bool take_telnet_resize() { return telnet && telnet->take_resize(); }

std::string_view telnet_terminal_type() { return telnet ? telnet->terminal_type() : std::string_view{}; }

std::optional<Charset> telnet_charset() { return telnet ? telnet->charset() : std::nullopt; }

void set_charset(Charset charset) { written_end.set_charset(charset); }

WindowSize size()
{
    winsize window{};
    if (descriptors.terminal_device && ::ioctl(descriptors.output, TIOCGWINSZ, &window) == 0 && window.ws_col != 0 &&
        window.ws_row != 0)
        return {window.ws_col, window.ws_row};
    if (telnet)
        if (const auto reported = telnet->window_size())
            return *reported;
    if (reported_columns.load() > 0 && reported_rows.load() > 0)
        return {reported_columns.load(), reported_rows.load()};
    return {80, 25};
}

void set_reported_size(WindowSize reported)
{
    reported_columns.store(reported.columns);
    reported_rows.store(reported.rows);
}

bool write_patiently(std::string_view bytes, int patience_ms)
{
    if (descriptors.output < 0)
        return false;
    return write_until(bytes.data(), bytes.size(), now_ms() + static_cast<std::uint64_t>(patience_ms));
}

void write_give_back(std::string_view bytes)
{
    const int patience = descriptors.remote ? remote_give_back_patience_ms : give_back_patience_ms;
    if (cutting == CutSequences::Finish) {
        // Whatever the caller's terminal has not taken is not flushed (that cuts it anywhere):
        // the sequence the bytes written end in is finished, then the give-back follows.
        const std::size_t finishing_now = finishing_length.load();
        const std::uint64_t deadline = now_ms() + static_cast<std::uint64_t>(patience);
        if (finishing_now == 0 || write_until(finishing.data(), finishing_now, deadline)) {
            finishing_written.store(finishing_now);
            finishing_length.store(0);
            write_until(bytes.data(), bytes.size(), deadline);
        }
    } else if (!write_patiently(bytes, 0)) {
        // The terminal does not read: what it has not taken of the frames is dropped to make
        // room for the give-back, which ends whatever it cuts off.
        if (descriptors.terminal_device)
            ::tcflush(descriptors.output, TCOFLUSH);
        write_patiently(bytes, patience);
    }
}

void restore_flags()
{
    if (descriptors.output_flags != -1)
        ::fcntl(descriptors.output, F_SETFL, descriptors.output_flags);
}

void make_non_blocking()
{
    if (descriptors.output_flags != -1)
        ::fcntl(descriptors.output, F_SETFL, descriptors.output_flags | O_NONBLOCK);
}

}  // namespace terminal::connection
