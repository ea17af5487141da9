// The teletype rules of the PC's video BIOS, which the system's console output went through.
#include "platform/window/direct_output.hpp"

#include <algorithm>
#include <cstddef>

namespace window {
namespace {

// Columns and rows count from 1 and are not checked here: (1, 1) is index 0, (80, 25) is 24 * 80 +
// 79 = 1999.
video::ScreenCell& cell(video::AdapterState& state, int column, int row)
{
    return state.cells[static_cast<std::size_t>((row - 1) * video::screen_columns + (column - 1))];
}

void line_feed(video::AdapterState& state)
{
    if (state.cursor_row < video::screen_rows) {
        ++state.cursor_row;
        return;
    }
    // After a wrap the column is already 1, so the new row takes its attribute from column 1, not
    // from column 80.
    const video::TextAttribute blank = cell(state, state.cursor_column, state.cursor_row).attribute;
    std::copy(state.cells.begin() + video::screen_columns, state.cells.end(), state.cells.begin());
    std::fill(state.cells.end() - video::screen_columns, state.cells.end(), video::ScreenCell{' ', blank});
}

}  // namespace

void write_direct_output(video::AdapterState& state, std::string_view bytes)
{
    // Every cell access below relies on the cursor being on the screen, so a position outside it
    // is first moved to the nearest edge.
    state.cursor_column = std::clamp(state.cursor_column, 1, video::screen_columns);
    state.cursor_row = std::clamp(state.cursor_row, 1, video::screen_rows);
    for (char byte : bytes) {
        switch (static_cast<std::uint8_t>(byte)) {
        case 7:
            break;
        case 8:
            if (state.cursor_column > 1)
                --state.cursor_column;
            break;
        case 10:
            line_feed(state);
            break;
        case 13:
            state.cursor_column = 1;
            break;
        default:
            cell(state, state.cursor_column, state.cursor_row).character = static_cast<std::uint8_t>(byte);
            // The wrap comes at once, not with the next character: writing at column 80 of row 25
            // scrolls straight away.
            if (++state.cursor_column > video::screen_columns) {
                state.cursor_column = 1;
                line_feed(state);
            }
            break;
        }
    }
    // Goes up once a call, even for empty `bytes`; the display skips drawing while the generation
    // stays the same.
    ++state.generation;
}

}  // namespace window
