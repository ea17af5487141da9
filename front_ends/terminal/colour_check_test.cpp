/*
 * Checks the choice of colour depth and the mask of matching colours against made-up replies, with
 * no terminal involved. Most replies start from a full set that matches the PC's and are then
 * changed in one respect, so that each case turns on a single condition.
 */
#include "front_ends/terminal/colour_check.hpp"

#include "pc/palette.hpp"

#include <gtest/gtest.h>

namespace terminal {
namespace {

// The replies of a terminal of 256 colours whose sixteen are the PC's.
TerminalReplies pc_coloured()
{
    TerminalReplies replies;
    for (int colour = 0; colour < palette::colour_count; ++colour)
        replies.palette[static_cast<std::size_t>(palette::ansi_index(colour))] = palette::rgb_of(colour);
    replies.has_256_colours = true;
    return replies;
}

TEST(ColourCheck, TwoHundredFiftySixColoursWhereTheTerminalsSixteenAreNotThePcs)
{
    TerminalReplies stock_xterm = pc_coloured();
    stock_xterm.palette[7] = palette::Rgb{229, 229, 229};  // its light grey
    TerminalReplies nearly = pc_coloured();
    // Red and blue lie exactly at the limit, 178 and 162 against 170, one above and one below, so
    // this fails if the comparison becomes strict or loses its absolute value.
    nearly.palette[7] = palette::Rgb{170 + colour_tolerance, 170, 170 - colour_tolerance};
    // Copied after the grey was changed, so it differs from stock_xterm only in lacking the 256
    // colours.
    TerminalReplies sixteen_only = stock_xterm;
    sixteen_only.has_256_colours = false;
    TerminalReplies silent;
    TerminalReplies partly = silent;
    partly.has_256_colours = true;
    partly.palette[1] = palette::Rgb{205, 0, 0};  // xterm's red, the one colour it reported

    struct Case {
        const char* what;
        ColourDepth chosen;
        // A reference may be bound to the temporary from pc_coloured() below: brace initialisation
        // of the array extends its life to that of the array.
        const TerminalReplies& replies;
        ColourDepth expected;
    };
    const Case cases[] = {
        {"stock xterm", ColourDepth::Sixteen, stock_xterm, ColourDepth::Palette256},
        {"one colour reported, and off", ColourDepth::Sixteen, partly, ColourDepth::Palette256},
        {"the PC's colours", ColourDepth::Sixteen, pc_coloured(), ColourDepth::Sixteen},
        {"within the tolerance", ColourDepth::Sixteen, nearly, ColourDepth::Sixteen},
        {"no entry 255: 16 colours only", ColourDepth::Sixteen, sixteen_only, ColourDepth::Sixteen},
        {"nothing reported", ColourDepth::Sixteen, silent, ColourDepth::Sixteen},
        {"256 chosen already", ColourDepth::Palette256, stock_xterm, ColourDepth::Palette256},
        {"direct colour chosen", ColourDepth::Direct, stock_xterm, ColourDepth::Direct},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colours_after_replies(c.chosen, c.replies), c.expected) << c.what;
}

// xterm's own sixteen: of the PC's colours only black, light blue (within the tolerance) and
// white; nothing where nothing was reported.
TEST(ColourCheck, TheColoursTheTerminalShowsAsThePcDoes)
{
    TerminalReplies xterm;
    const palette::Rgb xterm_sixteen[16] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                            {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                            {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                            {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (std::size_t entry = 0; entry < 16; ++entry)
        xterm.palette[entry] = xterm_sixteen[entry];
    // Light blue is entry 12 in the terminal's order but colour 9 in the PC's, hence bit 9. Its 92
    // against the PC's 85 is 7 levels off, inside the tolerance of 8.
    EXPECT_EQ(own_colours_of(xterm), 1u << 0 | 1u << 9 | 1u << 15);
    EXPECT_EQ(own_colours_of(pc_coloured()), 0xFFFFu);
    EXPECT_EQ(own_colours_of(TerminalReplies{}), 0u);
}

}  // namespace
}  // namespace terminal
