/*
 * Fits the 25-row screen to a terminal that has fewer rows. `view_of` picks the rows to keep as a
 * bit set, and `fill_frame` packs those rows together from the top of a frame and moves the cursor
 * with them. `rows_changed` yields a set in the form `view_of` takes as `changing`. For a terminal
 * too small for that, `encode_size_notice` writes a text of its own. The functions share no state;
 * results pass through arguments.
 */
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
    // The foreground does not matter, since a blank glyph draws nothing in it.
    return blank_glyph && video::background_of(cell.attribute) == 0;
}

}  // namespace

View view_of(const video::CellBuffer& cells, bool cursor_visible, int cursor_row, int terminal_rows, RowSet changing)
{
    constexpr int rows = video::screen_rows;
    if (terminal_rows >= rows)
        return {};
    // 24 rows leave out one row and 22 leave out three; fewer than 22 count as 22, so more than
    // three never go.
    int to_leave_out = rows - std::max(terminal_rows, least_rows);
    // The range test also keeps `row_bit` from shifting by -1 for a cursor row of 0.
    const RowSet anchors = changing |
                           (cursor_visible && cursor_row >= 1 && cursor_row <= rows ? row_bit(cursor_row) : 0);
    const auto blank = [&cells, anchors](int row) {
        const auto start = cells.begin() + (row - 1) * columns;
        return (anchors & row_bit(row)) == 0 && std::all_of(start, start + columns, blank_on_black);
    };
    View view;
    // The passes below share this one count, so each stops as soon as enough rows have gone.
    const auto leave_out = [&view, &to_leave_out](int row) {
        view.shown &= ~row_bit(row);
        --to_leave_out;
    };
    // Blank rows: the bottom edge's, the top edge's, then those between, from the bottom.
    int bottom = rows;
    for (; to_leave_out > 0 && bottom >= 1 && blank(bottom); --bottom)
        leave_out(bottom);
    for (int row = 1; to_leave_out > 0 && row < bottom && blank(row); ++row)
        leave_out(row);
    // The pass from the top may have taken some of these rows already; taking one twice would
    // lower the count without removing a row.
    for (int row = bottom; to_leave_out > 0 && row >= 1; --row)
        if ((view.shown & row_bit(row)) != 0 && blank(row))
            leave_out(row);
    // Then the rows farthest from the anchors; without anchors, from the bottom.
    while (to_leave_out > 0) {
        int farthest = 0, farthest_distance = -1;
        for (int row = rows; row >= 1; --row) {
            if ((view.shown & row_bit(row)) == 0)
                continue;
            // More than the largest real distance, 24, so without anchors all rows tie.
            int distance = rows;
            for (int anchor = 1; anchor <= rows; ++anchor)
                if ((anchors & row_bit(anchor)) != 0)
                    distance = std::min(distance, row > anchor ? row - anchor : anchor - row);
            // Strictly greater while going up, so the lower row wins a tie: with the cursor on row
            // 13, rows 25 and 1 are both 12 away and row 25 goes first.
            if (distance > farthest_distance) {
                farthest = row;
                farthest_distance = distance;
            }
        }
        leave_out(farthest);
    }
    return view;
}

void fill_frame(const View& view, const video::CellBuffer& cells, bool cursor_visible, int cursor_column,
                int cursor_row, Frame& frame)
{
    int shown_row = 0;
    // Stays hidden unless the cursor's row turns up among the shown ones.
    frame.cursor_visible = false;
    frame.cursor_column = cursor_column;
    frame.cursor_row = 1;
    for (int row = 1; row <= video::screen_rows; ++row) {
        if ((view.shown & row_bit(row)) == 0)
            continue;
        // Cells past the last row copied keep what the frame held before; `frame.rows` tells how
        // many rows were filled.
        std::memcpy(frame.cells.data() + static_cast<std::size_t>(shown_row * columns),
                    cells.data() + static_cast<std::size_t>((row - 1) * columns), columns * sizeof(video::ScreenCell));
        ++shown_row;
        if (row == cursor_row) {
            frame.cursor_row = shown_row;
            frame.cursor_visible = cursor_visible;
        }
    }
    frame.rows = shown_row;
}

RowSet rows_changed(const video::CellBuffer& before, const video::CellBuffer& after)
{
    RowSet changed = 0;
    for (int row = 1; row <= video::screen_rows; ++row) {
        const std::size_t start = static_cast<std::size_t>((row - 1) * columns);
        if (std::memcmp(before.data() + start, after.data() + start, columns * sizeof(video::ScreenCell)) != 0)
            changed |= row_bit(row);
    }
    return changed;
}

void encode_size_notice(int columns, int rows, std::string& out)
{
    const std::string notice = "zuk needs a window of at least " + std::to_string(least_columns) + "x" +
                               std::to_string(least_rows) + "; this one is " + std::to_string(columns) + "x" +
                               std::to_string(rows) + ". Keys do nothing until it is larger.";
    // The colours are reset before the clear because many terminals fill cleared cells with the
    // current background.
    out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    if (columns <= 0 || rows <= 0)
        return;
    // Whole words to a line; a word longer than the width is cut where the line ends.
    const std::size_t width = static_cast<std::size_t>(columns);
    std::string_view rest = notice;
    for (int row = 1; row <= rows && !rest.empty(); ++row) {
        std::size_t length = rest.size();
        if (length > width) {
            // A space at index `width` itself counts, as the line before it just fits: at width 9
            // the first line is "zuk needs".
            const std::size_t space = rest.rfind(' ', width);
            length = space != std::string_view::npos && space > 0 ? space : width;
        }
        // Written between lines and not after the last, which could scroll the terminal.
        if (row > 1)
            out += "\r\n";
        out.append(rest.substr(0, length));
        rest.remove_prefix(length);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    }
}

}  // namespace terminal
