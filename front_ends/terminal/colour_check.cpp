/*
 * Compares the colours a terminal reported with the PC's, channel by channel, both to pick the
 * colour depth and to list the colours that already match.
 */
#include "front_ends/terminal/colour_check.hpp"

#include "pc/palette.hpp"

#include <cstdlib>

namespace terminal {
namespace {

bool near(const palette::Rgb& a, const palette::Rgb& b)
{
    return std::abs(a.red - b.red) <= colour_tolerance && std::abs(a.green - b.green) <= colour_tolerance &&
           std::abs(a.blue - b.blue) <= colour_tolerance;
}

}  // namespace

ColourDepth colours_after_replies(ColourDepth chosen, const TerminalReplies& replies)
{
    if (chosen != ColourDepth::Sixteen || !replies.has_256_colours)
        return chosen;
    for (int colour = 0; colour < palette::colour_count; ++colour) {
        const auto& reported = replies.palette[static_cast<std::size_t>(palette::ansi_index(colour))];
        // A colour that was not reported counts neither way; one mismatch is enough to decide.
        if (reported && !near(*reported, palette::rgb_of(colour)))
            return ColourDepth::Palette256;
    }
    return chosen;
}

std::uint16_t own_colours_of(const TerminalReplies& replies)
{
    std::uint16_t own = 0;
    for (int colour = 0; colour < palette::colour_count; ++colour) {
        const auto& reported = replies.palette[static_cast<std::size_t>(palette::ansi_index(colour))];
        // The bit is the PC's colour number, while the reply was looked up by its ANSI index.
        if (reported && near(*reported, palette::rgb_of(colour)))
            own = static_cast<std::uint16_t>(own | 1u << colour);
    }
    return own;
}

}  // namespace terminal
