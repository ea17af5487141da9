// The crunched screen decoder: one pass over the stream, each code carried out as it is read,
// straight into the adapter's cell buffer.
#include "screens/uncrunch.hpp"

#include "screens/crunch_codes.hpp"

#include <algorithm>
#include <cstddef>

namespace screens {

namespace {

using namespace crunch_codes;

// Positions count cells from the first cell of the buffer. They may run far past its end (a
// stream of line codes alone moves the line start 80 cells each); only cells below the end are
// written.
struct Cursor {
    video::CellBuffer& cells;
    std::size_t position;
    video::TextAttribute attribute;

    void put(std::uint8_t character, std::size_t count)
    {
        if (position < cells.size()) {
            const std::size_t drawn = std::min(count, cells.size() - position);
            std::fill_n(cells.begin() + static_cast<std::ptrdiff_t>(position), drawn,
                        video::ScreenCell{character, attribute});
        }
        position += count;
    }
};

}  // namespace

void uncrunch(const std::uint8_t* source, video::ScreenCell* destination, std::uint16_t length)
{
    if (length == 0)
        return;

    video::CellBuffer& cells = video::cell_buffer();
    const auto first = static_cast<std::size_t>(destination - cells.data());
    Cursor cursor{cells, first, 0};
    std::size_t line_start = first;

    const std::uint8_t* next = source;
    const std::uint8_t* const end = source + length;
    while (next != end) {
        const std::uint8_t code = *next++;
        if (code <= last_foreground) {
            cursor.attribute = static_cast<video::TextAttribute>((cursor.attribute & ~video::foreground_mask) | code);
        } else if (code <= last_background) {
            const auto background =
                static_cast<video::TextAttribute>((code - first_background) << video::background_shift);
            cursor.attribute =
                static_cast<video::TextAttribute>((cursor.attribute & ~video::background_mask) | background);
        } else if (code == new_line) {
            line_start += video::screen_columns;
            cursor.position = line_start;
        } else if (code == space_run) {
            // A run whose operand is cut off by the end of the stream is not drawn.
            if (next == end)
                break;
            const std::uint8_t count = *next++;
            cursor.put(' ', std::size_t{count} + 1);
        } else if (code == character_run) {
            if (end - next < 2)
                break;
            const std::uint8_t count = *next++;
            const std::uint8_t character = *next++;
            cursor.put(character, std::size_t{count} + 1);
        } else if (code == blink) {
            cursor.attribute ^= video::blink_mask;
        } else if (code >= first_character) {
            cursor.put(code, 1);
        }
        // Codes 28-31 do nothing.
    }
    video::note_change();
}

}  // namespace screens
