// The palette against the colours of the VGA's text modes and the terminals' ANSI order.
#include "pc/palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// The VGA's rule for its sixteen text colours: bit 0 of the colour number is blue, bit 1 green,
// bit 2 red, each 0xAA when set; bit 3, intensity, adds 0x55 to all three. Brown (6) alone breaks
// it: its green is 0x55, not 0xAA. The number, not palette::brown, so that the rule stands apart
// from the enumeration.
std::uint32_t colour_by_the_rule(int colour)
{
    const std::uint32_t light = (colour & 8) != 0 ? 0x55 : 0x00;
    auto channel = [&](int bit) { return ((colour & bit) != 0 ? 0xAAu : 0x00u) + light; };
    const std::uint32_t green = colour == 6 ? 0x55u : channel(2);
    return channel(4) << 16 | green << 8 | channel(1);
}

TEST(Palette, TheSixteenColoursFollowTheAttributeBitsAndBrownIsTheException)
{
    for (int colour = 0; colour < palette::colour_count; ++colour) {
        const std::uint32_t expected = colour_by_the_rule(colour);
        EXPECT_EQ(palette::vga_rgb[static_cast<std::size_t>(colour)], expected)
            << "adapter colour " << colour << ", by the rule " << std::hex << expected;
        const palette::Rgb rgb = palette::rgb_of(colour);
        EXPECT_EQ(std::uint32_t{rgb.red} << 16 | std::uint32_t{rgb.green} << 8 | rgb.blue, expected)
            << "rgb_of(" << colour << ")";
    }
    // Only the low four bits of an attribute's nibble name a colour.
    EXPECT_EQ(palette::rgb_of(palette::brown | 0x10), (palette::Rgb{0xAA, 0x55, 0x00}));
}

// The enumerators and the legend names are two lists that must agree: each name is its
// enumerator's identifier with spaces for the underscores.
TEST(Palette, EachNamedColourHasItsLegendName)
{
    struct Case {
        palette::Colour colour;
        std::string_view identifier;
    };
    // clang-format off
#define NAMED(colour) Case{palette::colour, #colour}
    constexpr Case cases[] = {
        NAMED(black),     NAMED(blue),          NAMED(green),       NAMED(cyan),
        NAMED(red),       NAMED(magenta),       NAMED(brown),       NAMED(light_grey),
        NAMED(dark_grey), NAMED(light_blue),    NAMED(light_green), NAMED(light_cyan),
        NAMED(light_red), NAMED(light_magenta), NAMED(yellow),      NAMED(white),
    };
#undef NAMED
    // clang-format on
    static_assert(std::size(cases) == palette::colour_count);
    for (const Case& c : cases) {
        std::string name(c.identifier);
        std::replace(name.begin(), name.end(), '_', ' ');
        ASSERT_GE(c.colour, 0);
        ASSERT_LT(c.colour, palette::colour_count);
        EXPECT_EQ(palette::colour_names[static_cast<std::size_t>(c.colour)], name) << "palette::" << c.identifier;
    }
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
