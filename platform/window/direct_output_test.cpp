/*
 * Checks the teletype writer on screens built in memory, with no window involved. Each test fills
 * a screen with one character and attribute, places the cursor, writes a short string and then
 * reads back cells, cursor and, in the first test, the generation. The fill differs from what is
 * written, so both the text that lands and the cells left alone can be told apart.
 */
#include "platform/window/direct_output.hpp"

#include <gtest/gtest.h>

#include <string>

namespace window {
namespace {

video::AdapterState screen_of(char fill, video::TextAttribute attribute)
{
    video::AdapterState state;
    state.cells.fill({static_cast<std::uint8_t>(fill), attribute});
    return state;
}

std::string row_text(const video::AdapterState& state, int row)
{
    std::string text;
    for (int column = 1; column <= video::screen_columns; ++column)
        text += static_cast<char>(state.cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)].character);
    return text;
}

video::ScreenCell at(const video::AdapterState& state, int column, int row)
{
    return state.cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
}

TEST(DirectOutput, TheReportLandsAtTheCursorKeepingTheColoursAndEndsOnTheNextRow)
{
    video::AdapterState state = screen_of('.', 0x1E);
    state.cursor_column = 7;
    state.cursor_row = 2;
    const std::uint64_t generation = state.generation;
    write_direct_output(state, "Runtime error 005 at 0001:0002.\r\n");
    // Six dots stay before column 7 and the report is 31 characters long, so 37 columns are
    // accounted for and 43 dots remain.
    EXPECT_EQ(row_text(state, 2), "......Runtime error 005 at 0001:0002." + std::string(80 - 37, '.'));
    EXPECT_EQ(at(state, 7, 2).attribute, 0x1E);
    EXPECT_EQ(state.cursor_column, 1);
    EXPECT_EQ(state.cursor_row, 3);
    EXPECT_GT(state.generation, generation);
}

TEST(DirectOutput, BellAndBackspaceWriteNothing)
{
    video::AdapterState state = screen_of(' ', 0x07);
    state.cursor_column = 1;
    // The bell does nothing and the first backspace stays at column 1. Then 'a' and 'b' fill
    // columns 1 and 2, the second backspace returns to column 2, and 'c' replaces 'b', leaving the
    // cursor at column 3.
    write_direct_output(state, "\a\bab\bc");
    EXPECT_EQ(row_text(state, 1).substr(0, 3), "ac ");
    EXPECT_EQ(state.cursor_column, 3);
}

TEST(DirectOutput, ColumnEightyWrapsAndRowTwentyFiveScrollsWithTheCursorCellsColour)
{
    video::AdapterState state = screen_of(' ', 0x07);
    // Marks the top row, which must be gone after one scroll.
    state.cells[0].character = 'T';
    for (int column = 1; column <= 80; ++column)
        state.cells[static_cast<std::size_t>(24 * 80 + column - 1)].attribute = 0x4F;
    state.cursor_column = 80;
    state.cursor_row = 25;
    // 'x' lands at column 80 of row 25 and wraps, which scrolls it to row 24; 'y' then goes to
    // column 1 of the new row 25.
    write_direct_output(state, "xy");
    EXPECT_EQ(at(state, 80, 24).character, 'x');  // scrolled up with the rest
    EXPECT_EQ(at(state, 80, 24).attribute, 0x4F);
    EXPECT_EQ(at(state, 1, 25).character, 'y');
    EXPECT_EQ(at(state, 2, 25).attribute, 0x4F);  // the new row takes the colour under the cursor
    EXPECT_NE(row_text(state, 1)[0], 'T');
    EXPECT_EQ(state.cursor_column, 2);
    EXPECT_EQ(state.cursor_row, 25);
}

}  // namespace
}  // namespace window
