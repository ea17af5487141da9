// The call's banner over one row of cells.
#include "front_ends/terminal/remote/banner.hpp"

#include "pc/palette.hpp"

#include <algorithm>
#include <cstdio>

namespace terminal {

void overlay_banner(std::string_view text, video::CellBuffer& cells, int row)
{
    const int shown = std::min(static_cast<int>(text.size()), video::screen_columns);
    // Columns count from 1. On 80 columns, ten characters start at 1 + 70 / 2 = 36 and end at 45;
    // with an odd remainder the spare blank falls on the right.
    const int first = 1 + (video::screen_columns - shown) / 2;
    constexpr video::TextAttribute white_on_red = video::attribute_of(palette::white, palette::red);
    for (int column = 1; column <= video::screen_columns; ++column) {
        video::ScreenCell& cell = video::cell_at(cells, column, row);
        // Negative left of the text and at least `shown` to the right of it; both sides become
        // blanks.
        const int index = column - first;
        cell.character = index >= 0 && index < shown ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(index)])
                                                     : ' ';
        cell.attribute = white_on_red;
    }
}

// Each text has a blank at both ends, which sets it off within the red row.
std::string refusal_notice(const inbox::Refusal& refusal)
{
    char text[128];
    const long most = refusal.most;
    // Rounded up, so that the caller is not told to call too early: 60 seconds give 1 minute, 61
    // give 2. Zero seconds still say 1.
    const long minutes = std::max<long>(1, static_cast<long>((refusal.seconds_until_free + 59) / 60));
    switch (refusal.limit) {
    case inbox::Limit::MostOfTheRun:
        std::snprintf(text, sizeof text,
                      " One call may send %ld application%s, no more: this one is not kept. Goodbye. ", most,
                      most == 1 ? "" : "s");
        break;
    case inbox::Limit::InboxHour:
        std::snprintf(text, sizeof text,
                      " The group takes no more this hour: this one is not kept. Call again in %ld min. ", minutes);
        break;
    case inbox::Limit::AddressHour:
        std::snprintf(text, sizeof text,
                      " No more from this address this hour: this one is not kept. Call in %ld min. ", minutes);
        break;
    }
    return text;
}

}  // namespace terminal
