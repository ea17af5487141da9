// The screen renderer, and the phases of its blinking.
#include "pc/picture.hpp"

#include "pc/palette.hpp"

#include <algorithm>
#include <cstddef>

namespace picture {
namespace {

constexpr int cell_width = 8;

using palette::Rgb;

void put(Pixels& out, int x, int y, Rgb rgb)
{
    // Pixels lie row by row, three bytes each: x = 1, y = 1 starts at (640 + 1) * 3 = 1923. The
    // caller keeps x and y inside the picture.
    const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    out[at] = rgb.red;
    out[at + 1] = rgb.green;
    out[at + 2] = rgb.blue;
}

// Column and row count from 0 here, unlike the 1-based positions cell_at takes.
void draw_cell(const video::FontTable& font, video::ScreenCell cell, int column, int row, BlinkPhase blink, Pixels& out)
{
    const Rgb foreground = palette::rgb_of(video::foreground_of(cell.attribute));
    const Rgb background = palette::rgb_of(video::background_of(cell.attribute));
    const bool glyph_hidden = video::blinks(cell.attribute) && blink == BlinkPhase::Hidden;
    // A glyph is 16 consecutive bytes, one a scan line, so 'A' (65) starts at byte 1040.
    const std::size_t glyph = static_cast<std::size_t>(cell.character) * video::glyph_height;
    for (int line = 0; line < video::glyph_height; ++line) {
        // With no bits set the whole line comes out in the background colour, which is how a
        // hidden glyph vanishes.
        const std::uint8_t bits = glyph_hidden ? 0 : font[glyph + static_cast<std::size_t>(line)];
        // Bit 7 is the leftmost pixel.
        for (int x = 0; x < cell_width; ++x)
            put(out, column * cell_width + x, row * video::glyph_height + line,
                (bits & (0x80 >> x)) ? foreground : background);
    }
}

void draw_cursor(const video::AdapterState& state, Pixels& out)
{
    const int column = state.cursor_column - 1;
    const int row = state.cursor_row - 1;
    // Tested before cell_at is asked for the cell; a cursor in column 81 draws nothing.
    if (column < 0 || column >= video::screen_columns || row < 0 || row >= video::screen_rows)
        return;
    const video::ScreenCell cell = video::cell_at(state.cells, state.cursor_column, state.cursor_row);
    const Rgb foreground = palette::rgb_of(video::foreground_of(cell.attribute));
    const int first = std::clamp(state.cursor_start & video::cursor_line_mask, 0, video::glyph_height - 1);
    const int last = std::clamp(state.cursor_end & video::cursor_line_mask, 0, video::glyph_height - 1);
    for (int line = first; line <= last; ++line)
        for (int x = 0; x < cell_width; ++x)
            put(out, column * cell_width + x, row * video::glyph_height + line, foreground);
}

}  // namespace

void render(const video::AdapterState& state, Pixels& out, BlinkPhase blink, CursorPhase cursor)
{
    render_rows(state, out, 1, video::screen_rows, blink, cursor);
}

void render_rows(const video::AdapterState& state, Pixels& out, int first_row, int last_row, BlinkPhase blink,
                 CursorPhase cursor)
{
    // After clamping, a range wholly off the screen is empty and draws nothing.
    first_row = std::max(first_row, 1);
    last_row = std::min(last_row, video::screen_rows);
    const video::FontTable& font = video::font_in_force(state);
    for (int row = first_row - 1; row < last_row; ++row)
        for (int column = 0; column < video::screen_columns; ++column)
            draw_cell(font, video::cell_at(state.cells, column + 1, row + 1), column, row, blink, out);
    // The cursor comes after the cells, which would otherwise paint over it. To erase a moved
    // cursor, the range must include its old row too.
    if (cursor == CursorPhase::Shown && video::cursor_visible(state) && state.cursor_row >= first_row &&
        state.cursor_row <= last_row)
        draw_cursor(state, out);
}

// 70.086 frames a second: 1000 / 70.086 ms a frame, counted in microseconds to stay exact enough.
constexpr std::uint64_t frame_microseconds = 14268;
constexpr std::uint64_t cursor_frames = 8;
constexpr std::uint64_t blink_frames = 16;

Phases phases_at(std::uint64_t milliseconds)
{
    // Multiplying first keeps the fraction: 114 ms is still frame 7, 115 ms is frame 8, where the
    // cursor hides while text stays visible until frame 16.
    const std::uint64_t frame = milliseconds * 1000 / frame_microseconds;
    return {(frame / blink_frames) % 2 == 0 ? BlinkPhase::Visible : BlinkPhase::Hidden,
            (frame / cursor_frames) % 2 == 0 ? CursorPhase::Shown : CursorPhase::Hidden};
}

std::uint64_t next_phase_change(std::uint64_t milliseconds)
{
    // The cursor's period divides the text's, so every change falls on a cursor step.
    const std::uint64_t frame = milliseconds * 1000 / frame_microseconds;
    const std::uint64_t next_step = (frame / cursor_frames + 1) * cursor_frames;
    // Rounds up, so that phases_at already sees the new phase at the time returned. From 0 the
    // next step is frame 8, at 114144 microseconds: 115 ms, as 114 would still be frame 7.
    return (next_step * frame_microseconds + 999) / 1000;
}

bool has_blinking(const video::AdapterState& state)
{
    // A visible cursor settles it without a scan of the cells.
    if (video::cursor_visible(state))
        return true;
    return std::any_of(state.cells.begin(), state.cells.end(),
                       [](const video::ScreenCell& cell) { return video::blinks(cell.attribute); });
}

Phases phases_shown(const video::AdapterState& state, std::uint64_t now_ms)
{
    return has_blinking(state) ? phases_at(now_ms) : Phases{BlinkPhase::Visible, CursorPhase::Shown};
}

std::optional<std::uint64_t> next_redraw(const video::AdapterState& state, std::uint64_t now_ms)
{
    // The same test as in phases_shown, so no time is given exactly when the phases stand still.
    if (!has_blinking(state))
        return std::nullopt;
    return next_phase_change(now_ms);
}

}  // namespace picture
