// Taking the terminal over and giving it back. Everything the signal guard calls here is prepared
// before the handlers are installed and uses only async-signal-safe calls: write, poll,
// tcsetattr, tcflush, tcgetpgrp, fcntl.
#include "front_ends/terminal/session.hpp"

#include "front_ends/terminal/signal_guard.hpp"
#include "pc/standard_output.hpp"
#include "pc/text.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace terminal::session {
namespace {

// Mode strings, with room for what the start adds (a terminal's font put back, the colour it
// reported).
using ModeText = FixedText<192>;

termios user_modes{};
termios raw_modes{};

ModeStrings modes;
ModeText give_back_after_style;    // the family's, behind what `add_to_give_back` put first
ModeText user_cursor_colour_text;  // OSC 12 with the colour the terminal reported

// Set once user_cursor_colour_text is complete; the handlers read the text only then.
std::atomic<bool> user_cursor_colour_known{false};
// Set once the program has coloured the cursor: only then is the colour given back.
std::atomic<bool> program_cursor_colour_set{false};

// The cursor style the terminal reported (DECSCUSR 0-6); -1 until it has. Only a style the
// terminal said it had is ever given back, and the program's own is set only then.
std::atomic<int> user_cursor_style{-1};
constexpr int program_cursor_style = 3;  // blinking underline, the PC's cursor
// The program's style has reached the terminal: only then is the user's given back. Queued
// behind frames, it may still be unsent (or dropped) when a signal ends the program.
std::atomic<bool> program_cursor_style_shown{false};

// Set once the program has ended: no signal takes the terminal over again.
std::atomic<bool> finished{false};
std::atomic<bool> resize_requested{false};
std::atomic<bool> redraw_requested{false};
void (*hang_up_cleanup)() = nullptr;

// Standard output held back while the screen is ours.
constexpr std::size_t held_capacity = 1 << 16;
std::array<char, held_capacity> held{};
std::atomic<std::size_t> held_length{0};

// How long the user's own screen waits for a terminal that does not read.
constexpr int user_terminal_patience_ms = 1000;

bool in_foreground() { return ::tcgetpgrp(connection::output()) == ::getpgrp(); }

// "CSI N SP q" without allocating; for the handlers too.
std::array<char, 5> cursor_style_sequence(int style) { return {'\x1b', '[', static_cast<char>('0' + style), ' ', 'q'}; }

// The take-over string, with the program's cursor style once the user's is known.
ModeText take_over_now()
{
    ModeText text(modes.take_over);
    if (program_cursor_colour_set.load())
        text.append(modes.cursor_colour);
    if (user_cursor_style.load() >= 0) {
        const auto style = cursor_style_sequence(program_cursor_style);
        text.append({style.data(), style.size()});
    }
    return text;
}

// The give-back string, with the user's cursor style where the program's replaced it.
ModeText give_back_now()
{
    ModeText text(modes.give_back);
    if (const int style = user_cursor_style.load(); style >= 0 && program_cursor_style_shown.load()) {
        const auto sequence = cursor_style_sequence(style);
        text.append({sequence.data(), sequence.size()});
    }
    const bool coloured = program_cursor_colour_set.load();
    if (coloured)
        text.append(modes.cursor_colour_reset);
    text.append(give_back_after_style.view());
    if (coloured && user_cursor_colour_known.load())
        text.append(user_cursor_colour_text.view());
    return text;
}

termios raw_modes_of(const termios& user)
{
    termios raw = user;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // Reads return what is there; the waiting is done in poll().
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

}  // namespace

void wake() { connection::wake(); }

// ---- Taking over and giving back --------------------------------------------------------------

bool start(TerminalFamily family, const Link& link)
{
    const auto cut = family == TerminalFamily::AnsiBbs ? connection::CutSequences::Finish
                                                       : connection::CutSequences::Cancel;
    if (!connection::open(link, cut, terminal_lost))
        return false;
    // A remote pseudo-terminal (a BBS's) gets raw modes as a local one does; a socket or a pipe
    // has none.
    if (connection::is_terminal_device()) {
        ::tcgetattr(connection::input(), &user_modes);
        raw_modes = raw_modes_of(user_modes);
    }
    modes = mode_strings(family);
    give_back_after_style.assign(modes.give_back_after_style);

    // A signal that arrives from here on waits until the terminal is wholly ours, and then finds
    // it ours to give back.
    const signal_guard::Held held;
    signal_guard::install(connection::remote() ? signal_guard::HangUp::EndsTheCall
                                               : signal_guard::HangUp::EndsTheProcess);
    if (connection::is_terminal_device())
        ::tcsetattr(connection::output(), TCSANOW, &raw_modes);
    connection::set_in_use(true);
    // Queued, not waited for: the first frame follows them when the terminal reads. The cursor
    // colour is asked for before the take-over changes it.
    send(modes.queries);
    send(modes.take_over);
    send(modes.last_query);
    return true;
}

bool asked_for_reports() { return !modes.queries.empty(); }

void set_user_cursor_colour(std::string_view colour)
{
    if (user_cursor_colour_known.load() || colour.empty() || colour.size() > 64)
        return;
    user_cursor_colour_text.assign("\x1b]12;");
    user_cursor_colour_text.append(colour);
    user_cursor_colour_text.append("\x1b\\");
    user_cursor_colour_known.store(true);
}

void colour_cursor_as_locally()
{
    const signal_guard::Held held;
    modes.cursor_colour = generic_mode_strings.cursor_colour;
    modes.cursor_colour_reset = generic_mode_strings.cursor_colour_reset;
}

void show_program_cursor_colour()
{
    if (modes.cursor_colour.empty() || program_cursor_colour_set.exchange(true))
        return;
    send(modes.cursor_colour);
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
    if (connection::output() < 0 || !connection::in_use())
        return;
    connection::set_in_use(false);
    const int saved_errno = errno;
    const ModeText give_back = give_back_now();
    program_cursor_style_shown.store(false);
    connection::write_give_back(give_back.view());
    // Whatever the program did not read is dropped rather than left for the shell. Not
    // TCSAFLUSH, which would wait for a stopped terminal to take the output.
    if (connection::is_terminal_device()) {
        ::tcsetattr(connection::output(), TCSANOW, &user_modes);
        ::tcflush(connection::input(), TCIFLUSH);
    }
    connection::restore_flags();
    errno = saved_errno;
}

void add_to_give_back(std::string_view bytes)
{
    const signal_guard::Held held;
    ModeText text(bytes);
    text.append(give_back_after_style.view());
    give_back_after_style = text;
}

void set_hang_up_cleanup(void (*cleanup)()) { hang_up_cleanup = cleanup; }

void resume()
{
    const signal_guard::Held held;
    if (connection::output() < 0 || finished.load() || !connection::is_terminal_device() || !in_foreground())
        return;
    // TCSANOW: keys typed ahead are kept.
    ::tcsetattr(connection::output(), TCSANOW, &raw_modes);
    connection::make_non_blocking();
    connection::set_in_use(true);
    const ModeText take_over = take_over_now();
    if (connection::write_patiently(take_over.view(), user_terminal_patience_ms))
        program_cursor_style_shown.store(user_cursor_style.load() >= 0);
    redraw_requested.store(true);
    wake();
}

bool active() { return connection::in_use(); }

Requests take_requests()
{
    connection::drain_wakes();
    Requests requests;
    requests.resized = resize_requested.exchange(false) || connection::take_telnet_resize();
    requests.redraw = redraw_requested.exchange(false);
    return requests;
}

// ---- Sending ------------------------------------------------------------------------------------

void send(std::string_view bytes)
{
    if (!connection::in_use())
        return;
    // The user's style is known and the program's has not gone (or went with a dropped queue).
    if (user_cursor_style.load() >= 0 && !program_cursor_style_shown.load() && !connection::watching()) {
        const auto style = cursor_style_sequence(program_cursor_style);
        connection::send({style.data(), style.size()}, &program_cursor_style_shown);
    }
    connection::send(bytes);
}

// After the give-back the descriptor blocks again, as it was found; a terminal that has stopped
// reading must still not hold the end of the run, so what goes to it then waits no longer than a
// patient write does, and the rest is dropped.
void write_bounded(std::string_view bytes)
{
    connection::make_non_blocking();
    connection::write_patiently(bytes, user_terminal_patience_ms);
    connection::restore_flags();
}

void write_user_terminal(std::string_view bytes) { write_bounded(bytes); }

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
    // Standard output that is a caller's connection is written as the terminal is.
    if (connection::output() == STDOUT_FILENO)
        write_bounded({held.data(), length});
    else
        standard_output::write_all(held.data(), length);
}

void finish()
{
    finished.store(true);
    restore();
    connection::clear();
}

void request_resize()
{
    resize_requested.store(true);
    wake();
}

[[noreturn]] void terminal_lost()
{
    if (connection::remote())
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
