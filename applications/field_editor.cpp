// The field editor draws nothing but its echo and the blanks of Backspace: the caller places the
// cursor, and whatever the form showed under the field stays until it is typed over.
#include "applications/field_editor.hpp"

#include "pc/console.hpp"
#include "pc/palette.hpp"
#include "pc/pc_keyboard.hpp"

#include <algorithm>

namespace applications {
namespace {

constexpr std::uint8_t backspace = pc_keyboard::backspace.plain.value;
constexpr std::uint8_t enter = pc_keyboard::enter.plain.value;
constexpr int echo_colour = palette::light_cyan;
constexpr int erase_colour = palette::blue;  // the blank is a blue space on the current background

// Backspace steps from wherever the cursor stands, not from the field's start, so after a 7 or a
// 10 in the text the erased cell need not be the last character's.
void erase_left_of_cursor()
{
    console::go_to(console::cursor_column() - 1, console::cursor_row());
    console::set_foreground(erase_colour);
    console::put_char(' ');
    console::set_foreground(echo_colour);
    console::go_to(console::cursor_column() - 1, console::cursor_row());
}

}  // namespace

FieldText read_field(std::int16_t capacity)
{
    FieldText text;
    const std::size_t most =
        static_cast<std::size_t>(std::clamp<int>(capacity - 1, 0, static_cast<int>(field_buffer_size)));
    console::set_foreground(echo_colour);
    for (;;) {
        const std::uint8_t code = console::read_key();
        if (code == backspace) {
            if (!text.empty()) {
                erase_left_of_cursor();
                text.pop_back();
            }
        } else if (code == enter) {
            if (!text.empty())
                return text;
        } else if (text.size() < most) {
            console::put_char(code);
            text.push_back(static_cast<char>(code));
        }
    }
}

}  // namespace applications
