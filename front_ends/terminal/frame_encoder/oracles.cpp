// The oracles: the least an encoder painting in reading order could send for a frame, by a search
// over every pen after every cell, and the floor below which no encoder could go in any order.
// They weigh moves, pens and cursor by the rules the encoder's parts send them by; only tests and
// benchmarks link them (zuk_frame_oracles).
#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"

#include "front_ends/terminal/frame_encoder/cell_forms.hpp"
#include "front_ends/terminal/frame_encoder/cursor_moves.hpp"
#include "front_ends/terminal/frame_encoder/escape_sequences.hpp"
#include "front_ends/terminal/frame_encoder/pens.hpp"
#include "pc/palette.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace terminal {

using namespace encoding;

namespace {

// Below anything an encoder could send: the shortest SGR, CSI m, which is SGR 0, or CSI, a digit,
// m; and the shortest move, a control byte.
constexpr std::size_t shortest_reset = csi.size() + 1;
constexpr std::size_t shortest_sgr = csi.size() + 2;
constexpr int one_byte_move = 1;

// Every pen: the colours -1 (the terminal's own) to 15, blink 0 or 1.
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
                        const int q = index_of({static_cast<std::int8_t>(foreground),
                                                static_cast<std::int8_t>(background), static_cast<std::int8_t>(blink)});
                        const std::uint8_t change = change_cost[static_cast<std::size_t>(p * pen_states + q)];
                        if (change == UINT8_MAX)
                            continue;
                        const std::uint32_t cost = from[static_cast<std::size_t>(p)] + extra + change +
                                                   form.text.length;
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
            if (can_be_sent(style, to))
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
                !encoder.shown_valid_ ||
                !looks_the_same(style, encoder.shown_.cells[row_start + static_cast<std::size_t>(c - 1)],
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
                    extend_every_way(
                        change_cost, forms, at_changed,
                        static_cast<std::uint32_t>(best_move(style.subset, previous_changed + 1, row, c, row).size()),
                        layer);
            } else {
                int next_changed = c;
                while (!changed[static_cast<std::size_t>(next_changed - 1)])
                    ++next_changed;
                if (written_valid && next_changed - previous_changed - 1 <= longest_move)
                    extend_every_way(change_cost, forms, written, 0, layer);
            }
            written_valid =
                std::any_of(layer.begin(), layer.end(), [](std::uint32_t cost) { return cost != unreachable; });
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
                 (encoder.cursor_visible_ ? 0 : show_cursor.size());
    else if (encoder.cursor_visible_)
        cursor = hide_cursor.size();
    return start.size() + moves + painting + cursor;
}

std::size_t FrameEncoder::floor_bytes(const Frame& next) const
{
    const int last_row = std::min(next.rows, rows);
    const bool bbs = style_.subset == Subset::AnsiBbs;
    // Forced pens: the pen a cell has in every form, where nothing in it is left free.
    std::array<bool, pen_states> forced{};
    // The least a move costs that brings the cursor to the start of a run of changed cells.
    auto cuf = [](int count) { return static_cast<int>(control_length(count)); };
    auto entry = [&](int row, int start, int gap_before, int gap_after, int run_length) {
        // From the run before it on the row: over the gap by a rewrite or CUF.
        int least = gap_before > 0 ? std::min(gap_before, cuf(gap_before)) : INT_MAX;
        if (!bbs)
            return std::min(least, one_byte_move);  // a line feed, a backspace or a CR may be all it takes
        // From another row: CR LF, then as from the row's start; or CUP.
        least = std::min(least, static_cast<int>(next_line_start.size()) +
                                    (start > 1 ? std::min(start - 1, cuf(start - 1)) : 0));
        least = std::min(least, static_cast<int>(cup_length(start, row)));
        // Back from after the run after it: a backspace over each cell of this run, of the gap
        // and of the run after, a cell at least.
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
                bytes += pen_of_index(pen) == reset_pen(style_) ? shortest_reset : shortest_sgr;
        return bytes;
    };
    std::array<bool, columns * rows> changed{};
    if (shown_valid_) {
        const std::size_t cursor = next.cursor_visible == cursor_visible_ ? 0
                                   : next.cursor_visible                  ? show_cursor.size()
                                                                          : hide_cursor.size();
        for (int i = 0; i < last_row * columns; ++i)
            changed[static_cast<std::size_t>(i)] = !looks_the_same(style_, shown_.cells[static_cast<std::size_t>(i)],
                                                                   next.cells[static_cast<std::size_t>(i)]);
        return count_for(changed, compact(pen_)) + cursor;
    }
    // A fresh start: a clear, ED at the least, with an SGR first where the pen is not known. A
    // BBS terminal clears in colour, on whichever background; elsewhere every cell is painted.
    const bool pen_known = taken_over_;
    std::size_t least = SIZE_MAX;
    for (int background = 0; background < (bbs ? 8 : 1); ++background) {
        CompactPen start = reset_pen(style_);
        std::size_t clear = erase_screen.size();
        if (bbs && (background != start.background || !pen_known)) {
            clear += background == start.background ? shortest_reset : shortest_sgr;
            start.background = static_cast<std::int8_t>(background);
        } else if (!pen_known) {
            clear += shortest_reset;
        }
        const video::ScreenCell cleared{' ', video::attribute_of(palette::light_grey, background)};
        for (int i = 0; i < last_row * columns; ++i)
            changed[static_cast<std::size_t>(i)] =
                !bbs || !looks_the_same(style_, cleared, next.cells[static_cast<std::size_t>(i)]);
        least = std::min(least, clear + count_for(changed, start));
    }
    // Whether the cursor shows is not known but after the take-over, which hid it: it is shown or
    // hidden.
    const std::size_t cursor = !pen_known            ? std::min(show_cursor.size(), hide_cursor.size())
                               : next.cursor_visible ? show_cursor.size()
                                                     : 0;
    return least + cursor;
}

}  // namespace terminal
