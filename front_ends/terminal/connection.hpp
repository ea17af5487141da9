// The bytes' side of the terminal: one descriptor keys are read from and one frames are written
// to (the opened /dev/tty, or for a remote caller the descriptors a BBS or a service manager
// handed over: a socket, a pipe, a pseudo-terminal), with telnet over them where asked.
//
// Writing never blocks: what the terminal does not take at once waits in a queue that `wait`
// sends as room appears, so a stopped reader never keeps the program from a signal or a typed
// Ctrl-Break. What the signal handlers call here (`wake`, `write_give_back`, `write_patiently`,
// `restore_flags`) is async-signal-safe.
#pragma once

#include "front_ends/terminal/link.hpp"
#include "front_ends/terminal/window_size.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace terminal::connection {

// What a frame cut off part-way leaves behind, and how it is mended.
enum class CutSequences {
    Cancel,  // the next bytes start with CAN, which ends any sequence
    Finish,  // a BBS terminal shows CAN as a glyph: the rest of the sequence is sent first
};

// The one clock of the terminal front end: monotonic milliseconds.
std::uint64_t now_ms();

// Opens the link: /dev/tty, or the remote descriptors (checked to be open). With nothing to use
// it writes one line on standard error and returns false, having changed nothing. `lost` is
// called when the terminal goes away (a hang-up, an error on the descriptors).
bool open(const Link& link, CutSequences cut, [[noreturn]] void (*lost)());

bool remote();
// The descriptors, for the session's termios; a terminal device has modes, a socket or a pipe none.
int input();
int output();
bool is_terminal_device();

// Frames go out only while the terminal is the program's; the session says when it is (from a
// signal handler too).
void set_in_use(bool in_use);
bool in_use();

// Sends `bytes`: writes what the terminal takes now and queues the rest, never waiting. When
// `taken` is given it is set once the terminal has taken these bytes, in one step with the write
// as far as the signal handlers see; a dropped queue forgets it.
void send(std::string_view bytes, std::atomic<bool>* taken = nullptr);

// True while bytes sent with `taken` wait in the queue.
bool watching();

// True while sent bytes wait for the terminal to take them.
bool sending();

// Forgets the bytes still queued (a full redraw replaces them), mending the sequence the bytes
// written end in, as `CutSequences` says.
void drop_unsent();

// Forgets the queue for good: the run has ended.
void clear();

// Since when sent bytes have waited without the terminal taking any; none while it takes them.
std::optional<std::uint64_t> stalled_since_ms();

// Waits at most `timeout_ms` (-1: without limit) for input, a `wake`, or room for the queued bytes
// (which it then writes), and reads into `input` what input came: the count of key bytes, the
// telnet protocol's own taken out. An empty `input` leaves the input unread.
std::size_t wait(int timeout_ms, std::span<std::uint8_t> input);

// Wakes `wait`; for the signal handlers.
void wake();
// Empties the wake-up pipe.
void drain_wakes();

// True once after each change of the window size a telnet client reported.
bool take_telnet_resize();

// The terminal type a telnet client named (TTYPE); empty without telnet or before it says.
std::string_view telnet_terminal_type();

// The character set a telnet client agreed to (CHARSET, where it offers it); none without.
std::optional<Charset> telnet_charset();

// The character set the terminal was found to take: the frames from now on are in it.
void set_charset(Charset charset);

// The terminal's size: a terminal device's own, the window size a telnet client reported, or the
// size the terminal answered at the start (`set_reported_size`); 80x25 when nothing says.
WindowSize size();
void set_reported_size(WindowSize size);

// Writes all of `bytes`, waiting at most `patience_ms` in all for room. False when it could not.
bool write_patiently(std::string_view bytes, int patience_ms);

// Writes the give-back: after the rest of a sequence cut off, or where the terminal does not read,
// dropping what it has not taken of the frames. A remote caller who does not read is waited for
// less.
void write_give_back(std::string_view bytes);

// The output's file status flags as they were handed over (blocking, for a BBS that shares the
// descriptor), and back to non-blocking for a resumed run.
void restore_flags();
void make_non_blocking();

}  // namespace terminal::connection
