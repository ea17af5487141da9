// Frames as ECMA-48. Cells are compared by how they look, so a blank whose foreground changed
// is not resent; a run of changed cells costs one cursor move, and a short gap of unchanged
// cells inside a row is rewritten when that is cheaper than moving over it.
#include "platform/terminal/frame_encoder.hpp"

#include "platform/code_page_437.hpp"
#include "platform/palette.hpp"
#include "platform/text.hpp"

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace terminal {

namespace {

constexpr int columns = video::screen_columns;
constexpr int rows = video::screen_rows;

struct GlyphText {
    std::array<char, 4> bytes;
    std::uint8_t length;
};
using GlyphTexts = std::array<GlyphText, 256>;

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

namespace {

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

bool is_blank(std::uint8_t character)
{
    return code_page_437::displayed(character) == U' ';
}

int foreground_of(const video::ScreenCell& cell) { return video::foreground_of(cell.attribute); }
int background_of(const video::ScreenCell& cell) { return video::background_of(cell.attribute); }
int blink_of(const video::ScreenCell& cell) { return video::blinks(cell.attribute) ? 1 : 0; }

// What of a cell's colours can be seen: a blank shows only its background. Every other cell
// shows both, a full block too: in many terminals' fonts it leaves a line of the background.
struct Visible {
    bool foreground, background, blink;
};

Visible visible_parts(std::uint8_t character)
{
    if (is_blank(character))
        return {false, true, false};
    return {true, true, true};
}

bool looks_the_same(const video::ScreenCell& a, const video::ScreenCell& b)
{
    if (is_blank(a.character) && is_blank(b.character))
        return background_of(a) == background_of(b);
    if (a.character != b.character)
        return false;
    const Visible parts = visible_parts(a.character);
    return (!parts.foreground || foreground_of(a) == foreground_of(b)) &&
           (!parts.background || background_of(a) == background_of(b)) &&
           (!parts.blink || blink_of(a) == blink_of(b));
}

}  // namespace

// ---- Colours ----------------------------------------------------------------------------------

namespace {

// A short escape sequence being put together; never allocates.
using Sequence = FixedText<64>;

void append_number(Sequence& sequence, int number)
{
    char digits[12];
    const int count = std::snprintf(digits, sizeof digits, "%d", number);
    sequence.append({digits, static_cast<std::size_t>(count)});
}

struct Parameters {
    Sequence text;

    void separate()
    {
        if (!text.empty())
            text.append(";");
    }
    void add(std::string_view parameter)
    {
        separate();
        text.append(parameter);
    }
    void add_number(int number)
    {
        separate();
        append_number(text, number);
    }
    void add_rgb(int selector, std::uint32_t rgb)
    {
        add_number(selector);
        text.append(";2;");
        append_number(text, static_cast<int>((rgb >> 16) & 0xFF));
        text.append(";");
        append_number(text, static_cast<int>((rgb >> 8) & 0xFF));
        text.append(";");
        append_number(text, static_cast<int>(rgb & 0xFF));
    }
    void add_palette_256(int selector, int index)
    {
        add_number(selector);
        text.append(";5;");
        append_number(text, index);
    }
};

// What the pen must change for a cell: a colour that cannot be seen in the cell is left as it
// is, unless the pen does not know it yet.
struct PenChange {
    Visible parts;
    int foreground;
    int background;
    int blink;
    bool foreground_due;
    bool background_due;
    bool blink_due;
};

PenChange change_for(const FrameEncoder::Pen& pen, const video::ScreenCell& cell)
{
    const Visible parts = visible_parts(cell.character);
    PenChange change{parts, foreground_of(cell), background_of(cell), blink_of(cell), false, false, false};
    change.foreground_due = (parts.foreground || pen.foreground < 0) && pen.foreground != change.foreground;
    change.background_due = (parts.background || pen.background < 0) && pen.background != change.background;
    change.blink_due = (parts.blink || pen.blink < 0) && pen.blink != change.blink;
    return change;
}

// The ANSI-BBS subset: 16 colours, the light ones with bold. SGR 22 and 25 are not in it: what is
// on is put off by starting afresh.
void set_ansi_bbs_pen(FrameEncoder::Pen& pen, PenChange change, Parameters& parameters)
{
    const bool bright = (change.foreground & 8) != 0;
    const bool dim_due = change.foreground_due && !bright && (pen.foreground < 0 || (pen.foreground & 8) != 0);
    const bool steady_due = change.blink_due && change.blink == 0;
    if (dim_due || steady_due) {
        parameters.add("0");
        // On a BBS terminal SGR 0 is light grey on black (ANSI.SYS's, CTerm's "white on
        // black"), as every ANSI screen of the BBS world takes it to be.
        pen = FrameEncoder::Pen{7, 0, 0};
        change.foreground_due = change.parts.foreground && pen.foreground != change.foreground;
        change.background_due = change.parts.background && pen.background != change.background;
        change.blink_due = change.parts.blink && pen.blink != change.blink;
    }
    if (change.foreground_due) {
        if (bright && (pen.foreground < 0 || (pen.foreground & 8) == 0))
            parameters.add("1");
        if (pen.foreground < 0 || (pen.foreground & 7) != (change.foreground & 7))
            parameters.add_number(30 + palette::ansi_index(change.foreground & 7));
        pen.foreground = change.foreground;
    }
    if (change.background_due) {
        parameters.add_number(40 + palette::ansi_index(change.background));
        pen.background = change.background;
    }
    if (change.blink_due) {
        parameters.add("5");
        pen.blink = change.blink;
    }
}

// A local terminal's: in 24 bits, from the 256-colour palette, or in 16 colours with bright
// colours of their own or with bold.
void set_local_pen(const EncoderStyle& style, FrameEncoder::Pen& pen, const PenChange& change, Parameters& parameters)
{
    const int foreground = change.foreground;
    const int background = change.background;
    if (change.foreground_due) {
        if (style.colours == ColourDepth::Direct) {
            parameters.add_rgb(38, palette::vga_rgb[static_cast<std::size_t>(foreground)]);
        } else if (style.colours == ColourDepth::Palette256) {
            parameters.add_palette_256(38, palette::palette_256_of_vga[static_cast<std::size_t>(foreground)]);
        } else if (style.brightness == Brightness::Bold) {
            const bool bright = (foreground & 8) != 0;
            if (pen.foreground < 0 || ((pen.foreground & 8) != 0) != bright)
                parameters.add(bright ? "1" : "22");
            if (pen.foreground < 0 || (pen.foreground & 7) != (foreground & 7))
                parameters.add_number(30 + palette::ansi_index(foreground & 7));
        } else {
            parameters.add_number(((foreground & 8) ? 90 : 30) + palette::ansi_index(foreground & 7));
        }
        pen.foreground = foreground;
    }
    if (change.background_due) {
        if (style.colours == ColourDepth::Direct)
            parameters.add_rgb(48, palette::vga_rgb[static_cast<std::size_t>(background)]);
        else if (style.colours == ColourDepth::Palette256)
            parameters.add_palette_256(48, palette::palette_256_of_vga[static_cast<std::size_t>(background)]);
        else
            parameters.add_number(40 + palette::ansi_index(background));
        pen.background = background;
    }
    if (change.blink_due) {
        parameters.add(change.blink ? "5" : "25");
        pen.blink = change.blink;
    }
}

// The SGR that makes `pen` right for `cell`; updates the pen.
Sequence set_pen(const EncoderStyle& style, FrameEncoder::Pen& pen, const video::ScreenCell& cell)
{
    Parameters parameters;
    const PenChange change = change_for(pen, cell);
    if (style.subset == Subset::AnsiBbs)
        set_ansi_bbs_pen(pen, change, parameters);
    else
        set_local_pen(style, pen, change, parameters);
    Sequence sgr;
    if (parameters.text.empty())
        return sgr;
    sgr.append("\x1b[");
    sgr.append(parameters.text.view());
    sgr.append("m");
    return sgr;
}

// The shortest way from the cursor at (from_column, from_row) to (column, row); 0 stands for a
// coordinate that is not known. The ANSI-BBS subset moves only forward within a row (CUF): CUB
// is not in it.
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
    auto consider = [&](const Sequence& candidate) {
        if (candidate.size() < best.size())
            best = candidate;
    };
    if (from_row == row && column == 1) {
        Sequence carriage_return;
        carriage_return.append("\r");
        consider(carriage_return);
    } else if (from_row == row && from_column != 0 && (subset != Subset::AnsiBbs || column > from_column)) {
        const int distance = column - from_column;
        Sequence relative;
        relative.append("\x1b[");
        if (distance != 1 && distance != -1)
            append_number(relative, distance > 0 ? distance : -distance);
        relative.append(distance > 0 ? "C" : "D");
        consider(relative);
    }
    // CR LF: frames are only drawn on a terminal with a row below the last one drawn, so this
    // never scrolls.
    if (from_row != 0 && row == from_row + 1 && column == 1) {
        Sequence next_line;
        next_line.append("\r\n");
        consider(next_line);
    }
    return best;
}

}  // namespace

// ---- Cursor moves -----------------------------------------------------------------------------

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

void FrameEncoder::paint_cell(int column, int row, const video::ScreenCell& cell, std::string& out)
{
    move_to(column, row, out);
    out += set_pen(style_, pen_, cell).view();
    const GlyphText& text = glyph_texts(style_.charset)[cell.character];
    out.append(text.bytes.data(), text.length);
    // With autowrap off the cursor stays on the last column of the terminal; on a wider terminal
    // it moves on. Either way only the row is still known, and on a BBS terminal that wraps at
    // once whatever it is told, not even that.
    cursor_column_ = column == columns ? 0 : column + 1;
    if (column == columns && style_.subset == Subset::AnsiBbs)
        cursor_row_ = 0;
}

std::size_t FrameEncoder::cost_of_cells(const video::ScreenCell* cells, int count) const
{
    Pen trial = pen_;
    std::size_t cost = 0;
    for (int i = 0; i < count; ++i)
        cost += set_pen(style_, trial, cells[i]).size() + glyph_texts(style_.charset)[cells[i].character].length;
    return cost;
}

void FrameEncoder::encode(const Frame& next, std::string& out)
{
    // A BBS terminal's SGR 0 is light grey on black, and it erases in the current colours
    // (CTerm, ANSI.SYS and every VT with background colour erase): cleared after SGR 0, the
    // screen is known to be black blanks, and only what is not needs painting, which a slow
    // line feels.
    const bool cleared_on_black = !shown_valid_ && style_.subset == Subset::AnsiBbs;
    if (!shown_valid_) {
        // Whatever the terminal showed, the cursor is hidden while everything is painted.
        out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
        cursor_visible_ = false;
        pen_ = cleared_on_black ? Pen{7, 0, 0} : Pen{-1, -1, 0};
        cursor_column_ = 1;
        cursor_row_ = 1;
        if (cleared_on_black) {
            shown_.cells.fill(video::ScreenCell{' ', video::attribute_of(7, 0)});
            shown_valid_ = true;
        }
    }
    auto changed = [&](int index) {
        return !shown_valid_ || !looks_the_same(shown_.cells[static_cast<std::size_t>(index)],
                                                next.cells[static_cast<std::size_t>(index)]);
    };
    // After a clear the terminal's blanks are in its default colours, which are not ours: every
    // cell is painted.
    for (int row = 1; row <= std::min(next.rows, rows); ++row) {
        const int row_start = (row - 1) * columns;
        // Most rows of most frames are byte for byte what was sent.
        if (shown_valid_ && std::memcmp(&shown_.cells[static_cast<std::size_t>(row_start)],
                                        &next.cells[static_cast<std::size_t>(row_start)],
                                        sizeof(video::ScreenCell) * columns) == 0)
            continue;
        int column = 1;
        while (column <= columns) {
            if (!changed(row_start + column - 1)) {
                ++column;
                continue;
            }
            // One run: changed cells, and the unchanged cells between them where rewriting them
            // costs less than a cursor move.
            for (;;) {
                paint_cell(column, row, next.cells[static_cast<std::size_t>(row_start + column - 1)], out);
                ++column;
                if (column > columns)
                    break;
                if (changed(row_start + column - 1))
                    continue;
                int gap_end = column;
                while (gap_end <= columns && !changed(row_start + gap_end - 1))
                    ++gap_end;
                if (gap_end > columns)
                    break;
                const int gap = gap_end - column;
                const std::size_t rewrite = cost_of_cells(&next.cells[static_cast<std::size_t>(row_start + column - 1)], gap);
                if (rewrite > cost_of_move(gap_end, row))
                    break;
                for (; column < gap_end; ++column)
                    paint_cell(column, row, next.cells[static_cast<std::size_t>(row_start + column - 1)], out);
                // The loop paints the changed cell at gap_end next.
                continue;
            }
        }
    }

    if (next.cursor_visible) {
        move_to(next.cursor_column, next.cursor_row, out);
        if (!cursor_visible_)
            out += "\x1b[?25h";
    } else if (cursor_visible_) {
        out += "\x1b[?25l";
    }
    cursor_visible_ = next.cursor_visible;
    shown_ = next;
    shown_valid_ = true;
}

void FrameEncoder::forget()
{
    shown_valid_ = false;
    pen_ = Pen{};
    cursor_column_ = 0;
    cursor_row_ = 0;
    cursor_visible_ = false;
}

}  // namespace terminal
