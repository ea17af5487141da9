// The terminal the program runs in: the controlling terminal, put into raw mode on the alternate
// screen, and given back exactly as it was found on every way out, signals and crashes included.
//
// The session talks to the terminal through a connection: one descriptor keys are read from and
// one frames are written to: the opened /dev/tty, or for a remote caller the descriptors a BBS or
// a service manager handed over (a socket, a pipe, a pseudo-terminal), with telnet over them
// where asked. Writing never blocks: what the terminal does not take at once waits in a queue
// that `wait` sends as room appears, so a stopped reader never keeps the program from a signal or
// a typed Ctrl-Break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace terminal::session {

enum class Family {
    Generic,       // xterm, VTE, kitty, alacritty, rxvt, tmux, screen: DECSCUSR for the cursor
    LinuxConsole,  // its own cursor-shape sequence; no alternate screen
    AnsiBbs,       // a remote caller's BBS terminal: autowrap and the cursor only
};

// Where the person the program serves is.
struct Link {
    enum class Kind {
        ControllingTerminal,  // /dev/tty
        Remote,               // the descriptors below; a hang-up ends the run quietly
    };
    Kind kind = Kind::ControllingTerminal;
    int input = -1;
    int output = -1;
    bool telnet = false;  // the descriptors carry the telnet protocol
    bool utf8 = false;    // the frames are in UTF-8, whose characters go whole
};

// The exit status of a remote run whose caller hung up.
inline constexpr int hang_up_status = 122;

// Takes the terminal over: opens /dev/tty, or uses the remote link's descriptors. With no
// terminal to use it writes one line on standard error and returns false, having changed nothing.
bool start(Family family, const Link& link = {});

// Bytes the give-back sends before its own (a remote terminal's font put back). Call before
// the run can end; async-signal-safe afterwards.
void add_to_give_back(std::string_view bytes);

// Called when a remote caller hangs up, before the process ends: async-signal-safe.
void set_hang_up_cleanup(void (*cleanup)());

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
// The terminal's size: a terminal device's own, the window size a telnet client reported, or the
// size the terminal answered at the start (`set_reported_size`); 80x25 when nothing says.
Size size();
void set_reported_size(Size size);

// Since when sent bytes have waited without the terminal taking any; none while it takes them.
std::optional<std::uint64_t> stalled_since_ms();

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

// The terminal has gone away (hang-up): give back what can be and die as a hang-up would kill;
// a remote run ends with `hang_up_status` instead, quietly.
[[noreturn]] void terminal_lost();

// For the signal guard: a remote caller's hang-up (SIGHUP, SIGPIPE) ends the run as above.
[[noreturn]] void hang_up();

// True when the terminal is a remote caller's.
bool remote();

}  // namespace terminal::session
