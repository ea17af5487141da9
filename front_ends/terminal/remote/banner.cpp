// The call's banner over one row of cells.
#include "front_ends/terminal/remote/banner.hpp"

#include "pc/palette.hpp"

#include <algorithm>

namespace terminal {

void overlay_banner(std::string_view text, video::CellBuffer& cells, int row)
{
    const int shown = std::min(static_cast<int>(text.size()), video::screen_columns);
    const int first = 1 + (video::screen_columns - shown) / 2;
    constexpr video::TextAttribute white_on_red = video::attribute_of(palette::white, palette::red);
    for (int column = 1; column <= video::screen_columns; ++column) {
        video::ScreenCell& cell = video::cell_at(cells, column, row);
        const int index = column - first;
        cell.character = index >= 0 && index < shown ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(index)])
                                                     : ' ';
        cell.attribute = white_on_red;
    }
}

}  // namespace terminal
