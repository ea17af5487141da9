// One remote call, from the front end's side: its start (the caller's connection taken over, the
// terminal asked what it is, the program's typeface offered to a CTerm that can take it, the
// call's clock started) and its two moments in every turn of the front end: before a frame is
// sent (the typeface and the call's warning go with it) and after input (a key resets the idle
// time; the call may end there).
#pragma once

#include "front_ends/terminal/frame_encoder.hpp"
#include "front_ends/terminal/key_decoder.hpp"
#include "front_ends/terminal/remote/door.hpp"
#include "pc/video_adapter.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace terminal::remote_call {

// What the call tells the front end after input: whether it has something new to show (a warning
// came, counted down or went), and when it wants to be asked again however quiet the caller is.
struct Turn {
    bool news = false;
    std::optional<std::uint64_t> ask_again_at_ms;
};

// The front end's way of reading input for the discovery: waits at most `timeout_ms`, takes
// keys in as at any time and returns the terminal's answers that came.
using ReadReplies = TerminalReplies (*)(int timeout_ms);

// Takes the call's connection over in the ANSI-BBS modes and asks the caller's terminal its size
// and kind through `read` (2 seconds at most). False, after one line on standard error, when the
// connection cannot be used.
bool start(const RemoteCall& call, ReadReplies read);

// A frame of `frame.cells` is about to be encoded into `bytes`: the typeface goes ahead of it when
// the adapter's changed, and the call's warning over the cells.
void before_frame(const video::AdapterState& state, Frame& frame, std::string& bytes);

// Input was waited for; `keys` says whether any came. Ends the run when the call's time is up.
Turn after_input(bool keys);

// The caller's terminal as it named itself, for the inbox's log: a CTerm client by its version
// ("CTerm 1.318"), else the terminal type a telnet client gave; empty when it said nothing.
std::string caller_terminal();

}  // namespace terminal::remote_call
