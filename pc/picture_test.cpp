// The screen renderer: glyph bits in palette colours, the character set in force, the blink
// phases, the cursor lines, and the PNG file.
#include "pc/picture.hpp"

#include "pc/palette.hpp"

#include "pc/standard_font.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using picture::Pixels;

std::uint32_t pixel(const Pixels& pixels, int x, int y)
{
    const std::size_t at = (static_cast<std::size_t>(y) * picture::width + static_cast<std::size_t>(x)) * 3;
    return static_cast<std::uint32_t>(pixels[at]) << 16 | static_cast<std::uint32_t>(pixels[at + 1]) << 8 |
           pixels[at + 2];
}

// One scan line of a cell as '#' for the foreground colour, '.' for the background, '?' for
// anything else, so that a failure reads as the glyph.
std::string cell_line(const Pixels& pixels, int column, int row, int line, std::uint32_t foreground,
                      std::uint32_t background)
{
    std::string text;
    for (int x = 0; x < 8; ++x) {
        const std::uint32_t rgb = pixel(pixels, (column - 1) * 8 + x, (row - 1) * 16 + line);
        text += rgb == foreground ? '#' : rgb == background ? '.' : '?';
    }
    return text;
}

std::string glyph_line(const video::FontTable& font, std::uint8_t code, int line)
{
    std::string text;
    const std::uint8_t bits = font[static_cast<std::size_t>(code * 16 + line)];
    for (int x = 0; x < 8; ++x)
        text += (bits & (0x80 >> x)) ? '#' : '.';
    return text;
}

// A font whose glyph for each code differs from every other: its code on lines 0 and 15, a bar
// of varying width in between.
video::FontTable test_font()
{
    video::FontTable font{};
    for (int code = 0; code < 256; ++code)
        for (int line = 0; line < 16; ++line)
            font[static_cast<std::size_t>(code * 16 + line)] =
                static_cast<std::uint8_t>(line == 0 || line == 15 ? code : (0xFF00 >> (line % 9)) & 0xFF);
    return font;
}

// A machine with the test font loaded and the cursor switched off unless a test turns it on.
video::AdapterState loaded_state()
{
    video::AdapterState state;
    state.cells.fill({' ', 0x07});
    state.user_font_loaded = true;
    state.user_font = test_font();
    state.cursor_shape_standard = false;
    state.cursor_start = 1;
    state.cursor_end = 0;
    return state;
}

struct CellCase {
    int column, row;
    video::ScreenCell cell;
};

void expect_cell_drawn(const Pixels& pixels, const video::FontTable& font, const CellCase& c)
{
    const std::uint32_t foreground = palette::vga_rgb[static_cast<std::size_t>(video::foreground_of(c.cell.attribute))];
    const std::uint32_t background = palette::vga_rgb[static_cast<std::size_t>(video::background_of(c.cell.attribute))];
    for (int line = 0; line < 16; ++line)
        EXPECT_EQ(cell_line(pixels, c.column, c.row, line, foreground, background),
                  glyph_line(font, c.cell.character, line))
            << "cell " << c.column << ',' << c.row << " line " << line;
}

void expect_cell_plain(const Pixels& pixels, int column, int row, std::uint32_t background)
{
    for (int line = 0; line < 16; ++line)
        EXPECT_EQ(cell_line(pixels, column, row, line, background ^ 0xFFFFFF, background), "........")
            << "cell " << column << ',' << row << " line " << line;
}

TEST(Picture, PaletteIsTheSixteenTextColours)
{
    EXPECT_EQ(palette::vga_rgb[0], 0x000000u);
    EXPECT_EQ(palette::vga_rgb[1], 0x0000AAu);
    EXPECT_EQ(palette::vga_rgb[6], 0xAA5500u);
    EXPECT_EQ(palette::vga_rgb[7], 0xAAAAAAu);
    EXPECT_EQ(palette::vga_rgb[8], 0x555555u);
    EXPECT_EQ(palette::vga_rgb[14], 0xFFFF55u);
    EXPECT_EQ(palette::vga_rgb[15], 0xFFFFFFu);
}

TEST(Picture, CellsShowTheirGlyphBitsInTheirColours)
{
    video::AdapterState state = loaded_state();
    const std::vector<CellCase> cases{
        {1, 1, {'A', 0x1E}},     // yellow on blue, top left
        {80, 1, {0xC9, 0x4F}},   // white on red, top right
        {40, 13, {0x30, 0x70}},  // black on light grey
        {1, 25, {0xDB, 0x0A}},   // light green on black, bottom left
        {80, 25, {0x01, 0x2D}},  // light magenta on green, bottom right
        {17, 9, {0xFF, 0x05}},
    };
    for (const CellCase& c : cases)
        video::cell_at(state.cells, c.column, c.row) = c.cell;
    const auto pixels = std::make_unique<Pixels>();
    picture::render(state, *pixels);
    for (const CellCase& c : cases)
        expect_cell_drawn(*pixels, state.user_font, c);
    // An untouched cell is a light grey space on black.
    expect_cell_drawn(*pixels, state.user_font, {2, 2, {' ', 0x07}});
}

TEST(Picture, BackgroundIgnoresTheBlinkBit)
{
    video::AdapterState state = loaded_state();
    state.cells[0] = {0xDB, 0xF1};  // blinking blue on light grey
    const auto pixels = std::make_unique<Pixels>();
    picture::render(state, *pixels);
    expect_cell_drawn(*pixels, state.user_font, {1, 1, {0xDB, 0x71}});
}

TEST(Picture, WithoutAUserSetTheStandardSetIsDrawn)
{
    video::AdapterState state = loaded_state();
    state.user_font_loaded = false;
    state.cells[0] = {'g', 0x07};
    const auto pixels = std::make_unique<Pixels>();
    picture::render(state, *pixels);
    expect_cell_drawn(*pixels, video::standard_font, {1, 1, {'g', 0x07}});
}

TEST(Picture, BlinkingCellsLoseTheirGlyphInTheHiddenPhase)
{
    video::AdapterState state = loaded_state();
    state.cells[0] = {'A', 0x9E};  // blinking yellow on blue
    state.cells[1] = {'A', 0x1E};  // the same, steady
    const auto pixels = std::make_unique<Pixels>();

    picture::render(state, *pixels, picture::BlinkPhase::Visible);
    expect_cell_drawn(*pixels, state.user_font, {1, 1, {'A', 0x1E}});
    expect_cell_drawn(*pixels, state.user_font, {2, 1, {'A', 0x1E}});

    picture::render(state, *pixels, picture::BlinkPhase::Hidden);
    expect_cell_plain(*pixels, 1, 1, palette::vga_rgb[1]);
    expect_cell_drawn(*pixels, state.user_font, {2, 1, {'A', 0x1E}});
}

struct CursorCase {
    const char* what;
    bool standard;
    std::uint8_t start, end;
    picture::CursorPhase phase;
    int first_line, last_line;  // first > last: no cursor
};

TEST(Picture, CursorCoversItsScanLinesInTheCellsForeground)
{
    const std::vector<CursorCase> cases{
        {"form cursor", false, 12, 13, picture::CursorPhase::Shown, 12, 13},
        {"standard shape", true, video::standard_cursor_start, video::standard_cursor_end, picture::CursorPhase::Shown,
         13, 14},
        {"hidden shape", false, 1, 0, picture::CursorPhase::Shown, 1, 0},
        {"switched off by bit 5", false, 0x20, 15, picture::CursorPhase::Shown, 1, 0},
        {"blinked away", false, 12, 13, picture::CursorPhase::Hidden, 1, 0},
        {"whole cell", false, 0, 15, picture::CursorPhase::Shown, 0, 15},
        {"end clamped to the cell", false, 14, 31, picture::CursorPhase::Shown, 14, 15},
    };
    for (const CursorCase& c : cases) {
        video::AdapterState state = loaded_state();
        video::cell_at(state.cells, 5, 7) = {'A', 0x1C};  // light red on blue
        state.cursor_column = 5;
        state.cursor_row = 7;
        state.cursor_shape_standard = c.standard;
        state.cursor_start = c.start;
        state.cursor_end = c.end;
        const auto pixels = std::make_unique<Pixels>();
        picture::render(state, *pixels, picture::BlinkPhase::Visible, c.phase);
        for (int line = 0; line < 16; ++line) {
            const bool cursor_line = line >= c.first_line && line <= c.last_line;
            EXPECT_EQ(cell_line(*pixels, 5, 7, line, palette::vga_rgb[12], palette::vga_rgb[1]),
                      cursor_line ? "########" : glyph_line(state.user_font, 'A', line))
                << c.what << ", line " << line;
        }
        // The neighbours are untouched.
        expect_cell_drawn(*pixels, state.user_font, {4, 7, {' ', 0x07}});
        expect_cell_drawn(*pixels, state.user_font, {5, 8, {' ', 0x07}});
    }
}

TEST(Picture, CursorOffTheScreenDrawsNothing)
{
    video::AdapterState state = loaded_state();
    state.cursor_shape_standard = true;
    state.cursor_column = 81;
    state.cursor_row = 25;
    const auto pixels = std::make_unique<Pixels>();
    picture::render(state, *pixels);
    expect_cell_drawn(*pixels, state.user_font, {80, 25, {' ', 0x07}});
    expect_cell_drawn(*pixels, state.user_font, {1, 25, {' ', 0x07}});
}

TEST(Picture, RenderingSomeRowsDrawsThoseAndLeavesTheRest)
{
    video::AdapterState before = loaded_state();
    before.cursor_start = 12;
    before.cursor_end = 13;
    before.cursor_column = 3;
    before.cursor_row = 4;
    video::AdapterState after = before;
    video::cell_at(after.cells, 10, 5) = {'Z', 0x1E};
    video::cell_at(after.cells, 1, 10) = {'Q', 0x4F};
    after.cursor_row = 9;

    // A picture of `before`, brought up to date by drawing rows 4 to 10 of `after`, is `after`
    // drawn whole: the old cursor's row is redrawn and the new cursor drawn.
    const auto updated = std::make_unique<Pixels>();
    const auto whole = std::make_unique<Pixels>();
    picture::render(before, *updated);
    picture::render_rows(after, *updated, 4, 10);
    picture::render(after, *whole);
    EXPECT_TRUE(*updated == *whole);

    // Rows outside the range keep what was there, the cursor too when it lies outside.
    const auto partial = std::make_unique<Pixels>();
    partial->fill(0x33);
    picture::render_rows(after, *partial, 5, 5);
    expect_cell_drawn(*partial, after.user_font, {10, 5, {'Z', 0x1E}});
    EXPECT_EQ(pixel(*partial, 0, 4 * 16 - 1), 0x333333u);
    EXPECT_EQ(pixel(*partial, 0, 5 * 16), 0x333333u);
    EXPECT_EQ(pixel(*partial, 16, 8 * 16 + 12), 0x333333u);  // the cursor's place on row 9
}

std::string temporary_path(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            (std::string("zuk_picture_test_") + std::to_string(getpid()) + name))
        .string();
}

TEST(Picture, PngHoldsTheRenderedPixels)
{
    video::AdapterState state = loaded_state();
    state.cells[0] = {'A', 0x1E};
    state.cells[1999] = {0xB1, 0x4A};
    state.cursor_shape_standard = true;
    state.cursor_column = 3;
    state.cursor_row = 2;
    const std::string path = temporary_path(".png");
    ASSERT_TRUE(picture::write_png(state, path.c_str()));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 400u);
    image.format = PNG_FORMAT_RGB;
    const auto read = std::make_unique<Pixels>();
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read->data(), 0, nullptr));
    std::filesystem::remove(path);

    const auto rendered = std::make_unique<Pixels>();
    picture::render(state, *rendered);
    EXPECT_TRUE(*read == *rendered);
}

TEST(Picture, PngThatCannotBeWrittenFailsAndLeavesNoFile)
{
    const std::string path = temporary_path("_missing_folder/screen.png");
    EXPECT_FALSE(picture::write_png(loaded_state(), path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
