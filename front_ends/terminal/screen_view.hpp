// What a terminal of a given size shows of the 80x25 screen: all of it; on fewer rows (24, a
// tmux pane's 23, 22 beside a status bar), the rows that matter, the blank ones left out first;
// or, smaller than that, a notice in its place.
#pragma once

#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "pc/video_adapter.hpp"

#include <bit>
#include <cstdint>
#include <string>

namespace terminal {

inline constexpr int least_columns = video::screen_columns;
inline constexpr int least_rows = video::screen_rows - 3;

// Rows of the screen as a set: bit r - 1 for row r.
using RowSet = std::uint32_t;
inline constexpr RowSet all_rows = (RowSet{1} << video::screen_rows) - 1;
constexpr RowSet row_bit(int row) { return RowSet{1} << (row - 1); }

// The rows of the screen a terminal shows, in their order, one terminal row each.
struct View {
    RowSet shown = all_rows;
    int rows() const { return std::popcount(shown); }
    // `count` rows from `first_row` (1-based).
    static constexpr View band(int first_row, int count) { return {((RowSet{1} << count) - 1) << (first_row - 1)}; }
    friend bool operator==(const View&, const View&) = default;
};

// Whether a terminal of `columns` x `rows` can show the screen at all.
constexpr bool can_show(int columns, int rows) { return columns >= least_columns && rows >= least_rows; }

// The view for a terminal of `terminal_rows` (at least `least_rows`). The rows left out are, first,
// rows nothing of which shows (blanks on black) that hold neither the cursor nor anything that
// `changing` (the rows of the screen's small changes: a spinner, a highlight) names: from the
// bottom edge up, then from the top edge down, then between; then the rows farthest from the
// cursor and from what changes, the lower of two as far. On 24 rows that is rows 1-24 while row 25
// is blank and the cursor is not there, and rows 2-25 while it is not and row 1 is.
View view_of(const video::CellBuffer& cells, bool cursor_visible, int cursor_row, int terminal_rows,
             RowSet changing = 0);

// Fills `frame` with the rows of `cells` that `view` shows and the cursor where it is on them.
void fill_frame(const View& view, const video::CellBuffer& cells, bool cursor_visible, int cursor_column,
                int cursor_row, Frame& frame);

// The rows whose cells differ between two screens.
RowSet rows_changed(const video::CellBuffer& before, const video::CellBuffer& after);

// Appends the notice for a terminal of `columns` x `rows` to `out`: a cleared screen that says
// the size needed, the size there is and that keys do nothing meanwhile, wrapped at words to the
// width and cut to the height.
void encode_size_notice(int columns, int rows, std::string& out);

}  // namespace terminal
