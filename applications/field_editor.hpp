// The single-line field editor every answer and the file's base name are typed with.
#pragma once

#include "pc/text.hpp"

#include <cstddef>
#include <cstdint>

namespace applications {

inline constexpr std::size_t field_buffer_size = 80;
using FieldText = FixedText<field_buffer_size>;

// Reads one entry at the cursor: at most capacity - 1 codes, echoed in light cyan, Backspace
// taking back the last one, Enter ending an entry of at least one code. Every other code is kept
// and echoed as typed, control codes and both codes of an extended key included. Returns with
// the foreground at 11. Callers pass 2 to 81; a larger capacity takes no more than the 80 codes
// of the buffer, a smaller one never ends (Ctrl-Break still does).
FieldText read_field(std::int16_t capacity);

}  // namespace applications
