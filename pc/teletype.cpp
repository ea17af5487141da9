// The teletype rules of the PC's video BIOS.
#include "pc/teletype.hpp"

#include <algorithm>

namespace teletype {
namespace {

// Applies one byte at a time to a caller's screen. Control bytes move the cursor or report a bell,
// and anything else is stored in the cell under it. Nothing is kept between calls, as the cells
// and the cursor are references to the caller's own.
void feed_line(Screen screen, std::optional<video::TextAttribute> attribute)
{
    if (screen.row < video::screen_rows) {
        ++screen.row;
        return;
    }
    const video::TextAttribute blank = attribute ? *attribute
                                                 : video::cell_at(screen.cells, screen.column, screen.row).attribute;
    std::copy(screen.cells.begin() + video::screen_columns, screen.cells.end(), screen.cells.begin());
    std::fill(screen.cells.end() - video::screen_columns, screen.cells.end(), video::ScreenCell{' ', blank});
}

}  // namespace

Effect write(Screen screen, std::uint8_t byte, std::optional<video::TextAttribute> attribute)
{
    switch (byte) {
    case bell: return Effect::Bell;
    case backspace:
        if (screen.column > 1)
            --screen.column;
        return Effect::None;
    case line_feed: feed_line(screen, attribute); return Effect::None;
    case carriage_return: screen.column = 1; return Effect::None;
    default: break;
    }
    video::ScreenCell& cell = video::cell_at(screen.cells, screen.column, screen.row);
    cell.character = byte;
    if (attribute)
        cell.attribute = *attribute;
    if (++screen.column > video::screen_columns) {
        // The column goes back first, so a scroll without a given attribute takes its colour from
        // column 1 of row 25, not from column 80.
        screen.column = 1;
        feed_line(screen, attribute);
    }
    return Effect::None;
}

}  // namespace teletype
