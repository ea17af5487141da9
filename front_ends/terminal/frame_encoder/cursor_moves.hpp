// The cursor's moves: the shortest way from where the terminal's cursor is to any cell, in each
// subset, and the lengths that the search and the oracles weigh moves by.
#pragma once

#include "front_ends/terminal/frame_encoder/escape_sequences.hpp"
#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"

#include <cstddef>
#include <string_view>

namespace terminal::encoding {

// CSI, the count where it is not 1, the final byte: CUF, CUB, CUU, CUD.
constexpr void append_control(Sequence& sequence, int count, char final_byte)
{
    sequence.append(csi);
    if (count != 1)
        append_number(sequence, count);
    sequence.push_back(final_byte);
}

// What such a control of `count` takes.
constexpr std::size_t control_length(int count)
{
    Sequence sequence;
    append_control(sequence, count, 'C');
    return sequence.size();
}

// CUP, with the defaults left out.
constexpr void append_cup(Sequence& sequence, int column, int row)
{
    sequence.append(csi);
    if (row != 1 || column != 1)
        append_number(sequence, row);
    if (column != 1) {
        sequence.append(";");
        append_number(sequence, column);
    }
    sequence.push_back('H');
}

// What CUP to (column, row) takes.
constexpr std::size_t cup_length(int column, int row)
{
    Sequence sequence;
    append_cup(sequence, column, row);
    return sequence.size();
}

// No move is longer than CUP to the far corner: a gap of more unchanged cells than that is never
// worth writing over, as each costs a byte at least.
constexpr int longest_move = static_cast<int>(cup_length(columns, rows));

// A row down and to its start, the only line feed a BBS terminal is sent: one alone may be taken
// for a line end.
constexpr std::string_view next_line_start = "\r\n";

// The shortest way from the cursor at (from_column, from_row) to (column, row); 0 stands for a
// coordinate that is not known.
Sequence best_move(Subset subset, int from_column, int from_row, int column, int row);

}  // namespace terminal::encoding

namespace terminal {

// Inline, as it follows every cell written. With autowrap off the cursor stays on the last column
// of the terminal; on a wider terminal it moves on. Either way only the row is still known, and
// on a BBS terminal that wraps at once whatever it is told, not even that.
inline void FrameEncoder::cell_written(int column)
{
    cursor_column_ = column == encoding::columns ? 0 : column + 1;
    if (column == encoding::columns && style_.subset == Subset::AnsiBbs)
        cursor_row_ = 0;
}

}  // namespace terminal
