// Cursor moves: the shortest of CUP, CR, LF, RI, BS and the relative moves from where the
// cursor is, and the encoder's account of where its writes leave the cursor.
#include "front_ends/terminal/frame_encoder/cursor_moves.hpp"

#include "front_ends/terminal/frame_encoder/cell_forms.hpp"
#include "front_ends/terminal/frame_encoder/pens.hpp"

#include <array>
#include <cstdint>

namespace terminal {

using namespace encoding;

namespace encoding {

// BS and CR move within the row in every terminal; a line feed moves a row down and RI a row up.
// CUB, CUU, CUD and RI are not in the ANSI-BBS subset, and there a line feed goes only after a
// CR, as a BBS may take it for a line end. Rows below the frame's last are never moved to, so a
// line feed never scrolls.
Sequence best_move(Subset subset, int from_column, int from_row, int column, int row)
{
    Sequence best;
    if (from_column == column && from_row == row)
        return best;
    append_cup(best, column, row);
    if (from_row == 0)
        return best;
    const bool ecma48 = subset != Subset::AnsiBbs;
    const int down = row - from_row;
    // The row first, then the column: from the row's start, or from where the cursor stands.
    Sequence vertical;
    bool at_line_start = false;
    if (down == 1 && !ecma48) {
        vertical.append(next_line_start);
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

}  // namespace encoding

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

// The cheapest way to the cursor's cell: a move, or on its row a rewrite of the few cells
// between, each in its cheapest form from the pen there is.
void FrameEncoder::move_cursor_to(const Frame& next, std::string& out)
{
    const int column = next.cursor_column, row = next.cursor_row;
    const std::size_t move = cost_of_move(column, row);
    if (cursor_row_ == row && cursor_column_ != 0 && column > cursor_column_ &&
        column - cursor_column_ <= longest_move) {
        CompactPen pen = compact(pen_);
        std::size_t rewrite = 0;
        std::array<std::uint8_t, longest_move> choice{};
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

}  // namespace terminal
