// The host side of the crunched screen format: screens read from screen sources or .BIN cell
// dumps (crunch_sources.cpp), and the encoder that turns them into streams for `uncrunch`
// (crunch_encoder.cpp). Used by zuk-crunch and the tests, never by the program itself.
#pragma once

#include "pc/video_adapter.hpp"
#include "screens/screen_source.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace crunch {

inline constexpr int line_codes_per_stream = 100;
inline constexpr std::size_t longest_stream = 65535;

// The first `rows` rows of `cells` are the picture; the rows below it are not drawn.
struct Screen {
    video::CellBuffer cells{};
    int rows = 0;
};

// A fault in an input, with the file and line (or cell row) where it stands.
using SourceError = screen_source::SourceError;

// A blank cell is a space on a black background; blank cells at the end of a row are left out
// of the stream.
bool is_blank(video::ScreenCell cell);
// The number of cells of a row (0-based) that the stream writes: up to its last non-blank one.
int drawn_width(const Screen& screen, int row);

// The stream of a screen: a foreground and background 0 first, each row's cells up to its last
// non-blank one followed by a line code, then line codes up to 100 in all. Runs of three or more
// spaces take code 25, runs of four or more of another character code 26, and every character
// below 32 goes through code 26; attribute codes stand only where the attribute changes. Throws
// std::invalid_argument for a cell with the blink bit, which the layout does not use.
std::vector<std::uint8_t> encode(const Screen& screen);

// A screen source (screens/screen_source.hpp), its open cells given the foreground the stream
// has when it reaches them, so that they cost no attribute code. Throws SourceError.
Screen read_art(std::string_view text, const std::string& file_name);

// A .BIN cell dump: 160 bytes a row (character, attribute), up to 25 whole rows. Throws
// SourceError, with the cell row as the line.
Screen read_cells(std::string_view bytes, const std::string& file_name);

// Reads `path` as a .BIN dump when its name ends in .bin (any case), as an art source otherwise.
Screen load_screen(const std::string& path);

}  // namespace crunch
