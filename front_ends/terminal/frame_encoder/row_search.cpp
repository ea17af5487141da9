// The row search, and the passes that paint a row by it: in one pass, or where the colours
// change back and forth, in two, the cells of one pen last.
#include "front_ends/terminal/frame_encoder/row_search.hpp"

#include "front_ends/terminal/frame_encoder/cursor_moves.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace terminal {

using namespace encoding;

namespace encoding {

// Keeps one step for each pen, the cheapest offered so far; on equal cost the earlier one stays,
// so the order of the offers settles ties. At most `steps_kept` pens are held.
void RowSearch::Layer::offer(const Step& step)
{
    int worst = 0;
    for (int i = 0; i < count; ++i) {
        Step& kept = steps[static_cast<std::size_t>(i)];
        if (kept.pen == step.pen) {
            if (step.cost < kept.cost)
                kept = step;
            return;
        }
        // Only means something once the loop has seen all the steps without finding the pen: then
        // `worst` is the dearest kept, the first of them on a tie.
        if (kept.cost > steps[static_cast<std::size_t>(worst)].cost)
            worst = i;
    }
    // With all 24 places taken and the dearest at 40 bytes, a new pen at 38 takes its place, and
    // one at 40 is dropped.
    if (count < steps_kept)
        steps[static_cast<std::size_t>(count++)] = step;
    else if (step.cost < steps[static_cast<std::size_t>(worst)].cost)
        steps[static_cast<std::size_t>(worst)] = step;
}

// The index of the cheapest step, the first on a tie. The layer must hold a step: an empty one
// gives 0 as well, which then names no step of this search.
int RowSearch::Layer::cheapest() const
{
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (steps[static_cast<std::size_t>(i)].cost < steps[static_cast<std::size_t>(best)].cost)
            best = i;
    return best;
}

// Offers into `into` every way to paint the cell at `column` after each step of `from`.
void RowSearch::extend(const EncoderStyle& style, const Layer& from, std::uint32_t extra, bool moved, int column,
                       Layer& into) const
{
    const Forms& forms = row_forms_[static_cast<std::size_t>(column)];
    const CompactPen later = needed_later_[static_cast<std::size_t>(column)];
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
            // A part the form fixes has one choice, the one `pen_for` gave. A form that leaves all
            // three parts free is tried with 3 * 3 * 3 = 27 pens; those that come out equal are
            // merged by `offer`.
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
                        // `later` holds `any` where no later cell needs that part. That is no pen
                        // a terminal can hold, so the choice is dropped; -1, the default colour,
                        // is a real value and passes.
                        if (pen.foreground == any || pen.background == any || pen.blink == any)
                            continue;
                        // The whole cost so far in bytes: a step at 12, a move of 4, an SGR of 5
                        // and a text of 1 give 22.
                        const auto cost = static_cast<std::uint32_t>(
                            before.cost + extra + pen_change_cost(style, before.pen, pen) + form.text.length);
                        // `p` indexes the steps of `from`, not of `into`. It is what the way back
                        // follows, so a layer must not change once a later one has been extended
                        // from it.
                        into.offer({pen, static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(p), moved, cost});
                    }
                }
            }
        }
    }
}

// Works forward a column at a time, each layer built from the layers it can be reached from, then
// follows the parents back from the cheapest step of the last changed cell. Columns count from 1,
// while `cells`, `changed` and `scratch` are indexed from 0.
std::span<const RowSearch::Write> RowSearch::cheapest_way(const EncoderStyle& style, int row,
                                                          const video::ScreenCell* cells, const bool* changed,
                                                          const bool* scratch, CompactPen from_pen)
{
    int first = 0, last = 0;
    for (int column = 1; column <= columns; ++column) {
        if (changed[column - 1]) {
            if (first == 0)
                first = column;
            last = column;
        }
    }
    if (first == 0)
        return {};
    // The unchanged cells between `first` and `last` need their forms too, as a gap may be crossed
    // by writing them again.
    for (int column = first; column <= last; ++column) {
        Forms& forms = row_forms_[static_cast<std::size_t>(column)];
        if (scratch != nullptr && scratch[column - 1]) {
            forms = Forms{};
            forms.add(blank_text, any, any, any);
        } else {
            forms = forms_of(style, cells[column - 1]);
        }
    }
    CompactPen later{any, any, any};
    for (int column = last; column >= first; --column) {
        // Stored before this cell's own needs are added, so it speaks only of the cells to the
        // right. If column 7 needs foreground 4 and column 6 leaves it free, columns 5 and 6 both
        // see 4. Only the first form of each cell is asked.
        needed_later_[static_cast<std::size_t>(column)] = later;
        const CompactPen needs = row_forms_[static_cast<std::size_t>(column)].form[0].needs;
        if (needs.foreground != any)
            later.foreground = needs.foreground;
        if (needs.background != any)
            later.background = needs.background;
        if (needs.blink != any)
            later.blink = needs.blink;
    }

    Layer start;
    // The one step before the row: the pen at hand, nothing spent. It is in no layer, so the way
    // back has to stop at `first`.
    start.steps[0] = {from_pen, 0, 0, true, 0};
    start.count = 1;
    int previous_changed = 0;
    for (int column = first; column <= last; ++column) {
        Layer& layer = layers_[static_cast<std::size_t>(column)];
        // The layers outlive a search. Emptying each one here keeps old steps out, and a count of
        // 0 later tells that a gap cell was not written.
        layer.count = 0;
        if (column == first) {
            extend(style, start, 0, true, column, layer);
        } else if (changed[column - 1]) {
            // Two ways lead to a changed cell: straight on from the column before, if that was
            // written, or by a move from the last changed cell. With 10 and 15 changed, the first
            // goes through 11 to 14 and the second moves from 11, where the cursor stands after
            // 10, to 15. For the same pen and cost the rewrite stays, being offered first.
            const Layer& written = layers_[static_cast<std::size_t>(column - 1)];
            if (column - 1 == previous_changed || written.count > 0)
                extend(style, written, 0, false, column, layer);
            if (column - 1 != previous_changed) {
                const auto move =
                    static_cast<std::uint32_t>(best_move(style.subset, previous_changed + 1, row, column, row).size());
                extend(style, layers_[static_cast<std::size_t>(previous_changed)], move, true, column, layer);
            }
        } else {
            int next_changed = column;
            // Ends at `last` at the latest, as that cell is changed.
            while (!changed[next_changed - 1])
                ++next_changed;
            const Layer& written = layers_[static_cast<std::size_t>(column - 1)];
            // A gap of more cells than `longest_move` gets no steps, which leaves the move as the
            // only way over it. Between 10 and 15 the gap is 15 - 10 - 1 = 4 cells.
            if (next_changed - previous_changed - 1 <= longest_move &&
                (column - 1 == previous_changed || written.count > 0))
                extend(style, written, 0, false, column, layer);
        }
        if (changed[column - 1])
            previous_changed = column;
    }

    // Back from the cheapest end to the start, then out in order.
    std::array<std::uint8_t, columns + 1> chosen{};
    std::array<bool, columns + 1> painted{};
    int column = last;
    int step = layers_[static_cast<std::size_t>(last)].cheapest();
    for (;;) {
        const Step& at = layers_[static_cast<std::size_t>(column)].steps[static_cast<std::size_t>(step)];
        chosen[static_cast<std::size_t>(column)] = static_cast<std::uint8_t>(step);
        painted[static_cast<std::size_t>(column)] = true;
        if (column == first)
            break;
        step = at.parent;
        // The parent's index belongs to the layer the step came from: after a move that is the
        // nearest changed column to the left, otherwise the column just before. The walk stops in
        // time because `first` is changed.
        if (at.moved) {
            do
                --column;
            while (!changed[column - 1]);
        } else {
            --column;
        }
    }
    std::size_t count = 0;
    for (column = first; column <= last; ++column) {
        // Columns that a move passed over are left out.
        if (!painted[static_cast<std::size_t>(column)])
            continue;
        const Step& at = layers_[static_cast<std::size_t>(column)].steps[chosen[static_cast<std::size_t>(column)]];
        way_[count++] = {column, row_forms_[static_cast<std::size_t>(column)].form[at.form], at.pen};
    }
    return {way_.data(), count};
}

OwnedRowSearch::OwnedRowSearch() noexcept = default;
// Takes nothing from the source: the copy starts without a search and makes its own at the first
// `get`, so two owners never share scratch.
OwnedRowSearch::OwnedRowSearch(const OwnedRowSearch&) noexcept {}
OwnedRowSearch::~OwnedRowSearch() = default;

RowSearch& OwnedRowSearch::get()
{
    if (!search_)
        search_ = std::make_unique<RowSearch>();
    return *search_;
}

}  // namespace encoding

// Paints the cells of `row` that `changed` marks, the way that costs least: every form of every
// cell, every pen the terminal could be left with, a move over each gap of unchanged cells or a
// rewrite of them. A cell that `scratch` marks is painted again by a later pass: it may be
// written with anything, or skipped. Returns the pens the cells were painted with.
FrameEncoder::PensUsed FrameEncoder::paint_pass(int row, const video::ScreenCell* cells, const bool* changed,
                                                const bool* scratch, RowSearch& search, std::string& out)
{
    PensUsed used;
    // The writes lie in the search's own storage, so `search` must not be used again until this
    // loop is done.
    for (const RowSearch::Write& write : search.cheapest_way(style_, row, cells, changed, scratch, compact(pen_))) {
        move_to(write.column, row, out);
        if (compact(pen_) != write.pen) {
            // Counts the changes, not the pens: going from one pen to another and back counts each
            // time.
            ++used.changes;
            append_pen_change(style_, compact(pen_), write.pen, out);
        }
        pen_ = widened(write.pen);
        const auto pens_end = used.pens.begin() + used.count;
        // Pens used only to rewrite a gap are not noted. Each pen is noted once, and those beyond
        // the array's size are let go, which only means fewer trials in `paint_row`.
        if (changed[write.column - 1] && std::find(used.pens.begin(), pens_end, pen_) == pens_end &&
            used.count < static_cast<int>(used.pens.size()))
            used.pens[static_cast<std::size_t>(used.count++)] = pen_;
        out.append(write.form.text.bytes.data(), write.form.text.length);
        cell_written(write.column);
    }
    return used;
}

// A row whose colours change back and forth, as a frame of two colours does, may cost less in
// two passes: first every cell but those one pen can paint, written over or skipped, then those
// cells in that pen, with moves over the rest. Each pen the row was painted with is tried.
void FrameEncoder::paint_row(int row, const video::ScreenCell* cells, const bool* changed, RowSearch& search,
                             std::string& out)
{
    // Every pass moves the encoder's pen and cursor along with the bytes it appends, so the state
    // before the row is kept for each trial to start from.
    const Pen pen = pen_;
    const int cursor_column = cursor_column_, cursor_row = cursor_row_;
    std::string best;
    const PensUsed used = paint_pass(row, cells, changed, nullptr, search, best);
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
            // A cell belongs to the second pass if at least one of its forms can be written
            // without changing `in_pen`.
            for (int f = 0; f < forms.count; ++f)
                fits = fits || pen_for(forms.form[static_cast<std::size_t>(f)], in_pen) == in_pen;
            second[static_cast<std::size_t>(column - 1)] = fits;
            first_pass[static_cast<std::size_t>(column - 1)] = !fits;
            seconds += fits;
            firsts += !fits;
        }
        // With all the cells on one side there is nothing to split.
        if (seconds == 0 || firsts == 0)
            continue;
        pen_ = pen;
        cursor_column_ = cursor_column;
        cursor_row_ = cursor_row;
        trial.clear();
        // The second pass's cells are not marked as changed here, only as scratch, so they serve
        // as gaps that may be filled with blanks.
        paint_pass(row, cells, first_pass.data(), second.data(), search, trial);
        // The second pass only appends, so a first pass that is already as long as the best cannot
        // win.
        if (trial.size() >= best.size())
            continue;
        // Goes on from the pen and cursor the first pass left, and adds to the same bytes. Without
        // scratch, any cell it rewrites in a gap gets its true content, so the first pass's work
        // stands.
        paint_pass(row, cells, second.data(), nullptr, search, trial);
        if (trial.size() < best.size()) {
            best.swap(trial);
            best_pen = pen_;
            best_column = cursor_column_;
            best_row = cursor_row_;
        }
    }
    // The last trial may have lost; the state has to be the one that the bytes sent leave behind,
    // or the next row's moves and pen changes would start from the wrong place.
    pen_ = best_pen;
    cursor_column_ = best_column;
    cursor_row_ = best_row;
    out += best;
}

}  // namespace terminal
