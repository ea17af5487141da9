// The teletype on a screen of its own: both ways of colouring, wrapping and scrolling.
#include "pc/teletype.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Runs the teletype on a private screen filled with one character and colour, so a test can tell
// which cells a write changed. A test may place the cursor, then sends a string byte by byte and
// checks cells, cursor or bell count. The cursor carries over from one write to the next.
struct TestScreen {
    video::CellBuffer cells{};
    int column = 1;
    int row = 1;
    unsigned bells = 0;

    TestScreen(char fill, video::TextAttribute attribute) { cells.fill({static_cast<std::uint8_t>(fill), attribute}); }

    void write(std::string_view bytes, std::optional<video::TextAttribute> attribute = std::nullopt)
    {
        for (char byte : bytes)
            if (teletype::write({cells, column, row}, static_cast<std::uint8_t>(byte), attribute) ==
                teletype::Effect::Bell)
                ++bells;
    }
    std::string row_text(int of_row) const
    {
        std::string text;
        for (int c = 1; c <= video::screen_columns; ++c)
            text += static_cast<char>(video::cell_at(cells, c, of_row).character);
        return text;
    }
    video::ScreenCell at(int c, int r) const { return video::cell_at(cells, c, r); }
};

TEST(Teletype, TheReportLandsAtTheCursorKeepingTheColoursAndEndsOnTheNextRow)
{
    TestScreen screen('.', 0x1E);
    screen.column = 7;
    screen.row = 2;
    screen.write("Runtime error 005 at 0001:0002.\r\n");
    // Six dots stay in columns 1 to 6 and the text has 31 characters, so 37 columns are accounted
    // for and 43 dots remain.
    EXPECT_EQ(screen.row_text(2), "......Runtime error 005 at 0001:0002." + std::string(80 - 37, '.'));
    EXPECT_EQ(screen.at(7, 2).attribute, 0x1E);
    EXPECT_EQ(screen.column, 1);
    EXPECT_EQ(screen.row, 3);
}

TEST(Teletype, BellAndBackspaceWriteNothing)
{
    TestScreen screen(' ', 0x07);
    // The first backspace finds column 1 and does nothing. After a and b the cursor is at column
    // 3, the second backspace takes it to 2, and c replaces b.
    screen.write("\a\bab\bc");
    EXPECT_EQ(screen.row_text(1).substr(0, 3), "ac ");
    EXPECT_EQ(screen.column, 3);
    EXPECT_EQ(screen.bells, 1u);
}

TEST(Teletype, ColumnEightyWrapsAndRowTwentyFiveScrollsWithTheCursorCellsColour)
{
    TestScreen screen(' ', 0x07);
    screen.cells[0].character = 'T';
    for (int column = 1; column <= 80; ++column)
        video::cell_at(screen.cells, column, 25).attribute = 0x4F;
    screen.column = 80;
    screen.row = 25;
    // x fills column 80, wraps to column 1 and scrolls, all before y arrives; y then lands on the
    // new blank row.
    screen.write("xy");
    EXPECT_EQ(screen.at(80, 24).character, 'x');  // scrolled up with the rest
    EXPECT_EQ(screen.at(80, 24).attribute, 0x4F);
    EXPECT_EQ(screen.at(1, 25).character, 'y');
    EXPECT_EQ(screen.at(2, 25).attribute, 0x4F);  // the new row takes the colour under the cursor
    EXPECT_NE(screen.row_text(1)[0], 'T');
    EXPECT_EQ(screen.column, 2);
    EXPECT_EQ(screen.row, 25);
}

TEST(Teletype, GivenColoursPaintTheCharacterAndTheRowAScrollBringsIn)
{
    TestScreen screen('.', 0x07);
    screen.column = 80;
    screen.row = 25;
    screen.write("z", 0x1E);
    EXPECT_EQ(screen.at(80, 24).character, 'z');
    EXPECT_EQ(screen.at(80, 24).attribute, 0x1E);
    EXPECT_EQ(screen.at(1, 25).character, ' ');
    EXPECT_EQ(screen.at(1, 25).attribute, 0x1E);
    // Row 24 is the old row 25, whose first cell was never written and keeps its 0x07.
    EXPECT_EQ(screen.at(1, 24).attribute, 0x07);
    screen.write("\b", 0x1E);  // never back to the row above
    EXPECT_EQ(screen.column, 1);
    EXPECT_EQ(screen.row, 25);
}

}  // namespace
