// The attribute's parts and cell addressing, on a buffer of its own.
#include "pc/cells.hpp"

#include <gtest/gtest.h>

namespace {

// Checks the arithmetic that all cell access rests on: taking an attribute apart and putting it
// together again, and turning a 1-based column and row into an index. Round trips cover all 256
// attributes, and known values pin which bits belong to which part, which a round trip alone would
// not show.
TEST(Attribute, PartsOfEveryAttributeRebuildIt)
{
    // Counts in an int, since an 8-bit counter would wrap to 0 and never reach 256.
    for (int value = 0; value < 256; ++value) {
        const auto attribute = static_cast<video::TextAttribute>(value);
        EXPECT_EQ(video::attribute_of(video::foreground_of(attribute), video::background_of(attribute),
                                      video::blinks(attribute)),
                  attribute);
    }
}

TEST(Attribute, PartsOfKnownAttributes)
{
    struct Case {
        video::TextAttribute attribute;
        int foreground, background;
        bool blink;
    };
    constexpr Case cases[] = {
        {0x07, 7, 0, false},   // light grey on black
        {0x1E, 14, 1, false},  // yellow on blue
        {0x8F, 15, 0, true},   // blinking white on black
        {0xF0, 0, 7, true},    // blinking black on light grey
    };
    for (const Case& c : cases) {
        // Printed as an int because a TextAttribute would come out as a character.
        EXPECT_EQ(video::foreground_of(c.attribute), c.foreground) << int(c.attribute);
        EXPECT_EQ(video::background_of(c.attribute), c.background) << int(c.attribute);
        EXPECT_EQ(video::blinks(c.attribute), c.blink) << int(c.attribute);
    }
    EXPECT_EQ(video::foreground_mask | video::background_mask | video::blink_mask, 0xFF);
    // 9 shifted left by 4 is 0x90; the mask leaves 0x10, so the extra bit does not turn on
    // blinking.
    EXPECT_EQ(video::attribute_of(15, 9), 0x1F);  // a background past 7 keeps its low bits
}

TEST(CellAddress, RowsOfEightyCellsFromTheTopLeft)
{
    EXPECT_EQ(video::cell_index(1, 1), 0u);
    EXPECT_EQ(video::cell_index(80, 1), 79u);
    EXPECT_EQ(video::cell_index(1, 2), 80u);
    EXPECT_EQ(video::cell_index(80, 25), 1999u);

    video::CellBuffer cells{};
    // Row 2, column 3 is 1 * 80 + 2 = 82.
    video::cell_at(cells, 3, 2) = {'x', 0x4F};
    EXPECT_EQ(cells[82].character, 'x');
    const video::CellBuffer& shown = cells;
    EXPECT_EQ(video::cell_at(shown, 3, 2).attribute, 0x4F);

    EXPECT_TRUE(video::on_screen(80, 25));
    EXPECT_FALSE(video::on_screen(0, 1));
    EXPECT_FALSE(video::on_screen(81, 1));
    EXPECT_FALSE(video::on_screen(1, 26));
}

}  // namespace
