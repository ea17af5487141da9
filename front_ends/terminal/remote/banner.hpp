// The call's notices to the caller (the warnings of its clock, its goodbye): one line of text over
// a row of the screen, centred, white on red, so that the caller cannot take it for the program's.
#pragma once

#include "inbox/inbox.hpp"
#include "pc/video_adapter.hpp"

#include <string>
#include <string_view>

namespace terminal {

// Writes `text` centred over `row` of `cells`, cut to the screen's width, and blanks the rest of
// the row; the whole row is white on red.
void overlay_banner(std::string_view text, video::CellBuffer& cells, int row = video::screen_rows);

// What the caller reads when a limit refuses their application: how many, and when to call
// again for an hourly limit; at most a row long.
std::string refusal_notice(const inbox::Refusal& refusal);

}  // namespace terminal
