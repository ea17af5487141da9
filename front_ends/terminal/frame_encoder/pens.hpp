// The pen the terminal writes with, and the SGR sequences that change it: the shortest from any
// pen to any other, in the colours and the subset of the terminal at hand.
#pragma once

#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace terminal::encoding {

// A pen part a form leaves as it is.
constexpr std::int8_t any = -2;

// The pen in a byte each: colours 0-15, -1 the terminal's default; blink 0 or 1.
struct CompactPen {
    std::int8_t foreground, background, blink;
    friend bool operator==(const CompactPen&, const CompactPen&) = default;
};

inline CompactPen compact(const FrameEncoder::Pen& pen)
{
    return {static_cast<std::int8_t>(pen.foreground), static_cast<std::int8_t>(pen.background),
            static_cast<std::int8_t>(pen.blink)};
}

inline FrameEncoder::Pen widened(CompactPen pen) { return {pen.foreground, pen.background, pen.blink}; }

// The pen SGR 0 leaves. On a BBS terminal that is light grey on black (ANSI.SYS's, CTerm's
// "white on black"), as every ANSI screen of the BBS world takes it to be, unless the terminal
// showed its defaults to be its user's; elsewhere the terminal's own colours.
constexpr CompactPen reset_pen(const EncoderStyle& style)
{
    if (style.subset != Subset::AnsiBbs)
        return {-1, -1, 0};
    const DefaultColours defaults = style.default_colours;
    const bool foreground = defaults == DefaultColours::Pcs || defaults == DefaultColours::PcsForeground;
    const bool background = defaults == DefaultColours::Pcs || defaults == DefaultColours::PcsBackground;
    return {static_cast<std::int8_t>(foreground ? 7 : -1), static_cast<std::int8_t>(background ? 0 : -1), 0};
}

// SGR 100-107, or the 256-colour and direct forms, give a light background; not on the Linux
// console, where a light background is not to be had, nor in the ANSI-BBS subset.
constexpr bool can_be_background(const EncoderStyle& style, int colour)
{
    return colour < 8 || (style.subset == Subset::Ecma48 && style.brightness == Brightness::BrightColours);
}

// Whether some SGR can leave the terminal holding `pen`: its background one the terminal can
// show, and on a BBS terminal, whose SGR 0 is light grey on black, no part left to the
// terminal's own colours.
constexpr bool can_be_sent(const EncoderStyle& style, CompactPen pen)
{
    const bool background_shown = pen.background < 0 || can_be_background(style, pen.background);
    return background_shown && (style.subset != Subset::AnsiBbs || (pen.foreground >= 0 && pen.background >= 0));
}

// The bytes of the cheapest SGR from `from` to `to`, pens that differ: a reset only where it is
// shorter.
std::size_t sgr_cost(const EncoderStyle& style, CompactPen from, CompactPen to);

// As `sgr_cost`, and nothing where the pens are the same: inline, as the row search asks it of
// every pen it weighs, and most stay as they are.
inline std::size_t pen_change_cost(const EncoderStyle& style, CompactPen from, CompactPen to)
{
    return from == to ? 0 : sgr_cost(style, from, to);
}

// Appends that SGR; nothing where the pens are the same.
void append_pen_change(const EncoderStyle& style, CompactPen from, CompactPen to, std::string& out);

}  // namespace terminal::encoding
