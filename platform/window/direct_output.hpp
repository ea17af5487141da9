// The operating system's direct console output as the PC showed it: the BIOS teletype writing at
// the cursor. The program's standard output (the error report of a failed file step) appears
// there, over whatever the screen showed.
#pragma once

#include "platform/video_adapter.hpp"

#include <string_view>

namespace window {

// Writes `bytes` into `state` at its cursor and moves the cursor on: a character keeps the
// attribute of the cell it lands on; 7 writes nothing; 8 moves one column left (not past column
// 1); 13 goes to column 1; 10 goes one row down, scrolling the screen up on row 25 with a blank
// row in the attribute of the cell at the cursor; after column 80 the cursor wraps to the next
// row. Counts the change in the state's generation.
void write_direct_output(video::AdapterState& state, std::string_view bytes);

}  // namespace window
