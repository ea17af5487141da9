// The screen renderer and its PNG writer.
#include "platform/picture.hpp"

#include "platform/host_files.hpp"
#include "platform/palette.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace picture {
namespace {

// Turns the state of a text-mode adapter into a buffer of RGB pixels, and that buffer into a PNG.
// A frame is built cell by cell from the font in force and each cell's attribute, and the cursor
// is laid over the cells last. The blink and cursor phases come in as arguments, so one state can
// be drawn at either moment of its blinking. The PNG step renders first, encodes in memory, and
// touches the disk only once it holds a complete image.
constexpr int cell_width = 8;

using palette::Rgb;

// Pixels lie row after row, three bytes each in the order red, green, blue: x = 1, y = 0 starts at
// byte 3. There is no bounds check, so callers must keep x and y inside the picture.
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
    const Rgb foreground = palette::rgb_of(video::foreground_of(cell.attribute));
    const Rgb background = palette::rgb_of(video::background_of(cell.attribute));
    const bool glyph_hidden = video::blinks(cell.attribute) && blink == BlinkPhase::Hidden;
    // The font is one run of glyph_height bytes per character, so character 2 starts at byte 2 *
    // glyph_height.
    const std::size_t glyph = static_cast<std::size_t>(cell.character) * video::glyph_height;
    for (int line = 0; line < video::glyph_height; ++line) {
        // A hidden glyph is drawn as empty rows, which leaves the whole cell in its background
        // colour. Otherwise bit 7 is the leftmost pixel: 0x81 lights x = 0 and x = 7.
        const std::uint8_t bits = glyph_hidden ? 0 : font[glyph + static_cast<std::size_t>(line)];
        for (int x = 0; x < cell_width; ++x)
            put(out, column * cell_width + x, row * video::glyph_height + line, (bits & (0x80 >> x)) ? foreground : background);
    }
}

void draw_cursor(const video::AdapterState& state, Pixels& out)
{
    // The adapter counts cursor positions from 1 and pixels count from 0. A cursor parked off the
    // screen draws nothing, and must be caught before its cell is looked up.
    const int column = state.cursor_column - 1;
    const int row = state.cursor_row - 1;
    if (column < 0 || column >= video::screen_columns || row < 0 || row >= video::screen_rows)
        return;
    const video::ScreenCell cell = video::cell_at(state.cells, state.cursor_column, state.cursor_row);
    const Rgb foreground = palette::rgb_of(video::foreground_of(cell.attribute));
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
            draw_cell(font, video::cell_at(state.cells, column + 1, row + 1), column, row, blink, out);
    if (cursor == CursorPhase::Shown && video::cursor_visible(state))
        draw_cursor(state, out);
}

// Returns false with the reason in errno; success sets errno to 0.
bool write_png(const video::AdapterState& state, const char* path)
{
    const auto pixels = std::make_unique<Pixels>();
    render(state, *pixels);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // Encoded in memory and handed to the file writer, which never removes what the path names
    // when the write fails (libpng's own file writer would).
    png_alloc_size_t size = 0;
    // The first call only measures, and the same arguments must go to the second, which fills the
    // buffer. A libpng failure in either is reported as ENOMEM, because libpng gives no errno of
    // its own.
    if (png_image_write_get_memory_size(image, size, 0, pixels->data(), 0, nullptr) == 0) {
        png_image_free(&image);
        errno = ENOMEM;
        return false;
    }
    std::vector<char> encoded(size);
    const bool encoded_ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels->data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (!encoded_ok) {
        errno = ENOMEM;
        return false;
    }
    const int error = host_files::write_file(path, std::string_view(encoded.data(), size));
    errno = error;
    return error == 0;
}

}  // namespace picture
