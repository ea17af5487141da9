// SGR sequences: the parameters that turn one pen into another, plainly or after SGR 0, in the
// terminal's colours (16, 256 or direct, bold for bright where that is the way), and the shorter.
#include "front_ends/terminal/frame_encoder/pens.hpp"

#include "front_ends/terminal/frame_encoder/escape_sequences.hpp"
#include "pc/palette.hpp"

#include <algorithm>
#include <cstdint>

namespace terminal::encoding {

namespace {

// The parameters of one SGR: written out, or only counted while the cheapest is looked for.
struct Parameters {
    Sequence* text = nullptr;
    std::size_t length = 0;
    int count = 0;

    void separate()
    {
        if (count++ > 0) {
            ++length;
            if (text)
                text->append(";");
        }
    }
    void add_number(int number)
    {
        separate();
        length += static_cast<std::size_t>(digits_of(number));
        if (text)
            append_number(*text, number);
    }
    void add_rgb(int selector, std::uint32_t rgb)
    {
        add_number(selector);
        add_number(2);
        add_number(static_cast<int>((rgb >> 16) & 0xFF));
        add_number(static_cast<int>((rgb >> 8) & 0xFF));
        add_number(static_cast<int>(rgb & 0xFF));
    }
    void add_palette_256(int selector, int index)
    {
        add_number(selector);
        add_number(5);
        add_number(index);
    }
};

bool bright(int colour) { return colour >= 8; }

// A colour the terminal's own sixteen show as the PC does goes by its short code in 256 colours.
bool own_colour(const EncoderStyle& style, int colour)
{
    return style.colours == ColourDepth::Palette256 && ((style.own_colours >> colour) & 1) != 0 &&
           (colour < 8 || style.brightness == Brightness::BrightColours);
}

void add_colour(const EncoderStyle& style, int selector, int colour, Parameters& parameters)
{
    const auto index = static_cast<std::size_t>(colour);
    if (own_colour(style, colour))
        parameters.add_number((bright(colour) ? selector + 60 : selector) + palette::ansi_index(colour & 7));
    else if (style.colours == ColourDepth::Direct)
        parameters.add_rgb(selector + 8, palette::vga_rgb[index]);
    else if (style.colours == ColourDepth::Palette256)
        parameters.add_palette_256(selector + 8, palette::palette_256_of_vga[index]);
    else if (selector == 30 && style.brightness == Brightness::BrightColours && bright(colour))
        parameters.add_number(90 + palette::ansi_index(colour & 7));
    else if (selector == 40 && bright(colour))
        parameters.add_number(100 + palette::ansi_index(colour & 7));
    else
        parameters.add_number(selector + palette::ansi_index(colour & 7));
}

// The parameters that turn `from` into `to`, after SGR 0 when `reset`; false when that way
// cannot. The ANSI-BBS subset has neither SGR 22 nor 25: a light foreground or blinking is put
// off by starting afresh; it makes the light colours with bold, as the Linux console does.
bool pen_parameters(const EncoderStyle& style, CompactPen from, CompactPen to, bool reset, Parameters& parameters)
{
    if (reset) {
        parameters.add_number(0);
        from = reset_pen(style);
    }
    const bool bold_for_bright = style.subset == Subset::AnsiBbs ||
                                 (style.brightness == Brightness::Bold && style.colours == ColourDepth::Sixteen);
    if (to.foreground != from.foreground) {
        if (to.foreground < 0)
            return false;  // no way back to the terminal's own colour but SGR 0
        if (bold_for_bright) {
            const bool was_bright = from.foreground >= 0 && bright(from.foreground);
            if (bright(to.foreground) && !was_bright) {
                parameters.add_number(1);
            } else if (!bright(to.foreground) && was_bright) {
                if (style.subset == Subset::AnsiBbs)
                    return false;
                parameters.add_number(22);
            }
            if (from.foreground < 0 || (from.foreground & 7) != (to.foreground & 7))
                parameters.add_number(30 + palette::ansi_index(to.foreground & 7));
        } else {
            add_colour(style, 30, to.foreground, parameters);
        }
    }
    if (to.background != from.background) {
        if (to.background < 0)
            return false;
        add_colour(style, 40, to.background, parameters);
    }
    if (to.blink != from.blink) {
        if (to.blink == 0 && style.subset == Subset::AnsiBbs)
            return false;
        parameters.add_number(to.blink ? 5 : 25);
    }
    return true;
}

// CSI, the parameters, m.
std::size_t sgr_length(const Parameters& parameters)
{
    return parameters.count == 0 ? 0 : csi.size() + parameters.length + 1;
}

}  // namespace

std::size_t sgr_cost(const EncoderStyle& style, CompactPen from, CompactPen to)
{
    Parameters plain, fresh;
    const bool plain_works = pen_parameters(style, from, to, false, plain);
    pen_parameters(style, from, to, true, fresh);
    return plain_works ? std::min(sgr_length(plain), sgr_length(fresh)) : sgr_length(fresh);
}

void append_pen_change(const EncoderStyle& style, CompactPen from, CompactPen to, std::string& out)
{
    if (from == to)
        return;
    Parameters plain, fresh;
    const bool plain_works = pen_parameters(style, from, to, false, plain);
    pen_parameters(style, from, to, true, fresh);
    Sequence text;
    Parameters written{&text};
    pen_parameters(style, from, to, plain_works && sgr_length(plain) <= sgr_length(fresh) ? false : true, written);
    out += csi;
    out += text.view();
    out += 'm';
}

}  // namespace terminal::encoding
