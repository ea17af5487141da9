// Frames as ECMA-48. Cells are compared by how they look, and each cell goes in the cheapest of
// the forms that look the same on the terminal at hand: a blank's foreground is whatever the pen
// holds, a full block is a blank on its colour. Each row is painted by a search over the pens
// the terminal could hold after each cell, so a colour change costs what its shortest SGR costs
// and no more changes are sent than the row needs; a short gap of unchanged cells is rewritten
// when that is cheaper than moving over it. A row whose colours change back and forth may go in
// two passes, the cells of one pen last, where that costs less. A frame of a few rows may go from
// the bottom up, and a BBS terminal, which clears in colour, is cleared for a new screen where
// that costs less. In 256 colours, a colour the terminal's own sixteen show as the PC does goes
// by its short code.
#include "front_ends/terminal/frame_encoder.hpp"

#include "pc/code_page_437.hpp"
#include "pc/palette.hpp"
#include "pc/text.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace terminal {

namespace {

constexpr int columns = video::screen_columns;
constexpr int rows = video::screen_rows;

}  // namespace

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

// ---- What a cell may be sent as ---------------------------------------------------------------

namespace {

struct GlyphText {
    std::array<char, 4> bytes;
    std::uint8_t length;
    friend bool operator==(const GlyphText&, const GlyphText&) = default;
};
using GlyphTexts = std::array<GlyphText, 256>;

// What each code is sent as, for each charset; never a control byte.
const GlyphTexts& glyph_texts(Charset charset)
{
    static const GlyphTexts utf8 = [] {
        GlyphTexts built{};
        for (int code = 0; code < 256; ++code) {
            GlyphText& entry = built[static_cast<std::size_t>(code)];
            entry.length = static_cast<std::uint8_t>(
                code_page_437::encode_utf8(code_page_437::displayed(static_cast<std::uint8_t>(code)), entry.bytes.data()));
        }
        return built;
    }();
    static const GlyphTexts code_page = [] {
        GlyphTexts built{};
        for (int code = 0; code < 256; ++code)
            built[static_cast<std::size_t>(code)] = {{static_cast<char>(code_page_437_byte(static_cast<std::uint8_t>(code)))}, 1};
        return built;
    }();
    return charset == Charset::CodePage437 ? code_page : utf8;
}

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

// A pen part a form leaves as it is.
constexpr std::int8_t any = -2;

// The pen in a byte each: colours 0-15, -1 the terminal's default; blink 0 or 1.
struct CompactPen {
    std::int8_t foreground, background, blink;
    friend bool operator==(const CompactPen&, const CompactPen&) = default;
};

CompactPen compact(const FrameEncoder::Pen& pen)
{
    return {static_cast<std::int8_t>(pen.foreground), static_cast<std::int8_t>(pen.background),
            static_cast<std::int8_t>(pen.blink)};
}

FrameEncoder::Pen widened(CompactPen pen) { return {pen.foreground, pen.background, pen.blink}; }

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
        form[static_cast<std::size_t>(count++)] = {
            text, {static_cast<std::int8_t>(foreground), static_cast<std::int8_t>(background), static_cast<std::int8_t>(blink)}};
    }
};

constexpr GlyphText blank_text{{' '}, 1};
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

bool can_be_background(const EncoderStyle& style, int colour)
{
    // SGR 100-107, or the 256-colour and direct forms; not on the Linux console, where a light
    // background is not to be had, nor in the ANSI-BBS subset.
    return colour < 8 || (style.subset == Subset::Ecma48 && style.brightness == Brightness::BrightColours);
}

// The forms of a cell that look the same; the first is the same for any two cells that look
// the same.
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
    case Shape::Other:
        forms.add(glyph, foreground, background, blink);
        break;
    }
    return forms;
}

bool looks_the_same(const EncoderStyle& style, const video::ScreenCell& a, const video::ScreenCell& b)
{
    return (a.character == b.character && a.attribute == b.attribute) ||
           forms_of(style, a).form[0] == forms_of(style, b).form[0];
}

}  // namespace

// ---- Colours ----------------------------------------------------------------------------------

namespace {

// A short escape sequence being put together; never allocates.
using Sequence = FixedText<64>;

int digits_of(int number)
{
    return number >= 100 ? 3 : number >= 10 ? 2 : 1;
}

void append_number(Sequence& sequence, int number)
{
    char digits[3];
    const int count = digits_of(number);
    for (int i = count - 1; i >= 0; --i, number /= 10)
        digits[i] = static_cast<char>('0' + number % 10);
    sequence.append({digits, static_cast<std::size_t>(count)});
}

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

constexpr CompactPen reset_pen(const EncoderStyle& style)
{
    // On a BBS terminal SGR 0 is light grey on black (ANSI.SYS's, CTerm's "white on black"), as
    // every ANSI screen of the BBS world takes it to be; elsewhere the terminal's own colours.
    return style.subset == Subset::AnsiBbs ? CompactPen{7, 0, 0} : CompactPen{-1, -1, 0};
}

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

std::size_t sgr_length(const Parameters& parameters) { return parameters.count == 0 ? 0 : parameters.length + 3; }

// The bytes of the cheapest SGR from `from` to `to`: a reset only where it is shorter.
std::size_t pen_change_cost(const EncoderStyle& style, CompactPen from, CompactPen to)
{
    if (from == to)
        return 0;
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
    out += "\x1b[";
    out += text.view();
    out += 'm';
}

// The pen `form` leaves after `pen`, with each part the form does not need taken from `keep`.
CompactPen pen_for(const Form& form, CompactPen keep)
{
    return {form.needs.foreground == any ? keep.foreground : form.needs.foreground,
            form.needs.background == any ? keep.background : form.needs.background,
            form.needs.blink == any ? keep.blink : form.needs.blink};
}

}  // namespace

// ---- Cursor moves -----------------------------------------------------------------------------

namespace {

void append_control(Sequence& sequence, int count, char final_byte)
{
    sequence.append("\x1b[");
    if (count != 1)
        append_number(sequence, count);
    sequence.push_back(final_byte);
}

// The shortest way from the cursor at (from_column, from_row) to (column, row); 0 stands for a
// coordinate that is not known. BS and CR move within the row in every terminal; a line feed
// moves a row down and RI a row up. CUB, CUU, CUD and RI are not in the ANSI-BBS subset, and
// there a line feed goes only after a CR, as a BBS may take it for a line end. Rows below the
// frame's last are never moved to, so a line feed never scrolls.
Sequence best_move(Subset subset, int from_column, int from_row, int column, int row)
{
    Sequence best;
    if (from_column == column && from_row == row)
        return best;
    // CUP, with the defaults left out
    best.append("\x1b[");
    if (row != 1 || column != 1)
        append_number(best, row);
    if (column != 1) {
        best.append(";");
        append_number(best, column);
    }
    best.append("H");
    if (from_row == 0)
        return best;
    const bool ecma48 = subset != Subset::AnsiBbs;
    const int down = row - from_row;
    // The row first, then the column: from the row's start, or from where the cursor stands.
    Sequence vertical;
    bool at_line_start = false;
    if (down == 1 && !ecma48) {
        vertical.append("\r\n");
        at_line_start = true;
    } else if (down != 0 && !ecma48) {
        return best;
    } else if (down > 0 && down <= 3) {
        for (int i = 0; i < down; ++i)
            vertical.push_back('\n');
    } else if (down == -1) {
        vertical.append("\x1bM");  // RI: it scrolls only on the first row, which nothing moves up from
    } else if (down != 0) {
        append_control(vertical, down > 0 ? down : -down, down > 0 ? 'B' : 'A');
    }
    auto consider = [&](const Sequence& horizontal) {
        if (vertical.size() + horizontal.size() < best.size()) {
            best = vertical;
            best.append(horizontal.view());
        }
    };
    Sequence line_start;
    if (!at_line_start)
        line_start.append("\r");
    line_start.append(vertical.view());
    if (column > 1)
        append_control(line_start, column - 1, 'C');
    if (line_start.size() < best.size())
        best = line_start;
    if (from_column != 0 && !at_line_start) {
        Sequence relative;
        if (column > from_column) {
            append_control(relative, column - from_column, 'C');
        } else if (from_column - column <= 4) {
            for (int i = column; i < from_column; ++i)
                relative.push_back('\b');
        } else if (ecma48) {
            append_control(relative, from_column - column, 'D');
        }
        if (!relative.empty() || column == from_column)
            consider(relative);
    }
    return best;
}

// ---- A row's search -----------------------------------------------------------------------------

// After each cell of a row, the pens the terminal could hold and the least the row costs to get
// there, each with the way it came: the form of the cell, and whether a cursor move came before
// it. Only the cheapest few pens are kept; a row needs few.
struct Step {
    CompactPen pen;
    std::uint8_t form;
    std::uint8_t parent;
    bool moved;
    std::uint32_t cost;
};

constexpr int steps_kept = 24;

struct Layer {
    std::array<Step, steps_kept> steps;
    int count = 0;

    void offer(const Step& step)
    {
        int worst = 0;
        for (int i = 0; i < count; ++i) {
            Step& kept = steps[static_cast<std::size_t>(i)];
            if (kept.pen == step.pen) {
                if (step.cost < kept.cost)
                    kept = step;
                return;
            }
            if (kept.cost > steps[static_cast<std::size_t>(worst)].cost)
                worst = i;
        }
        if (count < steps_kept)
            steps[static_cast<std::size_t>(count++)] = step;
        else if (step.cost < steps[static_cast<std::size_t>(worst)].cost)
            steps[static_cast<std::size_t>(worst)] = step;
    }

    int cheapest() const
    {
        int best = 0;
        for (int i = 1; i < count; ++i)
            if (steps[static_cast<std::size_t>(i)].cost < steps[static_cast<std::size_t>(best)].cost)
                best = i;
        return best;
    }
};

// One search at a time: the program has one terminal. Index: the column.
std::array<Layer, columns + 1> layers;
std::array<Forms, columns + 2> row_forms;
// What a later cell of the row needs of each part of the pen: setting it early may join two SGRs.
std::array<CompactPen, columns + 2> needed_later;

// Offers into `into` every way to paint the cell at `column` after each step of `from`.
void extend(const EncoderStyle& style, const Layer& from, std::uint32_t extra, bool moved, int column, Layer& into)
{
    const Forms& forms = row_forms[static_cast<std::size_t>(column)];
    const CompactPen later = needed_later[static_cast<std::size_t>(column)];
    const CompactPen fresh = reset_pen(style);
    for (int p = 0; p < from.count; ++p) {
        const Step& before = from.steps[static_cast<std::size_t>(p)];
        for (int f = 0; f < forms.count; ++f) {
            const Form& form = forms.form[static_cast<std::size_t>(f)];
            // A part the form leaves free may stay, take what a later cell needs, or what SGR 0
            // gives.
            const std::int8_t foregrounds[3] = {before.pen.foreground, later.foreground, fresh.foreground};
            const std::int8_t blinks[3] = {before.pen.blink, later.blink, fresh.blink};
            const std::int8_t backgrounds[3] = {before.pen.background, later.background, fresh.background};
            const int fg_choices = form.needs.foreground == any ? 3 : 1;
            const int bg_choices = form.needs.background == any ? 3 : 1;
            const int blink_choices = form.needs.blink == any ? 3 : 1;
            for (int a = 0; a < fg_choices; ++a) {
                for (int b = 0; b < bg_choices; ++b) {
                    for (int c = 0; c < blink_choices; ++c) {
                        CompactPen pen = pen_for(form, before.pen);
                        if (fg_choices > 1)
                            pen.foreground = foregrounds[a];
                        if (bg_choices > 1)
                            pen.background = backgrounds[b];
                        if (blink_choices > 1)
                            pen.blink = blinks[c];
                        if (pen.foreground == any || pen.background == any || pen.blink == any)
                            continue;
                        const auto cost = static_cast<std::uint32_t>(before.cost + extra + pen_change_cost(style, before.pen, pen) +
                                                                     form.text.length);
                        into.offer({pen, static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(p), moved, cost});
                    }
                }
            }
        }
    }
}

}  // namespace

std::size_t FrameEncoder::cost_of_move(int column, int row) const
{
    return best_move(style_.subset, cursor_column_, cursor_row_, column, row).size();
}

void FrameEncoder::move_to(int column, int row, std::string& out)
{
    out += best_move(style_.subset, cursor_column_, cursor_row_, column, row).view();
    cursor_column_ = column;
    cursor_row_ = row;
}

// ---- Cells ------------------------------------------------------------------------------------

void FrameEncoder::cell_written(int column)
{
    // With autowrap off the cursor stays on the last column of the terminal; on a wider terminal
    // it moves on. Either way only the row is still known, and on a BBS terminal that wraps at
    // once whatever it is told, not even that.
    cursor_column_ = column == columns ? 0 : column + 1;
    if (column == columns && style_.subset == Subset::AnsiBbs)
        cursor_row_ = 0;
}

// Paints the cells of `row` that `changed` marks, the way that costs least: every form of every
// cell, every pen the terminal could be left with, a move over each gap of unchanged cells or a
// rewrite of them. A cell that `scratch` marks is painted again by a later pass: it may be
// written with anything, or skipped. Returns the pens the cells were painted with.
FrameEncoder::PensUsed FrameEncoder::paint_pass(int row, const video::ScreenCell* cells, const bool* changed,
                                                const bool* scratch, std::string& out)
{
    PensUsed used;
    int first = 0, last = 0;
    for (int column = 1; column <= columns; ++column) {
        if (changed[column - 1]) {
            if (first == 0)
                first = column;
            last = column;
        }
    }
    if (first == 0)
        return used;
    for (int column = first; column <= last; ++column) {
        Forms& forms = row_forms[static_cast<std::size_t>(column)];
        if (scratch != nullptr && scratch[column - 1]) {
            forms = Forms{};
            forms.add(blank_text, any, any, any);
        } else {
            forms = forms_of(style_, cells[column - 1]);
        }
    }
    CompactPen later{any, any, any};
    for (int column = last; column >= first; --column) {
        needed_later[static_cast<std::size_t>(column)] = later;
        const CompactPen needs = row_forms[static_cast<std::size_t>(column)].form[0].needs;
        if (needs.foreground != any)
            later.foreground = needs.foreground;
        if (needs.background != any)
            later.background = needs.background;
        if (needs.blink != any)
            later.blink = needs.blink;
    }

    Layer start;
    start.steps[0] = {compact(pen_), 0, 0, true, 0};
    start.count = 1;
    // A gap longer than the longest cursor move is never worth rewriting.
    constexpr int longest_move = 8;
    int previous_changed = 0;
    for (int column = first; column <= last; ++column) {
        Layer& layer = layers[static_cast<std::size_t>(column)];
        layer.count = 0;
        if (column == first) {
            extend(style_, start, 0, true, column, layer);
        } else if (changed[column - 1]) {
            const Layer& written = layers[static_cast<std::size_t>(column - 1)];
            if (column - 1 == previous_changed || written.count > 0)
                extend(style_, written, 0, false, column, layer);
            if (column - 1 != previous_changed) {
                const auto move = static_cast<std::uint32_t>(
                    best_move(style_.subset, previous_changed + 1, row, column, row).size());
                extend(style_, layers[static_cast<std::size_t>(previous_changed)], move, true, column, layer);
            }
        } else {
            int next_changed = column;
            while (!changed[next_changed - 1])
                ++next_changed;
            const Layer& written = layers[static_cast<std::size_t>(column - 1)];
            if (next_changed - previous_changed - 1 <= longest_move && (column - 1 == previous_changed || written.count > 0))
                extend(style_, written, 0, false, column, layer);
        }
        if (changed[column - 1])
            previous_changed = column;
    }

    // Back from the cheapest end to the start, then out in order.
    std::array<std::uint8_t, columns + 1> chosen{};
    std::array<bool, columns + 1> painted{};
    int column = last;
    int step = layers[static_cast<std::size_t>(last)].cheapest();
    for (;;) {
        const Step& at = layers[static_cast<std::size_t>(column)].steps[static_cast<std::size_t>(step)];
        chosen[static_cast<std::size_t>(column)] = static_cast<std::uint8_t>(step);
        painted[static_cast<std::size_t>(column)] = true;
        if (column == first)
            break;
        step = at.parent;
        if (at.moved) {
            do
                --column;
            while (!changed[column - 1]);
        } else {
            --column;
        }
    }
    for (column = first; column <= last; ++column) {
        if (!painted[static_cast<std::size_t>(column)])
            continue;
        const Step& at = layers[static_cast<std::size_t>(column)].steps[chosen[static_cast<std::size_t>(column)]];
        const Form& form = row_forms[static_cast<std::size_t>(column)].form[at.form];
        move_to(column, row, out);
        if (compact(pen_) != at.pen) {
            ++used.changes;
            append_pen_change(style_, compact(pen_), at.pen, out);
        }
        pen_ = widened(at.pen);
        const auto pens_end = used.pens.begin() + used.count;
        if (changed[column - 1] && std::find(used.pens.begin(), pens_end, pen_) == pens_end &&
            used.count < static_cast<int>(used.pens.size()))
            used.pens[static_cast<std::size_t>(used.count++)] = pen_;
        out.append(form.text.bytes.data(), form.text.length);
        cell_written(column);
    }
    return used;
}

// A row whose colours change back and forth, as a frame of two colours does, may cost less in
// two passes: first every cell but those one pen can paint, written over or skipped, then those
// cells in that pen, with moves over the rest. Each pen the row was painted with is tried.
void FrameEncoder::paint_row(int row, const video::ScreenCell* cells, const bool* changed, std::string& out)
{
    const Pen pen = pen_;
    const int cursor_column = cursor_column_, cursor_row = cursor_row_;
    std::string best;
    const PensUsed used = paint_pass(row, cells, changed, nullptr, best);
    if (used.changes < 2) {
        out += best;
        return;
    }
    Pen best_pen = pen_;
    int best_column = cursor_column_, best_row = cursor_row_;
    std::array<Forms, columns> forms_at{};
    for (int column = 1; column <= columns; ++column)
        if (changed[column - 1])
            forms_at[static_cast<std::size_t>(column - 1)] = forms_of(style_, cells[column - 1]);
    std::string trial;
    for (int p = 0; p < used.count; ++p) {
        const CompactPen in_pen = compact(used.pens[static_cast<std::size_t>(p)]);
        std::array<bool, columns> second{}, first_pass{};
        int seconds = 0, firsts = 0;
        for (int column = 1; column <= columns; ++column) {
            if (!changed[column - 1])
                continue;
            const Forms& forms = forms_at[static_cast<std::size_t>(column - 1)];
            bool fits = false;
            for (int f = 0; f < forms.count; ++f)
                fits = fits || pen_for(forms.form[static_cast<std::size_t>(f)], in_pen) == in_pen;
            second[static_cast<std::size_t>(column - 1)] = fits;
            first_pass[static_cast<std::size_t>(column - 1)] = !fits;
            seconds += fits;
            firsts += !fits;
        }
        if (seconds == 0 || firsts == 0)
            continue;
        pen_ = pen;
        cursor_column_ = cursor_column;
        cursor_row_ = cursor_row;
        trial.clear();
        paint_pass(row, cells, first_pass.data(), second.data(), trial);
        if (trial.size() >= best.size())
            continue;
        paint_pass(row, cells, second.data(), nullptr, trial);
        if (trial.size() < best.size()) {
            best.swap(trial);
            best_pen = pen_;
            best_column = cursor_column_;
            best_row = cursor_row_;
        }
    }
    pen_ = best_pen;
    cursor_column_ = best_column;
    cursor_row_ = best_row;
    out += best;
}

// The cheapest way to the cursor's cell: a move, or on its row a rewrite of the few cells
// between, each in its cheapest form from the pen there is.
void FrameEncoder::move_cursor_to(const Frame& next, std::string& out)
{
    const int column = next.cursor_column, row = next.cursor_row;
    const std::size_t move = cost_of_move(column, row);
    if (cursor_row_ == row && cursor_column_ != 0 && column > cursor_column_ && column - cursor_column_ <= 8) {
        CompactPen pen = compact(pen_);
        std::size_t rewrite = 0;
        std::array<std::uint8_t, 8> choice{};
        for (int c = cursor_column_; c < column; ++c) {
            const Forms forms = forms_of(style_, next.cells[static_cast<std::size_t>((row - 1) * columns + c - 1)]);
            std::size_t best = SIZE_MAX;
            for (int f = 0; f < forms.count; ++f) {
                const Form& form = forms.form[static_cast<std::size_t>(f)];
                const std::size_t cost = pen_change_cost(style_, pen, pen_for(form, pen)) + form.text.length;
                if (cost < best) {
                    best = cost;
                    choice[static_cast<std::size_t>(c - cursor_column_)] = static_cast<std::uint8_t>(f);
                }
            }
            pen = pen_for(forms.form[choice[static_cast<std::size_t>(c - cursor_column_)]], pen);
            rewrite += best;
        }
        if (rewrite < move) {
            for (int c = cursor_column_; c < column; ++c) {
                const Forms forms = forms_of(style_, next.cells[static_cast<std::size_t>((row - 1) * columns + c - 1)]);
                const Form& form = forms.form[choice[static_cast<std::size_t>(c - cursor_column_)]];
                const CompactPen after = pen_for(form, compact(pen_));
                append_pen_change(style_, compact(pen_), after, out);
                pen_ = widened(after);
                out.append(form.text.bytes.data(), form.text.length);
            }
            cursor_column_ = column;
            return;
        }
    }
    move_to(column, row, out);
}

// The first frame, and the first after `forget`, starts from a cleared screen.
void FrameEncoder::start_frame(const Frame& next, std::string& out)
{
    if (shown_valid_)
        return;
    pen_ = widened(reset_pen(style_));
    // A BBS terminal erases in the current colours (CTerm, ANSI.SYS and every VT with background
    // colour erase): cleared on the background most cells show as a blank, the screen is known,
    // and only what differs needs painting, which a slow line feels. A local terminal may not
    // erase in colour: there every cell is painted.
    const bool cleared_known = style_.subset == Subset::AnsiBbs;
    if (cleared_known) {
        std::array<int, 8> blanks_on{};
        for (int i = 0; i < std::min(next.rows, rows) * columns; ++i) {
            const Forms forms = forms_of(style_, next.cells[static_cast<std::size_t>(i)]);
            if (forms.form[0].text == blank_text)
                ++blanks_on[static_cast<std::size_t>(forms.form[0].needs.background)];
        }
        pen_.background = static_cast<int>(std::max_element(blanks_on.begin(), blanks_on.end()) - blanks_on.begin());
    }
    // Whatever the terminal showed, the cursor is hidden while everything is painted; right after
    // the take-over, which has done both, that is not said again.
    const bool fresh = taken_over_;
    taken_over_ = false;
    if (!fresh || pen_.background > 0) {
        out += fresh ? "\x1b[" : "\x1b[0";
        if (pen_.background > 0) {
            out += fresh ? "4" : ";4";
            out += static_cast<char>('0' + palette::ansi_index(pen_.background));
        }
        out += 'm';
    }
    if (!fresh)
        out += "\x1b[?25l";
    out += "\x1b[H\x1b[2J";
    cursor_visible_ = false;
    cursor_column_ = 1;
    cursor_row_ = 1;
    if (cleared_known) {
        shown_.cells.fill(video::ScreenCell{' ', video::attribute_of(palette::light_grey, pen_.background)});
        shown_valid_ = true;
    }
}

void FrameEncoder::encode(const Frame& next, std::string& out)
{
    int rows_changed = 0;
    if (shown_valid_)
        for (int row = 0; row < std::min(next.rows, rows); ++row)
            rows_changed += std::memcmp(&shown_.cells[static_cast<std::size_t>(row * columns)],
                                        &next.cells[static_cast<std::size_t>(row * columns)],
                                        sizeof(video::ScreenCell) * columns) != 0;
    // A BBS terminal clears in colour: when most rows change, as when the program clears the
    // screen and draws another, a clear and the cells that differ from it may cost less than the
    // changes.
    if (style_.subset == Subset::AnsiBbs && 2 * rows_changed > std::min(next.rows, rows)) {
        FrameEncoder cleared = *this;
        cleared.forget();
        std::string fresh;
        cleared.paint(next, fresh, RowOrder::Downwards);
        FrameEncoder changed = *this;
        std::string changes;
        changed.paint(next, changes, RowOrder::Downwards);
        *this = fresh.size() < changes.size() ? cleared : changed;
        out += fresh.size() < changes.size() ? fresh : changes;
        return;
    }
    // A few rows, as a moved highlight changes, may cost less from the bottom up: the pen left by
    // the last frame may suit the lower row.
    if (rows_changed >= 2 && rows_changed <= 3) {
        FrameEncoder downwards = *this, upwards = *this;
        std::string down, up;
        downwards.paint(next, down, RowOrder::Downwards);
        upwards.paint(next, up, RowOrder::Upwards);
        *this = up.size() < down.size() ? upwards : downwards;
        out += up.size() < down.size() ? up : down;
        return;
    }
    paint(next, out, RowOrder::Downwards);
}

void FrameEncoder::paint(const Frame& next, std::string& out, RowOrder order)
{
    start_frame(next, out);
    const int last_row = std::min(next.rows, rows);
    auto row_unchanged = [&](int row) {
        const auto row_start = static_cast<std::size_t>((row - 1) * columns);
        return shown_valid_ &&
               std::memcmp(&shown_.cells[row_start], &next.cells[row_start], sizeof(video::ScreenCell) * columns) == 0;
    };
    // A cell drawn as the cursor stays as it is while the cursor stays on it and nothing of its
    // row changes; otherwise it is painted plainly again, and the cursor drawn anew after.
    const bool drawn_in_cells = next.cursor_visible && next.cursor_in_cells;
    const bool cursor_cell_kept = drawn_in_cells && cursor_cell_column_ == next.cursor_column &&
                                  cursor_cell_row_ == next.cursor_row && next.cursor_row <= last_row &&
                                  row_unchanged(next.cursor_row);
    const int cursor_cell_column = cursor_cell_kept ? 0 : cursor_cell_column_;
    const int cursor_cell_row = cursor_cell_kept ? 0 : cursor_cell_row_;
    if (!cursor_cell_kept)
        cursor_cell_column_ = cursor_cell_row_ = 0;
    std::array<bool, columns> changed{};
    for (int i = 1; i <= last_row; ++i) {
        const int row = order == RowOrder::Downwards ? i : last_row + 1 - i;
        const auto row_start = static_cast<std::size_t>((row - 1) * columns);
        const bool holds_cursor_cell = row == cursor_cell_row;
        // Most rows of most frames are byte for byte what was sent.
        if (!holds_cursor_cell && row_unchanged(row))
            continue;
        for (std::size_t c = 0; c < columns; ++c)
            changed[c] = !shown_valid_ || !looks_the_same(style_, shown_.cells[row_start + c], next.cells[row_start + c]) ||
                         (holds_cursor_cell && static_cast<int>(c) + 1 == cursor_cell_column);
        paint_row(row, &next.cells[row_start], changed.data(), out);
    }

    if (drawn_in_cells && !cursor_cell_kept)
        draw_cursor_cell(next, out);
    const bool terminal_cursor = next.cursor_visible && !next.cursor_in_cells;
    if (terminal_cursor) {
        move_cursor_to(next, out);
        if (!cursor_visible_)
            out += "\x1b[?25h";
    } else if (cursor_visible_) {
        out += "\x1b[?25l";
    }
    cursor_visible_ = terminal_cursor;
    shown_ = next;
    shown_valid_ = true;
}

// The cell under the cursor, underlined: an underline takes the text colour, which a blank's
// cheapest form leaves to whatever the pen holds, so the cell goes in its own glyph and colours.
void FrameEncoder::draw_cursor_cell(const Frame& next, std::string& out)
{
    const int column = next.cursor_column, row = next.cursor_row;
    if (column < 1 || column > columns || row < 1 || row > std::min(next.rows, rows))
        return;
    const video::ScreenCell cell = next.cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
    move_to(column, row, out);
    const CompactPen exact{static_cast<std::int8_t>(video::foreground_of(cell.attribute)),
                           static_cast<std::int8_t>(video::background_of(cell.attribute)),
                           static_cast<std::int8_t>(video::blinks(cell.attribute) ? 1 : 0)};
    append_pen_change(style_, compact(pen_), exact, out);
    pen_ = widened(exact);
    const GlyphText& text = glyph_texts(style_.charset)[cell.character];
    out += "\x1b[4m";
    out.append(text.bytes.data(), text.length);
    out += "\x1b[24m";
    cell_written(column);
    cursor_cell_column_ = column;
    cursor_cell_row_ = row;
}

// ---- The least a frame could cost ------------------------------------------------------------------

namespace {

constexpr int pen_states = 17 * 17 * 2;

int index_of(CompactPen pen) { return ((pen.foreground + 1) * 17 + pen.background + 1) * 2 + pen.blink; }
CompactPen pen_of_index(int index)
{
    return {static_cast<std::int8_t>(index / 34 - 1), static_cast<std::int8_t>(index / 2 % 17 - 1),
            static_cast<std::int8_t>(index % 2)};
}

using Costs = std::vector<std::uint32_t>;
constexpr std::uint32_t unreachable = UINT32_MAX;

// Every way to paint a cell after every pen of `from`, into `into`: every form, every pen the
// terminal could then hold.
void extend_every_way(const std::vector<std::uint8_t>& change_cost, const Forms& forms, const Costs& from,
                      std::uint32_t extra, Costs& into)
{
    for (int p = 0; p < pen_states; ++p) {
        if (from[static_cast<std::size_t>(p)] == unreachable)
            continue;
        for (int f = 0; f < forms.count; ++f) {
            const Form& form = forms.form[static_cast<std::size_t>(f)];
            for (int foreground = -1; foreground < 16; ++foreground) {
                if (form.needs.foreground != any && form.needs.foreground != foreground)
                    continue;
                for (int background = -1; background < 16; ++background) {
                    if (form.needs.background != any && form.needs.background != background)
                        continue;
                    for (int blink = 0; blink < 2; ++blink) {
                        if (form.needs.blink != any && form.needs.blink != blink)
                            continue;
                        const int q = index_of({static_cast<std::int8_t>(foreground), static_cast<std::int8_t>(background),
                                                static_cast<std::int8_t>(blink)});
                        const std::uint8_t change = change_cost[static_cast<std::size_t>(p * pen_states + q)];
                        if (change == UINT8_MAX)
                            continue;
                        const std::uint32_t cost = from[static_cast<std::size_t>(p)] + extra + change + form.text.length;
                        into[static_cast<std::size_t>(q)] = std::min(into[static_cast<std::size_t>(q)], cost);
                    }
                }
            }
        }
    }
}

}  // namespace

std::size_t FrameEncoder::least_bytes(const Frame& next) const
{
    FrameEncoder encoder = *this;
    std::string start;
    encoder.start_frame(next, start);
    const EncoderStyle style = style_;
    // Which pens can follow which: colours the style cannot send are never reached.
    std::vector<std::uint8_t> change_cost(static_cast<std::size_t>(pen_states * pen_states), UINT8_MAX);
    for (int p = 0; p < pen_states; ++p) {
        for (int q = 0; q < pen_states; ++q) {
            const CompactPen to = pen_of_index(q);
            const bool sendable = to.background < 0 || can_be_background(style, to.background);
            if (sendable && (style.subset != Subset::AnsiBbs || (to.foreground >= 0 && to.background >= 0)))
                change_cost[static_cast<std::size_t>(p * pen_states + q)] =
                    static_cast<std::uint8_t>(pen_change_cost(style, pen_of_index(p), to));
        }
    }
    Costs carried(pen_states, unreachable);
    carried[static_cast<std::size_t>(index_of(compact(encoder.pen_)))] = 0;
    std::size_t moves = 0;
    int cursor_column = encoder.cursor_column_, cursor_row = encoder.cursor_row_;
    std::array<bool, columns> changed{};
    for (int row = 1; row <= std::min(next.rows, rows); ++row) {
        const auto row_start = static_cast<std::size_t>((row - 1) * columns);
        int first = 0, last = 0;
        for (int c = 1; c <= columns; ++c) {
            changed[static_cast<std::size_t>(c - 1)] =
                !encoder.shown_valid_ || !looks_the_same(style, encoder.shown_.cells[row_start + static_cast<std::size_t>(c - 1)],
                                                         next.cells[row_start + static_cast<std::size_t>(c - 1)]);
            if (changed[static_cast<std::size_t>(c - 1)]) {
                first = first == 0 ? c : first;
                last = c;
            }
        }
        if (first == 0)
            continue;
        moves += best_move(style.subset, cursor_column, cursor_row, first, row).size();
        Costs written = carried, at_changed = carried, layer(pen_states);
        bool written_valid = true;
        int previous_changed = first;
        for (int c = first; c <= last; ++c) {
            const Forms forms = forms_of(style, next.cells[row_start + static_cast<std::size_t>(c - 1)]);
            std::fill(layer.begin(), layer.end(), unreachable);
            if (c == first) {
                extend_every_way(change_cost, forms, carried, 0, layer);
            } else if (changed[static_cast<std::size_t>(c - 1)]) {
                if (written_valid)
                    extend_every_way(change_cost, forms, written, 0, layer);
                if (c - 1 != previous_changed)
                    extend_every_way(change_cost, forms, at_changed,
                                     static_cast<std::uint32_t>(best_move(style.subset, previous_changed + 1, row, c, row).size()),
                                     layer);
            } else {
                int next_changed = c;
                while (!changed[static_cast<std::size_t>(next_changed - 1)])
                    ++next_changed;
                if (written_valid && next_changed - previous_changed - 1 <= 8)
                    extend_every_way(change_cost, forms, written, 0, layer);
            }
            written_valid = std::any_of(layer.begin(), layer.end(), [](std::uint32_t cost) { return cost != unreachable; });
            written.swap(layer);
            if (changed[static_cast<std::size_t>(c - 1)]) {
                at_changed = written;
                previous_changed = c;
            }
        }
        carried = at_changed;
        cursor_column = last == columns ? 0 : last + 1;
        cursor_row = last == columns && style.subset == Subset::AnsiBbs ? 0 : row;
    }
    const std::uint32_t painting = *std::min_element(carried.begin(), carried.end());
    std::size_t cursor = 0;
    if (next.cursor_visible)
        cursor = best_move(style.subset, cursor_column, cursor_row, next.cursor_column, next.cursor_row).size() +
                 (encoder.cursor_visible_ ? 0 : 6);
    else if (encoder.cursor_visible_)
        cursor = 6;
    return start.size() + moves + painting + cursor;
}

std::size_t FrameEncoder::floor_bytes(const Frame& next) const
{
    const int last_row = std::min(next.rows, rows);
    const bool bbs = style_.subset == Subset::AnsiBbs;
    // Forced pens: the pen a cell has in every form, where nothing in it is left free.
    std::array<bool, pen_states> forced{};
    // The least a move costs that brings the cursor to the start of a run of changed cells.
    auto cuf = [](int count) { return count == 1 ? 3 : 3 + digits_of(count); };
    auto entry = [&](int row, int start, int gap_before, int gap_after, int run_length) {
        // From the run before it on the row: over the gap by a rewrite or CUF.
        int least = gap_before > 0 ? std::min(gap_before, cuf(gap_before)) : INT_MAX;
        if (!bbs)
            return std::min(least, 1);  // a line feed, a backspace or a CR may be all it takes
        // From another row: CR LF, then as from the row's start; or CUP.
        least = std::min(least, 2 + (start > 1 ? std::min(start - 1, cuf(start - 1)) : 0));
        least = std::min(least, 3 + (row > 1 || start > 1 ? digits_of(row) : 0) + (start > 1 ? 1 + digits_of(start) : 0));
        // Back from after the run after it.
        if (gap_after > 0)
            least = std::min(least, run_length + gap_after + 1);
        return least;
    };
    auto count_for = [&](const std::array<bool, columns * rows>& changed, const CompactPen start) {
        std::size_t bytes = 0;
        forced.fill(false);
        int dearest_entry = 0;
        for (int row = 1; row <= last_row; ++row) {
            const bool* in_row = &changed[static_cast<std::size_t>((row - 1) * columns)];
            int previous_end = 0;  // the last column of the run before, 0 for none
            for (int column = 1; column <= columns; ++column) {
                const auto index = static_cast<std::size_t>((row - 1) * columns + column - 1);
                if (!changed[index])
                    continue;
                const Forms forms = forms_of(style_, next.cells[index]);
                std::size_t text = SIZE_MAX;
                for (int f = 0; f < forms.count; ++f)
                    text = std::min<std::size_t>(text, forms.form[static_cast<std::size_t>(f)].text.length);
                bytes += text;
                const CompactPen needs = forms.form[0].needs;
                bool one_pen = needs.foreground != any && needs.background != any && needs.blink != any;
                for (int f = 1; f < forms.count; ++f)
                    one_pen = one_pen && forms.form[static_cast<std::size_t>(f)].needs == needs;
                if (one_pen)
                    forced[static_cast<std::size_t>(index_of(needs))] = true;
                if (column > 1 && in_row[column - 2])
                    continue;  // within a run
                int end = column;
                while (end < columns && in_row[end])
                    ++end;
                int next_start = end + 1;
                while (next_start <= columns && !in_row[next_start - 1])
                    ++next_start;
                const int cost = entry(row, column, previous_end > 0 ? column - previous_end - 1 : 0,
                                       next_start <= columns ? next_start - end - 1 : 0, end - column + 1);
                bytes += static_cast<std::size_t>(cost);
                dearest_entry = std::max(dearest_entry, cost);
                previous_end = end;
            }
        }
        // The cursor may stand where one run starts.
        bytes -= static_cast<std::size_t>(dearest_entry);
        for (int pen = 0; pen < pen_states; ++pen)
            if (forced[static_cast<std::size_t>(pen)] && pen_of_index(pen) != start)
                bytes += pen_of_index(pen) == reset_pen(style_) ? 3 : 4;  // CSI m, or an SGR of one parameter
        return bytes;
    };
    std::array<bool, columns * rows> changed{};
    if (shown_valid_) {
        const std::size_t cursor = next.cursor_visible != cursor_visible_ ? 6 : 0;
        for (int i = 0; i < last_row * columns; ++i)
            changed[static_cast<std::size_t>(i)] =
                !looks_the_same(style_, shown_.cells[static_cast<std::size_t>(i)], next.cells[static_cast<std::size_t>(i)]);
        return count_for(changed, compact(pen_)) + cursor;
    }
    // A fresh start: a clear, ED at the least, with an SGR first where the pen is not known. A
    // BBS terminal clears in colour, on whichever background; elsewhere every cell is painted.
    const bool pen_known = taken_over_;
    std::size_t least = SIZE_MAX;
    for (int background = 0; background < (bbs ? 8 : 1); ++background) {
        CompactPen start = reset_pen(style_);
        std::size_t clear = 4;
        if (bbs && (background != 0 || !pen_known)) {
            start.background = static_cast<std::int8_t>(background);
            clear += background == 0 ? 3 : 4;
        } else if (!pen_known) {
            clear += 3;
        }
        const video::ScreenCell cleared{' ', video::attribute_of(palette::light_grey, background)};
        for (int i = 0; i < last_row * columns; ++i)
            changed[static_cast<std::size_t>(i)] = !bbs || !looks_the_same(style_, cleared, next.cells[static_cast<std::size_t>(i)]);
        least = std::min(least, clear + count_for(changed, start));
    }
    // Whether the cursor shows is not known but after the take-over, which hid it.
    return least + (!pen_known || next.cursor_visible ? 6 : 0);
}

void FrameEncoder::after_take_over()
{
    forget();
    taken_over_ = true;
}

void FrameEncoder::forget()
{
    shown_valid_ = false;
    taken_over_ = false;
    cursor_cell_column_ = cursor_cell_row_ = 0;
    pen_ = Pen{};
    cursor_column_ = 0;
    cursor_row_ = 0;
    cursor_visible_ = false;
}

}  // namespace terminal
