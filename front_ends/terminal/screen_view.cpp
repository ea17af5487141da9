#include "front_ends/terminal/screen_view.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace terminal {
namespace {

constexpr int columns = video::screen_columns;

// A cell nothing of which shows on a black screen: a blank glyph on black.
bool blank_on_black(const video::ScreenCell& cell)
{
    const bool blank_glyph = cell.character == 0 || cell.character == ' ' || cell.character == 255;
    return blank_glyph && video::background_of(cell.attribute) == 0;
}

}  // namespace

View view_of(const video::CellBuffer& cells, bool cursor_visible, int cursor_row, int terminal_rows)
{
    if (terminal_rows >= video::screen_rows)
        return {};
    const auto last_row = cells.begin() + (video::screen_rows - 1) * columns;
    const bool last_row_blank = std::all_of(last_row, cells.end(), blank_on_black);
    const bool cursor_on_last_row = cursor_visible && cursor_row == video::screen_rows;
    return {last_row_blank && !cursor_on_last_row ? 1 : 2, least_rows};
}

void fill_frame(const View& view, const video::CellBuffer& cells, bool cursor_visible, int cursor_column,
                int cursor_row, Frame& frame)
{
    const std::size_t first = static_cast<std::size_t>((view.first_row - 1) * columns);
    const std::size_t count = static_cast<std::size_t>(view.rows * columns);
    std::memcpy(frame.cells.data(), cells.data() + first, count * sizeof(video::ScreenCell));
    frame.rows = view.rows;
    frame.cursor_column = cursor_column;
    frame.cursor_row = cursor_row - (view.first_row - 1);
    frame.cursor_visible = cursor_visible && frame.cursor_row >= 1 && frame.cursor_row <= view.rows;
}

void encode_size_notice(int columns, int rows, std::string& out)
{
    const std::string notice = "zuk needs a window of at least " + std::to_string(least_columns) + "x" +
                               std::to_string(least_rows) + "; this one is " + std::to_string(columns) + "x" +
                               std::to_string(rows) + ". Keys do nothing until it is larger.";
    out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    if (columns <= 0 || rows <= 0)
        return;
    // Whole words to a line; a word longer than the width is cut where the line ends.
    const std::size_t width = static_cast<std::size_t>(columns);
    std::string_view rest = notice;
    for (int row = 1; row <= rows && !rest.empty(); ++row) {
        std::size_t length = rest.size();
        if (length > width) {
            const std::size_t space = rest.rfind(' ', width);
            length = space != std::string_view::npos && space > 0 ? space : width;
        }
        if (row > 1)
            out += "\r\n";
        out.append(rest.substr(0, length));
        rest.remove_prefix(length);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    }
}

}  // namespace terminal
