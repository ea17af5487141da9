// Reads a stream the way the decoder does and checks each step against the layout.
#include "screens/crunch_layout.hpp"

#include "screens/crunch_codes.hpp"
#include "screens/crunch_encoder.hpp"

namespace crunch {

namespace {

using namespace crunch_codes;

// One cell or run just written: what a following one must not repeat.
struct Piece {
    bool present = false;
    bool plain = false;
    std::uint8_t character = 0;
    video::TextAttribute attribute = 0;
    // Length of the unbroken series of equal plain cells that ends with this one; a run leaves it
    // at 0.
    int plain_count = 0;
};

}  // namespace

// Walks the stream once, tracking attribute, column and line codes, and returns at the first rule
// broken, so a later fault shows only once the earlier one is gone. The attribute carries over
// from row to row, while the column and the last piece start afresh.
std::string layout_fault(const std::vector<std::uint8_t>& stream)
{
    if (stream.size() < 2 || stream[0] > last_foreground || stream[1] != first_background)
        return "the stream does not open with a foreground and background 0";
    video::TextAttribute attribute = stream[0];
    int line_codes = 0;
    int column = 0;
    bool attribute_waiting = false;
    Piece last;
    bool last_cell_blank = false;

    for (std::size_t i = 2; i < stream.size(); ++i) {
        const std::string at = " at byte " + std::to_string(i);
        const std::uint8_t code = stream[i];
        if (line_codes == line_codes_per_stream)
            return "bytes after the 100th line code" + at;
        if (code <= last_background) {
            const auto changed =
                code <= last_foreground
                    ? video::attribute_of(code, video::background_of(attribute), video::blinks(attribute))
                    : video::attribute_of(video::foreground_of(attribute), code - first_background,
                                          video::blinks(attribute));
            if (changed == attribute)
                return "an attribute code that changes nothing" + at;
            attribute = changed;
            attribute_waiting = true;
            continue;
        }
        if (code == new_line) {
            if (attribute_waiting)
                return "an attribute code with no cell after it" + at;
            if (column > 0 && last_cell_blank)
                return "a blank cell at the end of a row" + at;
            ++line_codes;
            column = 0;
            // Equal cells on either side of a row end are not a split run, so a new row has
            // nothing to compare with.
            last = {};
            continue;
        }
        if (code == blink || (code >= first_unused && code <= last_unused))
            return "code " + std::to_string(code) + at;

        Piece piece{true, false, ' ', attribute, 0};
        int count = 1;
        if (code == space_run || code == character_run) {
            const std::size_t operands = code == space_run ? 1 : 2;
            // Tested before the operands are read: a code 26 that is the last byte but one has its
            // count but no character.
            if (i + operands >= stream.size())
                return "a run cut off by the end of the stream" + at;
            // The count is stored less one: byte 2 means three cells and byte 255 means 256, so
            // one run can fill a whole row.
            count = stream[i + 1] + 1;
            piece.character = code == space_run ? std::uint8_t{' '} : stream[i + 2];
            // Stops on the last operand; the loop's own increment then reaches the next code.
            // Messages still name the run's code, because `at` was built before this.
            i += operands;
            if (code == space_run && count < shortest_space_run)
                return "a run of fewer than three spaces" + at;
            if (code == character_run && piece.character == ' ')
                return "spaces as a code 26 run" + at;
            // Characters below 32 are codes anywhere else, so they are always a run.
            if (code == character_run && count < shortest_character_run && piece.character >= first_character)
                return "a run of fewer than four characters" + at;
        } else {
            piece.plain = true;
            piece.character = code;
        }
        if (last.present && last.character == piece.character && last.attribute == piece.attribute) {
            if (!(last.plain && piece.plain))
                return "a run split in two" + at;
            piece.plain_count = last.plain_count;
        }
        if (piece.plain) {
            // Four plain 'A's in a row count 1, 2, 3, 4, and the fourth is the fault; with spaces
            // it is the third.
            piece.plain_count += 1;
            if (piece.plain_count >= (piece.character == ' ' ? shortest_space_run : shortest_character_run))
                return "plain characters where a run belongs" + at;
        }
        column += count;
        if (column > video::screen_columns)
            return "a row past column 80" + at;
        last = piece;
        last_cell_blank = is_blank({piece.character, attribute});
        attribute_waiting = false;
    }
    // An attribute code or cell left dangling at the end is caught here too: with no line code
    // after it, the count stays short.
    if (line_codes != line_codes_per_stream)
        return std::to_string(line_codes) + " line codes instead of 100";
    return {};
}

}  // namespace crunch
