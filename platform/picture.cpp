// The screen renderer and its PNG writer.
#include "platform/picture.hpp"

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace picture {
namespace {

constexpr int cell_width = 8;

struct Rgb {
    std::uint8_t red, green, blue;
};

constexpr Rgb colour(int index)
{
    const std::uint32_t value = palette[static_cast<std::size_t>(index)];
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

void put(Pixels& out, int x, int y, Rgb rgb)
{
    const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    out[at] = rgb.red;
    out[at + 1] = rgb.green;
    out[at + 2] = rgb.blue;
}

void draw_cell(const video::FontTable& font, video::ScreenCell cell, int column, int row, BlinkPhase blink,
               Pixels& out)
{
    const Rgb foreground = colour(cell.attribute & 0x0F);
    const Rgb background = colour((cell.attribute >> 4) & 0x07);
    const bool glyph_hidden = (cell.attribute & 0x80) != 0 && blink == BlinkPhase::Hidden;
    const std::size_t glyph = static_cast<std::size_t>(cell.character) * video::glyph_height;
    for (int line = 0; line < video::glyph_height; ++line) {
        const std::uint8_t bits = glyph_hidden ? 0 : font[glyph + static_cast<std::size_t>(line)];
        for (int x = 0; x < cell_width; ++x)
            put(out, column * cell_width + x, row * video::glyph_height + line, (bits & (0x80 >> x)) ? foreground : background);
    }
}

void draw_cursor(const video::AdapterState& state, Pixels& out)
{
    const int column = state.cursor_column - 1;
    const int row = state.cursor_row - 1;
    if (column < 0 || column >= video::screen_columns || row < 0 || row >= video::screen_rows)
        return;
    const video::ScreenCell cell = state.cells[static_cast<std::size_t>(row * video::screen_columns + column)];
    const Rgb foreground = colour(cell.attribute & 0x0F);
    const int first = std::clamp(state.cursor_start & 0x1F, 0, video::glyph_height - 1);
    const int last = std::clamp(state.cursor_end & 0x1F, 0, video::glyph_height - 1);
    for (int line = first; line <= last; ++line)
        for (int x = 0; x < cell_width; ++x)
            put(out, column * cell_width + x, row * video::glyph_height + line, foreground);
}

}  // namespace

void render(const video::AdapterState& state, Pixels& out, BlinkPhase blink, CursorPhase cursor)
{
    const video::FontTable& font = video::font_in_force(state);
    for (int row = 0; row < video::screen_rows; ++row)
        for (int column = 0; column < video::screen_columns; ++column)
            draw_cell(font, state.cells[static_cast<std::size_t>(row * video::screen_columns + column)], column, row,
                      blink, out);
    if (cursor == CursorPhase::Shown && video::cursor_visible(state))
        draw_cursor(state, out);
}

bool write_png(const video::AdapterState& state, const char* path)
{
    const auto pixels = std::make_unique<Pixels>();
    render(state, *pixels);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // libpng removes the half-written file itself when a write fails.
    const bool written = png_image_write_to_file(&image, path, 0, pixels->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

}  // namespace picture
