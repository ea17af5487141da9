// A frame as ECMA-48. Cells are compared by how they look (cell_forms), and each changed row is
// painted by the row search, so a colour change costs what its shortest SGR costs (pens) and no
// more changes are sent than the row needs; a short gap of unchanged cells is rewritten when that
// is cheaper than moving over it (cursor_moves). Here the frame as a whole: a fresh start clears
// the screen; a frame of a few rows may go from the bottom up, and a BBS terminal, which clears in
// colour, is cleared for a new screen where that costs less; then the cursor, shown by the
// terminal or drawn in its cell.
#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"

#include "front_ends/terminal/frame_encoder/cell_forms.hpp"
#include "front_ends/terminal/frame_encoder/cursor_moves.hpp"
#include "front_ends/terminal/frame_encoder/escape_sequences.hpp"
#include "front_ends/terminal/frame_encoder/pens.hpp"
#include "pc/palette.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace terminal {

using namespace encoding;

namespace {

// The cursor drawn in its cell: the cell underlined, and the underline put off after it.
constexpr std::string_view underline = "\x1b[4m";
constexpr std::string_view no_underline = "\x1b[24m";

}  // namespace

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
    // The clear takes the background SGR 0 leaves where that is the one wanted.
    const bool background_said = cleared_known && pen_.background != reset_pen(style_).background;
    if (!fresh || background_said) {
        out += fresh ? "\x1b[" : "\x1b[0";
        if (background_said) {
            out += fresh ? "4" : ";4";
            out += static_cast<char>('0' + palette::ansi_index(pen_.background));
        }
        out += 'm';
    }
    if (!fresh)
        out += hide_cursor;
    out += cursor_home;
    out += erase_screen;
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
        paint_cheaper(next, out, Start::Afresh, RowOrder::Downwards);
        return;
    }
    // A few rows, as a moved highlight changes, may cost less from the bottom up: the pen left by
    // the last frame may suit the lower row.
    if (rows_changed >= 2 && rows_changed <= 3) {
        paint_cheaper(next, out, Start::FromWhatIsShown, RowOrder::Upwards);
        return;
    }
    paint(next, out, RowOrder::Downwards, search_.get());
}

// Paints `next` downwards, and on a copy from `start` in `order`, both from what the terminal is
// known to show now, and keeps the copy only where it sent less. The copy searches with this
// encoder's search.
void FrameEncoder::paint_cheaper(const Frame& next, std::string& out, Start start, RowOrder order)
{
    RowSearch& search = search_.get();
    FrameEncoder other = *this;
    if (start == Start::Afresh)
        other.forget();
    std::string plain, others;
    paint(next, plain, RowOrder::Downwards, search);
    other.paint(next, others, order, search);
    if (others.size() < plain.size()) {
        *this = other;
        out += others;
    } else {
        out += plain;
    }
}

void FrameEncoder::paint(const Frame& next, std::string& out, RowOrder order, RowSearch& search)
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
            changed[c] = !shown_valid_ ||
                         !looks_the_same(style_, shown_.cells[row_start + c], next.cells[row_start + c]) ||
                         (holds_cursor_cell && static_cast<int>(c) + 1 == cursor_cell_column);
        paint_row(row, &next.cells[row_start], changed.data(), search, out);
    }

    if (drawn_in_cells && !cursor_cell_kept)
        draw_cursor_cell(next, out);
    const bool terminal_cursor = next.cursor_visible && !next.cursor_in_cells;
    if (terminal_cursor) {
        move_cursor_to(next, out);
        if (!cursor_visible_)
            out += show_cursor;
    } else if (cursor_visible_) {
        out += hide_cursor;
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
    out += underline;
    out.append(text.bytes.data(), text.length);
    out += no_underline;
    cell_written(column);
    cursor_cell_column_ = column;
    cursor_cell_row_ = row;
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
