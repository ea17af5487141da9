// Whether a terminal's own sixteen colours are the PC's, from what it reports of them: where they
// are not (stock xterm's light grey is nearly white) and it has 256 colours, the screen is drawn
// in those, whose cube and grey ramp hold colours near every one of the PC's.
#pragma once

#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "front_ends/terminal/key_decoder.hpp"

namespace terminal {

// How far, in levels of 255, a reported colour may lie from the PC's in any of red, green and
// blue and still count as the same.
inline constexpr int colour_tolerance = 8;

// The colours to draw with after the terminal's replies: `chosen`, unless it is Sixteen, the
// terminal reported a colour of its sixteen that is not the PC's, and it has 256 colours.
ColourDepth colours_after_replies(ColourDepth chosen, const TerminalReplies& replies);

// The PC's colours, a bit for each, that the terminal reported among its own sixteen as the PC
// has them.
std::uint16_t own_colours_of(const TerminalReplies& replies);

}  // namespace terminal
