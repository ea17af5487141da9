// Pictures of the emulated screen: the one renderer that both the replay harness's PNG dumps and
// the window front end draw with, so that what they show is the same pixels.
#pragma once

#include "pc/video_adapter.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace picture {

inline constexpr int width = video::screen_columns * 8;
inline constexpr int height = video::screen_rows * video::glyph_height;
static_assert(width == 640 && height == 400);

// RGB, three bytes a pixel, row-major from the top left.
using Pixels = std::array<std::uint8_t, width * height * 3>;

// Cells with the blink bit show their glyph in the Visible phase and only their background in the
// Hidden one.
enum class BlinkPhase { Visible, Hidden };
// The phase of the text cursor's own blinking; it shows only when its shape is a visible one.
enum class CursorPhase { Shown, Hidden };

// The VGA counts its blinking in frames of its 70 Hz refresh: the cursor changes every 8 frames
// (about four blinks a second), blinking text every 16 (about two). Every front end that shows
// the screen in real time blinks by these.
struct Phases {
    BlinkPhase blink;
    CursorPhase cursor;

    friend bool operator==(const Phases&, const Phases&) = default;
};
Phases phases_at(std::uint64_t milliseconds);
// The first millisecond after `milliseconds` at which either phase changes.
std::uint64_t next_phase_change(std::uint64_t milliseconds);

// Whether anything on the screen changes with the phases: a shown cursor, or a cell with the
// blink bit.
bool has_blinking(const video::AdapterState& state);

// The phases `state` shows at `now_ms`: the fixed Visible and Shown ones while nothing blinks.
Phases phases_shown(const video::AdapterState& state, std::uint64_t now_ms);

// When the picture will next change by itself (a blink), or none while nothing blinks.
std::optional<std::uint64_t> next_redraw(const video::AdapterState& state, std::uint64_t now_ms);

// Draws every cell, 8x16 pixels, from the character set in force, and the cursor on its scan lines
// in its cell's foreground colour.
void render(const video::AdapterState& state, Pixels& out, BlinkPhase blink = BlinkPhase::Visible,
            CursorPhase cursor = CursorPhase::Shown);

// Draws only the text rows `first_row` to `last_row` (1-based, inclusive), and the cursor when it
// stands on one of them; the rest of `out` is left as it is. A front end that knows which rows
// changed since it last drew redraws just those.
void render_rows(const video::AdapterState& state, Pixels& out, int first_row, int last_row,
                 BlinkPhase blink = BlinkPhase::Visible, CursorPhase cursor = CursorPhase::Shown);

// Renders in the Visible and Shown phases and writes a 640x400 RGB PNG as host_files::write_file
// does; false, with errno saying why, when it cannot be written.
bool write_png(const video::AdapterState& state, const char* path);

}  // namespace picture
