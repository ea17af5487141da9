// The controlling terminal and every way of giving it back. Everything the signal guard calls
// here is prepared before the handlers are installed and uses only async-signal-safe calls:
// write, poll, tcsetattr, tcflush, tcgetpgrp.
#include "platform/terminal/session.hpp"

#include "platform/palette.hpp"
#include "platform/standard_output.hpp"
#include "platform/terminal/dialect.hpp"
#include "platform/terminal/sequence_end.hpp"
#include "platform/terminal/signal_guard.hpp"
#include "platform/terminal/telnet.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace terminal::session {
namespace {

// What the program reads keys from and writes frames to. Nothing below `start` knows that
// these are a terminal device opened by name.
struct Connection {
    int input = -1;
    int output = -1;  // non-blocking
    // On a terminal a read of nothing after poll said readable means someone else read it
    // first; only elsewhere (a pipe, a socket) is it the end of the input.
    bool input_is_terminal = true;
    // A terminal device whose modes the program sets and gives back.
    bool has_modes = true;
    bool remote = false;
    // The output's file status flags as they were handed over: a remote caller's descriptor is
    // shared with the BBS, which gets it back blocking if it was.
    int output_flags = -1;
};
Connection connection;
// The telnet protocol over the connection, when it carries it.
std::optional<TelnetLayer> telnet;
void (*hang_up_cleanup)() = nullptr;

// OSC 12: the terminal's cursor in the RGB of one of the adapter's colours.
std::string cursor_colour(int vga_colour)
{
    char text[32];
    std::snprintf(text, sizeof text, "\x1b]12;#%06X\x1b\\",
                  static_cast<unsigned>(palette::vga_rgb[static_cast<std::size_t>(vga_colour)]));
    return text;
}

termios user_modes{};
termios raw_modes{};
int wake_pipe[2] = {-1, -1};

// Mode strings, built once at start.
struct Text {
    std::array<char, 192> bytes{};
    std::size_t length = 0;

    void add(const char* text)
    {
        for (; *text != '\0' && length < bytes.size(); ++text)
            bytes[length++] = *text;
    }
    void add(const Text& text)
    {
        for (std::size_t i = 0; i < text.length && length < bytes.size(); ++i)
            bytes[length++] = text.bytes[i];
    }
};
Text take_over_text;
Text give_back_text;               // up to where the cursor style goes
Text give_back_after_style_text;   // the rest
Text queries_text;                 // asked once, before the first take-over
Text user_cursor_colour_text;      // OSC 12 with the colour the terminal reported

// Set once user_cursor_colour_text is complete; the handlers read the text only then.
std::atomic<bool> user_cursor_colour_known{false};

// The cursor style the terminal reported (DECSCUSR 0-6); -1 until it has. Only a style the
// terminal said it had is ever given back, and the program's own is set only then.
std::atomic<int> user_cursor_style{-1};
constexpr int program_cursor_style = 3;  // blinking underline, the PC's cursor
// The program's style has reached the terminal: only then is the user's given back. Queued
// behind frames, it may still be unsent (or dropped) when a signal ends the program.
std::atomic<bool> program_cursor_style_shown{false};

std::atomic<bool> is_active{false};
// Set once the program has ended: no signal takes the terminal over again.
std::atomic<bool> finished{false};
std::atomic<bool> resize_requested{false};
std::atomic<bool> redraw_requested{false};

// Bytes sent that the terminal has not taken yet; only the main program touches them.
std::string unsent;
std::string keys_from_telnet;
// The queue was dropped part-way: whatever sequence it was cut off in must be ended (with CAN;
// not on a BBS terminal, which shows CAN as a glyph).
bool cut_off = false;
// On a BBS terminal a sequence is never cut off: where the bytes written end inside one, the head
// of the queue that finishes it is kept when the queue is dropped, and written by the give-back
// (from this copy, since the handlers may run it) before its own bytes.
bool finish_sequences = false;
SequenceEnd written_end;
constexpr std::size_t finishing_capacity = 8192;  // more than a font string
std::array<char, finishing_capacity> finishing{};
std::atomic<std::size_t> finishing_length{0};
// How much of the queue's head the give-back wrote; the main program drops it from the queue.
std::atomic<std::size_t> finishing_written{0};
// Bytes the terminal has taken since the start, and how many it must have taken for the
// program's cursor style to be in them (0: the style is not waiting in the queue).
std::uint64_t sent_total = 0;
std::uint64_t program_cursor_style_through = 0;

// Standard output held back while the screen is ours.
constexpr std::size_t held_capacity = 1 << 16;
std::array<char, held_capacity> held{};
std::atomic<std::size_t> held_length{0};

// The longest a give-back waits for a terminal that does not read; a remote caller who does not
// read has as good as hung up.
constexpr int give_back_patience_ms = 1000;
constexpr int remote_give_back_patience_ms = 300;

// What the terminal answered for its size at the start.
std::atomic<int> reported_columns{0};
std::atomic<int> reported_rows{0};
// When the queue last moved (or filled from empty).
long long last_progress_ms = 0;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free,
              "the signal handlers rely on lock-free atomics");

long long monotonic_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes all of `bytes` to the non-blocking `fd`, waiting for room until `deadline` (monotonic
// milliseconds). False when it could not.
bool write_until(int fd, const char* bytes, std::size_t length, long long deadline)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written >= 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        const long long left = deadline - monotonic_ms();
        if (errno != EAGAIN || left <= 0)
            return false;
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, static_cast<int>(left));
    }
    return true;
}

// The same, waiting at most `patience_ms` in all.
bool write_patiently(int fd, const char* bytes, std::size_t length, int patience_ms)
{
    return write_until(fd, bytes, length, monotonic_ms() + patience_ms);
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
    std::size_t done = 0;
    if (unsent.empty())
        return;
    // While the cursor style waits in the queue, a give-back between the write that takes it
    // and the note of it would give back the wrong style.
    // Nor may one come between a write and the note of the sequence it ends in.
    std::optional<signal_guard::Held> holding;
    if (program_cursor_style_through != 0 || finish_sequences)
        holding.emplace();
    take_finishing_written();
    while (done < unsent.size() && is_active.load()) {
        const ssize_t written = ::write(connection.output, unsent.data() + done, unsent.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                break;
            terminal_lost();
        }
        done += static_cast<std::size_t>(written);
    }
    if (finish_sequences)
        note_written({unsent.data(), done});
    unsent.erase(0, done);
    sent_total += done;
    if (program_cursor_style_through != 0 && sent_total >= program_cursor_style_through) {
        program_cursor_style_through = 0;
        program_cursor_style_shown.store(true);
    }
    if (done > 0)
        last_progress_ms = monotonic_ms();
}

// Queues bytes for the terminal, in the telnet protocol where the connection carries it.
void queue(std::string_view bytes)
{
    if (unsent.empty())
        last_progress_ms = monotonic_ms();
    if (telnet)
        telnet->send(bytes, unsent);
    else
        unsent += bytes;
}

bool in_foreground() { return ::tcgetpgrp(connection.output) == ::getpgrp(); }

// "CSI N SP q" without allocating; for the handlers too.
Text cursor_style_text(int style)
{
    Text text;
    const char sequence[] = {'\x1b', '[', static_cast<char>('0' + style), ' ', 'q', '\0'};
    text.add(sequence);
    return text;
}

// The take-over string, with the program's cursor style once the user's is known.
Text take_over_now()
{
    Text text = take_over_text;
    if (user_cursor_style.load() >= 0)
        text.add(cursor_style_text(program_cursor_style));
    return text;
}

// The give-back string, with the user's cursor style where the program's replaced it.
Text give_back_now()
{
    Text text = give_back_text;
    if (const int style = user_cursor_style.load(); style >= 0 && program_cursor_style_shown.load())
        text.add(cursor_style_text(style));
    text.add(give_back_after_style_text);
    if (user_cursor_colour_known.load())
        text.add(user_cursor_colour_text);
    return text;
}

}  // namespace

void wake()
{
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

// ---- Taking over and giving back --------------------------------------------------------------

namespace {

// The remote caller's descriptors: a pseudo-terminal (a BBS's) gets raw modes as a local one
// does; a socket or a pipe has none.
bool open_remote(const Link& link)
{
    if (::fcntl(link.input, F_GETFD) == -1 || ::fcntl(link.output, F_GETFD) == -1) {
        std::fprintf(stderr, "zuk: the caller's connection (descriptors %d and %d) is not open\n", link.input,
                     link.output);
        return false;
    }
    const bool terminal_device = ::isatty(link.input) != 0 && ::tcgetattr(link.input, &user_modes) == 0;
    const int flags = ::fcntl(link.output, F_GETFL);
    connection = {link.input, link.output, terminal_device, terminal_device, true, flags};
    ::fcntl(link.output, F_SETFL, flags | O_NONBLOCK);
    if (link.telnet)
        telnet.emplace();
    return true;
}

}  // namespace

bool start(Family family, const Link& link)
{
    int tty = -1;
    if (link.kind == Link::Kind::Remote) {
        if (!open_remote(link))
            return false;
    } else {
        tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (tty < 0 || ::tcgetattr(tty, &user_modes) != 0) {
            std::fprintf(stderr, "zuk: no terminal to run in (/dev/tty: %s)\n", std::strerror(errno));
            if (tty >= 0)
                ::close(tty);
            return false;
        }
        connection = {tty, tty, true, true, false};
    }
    if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::fprintf(stderr, "zuk: cannot start: %s\n", std::strerror(errno));
        if (tty >= 0)
            ::close(tty);
        return false;
    }
    // The largest frame, every cell with its colours in 24 bits, waits without growing.
    unsent.reserve(1 << 17);
    keys_from_telnet.reserve(4096);

    raw_modes = user_modes;
    raw_modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw_modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw_modes.c_cflag |= CS8;
    // Reads return what is there; the waiting is done in poll().
    raw_modes.c_cc[VMIN] = 0;
    raw_modes.c_cc[VTIME] = 0;

    // Alternate screen, no autowrap (so the last column never scrolls), cursor hidden.
    if (family == Family::AnsiBbs) {
        // The caller's screen is the BBS's: no alternate screen, and a line end at the bottom
        // after the give-back, so that what the BBS writes next starts on a line of its own.
        take_over_text.add(std::string(ansi_bbs_take_over).c_str());
        finish_sequences = true;
        written_end = SequenceEnd(link.telnet, link.utf8);
        give_back_after_style_text.add(std::string(ansi_bbs_give_back).c_str());
        give_back_after_style_text.add("\x1b[25;1H\r\n");
    } else if (family == Family::LinuxConsole) {
        // The console's own underline cursor, and its default at the end.
        take_over_text.add("\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[?2c");
        give_back_text.add("\x18\x1b[0m\x1b[H\x1b[2J\x1b[?0c\x1b[?25h\x1b[?7h\x1b[?1049l");
    } else {
        // XTSAVE first, so that XTRESTORE gives back what the user had of: alternate scroll
        // (1007: the wheel would send arrow keys, which type into a field) and metaSendsEscape
        // (1036: xterm's Alt with a letter would send an accented letter, not the PC's Alt code).
        // Where a terminal has no alternate scroll to turn off (kitty) or sends keys of its own
        // for the wheel (st: Ctrl-Y, Ctrl-E), mouse reports (1000, in SGR form 1006) carry the
        // wheel instead, and the key decoder drops them whole; they are turned off at the end,
        // as a shell never has them on, also where XTRESTORE is unknown.
        // The cursor is drawn light grey, the colour under it in every field: a terminal with
        // dark text on white would draw it black on black.
        take_over_text.add("\x1b[?1007s\x1b[?1036s\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[?1007l\x1b[?1036h"
                           "\x1b[?1000h\x1b[?1006h");
        take_over_text.add(cursor_colour(palette::light_grey).c_str());
        // CAN first ends any sequence a frame was cut off in.
        give_back_text.add("\x18\x1b[0m\x1b[H\x1b[2J");
        give_back_after_style_text.add("\x1b]112\x1b\\\x1b[?1006l\x1b[?1000l\x1b[?25h\x1b[?7h\x1b[?1049l\x1b[?1007r\x1b[?1036r");
        // The cursor colour (before it is set) and style (DECRQSS for DECSCUSR), then, after the
        // take-over, DA1, which every terminal answers: its answer says no other is coming. The
        // answers come in with the keys. OSC 112 alone does not give the colour back everywhere
        // (st has no 112), so a colour reported is also set again.
        queries_text.add("\x1b]12;?\x1b\\\x1bP$q q\x1b\\");
    }

    // A signal that arrives from here on waits until the terminal is wholly ours, and then finds
    // it ours to give back.
    const signal_guard::Held held;
    signal_guard::install(connection.remote);
    if (connection.has_modes)
        ::tcsetattr(connection.output, TCSANOW, &raw_modes);
    is_active.store(true);
    // Queued, not waited for: the first frame follows them when the terminal reads. The cursor
    // colour is asked for before the take-over changes it.
    if (telnet)
        telnet->start(unsent);
    send({queries_text.bytes.data(), queries_text.length});
    send({take_over_text.bytes.data(), take_over_text.length});
    if (asked_for_reports())
        send("\x1b[c");
    return true;
}

bool asked_for_reports() { return queries_text.length != 0; }

void set_user_cursor_colour(std::string_view colour)
{
    if (user_cursor_colour_known.load() || colour.empty() || colour.size() > 64)
        return;
    user_cursor_colour_text.add("\x1b]12;");
    for (const char c : colour) {
        const char one[] = {c, '\0'};
        user_cursor_colour_text.add(one);
    }
    user_cursor_colour_text.add("\x1b\\");
    user_cursor_colour_known.store(true);
}

void set_user_cursor_style(int style)
{
    if (style < 0 || style > 6 || user_cursor_style.load() >= 0)
        return;
    user_cursor_style.store(style);
    // The program's style goes with the next bytes sent: now.
    send({});
}

void restore()
{
    const signal_guard::Held held;
    if (connection.output < 0 || !is_active.exchange(false))
        return;
    const int saved_errno = errno;
    const int out = connection.output;
    const Text give_back = give_back_now();
    program_cursor_style_shown.store(false);
    if (finish_sequences) {
        // Whatever the caller's terminal has not taken is not flushed (that cuts it anywhere):
        // the sequence the bytes written end in is finished, then the give-back follows.
        const std::size_t finishing_now = finishing_length.load();
        const long long deadline =
            monotonic_ms() + (connection.remote ? remote_give_back_patience_ms : give_back_patience_ms);
        if (finishing_now == 0 || write_until(out, finishing.data(), finishing_now, deadline)) {
            finishing_written.store(finishing_now);
            finishing_length.store(0);
            write_until(out, give_back.bytes.data(), give_back.length, deadline);
        }
    } else if (!write_patiently(out, give_back.bytes.data(), give_back.length, 0)) {
        // The terminal does not read: what it has not taken of the frames is dropped to make
        // room for the give-back, which ends whatever it cuts off.
        if (connection.has_modes)
            ::tcflush(out, TCOFLUSH);
        write_patiently(out, give_back.bytes.data(), give_back.length,
                        connection.remote ? remote_give_back_patience_ms : give_back_patience_ms);
    }
    // Whatever the program did not read is dropped rather than left for the shell. Not
    // TCSAFLUSH, which would wait for a stopped terminal to take the output.
    if (connection.has_modes) {
        ::tcsetattr(out, TCSANOW, &user_modes);
        ::tcflush(connection.input, TCIFLUSH);
    }
    if (connection.output_flags != -1)
        ::fcntl(out, F_SETFL, connection.output_flags);
    errno = saved_errno;
}

void add_to_give_back(std::string_view bytes)
{
    const signal_guard::Held held;
    Text text;
    text.add(std::string(bytes).c_str());
    text.add(give_back_after_style_text);
    give_back_after_style_text = text;
}

void set_hang_up_cleanup(void (*cleanup)()) { hang_up_cleanup = cleanup; }

bool remote() { return connection.remote; }

void resume()
{
    const signal_guard::Held held;
    if (connection.output < 0 || finished.load() || !connection.has_modes || !in_foreground())
        return;
    // TCSANOW: keys typed ahead are kept.
    ::tcsetattr(connection.output, TCSANOW, &raw_modes);
    if (connection.output_flags != -1)
        ::fcntl(connection.output, F_SETFL, connection.output_flags | O_NONBLOCK);
    is_active.store(true);
    const Text take_over = take_over_now();
    if (write_patiently(connection.output, take_over.bytes.data(), take_over.length, give_back_patience_ms))
        program_cursor_style_shown.store(user_cursor_style.load() >= 0);
    redraw_requested.store(true);
    wake();
}

bool active() { return is_active.load(); }

Requests take_requests()
{
    char drain[64];
    while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
    Requests requests;
    requests.resized = resize_requested.exchange(false);
    requests.redraw = redraw_requested.exchange(false);
    return requests;
}

Size size()
{
    winsize window{};
    if (connection.has_modes && ::ioctl(connection.output, TIOCGWINSZ, &window) == 0 && window.ws_col != 0 &&
        window.ws_row != 0)
        return {window.ws_col, window.ws_row};
    if (telnet)
        if (const auto reported = telnet->window_size())
            return {reported->columns, reported->rows};
    if (reported_columns.load() > 0 && reported_rows.load() > 0)
        return {reported_columns.load(), reported_rows.load()};
    return {80, 25};
}

void set_reported_size(Size reported)
{
    reported_columns.store(reported.columns);
    reported_rows.store(reported.rows);
}

std::optional<std::uint64_t> stalled_since_ms()
{
    if (unsent.empty())
        return std::nullopt;
    return static_cast<std::uint64_t>(last_progress_ms);
}

// ---- Sending and waiting ----------------------------------------------------------------------

void send(std::string_view bytes)
{
    if (!is_active.load())
        return;
    if (cut_off) {
        queue("\x18");
        cut_off = false;
    }
    // The user's style is known and the program's has not gone (or went with a dropped queue).
    if (user_cursor_style.load() >= 0 && !program_cursor_style_shown.load() && program_cursor_style_through == 0) {
        const Text program_style = cursor_style_text(program_cursor_style);
        queue({program_style.bytes.data(), program_style.length});
        program_cursor_style_through = sent_total + unsent.size();
    }
    queue(bytes);
    send_unsent();
}

bool sending() { return !unsent.empty(); }

void drop_unsent()
{
    if (finish_sequences) {
        const signal_guard::Held held;
        take_finishing_written();
        unsent.resize(written_end.rest_length(unsent));
        program_cursor_style_through = 0;
        return;
    }
    if (!unsent.empty())
        cut_off = true;
    unsent.clear();
    program_cursor_style_through = 0;
}

std::size_t wait(int timeout_ms, std::span<std::uint8_t> input)
{
    pollfd watched[3] = {{wake_pipe[0], POLLIN, 0}};
    nfds_t count = 1;
    pollfd* readable = nullptr;
    pollfd* writable = nullptr;
    if (is_active.load() && !input.empty()) {
        readable = &watched[count++];
        *readable = {connection.input, POLLIN, 0};
    }
    if (is_active.load() && !unsent.empty()) {
        writable = &watched[count++];
        *writable = {connection.output, POLLOUT, 0};
    }
    if (::poll(watched, count, timeout_ms) < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return 0;
        terminal_lost();
    }
    // Only a real hang-up is one: the far end closed, or the terminal was taken away.
    for (const pollfd* watched_fd : {readable, writable})
        if (watched_fd != nullptr && (watched_fd->revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            terminal_lost();
    if (writable != nullptr && (writable->revents & POLLOUT) != 0)
        send_unsent();
    if (readable == nullptr || (readable->revents & POLLIN) == 0)
        return 0;
    const ssize_t got = ::read(connection.input, input.data(), input.size());
    if (got == 0 ? !connection.input_is_terminal : (got < 0 && errno != EINTR && errno != EAGAIN))
        terminal_lost();
    if (got <= 0)
        return 0;
    if (!telnet)
        return static_cast<std::size_t>(got);
    // The protocol's own bytes are answered and taken out; keys are never more than the bytes.
    keys_from_telnet.clear();
    const bool queue_was_empty = unsent.empty();
    telnet->receive(input.first(static_cast<std::size_t>(got)), keys_from_telnet, unsent);
    if (queue_was_empty && !unsent.empty())
        last_progress_ms = monotonic_ms();
    send_unsent();
    if (telnet->take_resize())
        request_resize();
    std::memcpy(input.data(), keys_from_telnet.data(), keys_from_telnet.size());
    return keys_from_telnet.size();
}

void write_user_terminal(std::string_view bytes)
{
    if (connection.output >= 0)
        write_patiently(connection.output, bytes.data(), bytes.size(), give_back_patience_ms);
}

void hold_standard_output(std::string_view bytes)
{
    const std::size_t length = held_length.load();
    if (length + bytes.size() > held_capacity) {
        // More than any report: give up holding rather than lose any of it.
        flush_standard_output();
        standard_output::write_all(bytes.data(), bytes.size());
        return;
    }
    std::memcpy(held.data() + length, bytes.data(), bytes.size());
    held_length.store(length + bytes.size());
}

void flush_standard_output()
{
    const std::size_t length = held_length.exchange(0);
    standard_output::write_all(held.data(), length);
}

void finish()
{
    finished.store(true);
    restore();
    unsent.clear();
}

void request_resize()
{
    resize_requested.store(true);
    wake();
}

[[noreturn]] void terminal_lost()
{
    if (connection.remote)
        hang_up();
    finish();
    flush_standard_output();
    signal_guard::die_by(SIGHUP);
}

[[noreturn]] void hang_up()
{
    finished.store(true);
    restore();
    if (hang_up_cleanup != nullptr)
        hang_up_cleanup();
    ::_exit(hang_up_status);
}

}  // namespace terminal::session
