// The emulated colour video adapter: the text cell buffer of display page 0 and the four video
// services the program uses. Every front end shows what this holds; none of them changes it.
#pragma once

#include "pc/cells.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace video {

inline constexpr int glyph_height = 16;
inline constexpr std::size_t font_table_bytes = 256 * glyph_height;

using FontTable = std::array<std::uint8_t, font_table_bytes>;

// The adapter's standard shape for 8x16 cells, in force after every mode set.
inline constexpr std::uint8_t standard_cursor_start = 13;
inline constexpr std::uint8_t standard_cursor_end = 14;
// The cursor shape registers: the scan line in the low five bits; bit 5 of the start switches
// the cursor off.
inline constexpr std::uint8_t cursor_line_mask = 0x1F;
inline constexpr std::uint8_t cursor_off_bit = 0x20;

// What a front end shows. The cursor position is the console's cursor, which the adapter
// displays; it is 1-based, as the console counts.
struct AdapterState {
    CellBuffer cells{};
    std::uint8_t display_page = 0;
    std::uint8_t video_mode = 3;
    bool user_font_loaded = false;
    FontTable user_font{};
    bool cursor_shape_standard = true;
    std::uint8_t cursor_start = standard_cursor_start;
    std::uint8_t cursor_end = standard_cursor_end;
    int cursor_column = 1;
    int cursor_row = 1;
    // Counts every change a front end must show; a front end that saw the same number has nothing
    // new to draw.
    std::uint64_t generation = 0;
};

const AdapterState& state();

// The cell buffer itself, for the console and the screen decoder, which write it directly.
CellBuffer& cell_buffer();
ScreenCell& cell_at(int column, int row);

// The character set in force: the standard one, or the 4096 bytes last loaded.
const FontTable& font_in_force();
const FontTable& font_in_force(const AdapterState& state);

// A cursor shape whose start lies after its end shows no cursor.
bool cursor_visible();
bool cursor_visible(const AdapterState& state);

// Moves the displayed cursor; the console keeps it on the screen.
void set_cursor_position(int column, int row);

// Marks the state as changed after a direct write into the cell buffer.
void note_change();

// One call of the video BIOS: ten 16-bit registers, all but flags loaded before the interrupt and
// all stored back after it.
struct ServiceCall {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
};

// Services AH 00h (mode), 01h (cursor shape), 05h (display page) and AX 1110h (user character set).
// The user character set comes from `user_font_source`, the table that ES:BP stands for.
void call_video_service(ServiceCall& call, const std::uint8_t* user_font_source = nullptr);

void select_display_page(std::uint8_t page);
void set_video_mode(std::uint8_t mode);
void load_user_font(const FontTable& table);
void set_cursor_shape(std::uint8_t start, std::uint8_t end);

// The state a front end finds the machine in before the program starts: every cell a space in
// `attribute`, the given mode, the standard character set and cursor, the cursor at 1, 1.
void power_on(std::uint8_t mode, TextAttribute attribute);

}  // namespace video
