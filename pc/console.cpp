// Console output lands in the adapter's cell buffer at the adapter's cursor. A Ctrl-Break
// request is acted on at the end of the next key read or output call.
#include "pc/console.hpp"

#include "pc/front_end.hpp"
#include "pc/keyboard.hpp"
#include "pc/teletype.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace console {
namespace {

video::TextAttribute attribute = 0x07;
video::TextAttribute start_attribute = 0x07;

// Through the teletype at the adapter's cursor, in `colours` or, without them, in the colours of
// the cells written on.
void write_byte(std::uint8_t byte, std::optional<video::TextAttribute> colours)
{
    int column = cursor_column();
    int row = cursor_row();
    if (teletype::write({video::cell_buffer(), column, row}, byte, colours) == teletype::Effect::Bell) {
        front_end::ring_bell();
        return;
    }
    video::set_cursor_position(column, row);
}

void write_byte(std::uint8_t byte) { write_byte(byte, attribute); }

// Runs after the work of every key read and output call.
void act_on_break()
{
    if (!keyboard::break_requested())
        return;
    keyboard::discard_all();
    for (std::uint8_t byte : {std::uint8_t{'^'}, std::uint8_t{'C'}, teletype::carriage_return, teletype::line_feed})
        write_byte(byte);
    front_end::end_program(255);
}

}  // namespace

void start_console()
{
    const std::uint8_t mode = video::state().video_mode;
    if (!(mode <= 3 || mode == 7))
        video::set_video_mode(3);
    const video::TextAttribute found = video::cell_at(cursor_column(), cursor_row()).attribute;
    attribute = video::attribute_of(video::foreground_of(found), video::background_of(found));
    start_attribute = attribute;
}

void set_foreground(int colour)
{
    // A new foreground ends blinking.
    attribute = video::attribute_of(colour, video::background_of(attribute));
}

void set_background(int colour)
{
    attribute = video::attribute_of(video::foreground_of(attribute), colour, video::blinks(attribute));
}

video::TextAttribute current_attribute() { return attribute; }

void go_to(int column, int row)
{
    if (column < 1 || column > video::screen_columns || row < 1 || row > video::screen_rows)
        return;
    video::set_cursor_position(column, row);
}

int cursor_column() { return video::state().cursor_column; }
int cursor_row() { return video::state().cursor_row; }

void clear_screen()
{
    video::cell_buffer().fill(video::ScreenCell{' ', attribute});
    video::set_cursor_position(1, 1);
    act_on_break();
}

void put_char(std::uint8_t byte)
{
    write_byte(byte);
    act_on_break();
}

void put_text(std::string_view text)
{
    for (char byte : text)
        write_byte(static_cast<std::uint8_t>(byte));
    act_on_break();
}

void new_line()
{
    write_byte(teletype::carriage_return);
    write_byte(teletype::line_feed);
    act_on_break();
}

void write_standard_output(std::string_view bytes)
{
    video::set_cursor_position(std::clamp(cursor_column(), 1, video::screen_columns),
                               std::clamp(cursor_row(), 1, video::screen_rows));
    for (char byte : bytes)
        write_byte(static_cast<std::uint8_t>(byte), std::nullopt);
    front_end::write_standard_output(bytes);
}

std::uint8_t read_key()
{
    while (!keyboard::code_waiting() && !keyboard::break_requested())
        front_end::wait_for_key();
    const std::uint8_t code = keyboard::take_code();
    act_on_break();
    return code;
}

bool key_waiting()
{
    front_end::poll_keys();
    return keyboard::code_waiting();
}

void pause_ms(unsigned milliseconds)
{
    if (milliseconds == 0)
        return;
    front_end::pause(milliseconds);
}

void reset_text_mode()
{
    video::set_video_mode(3);
    attribute = start_attribute;
}

}  // namespace console
