// The PC's teletype: how a stream of bytes lands on the text screen at the cursor. The console
// writes the program's text through it in the console's colours; the operating system's standard
// output (the report of a failed run) goes through it too, each character keeping the colours of
// the cell it lands on.
#pragma once

#include "pc/cells.hpp"

#include <cstdint>
#include <optional>

namespace teletype {

// The control bytes the teletype acts on.
inline constexpr std::uint8_t bell = 7;
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t line_feed = 10;
inline constexpr std::uint8_t carriage_return = 13;

// The screen the teletype writes on: its cells and the cursor, 1-based and on the screen.
struct Screen {
    video::CellBuffer& cells;
    int& column;
    int& row;
};

// What a byte did beside changing the screen and the cursor.
enum class Effect { None, Bell };

// Bytes 7 (bell: only reported), 8 (back one column, never to the row above), 10 (down, scrolling
// the screen up on row 25) and 13 (to column 1) act; every other byte is written as a character
// at the cursor, which moves on and wraps after column 80 to the next row. With an `attribute`
// a character is written in it and a scroll brings in a blank row in it; without one a character
// keeps the attribute of its cell and the blank row takes the attribute of the cell at the cursor.
Effect write(Screen screen, std::uint8_t byte, std::optional<video::TextAttribute> attribute);

}  // namespace teletype
