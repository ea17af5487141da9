// The controlling terminal and every way of giving it back. Everything the signal guard calls
// here is prepared before the handlers are installed and uses only async-signal-safe calls:
// write, tcsetattr, tcgetpgrp.
#include "platform/terminal/session.hpp"

#include "platform/standard_output.hpp"
#include "platform/terminal/signal_guard.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace terminal::session {
namespace {

int tty = -1;
termios user_modes{};
termios raw_modes{};
int wake_pipe[2] = {-1, -1};

// Mode strings, built once at start.
struct Text {
    std::array<char, 128> bytes{};
    std::size_t length = 0;

    void add(const char* text)
    {
        for (; *text != '\0' && length < bytes.size(); ++text)
            bytes[length++] = *text;
    }
};
Text take_over_text;
Text give_back_text;               // up to where the cursor style goes
Text give_back_after_style_text;   // the rest
Text queries_text;                 // asked once, after the first take-over

// The cursor style the terminal reported (DECSCUSR 0-6); -1 until it has. Only a style the
// terminal said it had is ever given back, and the program's own is set only then.
std::atomic<int> user_cursor_style{-1};
constexpr int program_cursor_style = 3;  // blinking underline, the PC's cursor

std::atomic<bool> is_active{false};
// Set once the program has ended: no signal takes the terminal over again.
std::atomic<bool> finished{false};
std::atomic<bool> resize_requested{false};
std::atomic<bool> redraw_requested{false};

// Standard output held back while the screen is ours.
constexpr std::size_t held_capacity = 1 << 16;
std::array<char, held_capacity> held{};
std::atomic<std::size_t> held_length{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free,
              "the signal handlers rely on lock-free atomics");

void write_fully(int fd, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool in_foreground() { return ::tcgetpgrp(tty) == ::getpgrp(); }

}  // namespace

void wake()
{
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

// ---- Taking over and giving back --------------------------------------------------------------

bool start(Family family)
{
    tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0 || ::tcgetattr(tty, &user_modes) != 0) {
        std::fprintf(stderr, "zuk: no terminal to run in (/dev/tty: %s)\n", std::strerror(errno));
        if (tty >= 0)
            ::close(tty);
        tty = -1;
        return false;
    }
    if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::fprintf(stderr, "zuk: cannot start: %s\n", std::strerror(errno));
        ::close(tty);
        tty = -1;
        return false;
    }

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
    if (family == Family::LinuxConsole) {
        // The console's own underline cursor, and its default at the end.
        take_over_text.add("\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[?2c");
        give_back_text.add("\x18\x1b[0m\x1b[H\x1b[2J\x1b[?0c\x1b[?25h\x1b[?7h\x1b[?1049l");
    } else {
        // XTSAVE first, so that XTRESTORE gives back what the user had of: alternate scroll
        // (1007: the wheel would send arrow keys, which type into a field) and metaSendsEscape
        // (1036: xterm's Alt with a letter would send an accented letter, not the PC's Alt code).
        // The cursor is drawn light grey, the colour under it in every field: a terminal with
        // dark text on white would draw it black on black.
        take_over_text.add("\x1b[?1007s\x1b[?1036s\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[?1007l\x1b[?1036h"
                           "\x1b]12;#AAAAAA\x1b\\");
        // CAN first ends any sequence a frame was cut off in.
        give_back_text.add("\x18\x1b[0m\x1b[H\x1b[2J");
        give_back_after_style_text.add("\x1b]112\x1b\\\x1b[?25h\x1b[?7h\x1b[?1049l\x1b[?1007r\x1b[?1036r");
        // The cursor style (DECRQSS for DECSCUSR), then DA1, which every terminal answers: its
        // answer says no other is coming. The answers come in with the keys.
        queries_text.add("\x1bP$q q\x1b\\\x1b[c");
    }

    signal_guard::install();
    // TCSANOW: keys typed ahead while the program started are kept.
    ::tcsetattr(tty, TCSANOW, &raw_modes);
    is_active.store(true);
    write_fully(tty, take_over_text.bytes.data(), take_over_text.length);
    write_fully(tty, queries_text.bytes.data(), queries_text.length);
    return true;
}

bool asked_for_reports() { return queries_text.length != 0; }

// "CSI N SP q" without allocating; for the handlers too.
Text cursor_style_text(int style)
{
    Text text;
    const char sequence[] = {'\x1b', '[', static_cast<char>('0' + style), ' ', 'q', '\0'};
    text.add(sequence);
    return text;
}

void set_user_cursor_style(int style)
{
    if (style < 0 || style > 6 || user_cursor_style.load() >= 0)
        return;
    user_cursor_style.store(style);
    const Text program_style = cursor_style_text(program_cursor_style);
    write_terminal({program_style.bytes.data(), program_style.length});
}

void restore()
{
    if (tty < 0 || !is_active.exchange(false))
        return;
    const int saved_errno = errno;
    write_fully(tty, give_back_text.bytes.data(), give_back_text.length);
    if (const int style = user_cursor_style.load(); style >= 0) {
        const Text user_style = cursor_style_text(style);
        write_fully(tty, user_style.bytes.data(), user_style.length);
    }
    write_fully(tty, give_back_after_style_text.bytes.data(), give_back_after_style_text.length);
    // TCSAFLUSH: whatever the program did not read is dropped rather than left for the shell.
    ::tcsetattr(tty, TCSAFLUSH, &user_modes);
    errno = saved_errno;
}

void resume()
{
    if (tty < 0 || finished.load() || !in_foreground())
        return;
    ::tcsetattr(tty, TCSANOW, &raw_modes);
    write_fully(tty, take_over_text.bytes.data(), take_over_text.length);
    if (user_cursor_style.load() >= 0) {
        const Text program_style = cursor_style_text(program_cursor_style);
        write_fully(tty, program_style.bytes.data(), program_style.length);
    }
    is_active.store(true);
    redraw_requested.store(true);
    wake();
}

bool active() { return is_active.load(); }
int terminal_fd() { return tty; }
int wake_fd() { return wake_pipe[0]; }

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
    if (::ioctl(tty, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0)
        return {80, 25};
    return {window.ws_col, window.ws_row};
}

void write_terminal(std::string_view bytes)
{
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && is_active.load()) {
        const ssize_t written = ::write(tty, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd writable{tty, POLLOUT, 0};
                ::poll(&writable, 1, -1);
                continue;
            }
            terminal_lost();
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
}

void write_user_terminal(std::string_view bytes)
{
    if (tty >= 0)
        write_fully(tty, bytes.data(), bytes.size());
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
}

void request_resize()
{
    resize_requested.store(true);
    wake();
}

[[noreturn]] void terminal_lost()
{
    finish();
    flush_standard_output();
    signal_guard::die_by(SIGHUP);
}

}  // namespace terminal::session
