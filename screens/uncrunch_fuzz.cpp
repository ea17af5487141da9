// libFuzzer target for the decoder: any stream, drawn from any cell, must read nothing past its
// length, write nothing past the buffer, and draw exactly what a plain reading of the format
// draws. The first two bytes pick the destination cell; the rest is the stream.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t first = (data[0] | std::size_t{data[1]} << 8) % video::screen_cells;
    const std::uint8_t* stream = data + 2;
    const std::size_t length = size - 2 > 65535 ? 65535 : size - 2;

    video::CellBuffer& cells = video::cell_buffer();
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 3)};
    video::CellBuffer expected = cells;

    screens::uncrunch(stream, &cells[first], static_cast<std::uint16_t>(length));
    reference_decode(stream, length, first, expected);

    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].character != expected[i].character || cells[i].attribute != expected[i].attribute)
            __builtin_trap();
    return 0;
}
