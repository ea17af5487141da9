// Screen sources: what the writer writes, the reader reads back cell for cell.
#include "screens/screen_source.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Every code but 0 and 255 (which show as spaces), each attribute of a set of 92 at least once:
// all of the backgrounds, blinking or not, with a few foregrounds.
video::CellBuffer busy_screen()
{
    video::CellBuffer cells{};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int code = 1 + static_cast<int>(i % 254);
        const int attribute = static_cast<int>((i * 7) % 92);
        // 92 attributes spread over blink, background and foreground.
        cells[i] = {static_cast<std::uint8_t>(code),
                    video::attribute_of(attribute / 16, attribute / 2 % 8, attribute % 2 != 0)};
    }
    return cells;
}

TEST(ScreenSource, WhatIsWrittenReadsBackCellForCell)
{
    const video::CellBuffer cells = busy_screen();
    const std::string text = screen_source::write(cells);
    const screen_source::Source source = screen_source::read(text, "dump.screen");
    EXPECT_EQ(source.rows, 25);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string where = "cell " + std::to_string(i);
        EXPECT_EQ(source.cells[i].character, cells[i].character) << where;
        EXPECT_EQ(source.cells[i].attribute, cells[i].attribute) << where;
        EXPECT_FALSE(source.open[i]) << where;
    }
}

TEST(ScreenSource, NamesEachColourAndBlinkingInTheLegend)
{
    video::CellBuffer cells{};
    cells.fill({' ', 0x07});
    cells[0] = {'A', 0x9E};  // yellow on blue, blinking
    cells[1] = {0, 0x1E};    // code 0 shows as a space
    cells[2] = {255, 0x1E};
    const std::string text = screen_source::write(cells);
    EXPECT_EQ(text.substr(0, text.find("\ncharacters")), "legend\n"
                                                         "  A = 14 on 1 blinking # yellow on blue\n"
                                                         "  B = 14 on 1         # yellow on blue\n"
                                                         "  C = 7 on 0          # light grey on black\n");
    EXPECT_NE(text.find("\n01|A\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n01|ABBCCCC"), std::string::npos) << text;
    const screen_source::Source source = screen_source::read(text, "dump.screen");
    EXPECT_EQ(source.cells[0].attribute, 0x9E);
    EXPECT_EQ(source.cells[1].character, ' ');
    EXPECT_EQ(source.cells[2].character, ' ');
}

TEST(ScreenSource, MoreAttributesThanLettersAreRefused)
{
    video::CellBuffer cells{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = {'x', static_cast<video::TextAttribute>(i % 93)};
    EXPECT_THROW(screen_source::write(cells), std::length_error);
}

TEST(ScreenSource, ABlankColourLetterLeavesTheCellOpen)
{
    const screen_source::Source source =
        screen_source::read("legend\n  w = 7 on 0\ncharacters\n01|a\ncolours\n01|w\n", "open.screen");
    EXPECT_EQ(source.rows, 1);
    EXPECT_FALSE(source.open[0]);
    EXPECT_TRUE(source.open[1]);
    EXPECT_EQ(source.cells[1].character, ' ');
}

}  // namespace
