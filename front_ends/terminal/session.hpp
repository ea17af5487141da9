// The terminal the program runs in, as the program's to draw on: put into raw mode (on the
// alternate screen where it has one) when it is taken over, and given back exactly as it was found
// on every way out, signals and crashes included. The bytes go through the connection.
#pragma once

#include "front_ends/terminal/connection.hpp"
#include "front_ends/terminal/dialect.hpp"

#include <string_view>

namespace terminal::session {

// The exit status of a remote run whose caller hung up.
inline constexpr int hang_up_status = 122;

// Takes the terminal over, in the modes of `family`: opens the link's connection first. With no
// terminal to use it writes one line on standard error and returns false, having changed nothing.
bool start(TerminalFamily family, const Link& link = {});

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

// Draws the terminal's cursor light grey (OSC 12), the colour under it in every field, from now
// on and after every return from the background; the colour is given back at the end. Until
// this is called the cursor's colour is never touched.
void show_program_cursor_colour();

// A caller's terminal turned out to be one whose cursor colour can be set and given back
// (xterm): it is coloured as a local terminal's is, by `show_program_cursor_colour`.
void colour_cursor_as_locally();

// True while the terminal is ours to draw on.
bool active();

// Sends `bytes` to the terminal, behind the program's cursor style when that is due. Nothing is
// sent while the terminal is given back.
void send(std::string_view bytes);

// For the signal guard: wakes the waiting loop; notes a size change and wakes it.
void wake();
void request_resize();

// What the signals (and a telnet client's window report) asked for since the last call.
struct Requests {
    bool resized = false;  // the size changed: redraw in full
    bool redraw = false;   // the screen was given away and taken back: redraw in full
};
Requests take_requests();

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

}  // namespace terminal::session
