// The layout every stored screen keeps, as a check on encoded bytes: what the encoder promises,
// read back from the stream itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crunch {

// Empty when `stream` keeps the layout; otherwise the first fault and the byte where it stands.
// The layout: a foreground and background 0 first; attribute codes only where the attribute
// changes and only before a cell; runs of three or more spaces as code 25 and of four or more of
// another character as code 26 (characters below 32 always so), shorter runs plain, no run split
// in two; no blank black cell at the end of a row; no row past column 80; no codes 27-31; 100
// line codes in all, and nothing but line codes after them.
std::string layout_fault(const std::vector<std::uint8_t>& stream);

}  // namespace crunch
