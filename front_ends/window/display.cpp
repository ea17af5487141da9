// Draws into the window's own surface: the picture renderer's 640x400 pixels converted once to
// the surface's format, then each pixel repeated `scale` times across and down. No GPU scaling,
// so what the window shows is exactly the renderer's pixels.
#include "front_ends/window/display.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace window {
namespace {

SDL_Window* the_window = nullptr;
// The frames of the screen now shown, one for each pair of phases, rendered when first needed:
// a blinking cursor on an unchanged screen costs no rendering after its first blink.
constexpr std::size_t phase_pairs = 4;
std::array<std::unique_ptr<picture::Pixels>, phase_pairs> frames;
std::array<bool, phase_pairs> frame_rendered{};
const void* frames_state = nullptr;
std::uint64_t frames_generation = 0;
// What the window shows, to find the rows a new frame changes.
std::unique_ptr<picture::Pixels> previous;

std::size_t phase_index(Phases phases)
{
    return (phases.blink == picture::BlinkPhase::Hidden ? 2u : 0u) +
           (phases.cursor == picture::CursorPhase::Hidden ? 1u : 0u);
}

const picture::Pixels& frame_for(const video::AdapterState& state, Phases phases)
{
    if (frames_state != &state || frames_generation != state.generation) {
        frame_rendered.fill(false);
        frames_state = &state;
        frames_generation = state.generation;
    }
    const std::size_t index = phase_index(phases);
    if (!frame_rendered[index]) {
        picture::render(state, *frames[index], phases.blink, phases.cursor);
        frame_rendered[index] = true;
    }
    return *frames[index];
}
std::vector<std::uint8_t> converted;

// What the window shows now; `shown_valid` false means it must be drawn afresh.
bool shown_valid = false;
std::uint64_t shown_generation = 0;
Phases shown_phases{};
const void* shown_state = nullptr;
const SDL_Surface* shown_surface = nullptr;
std::uint64_t frame_count = 0;

void fill_borders(SDL_Surface* surface, Placement where)
{
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    const int drawn_width = std::min(picture::width * where.scale, surface->w);
    const int drawn_height = std::min(picture::height * where.scale, surface->h);
    const SDL_Rect borders[] = {
        {0, 0, surface->w, where.y},
        {0, where.y + drawn_height, surface->w, surface->h - where.y - drawn_height},
        {0, where.y, where.x, drawn_height},
        {where.x + drawn_width, where.y, surface->w - where.x - drawn_width, drawn_height},
    };
    for (const SDL_Rect& border : borders)
        if (border.w > 0 && border.h > 0)
            SDL_FillRect(surface, &border, black);
}

// Scales source rows [first, last) of `source` (640 pixels a row in the surface's format) into
// the surface; returns the rectangle of the window they cover.
SDL_Rect blit_rows(SDL_Surface* surface, Placement where, const std::uint8_t* source, int bytes_per_pixel, int first,
                   int last)
{
    const int drawn_width = std::min(picture::width * where.scale, surface->w - where.x);
    const int top = where.y + first * where.scale;
    const int bottom = std::min(where.y + last * where.scale, surface->h);
    const std::size_t row_bytes = static_cast<std::size_t>(drawn_width) * static_cast<std::size_t>(bytes_per_pixel);
    auto* target = static_cast<std::uint8_t*>(surface->pixels);
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* line = target + static_cast<std::ptrdiff_t>(y) * surface->pitch +
                             static_cast<std::ptrdiff_t>(where.x) * bytes_per_pixel;
        if ((y - where.y) % where.scale != 0) {
            // The same source row as the line above.
            std::memcpy(line, line - surface->pitch, row_bytes);
            continue;
        }
        const std::uint8_t* from = source + static_cast<std::size_t>((y - where.y) / where.scale) * picture::width *
                                                static_cast<std::size_t>(bytes_per_pixel);
        if (bytes_per_pixel == 4) {
            const auto* pixels_in = reinterpret_cast<const std::uint32_t*>(from);
            for (int x = 0; x < drawn_width; ++x) {
                const std::uint32_t value = pixels_in[x / where.scale];
                std::memcpy(line + static_cast<std::ptrdiff_t>(x) * 4, &value, 4);
            }
        } else {
            for (int x = 0; x < drawn_width; ++x)
                std::memcpy(line + static_cast<std::ptrdiff_t>(x) * bytes_per_pixel,
                            from + static_cast<std::ptrdiff_t>(x / where.scale) * bytes_per_pixel,
                            static_cast<std::size_t>(bytes_per_pixel));
        }
    }
    return {where.x, top, drawn_width, std::max(0, bottom - top)};
}

// SDL's drivers that draw into memory only.
bool shows_nothing(const char* driver)
{
    if (driver == nullptr)
        return true;
    for (const char* name : {"offscreen", "dummy", "evdev"})
        if (SDL_strcasecmp(driver, name) == 0)
            return true;
    return false;
}

// Whether `driver` is one of the comma-separated names in `wanted` (SDL_VIDEODRIVER).
bool asked_for(const char* driver, const char* wanted)
{
    if (driver == nullptr || wanted == nullptr)
        return false;
    const std::size_t length = std::strlen(driver);
    for (const char* name = wanted; *name != '\0';) {
        const char* end = std::strchr(name, ',');
        const std::size_t name_length = end != nullptr ? static_cast<std::size_t>(end - name) : std::strlen(name);
        if (name_length == length && SDL_strncasecmp(name, driver, length) == 0)
            return true;
        if (end == nullptr)
            break;
        name = end + 1;
    }
    return false;
}

}  // namespace

Placement place(int width, int height)
{
    const int scale = std::max(1, std::min(width / picture::width, height / picture::height));
    return {std::max(0, (width - picture::width * scale) / 2), std::max(0, (height - picture::height * scale) / 2),
            scale};
}

bool open_display(int scale, ScaleChoice choice, const char* title)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "zuk-window: cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // With no display SDL falls back on a driver that shows nothing: a window nobody can see or
    // close would run for ever. Such a driver is taken only when it was asked for by name.
    if (shows_nothing(driver) && !asked_for(driver, SDL_GetHint(SDL_HINT_VIDEODRIVER))) {
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && *display != '\0')
            std::fprintf(stderr, "zuk-window: cannot open a window: the display %s cannot be opened\n", display);
        else
            std::fprintf(stderr, "zuk-window: cannot open a window: no display (DISPLAY is not set)\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // On X11 the plain shared-memory image is both exact and cheap for the few rows a frame
    // changes; the GPU path would upload the whole window for each of them.
    if (driver != nullptr && std::strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Rect usable{};
    if (choice == ScaleChoice::ShrinkToFit && SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (scale > 1 && (picture::width * scale > usable.w || picture::height * scale > usable.h))
            --scale;
    the_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, picture::width * scale,
                                  picture::height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (the_window == nullptr) {
        std::fprintf(stderr, "zuk-window: cannot open a window: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetWindowMinimumSize(the_window, picture::width, picture::height);
    for (auto& frame : frames)
        frame = std::make_unique<picture::Pixels>();
    frame_rendered.fill(false);
    frames_state = nullptr;
    previous = std::make_unique<picture::Pixels>();
    converted.assign(static_cast<std::size_t>(picture::width) * picture::height * 4, 0);
    shown_valid = false;
    return true;
}

void close_display()
{
    if (the_window != nullptr)
        SDL_DestroyWindow(the_window);
    the_window = nullptr;
    shown_valid = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool display_open() { return the_window != nullptr; }

void invalidate_display() { shown_valid = false; }

void show(const video::AdapterState& state, std::uint64_t now_ms)
{
    if (the_window == nullptr)
        return;
    const Phases phases = picture::phases_shown(state, now_ms);
    if (shown_valid && shown_state == &state && shown_generation == state.generation && shown_phases == phases)
        return;

    SDL_Surface* surface = SDL_GetWindowSurface(the_window);
    if (surface == nullptr)
        return;
    const int bytes_per_pixel = surface->format->BytesPerPixel;
    if (bytes_per_pixel < 1 || bytes_per_pixel > 4)
        return;
    const picture::Pixels& pixels = frame_for(state, phases);

    // Only the rows that differ from the last frame are converted, scaled and sent: a spinner or
    // a typed character costs a few rows, not the window.
    const bool whole = !shown_valid || surface != shown_surface;
    const Placement where = place(surface->w, surface->h);
    constexpr std::size_t row_bytes = picture::width * 3;
    static std::vector<SDL_Rect> changed;
    changed.clear();
    if (whole)
        fill_borders(surface, where);
    bool all_sent = true;
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    for (int first = 0; first < picture::height;) {
        auto differs = [&](int row) {
            const std::size_t at = static_cast<std::size_t>(row) * row_bytes;
            return whole || std::memcmp(pixels.data() + at, previous->data() + at, row_bytes) != 0;
        };
        if (!differs(first)) {
            ++first;
            continue;
        }
        int last = first + 1;
        while (last < picture::height && differs(last))
            ++last;
        const std::size_t source_at = static_cast<std::size_t>(first) * row_bytes;
        const std::size_t converted_at = static_cast<std::size_t>(first) * picture::width *
                                         static_cast<std::size_t>(bytes_per_pixel);
        if (SDL_ConvertPixels(picture::width, last - first, SDL_PIXELFORMAT_RGB24, pixels.data() + source_at,
                              static_cast<int>(row_bytes), surface->format->format, converted.data() + converted_at,
                              picture::width * bytes_per_pixel) == 0)
            changed.push_back(blit_rows(surface, where, converted.data(), bytes_per_pixel, first, last));
        else
            all_sent = false;
        first = last;
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (whole)
        SDL_UpdateWindowSurface(the_window);
    else if (!changed.empty())
        SDL_UpdateWindowSurfaceRects(the_window, changed.data(), static_cast<int>(changed.size()));
    *previous = pixels;

    shown_valid = all_sent;
    shown_surface = surface;
    shown_state = &state;
    shown_generation = state.generation;
    shown_phases = phases;
    ++frame_count;
}

std::uint64_t frames_drawn() { return frame_count; }

SDL_Window* display_window() { return the_window; }

WindowPixels read_window()
{
    WindowPixels out;
    if (the_window == nullptr)
        return out;
    SDL_Surface* surface = SDL_GetWindowSurface(the_window);
    if (surface == nullptr)
        return out;
    out.width = surface->w;
    out.height = surface->h;
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    SDL_ConvertPixels(out.width, out.height, surface->format->format, surface->pixels, surface->pitch,
                      SDL_PIXELFORMAT_RGB24, out.rgb.data(), out.width * 3);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    return out;
}

}  // namespace window
