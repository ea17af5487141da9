// The window's picture: the adapter's screen drawn by the picture renderer, scaled by a whole
// factor into the window and kept in proportion with black borders, blinking as a VGA blinks.
#pragma once

#include "pc/picture.hpp"
#include "pc/video_adapter.hpp"

#include <cstdint>
#include <optional>
#include <vector>

struct SDL_Window;

namespace window {

using picture::has_blinking;
using picture::next_phase_change;
using picture::next_redraw;
using picture::Phases;
using picture::phases_at;

// Where the screen goes in a window of `width` by `height` pixels: the largest whole factor that
// fits (at least 1), centred.
struct Placement {
    int x, y, scale;

    friend bool operator==(const Placement&, const Placement&) = default;
};
Placement place(int width, int height);

// Whether a scale too large for the screen gives way to the largest one that fits.
enum class ScaleChoice { Exact, ShrinkToFit };

// Opens the window at `scale` times 640x400, resizable, no smaller than 640x400. False, with
// SDL's reason on standard error, when no window can be opened, and also when SDL could only
// fall back on a driver that shows nothing (offscreen, dummy) that SDL_VIDEODRIVER did not name.
bool open_display(int scale, ScaleChoice choice, const char* title);
void close_display();
bool display_open();

// The window's surface was lost or resized: the next show draws everything.
void invalidate_display();

// Draws `state` as it looks at `now_ms`, unless the window already shows exactly that.
void show(const video::AdapterState& state, std::uint64_t now_ms);

// How many times the window has been drawn: an unchanged screen costs no drawing.
std::uint64_t frames_drawn();

// The window itself, for tests that resize it.
SDL_Window* display_window();

// The window's pixels as RGB, row-major, and their size: what the user sees.
struct WindowPixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
WindowPixels read_window();

}  // namespace window
