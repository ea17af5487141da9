// The palette against the colours of the VGA's text modes and the terminals' ANSI order.
#include "pc/palette.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Palette, BrownAndTheLightColoursAreTheVgasOwn)
{
    EXPECT_EQ(palette::vga_rgb[0], 0x000000u);
    EXPECT_EQ(palette::vga_rgb[1], 0x0000AAu);  // blue is bit 0
    EXPECT_EQ(palette::vga_rgb[4], 0xAA0000u);  // red is bit 2
    EXPECT_EQ(palette::vga_rgb[6], 0xAA5500u);  // brown, not dark yellow
    EXPECT_EQ(palette::vga_rgb[8], 0x555555u);
    EXPECT_EQ(palette::vga_rgb[14], 0xFFFF55u);
    EXPECT_EQ(palette::vga_rgb[15], 0xFFFFFFu);
    EXPECT_EQ(palette::rgb_of(6), (palette::Rgb{0xAA, 0x55, 0x00}));
}

TEST(Palette, AnsiOrderSwapsRedAndBlueAndKeepsTheBrightBit)
{
    struct Case {
        int vga, ansi;
    };
    // clang-format off
    constexpr Case cases[] = {
        {0, 0}, {1, 4}, {2, 2}, {3, 6}, {4, 1}, {5, 5}, {6, 3}, {7, 7},
        {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(palette::ansi_index(c.vga), c.ansi) << "adapter colour " << c.vga;
        EXPECT_EQ(palette::vga_colour_of_ansi(c.ansi), c.vga) << "ANSI colour " << c.ansi;
    }
}

TEST(Palette, AnExactColourIsFoundAndAnyOtherIsNot)
{
    for (int colour = 0; colour < palette::colour_count; ++colour)
        EXPECT_EQ(palette::vga_colour_of_rgb(palette::vga_rgb[static_cast<std::size_t>(colour)]), colour);
    EXPECT_EQ(palette::vga_colour_of_rgb(0xAAAA00), -1);
}

}  // namespace
