// What a cell may be sent as: the text of each code in each charset, and the forms of a cell that
// look the same on the terminal at hand (a blank's foreground is whatever the pen holds, a full
// block is a blank on its colour, a half block may be the other half in swapped colours), each
// with what it needs the pen to hold.
#pragma once

#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "front_ends/terminal/frame_encoder/pens.hpp"

#include <array>
#include <cstdint>

namespace terminal::encoding {

struct GlyphText {
    std::array<char, 4> bytes;
    std::uint8_t length;
    friend bool operator==(const GlyphText&, const GlyphText&) = default;
};
using GlyphTexts = std::array<GlyphText, 256>;

// What each code is sent as, for each charset; never a control byte.
const GlyphTexts& glyph_texts(Charset charset);

constexpr GlyphText blank_text{{' '}, 1};

// One way of sending a cell: the text, and what the pen must hold for it (`any` where the part
// does not show).
struct Form {
    GlyphText text;
    CompactPen needs;
    friend bool operator==(const Form&, const Form&) = default;
};

struct Forms {
    std::array<Form, 3> form;
    int count = 0;
    void add(const GlyphText& text, int foreground, int background, int blink)
    {
        form[static_cast<std::size_t>(count++)] = {text,
                                                   {static_cast<std::int8_t>(foreground),
                                                    static_cast<std::int8_t>(background),
                                                    static_cast<std::int8_t>(blink)}};
    }
};

// The forms of a cell that look the same; the first is the same for any two cells that look
// the same.
Forms forms_of(const EncoderStyle& style, const video::ScreenCell& cell);

// Inline, as most cells of a changed row are byte for byte as they were.
inline bool looks_the_same(const EncoderStyle& style, const video::ScreenCell& a, const video::ScreenCell& b)
{
    return (a.character == b.character && a.attribute == b.attribute) ||
           forms_of(style, a).form[0] == forms_of(style, b).form[0];
}

// The pen `form` leaves after `pen`, with each part the form does not need taken from `keep`.
constexpr CompactPen pen_for(const Form& form, CompactPen keep)
{
    return {form.needs.foreground == any ? keep.foreground : form.needs.foreground,
            form.needs.background == any ? keep.background : form.needs.background,
            form.needs.blink == any ? keep.blink : form.needs.blink};
}

}  // namespace terminal::encoding
