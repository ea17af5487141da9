// The cells' forms: each code's text in UTF-8 or as a code page 437 byte, and the forms of a
// cell that look the same, by the shape the terminal draws for its code.
#include "front_ends/terminal/frame_encoder/cell_forms.hpp"

#include "pc/code_page_437.hpp"

namespace terminal {

// clang-format off
std::uint8_t code_page_437_byte(std::uint8_t code)
{
    switch (code) {
    case 0: return ' ';
    case 7: return 249;                    // bullet: the middle dot
    case 8: case 10: return 219;           // inverse bullet and circle: the full block
    case 9: return 'o';                    // circle
    case 16: case 26: return '>';          // right-pointing triangle, right arrow
    case 17: case 27: return '<';          // left-pointing triangle, left arrow
    case 18: return 186;                   // up-down arrow: the double vertical line
    case 22: return 220;                   // black rectangle: the lower half block
    case 24: case 30: case 127: return '^';  // up arrow, up-pointing triangle, house
    case 25: case 31: return 'v';          // down arrow, down-pointing triangle
    case 28: return 192;                   // right angle: the corner
    case 29: return 205;                   // left-right arrow: the double horizontal line
    case 255: return ' ';
    default: return code < 32 ? 254 : code;  // any other symbol: the small square
    }
}
// clang-format on

namespace encoding {

const GlyphTexts& glyph_texts(Charset charset)
{
    static const GlyphTexts utf8 = [] {
        GlyphTexts built{};
        for (int code = 0; code < 256; ++code) {
            GlyphText& entry = built[static_cast<std::size_t>(code)];
            entry.length = static_cast<std::uint8_t>(code_page_437::encode_utf8(
                code_page_437::displayed(static_cast<std::uint8_t>(code)), entry.bytes.data()));
        }
        return built;
    }();
    static const GlyphTexts code_page = [] {
        GlyphTexts built{};
        for (int code = 0; code < 256; ++code)
            built[static_cast<std::size_t>(code)] = {
                {static_cast<char>(code_page_437_byte(static_cast<std::uint8_t>(code)))}, 1};
        return built;
    }();
    return charset == Charset::CodePage437 ? code_page : utf8;
}

namespace {

constexpr std::uint8_t full_block = 219, lower_half = 220, left_half = 221, right_half = 222, upper_half = 223;

// The shape the terminal shows for a code: what matters for the forms that look the same.
enum class Shape { Blank, Full, Upper, Lower, Left, Right, Other };

Shape shape_of(Charset charset, std::uint8_t code)
{
    switch (code_page_437::displayed(charset == Charset::CodePage437 ? code_page_437_byte(code) : code)) {
    case U' ': return Shape::Blank;
    case U'\u2588': return Shape::Full;
    case U'\u2580': return Shape::Upper;
    case U'\u2584': return Shape::Lower;
    case U'\u258C': return Shape::Left;
    case U'\u2590': return Shape::Right;
    default: return Shape::Other;
    }
}

constexpr GlyphText code_page_text(std::uint8_t code) { return {{static_cast<char>(code)}, 1}; }

// A terminal of code page 437 bytes draws in a PC font, its own or the program's (CTerm): the
// blocks there fill the cell or whole halves of it exactly, so a block can swap colours with the
// blank or the other half. A terminal's own font may leave a line of the cell around a block,
// where only a blank is sure to show no seam; there a full block goes as a blank on its colour
// wherever that colour can be a background, and every other block keeps its glyph and colours.
bool draws_in_a_pc_font(const EncoderStyle& style)
{
    return style.subset == Subset::AnsiBbs && style.charset == Charset::CodePage437;
}

}  // namespace

Forms forms_of(const EncoderStyle& style, const video::ScreenCell& cell)
{
    const int foreground = video::foreground_of(cell.attribute);
    const int background = video::background_of(cell.attribute);
    const int blink = video::blinks(cell.attribute) ? 1 : 0;
    const bool pc_font = draws_in_a_pc_font(style);
    const GlyphText& glyph = glyph_texts(style.charset)[cell.character];
    Forms forms;
    switch (shape_of(style.charset, cell.character)) {
    case Shape::Blank:
        forms.add(blank_text, any, background, any);
        if (pc_font)
            forms.add(code_page_text(full_block), background, any, 0);
        break;
    case Shape::Full:
        // A blinking block shows its background while it is off.
        if (blink == 0 && can_be_background(style, foreground))
            forms.add(blank_text, any, foreground, any);
        if (pc_font)
            forms.add(code_page_text(full_block), foreground, blink ? background : any, blink);
        else if (forms.count == 0)
            forms.add(glyph, foreground, background, blink);
        break;
    case Shape::Upper:
    case Shape::Left:
        if (pc_font && blink == 0 && foreground < 8)
            forms.add(code_page_text(shape_of(style.charset, cell.character) == Shape::Upper ? lower_half : right_half),
                      background, foreground, 0);
        forms.add(glyph, foreground, background, blink);
        break;
    case Shape::Lower:
    case Shape::Right:
        forms.add(glyph, foreground, background, blink);
        if (pc_font && blink == 0 && foreground < 8)
            forms.add(code_page_text(shape_of(style.charset, cell.character) == Shape::Lower ? upper_half : left_half),
                      background, foreground, 0);
        break;
    case Shape::Other: forms.add(glyph, foreground, background, blink); break;
    }
    return forms;
}

}  // namespace encoding
}  // namespace terminal
