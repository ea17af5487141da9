// Screen sources, the readable form of a text screen: a legend of colour letters, a character
// layer and a colour layer. The stored screens are drawn in it, zuk-crunch reads it, and the
// replay harness writes its screen dumps in it, so that a dump shows every cell's colour and can
// be crunched back.
//
//   legend
//     K = FOREGROUND on BACKGROUND [blinking]   then anything, a name for the reader
//   characters
//   NN|one character for each column from column 1, 80 at most
//   colours
//   NN|one colour letter for each column
//
// Blank lines and lines whose first non-blank is '#' are comments. A colour letter is one
// printable ASCII character other than ' ', '|' and '#'; a blank colour letter stands for a
// space on black whose foreground the source leaves open. Rows run from 01 without a gap, the same
// number in both layers.
#pragma once

#include "pc/video_adapter.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace screen_source {

struct Source {
    // The first `rows` rows are the picture.
    video::CellBuffer cells{};
    int rows = 0;
    // The cells whose colour letter is blank: spaces on black, the foreground left open (0).
    std::array<bool, video::screen_cells> open{};
};

// A fault in a source, with the file and line where it stands.
class SourceError : public std::runtime_error {
public:
    SourceError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + message)
    {
    }
};

// Throws SourceError.
Source read(std::string_view text, const std::string& file_name);

// All 25 rows of `cells`, every cell with its colour letter, the letters given in the order the
// attributes first appear. Throws std::length_error for a screen of more attributes than there
// are letters (92).
std::string write(const video::CellBuffer& cells);

}  // namespace screen_source
