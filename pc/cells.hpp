// The text screen's memory as the PC laid it out: 25 rows of 80 cells, each a character code and
// an attribute byte, and what the attribute's bits mean. Everything that reads or writes cells
// (the adapter, the teletype, pictures, the frame encoders, the screen tools) addresses them here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace video {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;
inline constexpr int screen_cells = screen_columns * screen_rows;
inline constexpr std::size_t cell_buffer_bytes = 2 * screen_cells;

// Bits 0-3 foreground, bits 4-6 background, bit 7 blink.
using TextAttribute = std::uint8_t;

inline constexpr TextAttribute foreground_mask = 0x0F;
inline constexpr TextAttribute background_mask = 0x70;
inline constexpr TextAttribute blink_mask = 0x80;
inline constexpr int background_shift = 4;

// Colour numbers 0-15 for the foreground, 0-7 for the background.
constexpr int foreground_of(TextAttribute attribute) { return attribute & foreground_mask; }
constexpr int background_of(TextAttribute attribute) { return (attribute & background_mask) >> background_shift; }
constexpr bool blinks(TextAttribute attribute) { return (attribute & blink_mask) != 0; }

// The attribute of those parts; a colour number out of range keeps only its low bits.
constexpr TextAttribute attribute_of(int foreground, int background, bool blink = false)
{
    return static_cast<TextAttribute>((foreground & foreground_mask) |
                                      ((background << background_shift) & background_mask) | (blink ? blink_mask : 0));
}

struct ScreenCell {
    std::uint8_t character;
    TextAttribute attribute;
};
static_assert(sizeof(ScreenCell) == 2);

// 25 rows of 80 cells, row-major; laid out byte for byte as the adapter's memory.
using CellBuffer = std::array<ScreenCell, screen_cells>;
static_assert(sizeof(CellBuffer) == cell_buffer_bytes);

// Where the cell at `column`, `row` (1-based, as the console counts) lies in a cell buffer.
constexpr std::size_t cell_index(int column, int row)
{
    return static_cast<std::size_t>((row - 1) * screen_columns + (column - 1));
}

constexpr bool on_screen(int column, int row)
{
    return column >= 1 && column <= screen_columns && row >= 1 && row <= screen_rows;
}

constexpr ScreenCell& cell_at(CellBuffer& cells, int column, int row) { return cells[cell_index(column, row)]; }
constexpr const ScreenCell& cell_at(const CellBuffer& cells, int column, int row)
{
    return cells[cell_index(column, row)];
}

}  // namespace video
