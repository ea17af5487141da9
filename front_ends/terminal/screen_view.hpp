// What a terminal of a given size shows of the 80x25 screen: all of it; on 24 rows, the 24 that
// hold something (every resting screen leaves row 25 blank); or, smaller than that, a notice in
// its place.
#pragma once

#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "pc/video_adapter.hpp"

#include <string>

namespace terminal {

inline constexpr int least_columns = video::screen_columns;
inline constexpr int least_rows = video::screen_rows - 1;

// The rows of the screen a terminal shows: `rows` of them from `first_row` (1-based).
struct View {
    int first_row = 1;
    int rows = video::screen_rows;
    friend bool operator==(const View&, const View&) = default;
};

// Whether a terminal of `columns` x `rows` can show the screen at all.
constexpr bool can_show(int columns, int rows) { return columns >= least_columns && rows >= least_rows; }

// The view for a terminal of `terminal_rows` (at least `least_rows`): a terminal of 24 rows
// shows rows 1-24 while row 25 holds only blanks on black and the cursor is not there, and rows
// 2-25 otherwise.
View view_of(const video::CellBuffer& cells, bool cursor_visible, int cursor_row, int terminal_rows);

// Fills `frame` with the rows of `cells` that `view` shows and the cursor where it is on them.
void fill_frame(const View& view, const video::CellBuffer& cells, bool cursor_visible, int cursor_column,
                int cursor_row, Frame& frame);

// Appends the notice for a terminal of `columns` x `rows` to `out`: a cleared screen that says
// the size needed, the size there is and that keys do nothing meanwhile, wrapped at words to the
// width and cut to the height.
void encode_size_notice(int columns, int rows, std::string& out);

}  // namespace terminal
