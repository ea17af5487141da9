/*
 * Checks what short and small terminals are given. The notice is split back into lines and
 * compared with the width, the height and the full sentence. The choice of rows is checked with
 * tables of cases, each a screen, a cursor and a terminal height with the rows expected. Frames
 * are filled from a screen whose rows each have their own letter, so a cell tells which row it
 * came from.
 */
#include "front_ends/terminal/screen_view.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace terminal {
namespace {

// The notice's lines, as a terminal shows them after the clear.
std::vector<std::string> lines_of(int columns, int rows)
{
    std::string bytes;
    encode_size_notice(columns, rows, bytes);
    const std::string clear = "\x1b[2J";
    // Starts after the clear, so that the escape sequences do not count towards a line's length.
    std::string text = bytes.substr(bytes.rfind(clear) + clear.size());
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        // The last line has no line break after it: `end` is then npos and `substr` takes all that
        // is left.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 2;
    }
}

TEST(SizeNotice, NamesTheSizeNeededAndTheSizeThereIsAndThatKeysWait)
{
    const std::vector<std::string> lines = lines_of(79, 25);
    // The sentence is 92 characters long. At width 79 the last space that fits is at index 78, so
    // the first line ends with "until" and "it is larger." follows. The space at the break is
    // dropped, hence the one put back in the comparison.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0] + " " + lines[1],
              "zuk needs a window of at least 80x22; this one is 79x25. Keys do nothing until it is larger.");
}

TEST(SizeNotice, WrapsAtWordsToTheWidthAndStopsAtTheHeight)
{
    struct Case {
        int columns, rows;
    };
    // 7x3 runs out of rows after "zuk", "needs a" and "window". 60x1 has a first line of exactly
    // 60 characters, ending in "Keys", which tests the space just past the width.
    for (const Case c : {Case{48, 20}, Case{20, 10}, Case{7, 3}, Case{60, 1}}) {
        const std::vector<std::string> lines = lines_of(c.columns, c.rows);
        EXPECT_LE(lines.size(), static_cast<std::size_t>(c.rows)) << c.columns << "x" << c.rows;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), static_cast<std::size_t>(c.columns)) << line;
            EXPECT_FALSE(line.empty());
            EXPECT_NE(line.front(), ' ') << line;
        }
    }
    // Room enough: every word is there, none cut.
    const std::vector<std::string> narrow = lines_of(20, 10);
    // Width 20 takes five lines of the ten, and no word is longer than a line, so joining them
    // with single spaces must give the sentence back.
    std::string joined;
    for (const std::string& line : narrow)
        joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, "zuk needs a window of at least 80x22; this one is 20x10. Keys do nothing until it is larger.");
}

TEST(ScreenView, TwentyFourRowsShowTheRowsThatHoldSomething)
{
    video::CellBuffer blank;
    blank.fill({' ', video::attribute_of(7, 0)});
    video::CellBuffer written_on_last = blank;
    video::cell_at(written_on_last, 40, 25) = {'x', video::attribute_of(7, 0)};
    video::CellBuffer coloured_last = blank;
    // A space still shows when its background has a colour, so this row is not blank.
    video::cell_at(coloured_last, 1, 25) = {' ', video::attribute_of(7, 1)};
    video::CellBuffer dark_glyphs_last = blank;
    // Glyphs 0 and 255 on background 0 count as blank whatever the rest of the attribute is.
    video::cell_at(dark_glyphs_last, 1, 25) = {0, video::attribute_of(0, 0)};
    video::cell_at(dark_glyphs_last, 2, 25) = {255, video::attribute_of(15, 0, true)};

    struct Case {
        const char* what;
        const video::CellBuffer& cells;
        bool cursor_visible;
        int cursor_row;
        int terminal_rows;
        View view;
    };
    const View top = View::band(1, 24), bottom = View::band(2, 24), whole = View::band(1, 25);
    // With one row to lose, row 25 goes if it is blank and no visible cursor is on it. Otherwise
    // row 1 goes, either as a blank row at the top edge or, where the cursor is on row 1 or 24 and
    // hidden or row 25 is written on, by the same pass from the top.
    const Case cases[] = {
        {"a resting screen", blank, true, 24, 24, top},
        {"blanks of any glyph and foreground", dark_glyphs_last, false, 1, 24, top},
        {"a character on row 25", written_on_last, false, 1, 24, bottom},
        {"a background on row 25", coloured_last, false, 1, 24, bottom},
        {"the cursor on row 25", blank, true, 25, 24, bottom},
        {"a hidden cursor on row 25", blank, false, 25, 24, top},
        {"25 rows show everything", written_on_last, true, 25, 25, whole},
        {"more rows too", written_on_last, true, 25, 60, whole},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view_of(c.cells, c.cursor_visible, c.cursor_row, c.terminal_rows), c.view) << c.what;
}

// A screen whose rows hold something, but for those named blank.
video::CellBuffer screen_with_blank_rows(std::initializer_list<int> blank_rows)
{
    video::CellBuffer cells;
    // Any glyph that is not blank would do; it keeps the passes over blank rows off every row not
    // named.
    cells.fill({'#', video::attribute_of(2, 0)});
    for (const int row : blank_rows)
        for (int column = 1; column <= video::screen_columns; ++column)
            video::cell_at(cells, column, row) = {' ', video::attribute_of(7, 0)};
    return cells;
}

// The numbers must start at 1, as `row_bit` shifts by one less than the row.
RowSet rows(std::initializer_list<int> numbers)
{
    RowSet set = 0;
    for (const int row : numbers)
        set |= row_bit(row);
    return set;
}

// A tmux pane in a window of 24 rows has 23; a status bar takes another.
TEST(ScreenView, OneOrTwoRowsShortLeaveOutTheBlankRowsThenTheFarthest)
{
    const video::CellBuffer form = screen_with_blank_rows({24, 25});              // the application forms
    const video::CellBuffer menu = screen_with_blank_rows({8, 18, 24, 25});       // the menu
    const video::CellBuffer low = screen_with_blank_rows({1, 2, 3, 4});           // art from row 5 down
    const video::CellBuffer spinner = screen_with_blank_rows({1, 2, 3, 24, 25});  // what changes on row 25
    struct Case {
        const char* what;
        // One case binds this to a temporary screen, which lives as long as the table because the
        // case is an aggregate initialised in braces. Cases put in a container by copy would lose
        // that.
        const video::CellBuffer& cells;
        int cursor_row;  // 0: hidden
        int terminal_rows;
        RowSet changing;
        RowSet left_out;
    };
    // Rows 25 and 24 of the form go first as blanks. For the third, distance decides: from a
    // cursor on row 17, row 1 is 16 away and row 23 only 6, so row 1 goes; from row 6 it is row
    // 23, 17 away. With the cursor on row 25 the pass from the bottom stops at once, row 24 goes
    // as a blank row between, and row 1 is the farthest.
    const Case cases[] = {
        {"a form on 23 rows: the blank bottom rows", form, 6, 23, 0, rows({24, 25})},
        {"a form on 22 rows, the cursor high: the bottom row too", form, 6, 22, 0, rows({23, 24, 25})},
        {"a form on 22 rows, the cursor low: the top row", form, 17, 22, 0, rows({1, 24, 25})},
        {"the cursor on the bottom row is kept", form, 25, 23, 0, rows({1, 24})},
        {"the menu on 22 rows: a blank row between too", menu, 12, 22, 0, rows({18, 24, 25})},
        {"blank rows at the top when the bottom has none", low, 0, 22, 0, rows({1, 2, 3})},
        {"nothing blank and no cursor: from the bottom", screen_with_blank_rows({}), 0, 22, 0, rows({23, 24, 25})},
        {"a blank row that changes is kept", spinner, 0, 22, rows({25}), rows({1, 2, 3})},
        {"what changes keeps the rows near it", form, 0, 22, rows({20}), rows({1, 24, 25})},
    };
    for (const Case& c : cases) {
        const View view = view_of(c.cells, c.cursor_row > 0, c.cursor_row, c.terminal_rows, c.changing);
        EXPECT_EQ(view.shown, all_rows & ~c.left_out) << c.what;
        // The view must fill the terminal exactly, neither a row short nor one over.
        EXPECT_EQ(view.rows(), c.terminal_rows) << c.what;
    }
    // Below 22 rows the notice stands.
    EXPECT_FALSE(can_show(80, 21));
    EXPECT_TRUE(can_show(80, 22));
}

TEST(ScreenView, AFrameHoldsTheViewsRowsAndTheCursorOnThem)
{
    video::CellBuffer cells;
    // Row 1 is all 'B' and row 25 all 'Z'.
    for (int row = 1; row <= video::screen_rows; ++row)
        for (int column = 1; column <= video::screen_columns; ++column)
            video::cell_at(cells, column, row) = {static_cast<std::uint8_t>('A' + row), 7};

    Frame frame;
    fill_frame(View::band(2, 24), cells, true, 5, 25, frame);
    EXPECT_EQ(frame.rows, 24);
    EXPECT_EQ(video::cell_at(frame.cells, 1, 1).character, 'A' + 2);
    EXPECT_EQ(video::cell_at(frame.cells, 80, 24).character, 'A' + 25);
    EXPECT_TRUE(frame.cursor_visible);
    EXPECT_EQ(frame.cursor_row, 24);
    EXPECT_EQ(frame.cursor_column, 5);

    // A cursor on a row the view leaves out is not shown.
    fill_frame(View::band(2, 24), cells, true, 5, 1, frame);
    // The same frame had a visible cursor from the call before, so this also shows that the old
    // value is cleared.
    EXPECT_FALSE(frame.cursor_visible);

    fill_frame(View::band(1, 25), cells, true, 5, 25, frame);
    EXPECT_EQ(frame.rows, 25);
    EXPECT_EQ(frame.cursor_row, 25);
    EXPECT_EQ(std::memcmp(frame.cells.data(), cells.data(), sizeof cells), 0);

    // Rows left out between: the rows below move up.
    fill_frame({all_rows & ~rows({18, 24, 25})}, cells, true, 5, 20, frame);
    EXPECT_EQ(frame.rows, 22);
    // Rows up to 17 stay where they are and those after row 18 move up by one, so the cursor's row
    // 20 becomes 19 and row 23 is the last.
    EXPECT_EQ(video::cell_at(frame.cells, 1, 17).character, 'A' + 17);
    EXPECT_EQ(video::cell_at(frame.cells, 1, 18).character, 'A' + 19);
    EXPECT_EQ(video::cell_at(frame.cells, 1, 22).character, 'A' + 23);
    EXPECT_EQ(frame.cursor_row, 19);
}

TEST(ScreenView, RowsChangedAreTheRowsWhoseCellsDiffer)
{
    const video::CellBuffer before = screen_with_blank_rows({});
    video::CellBuffer after = before;
    video::cell_at(after, 1, 1).character = 'x';
    // Only the attribute differs here, and in the last cell of the screen; the other change is in
    // the first cell, so both ends of the row arithmetic are covered.
    video::cell_at(after, 80, 25).attribute = 0x17;
    EXPECT_EQ(rows_changed(before, after), rows({1, 25}));
    EXPECT_EQ(rows_changed(before, before), 0u);
}

}  // namespace
}  // namespace terminal
