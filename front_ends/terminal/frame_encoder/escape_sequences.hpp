// What the frame encoder's escape sequences are made of, and the few it sends whole: shared by
// the parts that send them and by the oracles that count what they cost.
#pragma once

#include "pc/text.hpp"
#include "pc/video_adapter.hpp"

#include <string_view>

namespace terminal::encoding {

constexpr int columns = video::screen_columns;
constexpr int rows = video::screen_rows;

// A short escape sequence being put together; never allocates.
using Sequence = FixedText<64>;

// Every sequence sent but RI starts so.
constexpr std::string_view csi = "\x1b[";

constexpr std::string_view show_cursor = "\x1b[?25h";
constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view cursor_home = "\x1b[H";
constexpr std::string_view erase_screen = "\x1b[2J";

constexpr int digits_of(int number) { return number >= 100 ? 3 : number >= 10 ? 2 : 1; }

constexpr void append_number(Sequence& sequence, int number)
{
    char digits[3]{};
    const int count = digits_of(number);
    for (int i = count - 1; i >= 0; --i, number /= 10)
        digits[i] = static_cast<char>('0' + number % 10);
    sequence.append({digits, static_cast<std::size_t>(count)});
}

}  // namespace terminal::encoding
