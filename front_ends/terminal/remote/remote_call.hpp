// One remote call, from the front end's side: its start (the drop file read, the inbox opened for
// the caller's applications, the caller's connection taken over, the terminal asked what it is,
// the program's typeface offered to a CTerm that can take it, the call's clock started), its two
// moments in every turn of the front end (before a frame is sent, the typeface and the call's
// warning go with it; after input, a key resets the idle time and the call may end there) and its
// ends.
#pragma once

#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "front_ends/terminal/key_decoder.hpp"
#include "front_ends/terminal/options.hpp"
#include "front_ends/terminal/remote/door.hpp"
#include "front_ends/terminal/terminal_description.hpp"
#include "pc/video_adapter.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace terminal::remote_call {

// The exit statuses of a call that its time ended.
inline constexpr int idle_status = 120;
inline constexpr int out_of_time_status = 121;
// The exit status of a call that stored as many applications as one call may and tried one more.
inline constexpr int most_applications_status = 123;
// The exit statuses of a call whose application the hourly limits refused: the inbox's, and the
// one of the caller's address.
inline constexpr int hourly_limit_status = 124;
inline constexpr int address_hourly_limit_status = 125;

// Makes the call `run` asks for: reads its drop file under the command line's settings, opens
// the inbox the settings file (or --inbox) names as where the program's application files go,
// under the settings' hourly limits (whatever one is half-written when the caller hangs up is
// dropped; past the most one call may store, or past a limit, the caller is told so on row 25
// and the call ends with its status), and powers the machine on for the caller
// (`terminal::start_remote`). False, after the lines that say why on standard error, when the
// call cannot be made.
bool start(const RemoteRun& run);

// ---- The front end's side --------------------------------------------------------------------

// What the call tells the front end after input: whether it has something new to show (a warning
// came, counted down or went), and when it wants to be asked again however quiet the caller is.
struct Turn {
    bool news = false;
    std::optional<std::uint64_t> ask_again_at_ms;
};

// The front end's way of reading input for the discovery: waits at most `timeout_ms`, takes
// keys in as at any time and returns the terminal's answers that came.
using ReadReplies = TerminalReplies (*)(int timeout_ms);

// Takes the call's connection over in the ANSI-BBS modes and asks the caller's terminal what it is
// through `read`, for as long as its answers take (a second for one that answers nothing); a
// caller without a screen (the line mode) is asked nothing. False, after one line on standard
// error, when the connection cannot be used.
bool take_over(const RemoteCall& call, ReadReplies read);

// What the caller's terminal was found to be, once `take_over` has asked.
const TerminalDescription& terminal_found();

// A frame of `frame.cells` is about to be encoded into `bytes`: the typeface goes ahead of it when
// the adapter's changed, and the call's warning over the cells.
void before_frame(const video::AdapterState& state, Frame& frame, std::string& bytes);

// Input was waited for; `keys` says whether any came. Ends the run when the call's time is up.
Turn after_input(bool keys);

}  // namespace terminal::remote_call
