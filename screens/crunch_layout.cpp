// Reads a stream the way the decoder does and checks each step against the layout.
#include "screens/crunch_layout.hpp"

#include "screens/crunch_encoder.hpp"

namespace crunch {

namespace {

// One cell or run just written: what a following one must not repeat.
struct Piece {
    bool present = false;
    bool plain = false;
    std::uint8_t character = 0;
    std::uint8_t attribute = 0;
    int plain_count = 0;
};

}  // namespace

std::string layout_fault(const std::vector<std::uint8_t>& stream)
{
    if (stream.size() < 2 || stream[0] > 15 || stream[1] != 16)
        return "the stream does not open with a foreground and background 0";
    std::uint8_t attribute = stream[0];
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
        if (code <= 23) {
            const bool foreground = code <= 15;
            const auto changed = static_cast<std::uint8_t>(foreground ? (attribute & 0xF0) | code : (attribute & 0x8F) | ((code - 16) << 4));
            if (changed == attribute)
                return "an attribute code that changes nothing" + at;
            attribute = changed;
            attribute_waiting = true;
            continue;
        }
        if (code == 24) {
            if (attribute_waiting)
                return "an attribute code with no cell after it" + at;
            if (column > 0 && last_cell_blank)
                return "a blank cell at the end of a row" + at;
            ++line_codes;
            column = 0;
            last = {};
            continue;
        }
        if (code >= 27 && code <= 31)
            return "code " + std::to_string(code) + at;

        Piece piece{true, false, ' ', attribute, 0};
        int count = 1;
        if (code == 25 || code == 26) {
            const std::size_t operands = code == 25 ? 1 : 2;
            if (i + operands >= stream.size())
                return "a run cut off by the end of the stream" + at;
            count = stream[i + 1] + 1;
            piece.character = code == 25 ? std::uint8_t{' '} : stream[i + 2];
            i += operands;
            if (code == 25 && count < 3)
                return "a run of fewer than three spaces" + at;
            if (code == 26 && piece.character == ' ')
                return "spaces as a code 26 run" + at;
            if (code == 26 && count < 4 && piece.character >= 32)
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
            piece.plain_count += 1;
            if (piece.character == ' ' ? piece.plain_count >= 3 : piece.plain_count >= 4)
                return "plain characters where a run belongs" + at;
        }
        column += count;
        if (column > 80)
            return "a row past column 80" + at;
        last = piece;
        last_cell_blank = piece.character == ' ' && (attribute & 0x70) == 0;
        attribute_waiting = false;
    }
    if (line_codes != line_codes_per_stream)
        return std::to_string(line_codes) + " line codes instead of 100";
    return {};
}

}  // namespace crunch
