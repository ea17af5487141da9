// Crunching screens into streams.
#include "screens/crunch_encoder.hpp"

#include "screens/crunch_codes.hpp"

#include <algorithm>

namespace crunch {

namespace {

using namespace crunch_codes;

// A run's count byte holds the length less one, so 0 to 255 stand for 1 to 256 cells.
constexpr std::size_t longest_run = 256;

using video::background_of;
using video::foreground_of;

// Rows and columns count from 0 here, as the stream is written.
const video::ScreenCell& cell_of(const Screen& screen, int row, int column)
{
    // video::cell_at counts from 1 and takes the column first, so both values are raised by one
    // and swapped.
    return video::cell_at(screen.cells, column + 1, row + 1);
}

// Builds one stream from left to right. attribute_ mirrors the colours the decoder has at this
// point, which is how a cell in the same colours costs no code. take moves the bytes out, so it
// has to be the last call.
class StreamWriter {
public:
    explicit StreamWriter(int first_foreground)
    {
        // The layout opens with a foreground and background 0, whatever the first cell needs.
        bytes_.push_back(static_cast<std::uint8_t>(first_foreground));
        bytes_.push_back(first_background);
        attribute_ = static_cast<video::TextAttribute>(first_foreground);
    }

    void run(video::ScreenCell cell, std::size_t count)
    {
        set_attribute(cell.attribute);
        while (count > 0) {
            // 300 equal cells become pieces of 256 and 44. Each piece picks its own form, so a
            // short remainder may be written as plain characters.
            const std::size_t piece = std::min(count, longest_run);
            count -= piece;
            if (cell.character == ' ' && piece >= shortest_space_run) {
                bytes_.push_back(space_run);
                bytes_.push_back(static_cast<std::uint8_t>(piece - 1));
            } else if (cell.character != ' ' && (piece >= shortest_character_run || cell.character < first_character)) {
                // Characters below 32 are codes anywhere else, so they are always a run.
                bytes_.push_back(character_run);
                bytes_.push_back(static_cast<std::uint8_t>(piece - 1));
                bytes_.push_back(cell.character);
            } else {
                bytes_.insert(bytes_.end(), piece, cell.character);
            }
        }
    }

    // The attribute is left alone: colours carry over from one row to the next.
    void new_line()
    {
        bytes_.push_back(crunch_codes::new_line);
        ++line_codes_;
    }

    int line_codes() const { return line_codes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void set_attribute(video::TextAttribute wanted)
    {
        // Only the part that differs gets a code, foreground first. Going from 0x4C to 0x0C writes
        // just 16, for background 0.
        if (foreground_of(wanted) != foreground_of(attribute_))
            bytes_.push_back(static_cast<std::uint8_t>(foreground_of(wanted)));
        if (background_of(wanted) != background_of(attribute_))
            bytes_.push_back(static_cast<std::uint8_t>(first_background + background_of(wanted)));
        attribute_ = wanted;
    }

    std::vector<std::uint8_t> bytes_;
    video::TextAttribute attribute_ = 0;
    int line_codes_ = 0;
};

}  // namespace

bool is_blank(video::ScreenCell cell) { return cell.character == ' ' && background_of(cell.attribute) == 0; }

int drawn_width(const Screen& screen, int row)
{
    // Walks back from the right edge, so blank cells between drawn ones still count. An entirely
    // blank row gives 0.
    int width = video::screen_columns;
    while (width > 0 && is_blank(cell_of(screen, row, width - 1)))
        --width;
    return width;
}

std::vector<std::uint8_t> encode(const Screen& screen)
{
    if (screen.rows < 0 || screen.rows > video::screen_rows)
        throw std::invalid_argument("a screen has 0 to 25 rows");
    // Takes column 0 of the first row with anything drawn, even if that cell is itself a blank
    // one. A screen with nothing drawn keeps 7.
    int first_foreground = 7;
    bool found = false;
    for (int row = 0; row < screen.rows && !found; ++row) {
        if (drawn_width(screen, row) > 0) {
            first_foreground = foreground_of(cell_of(screen, row, 0).attribute);
            found = true;
        }
    }
    StreamWriter writer(first_foreground);
    for (int row = 0; row < screen.rows; ++row) {
        const int width = drawn_width(screen, row);
        for (int column = 0; column < width;) {
            const video::ScreenCell cell = cell_of(screen, row, column);
            if (video::blinks(cell.attribute))
                throw std::invalid_argument("row " + std::to_string(row + 1) + ", column " +
                                            std::to_string(column + 1) + " blinks; the stream layout has no blink");
            // end is one past the run. Both character and attribute must match, and the width
            // limits it, so a run never takes in the blank end of a row.
            int end = column + 1;
            while (end < width && cell_of(screen, row, end).character == cell.character &&
                   cell_of(screen, row, end).attribute == cell.attribute)
                ++end;
            writer.run(cell, static_cast<std::size_t>(end - column));
            column = end;
        }
        writer.new_line();
    }
    // Rows already written count towards the 100, so a screen of 25 rows gets 75 more.
    while (writer.line_codes() < line_codes_per_stream)
        writer.new_line();
    return writer.take();
}

}  // namespace crunch
