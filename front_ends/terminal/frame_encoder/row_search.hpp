// A row's search: the cheapest way to paint the changed cells of one row in reading order, over
// every form of every cell, every pen the terminal could hold after each, and a move or a rewrite
// over each gap of unchanged cells. Its scratch is its own, so each encoder has one.
#pragma once

#include "front_ends/terminal/frame_encoder/cell_forms.hpp"
#include "front_ends/terminal/frame_encoder/escape_sequences.hpp"
#include "front_ends/terminal/frame_encoder/pens.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace terminal::encoding {

class RowSearch {
public:
    // A cell of the way found: its column, the form it goes in, the pen it is written with.
    struct Write {
        int column;
        Form form;
        CompactPen pen;
    };

    // The cheapest way to paint the cells of `cells`, the row `row`, that `changed` marks, the
    // terminal's pen `from_pen` at first; the way to the first of them is the caller's. A cell
    // that `scratch` marks (when there is a `scratch`) is painted again by a later pass: it may
    // be written with anything, or skipped. In reading order, none where nothing changed; good
    // until the next search.
    std::span<const Write> cheapest_way(const EncoderStyle& style, int row, const video::ScreenCell* cells,
                                        const bool* changed, const bool* scratch, CompactPen from_pen);

private:
    // After each cell of a row, the pens the terminal could hold and the least the row costs to
    // get there, each with the way it came: the form of the cell, and whether a cursor move came
    // before it. Only the cheapest few pens are kept; a row needs few.
    struct Step {
        CompactPen pen;
        std::uint8_t form;
        std::uint8_t parent;
        bool moved;
        std::uint32_t cost;
    };
    static constexpr int steps_kept = 24;
    struct Layer {
        std::array<Step, steps_kept> steps;
        int count = 0;
        void offer(const Step& step);
        int cheapest() const;
    };

    void extend(const EncoderStyle& style, const Layer& from, std::uint32_t extra, bool moved, int column,
                Layer& into) const;

    // Index: the column.
    std::array<Layer, columns + 1> layers_;
    std::array<Forms, columns + 2> row_forms_;
    // What a later cell of the row needs of each part of the pen: setting it early may join two
    // SGRs.
    std::array<CompactPen, columns + 2> needed_later_;
    std::array<Write, columns> way_;
};

}  // namespace terminal::encoding
