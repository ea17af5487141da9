// libFuzzer target for the decoder: any stream, drawn from any cell, must read nothing past its
// length, write nothing past the buffer, and draw exactly what a plain reading of the format
// draws. Each input is drawn from the first cell, as the program draws, and once more from a cell
// picked by its length, so the stored streams serve as seeds unchanged.
#include "screens/uncrunch.hpp"

#include <cstddef>
#include <cstdint>

namespace {

// The format read as plainly as it can be, one byte at a time.
void reference_decode(const std::uint8_t* stream, std::size_t length, std::size_t first, video::CellBuffer& cells)
{
    std::size_t position = first, line_start = first, i = 0;
    std::uint8_t attribute = 0;
    auto write = [&](std::uint8_t character) {
        if (position < cells.size())
            cells[position] = {character, attribute};
        ++position;
    };
    while (i < length) {
        const std::uint8_t code = stream[i++];
        if (code < 16) {
            attribute = static_cast<std::uint8_t>((attribute & 0xF0) | code);
        } else if (code < 24) {
            attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((code - 16) << 4));
        } else if (code == 24) {
            line_start += 80;
            position = line_start;
        } else if (code == 25) {
            if (length - i < 1)
                break;
            for (int n = stream[i++]; n >= 0; --n)
                write(' ');
        } else if (code == 26) {
            if (length - i < 2)
                break;
            const int count = stream[i++];
            const std::uint8_t character = stream[i++];
            for (int n = count; n >= 0; --n)
                write(character);
        } else if (code == 27) {
            attribute ^= 0x80;
        } else if (code >= 32) {
            write(code);
        }
    }
}

}  // namespace

namespace {

void check(const std::uint8_t* stream, std::size_t length, std::size_t first)
{
    video::CellBuffer& cells = video::cell_buffer();
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 3)};
    video::CellBuffer expected = cells;

    screens::uncrunch(stream, &cells[first], static_cast<std::uint16_t>(length));
    reference_decode(stream, length, first, expected);

    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].character != expected[i].character || cells[i].attribute != expected[i].attribute)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t length = size > 65535 ? 65535 : size;
    check(data, length, 0);
    check(data, length, (length * 37) % video::screen_cells);
    return 0;
}
