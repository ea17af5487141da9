// The terminal the program runs in: the controlling terminal, put into raw mode on the alternate
// screen, and given back exactly as it was found on every way out, signals and crashes included.
//
// The session talks to the terminal through a connection: one descriptor keys are read from and
// one frames are written to (today both the opened /dev/tty). Writing never blocks: what the
// terminal does not take at once waits in a queue that `wait` sends as room appears, so a stopped
// reader never keeps the program from a signal or a typed Ctrl-Break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace terminal::session {

enum class Family {
    Generic,       // xterm, VTE, kitty, alacritty, rxvt, tmux, screen: DECSCUSR for the cursor
    LinuxConsole,  // its own cursor-shape sequence; no alternate screen
};

// Opens /dev/tty and takes it over. With no terminal to use it writes one line on standard
// error and returns false, having changed nothing.
bool start(Family family);

// Gives the terminal back: user's termios, screen, cursor, colours and modes. Once only however
// often it is called, and async-signal-safe; the signal handlers call it too.
void restore();

// Gives the terminal back for good at the end of the run: no signal takes it over again.
void finish();

// Takes the terminal over again after `restore` (a job-control stop). Does nothing unless this
// process is in the terminal's foreground.
void resume();

// True when the start asked the terminal for reports, whose answers come in with the keys.
bool asked_for_reports();

// The cursor style (DECSCUSR 0-6) the terminal reported: it is given back at the end, and the
// program's own is set now. Until a terminal reports it, nothing about the cursor style is sent,
// so a terminal that does not say keeps its own.
void set_user_cursor_style(int style);

// The cursor colour the terminal reported (as OSC 12 takes it): set again at the end, after
// OSC 112, for a terminal that has no OSC 112.
void set_user_cursor_colour(std::string_view colour);

// True while the terminal is ours to draw on.
bool active();

// For the signal guard: wakes the waiting loop; notes a size change and wakes it.
void wake();
void request_resize();

// What the signals asked for since the last call; drains the wake pipe.
struct Requests {
    bool resized = false;  // the size changed: redraw in full
    bool redraw = false;   // the screen was given away and taken back: redraw in full
};
Requests take_requests();

struct Size {
    int columns = 0;
    int rows = 0;
};
Size size();

// Sends `bytes` to the terminal: writes what it takes now and queues the rest, never waiting.
// Nothing is sent while the terminal is given back.
void send(std::string_view bytes);

// True while sent bytes wait for the terminal to take them.
bool sending();

// Forgets the bytes still queued (a full redraw replaces them); the next `send` first ends
// any escape sequence the queue was cut off in.
void drop_unsent();

// Waits at most `timeout_ms` (-1: without limit) for input, a signal's wake-up, or room for the
// queued bytes (which it then writes), and reads into `input` what input came: the count read.
// An empty `input` leaves the input unread. A hang-up ends the program as one would.
std::size_t wait(int timeout_ms, std::span<std::uint8_t> input);

// Writes to the terminal after it has been given back, for the user's own screen.
void write_user_terminal(std::string_view bytes);

// Output for standard output, held until the terminal has been given back so that it stays
// visible; flushed by `flush_standard_output` and on a fatal signal.
void hold_standard_output(std::string_view bytes);
void flush_standard_output();

// The terminal has gone away (hang-up): give back what can be and die as a hang-up would kill.
[[noreturn]] void terminal_lost();

}  // namespace terminal::session
