// The pieces of a questionnaire's table: where each answer is typed and what the form says
// beside it. The tables themselves are generated from applications/forms/*.txt.
#pragma once

#include <cstdint>

namespace applications {

// One input place: the field's first character stands at column, row (1-based); the field takes
// capacity - 1 characters, between the "[" in column - 1 and the "]" in column + capacity - 1.
struct FormField {
    int column;
    int row;
    std::int16_t capacity;
};

// A label of the stored form screen that belongs to a field (numbered from 1, in the order of
// entry). A label on the field's row stands left of the bracket; one on a row above starts in
// the bracket's column.
struct FormLabel {
    int field;
    int row;
    const char* text;
};

}  // namespace applications
