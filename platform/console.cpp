// Console output lands in the adapter's cell buffer at the adapter's cursor. A Ctrl-Break
// request is acted on at the end of the next key read or output call.
#include "platform/console.hpp"

#include "platform/front_end.hpp"
#include "platform/keyboard.hpp"

#include <algorithm>
#include <cstring>

namespace console {
namespace {

// Turns the program's text calls into cell writes and cursor moves on the adapter. The cursor is
// kept in the adapter, while the drawing colour is kept here and used for characters, cleared
// screens and the rows a scroll brings in. Output calls do their work first and then look for a
// break request, so a whole string is written before the request is acted on.
video::TextAttribute attribute = 0x07;
video::TextAttribute start_attribute = 0x07;

void line_feed()
{
    const int row = cursor_row();
    if (row < video::screen_rows) {
        video::set_cursor_position(cursor_column(), row + 1);
        return;
    }
    auto& cells = video::cell_buffer();
    std::copy(cells.begin() + video::screen_columns, cells.end(), cells.begin());
    std::fill(cells.end() - video::screen_columns, cells.end(), video::ScreenCell{' ', attribute});
    // Needed here because the cursor did not move, so nothing else has marked the scrolled cells
    // as changed.
    video::note_change();
}

void write_byte(std::uint8_t byte)
{
    int column = cursor_column();
    const int row = cursor_row();
    switch (byte) {
    case 7:
        front_end::ring_bell();
        return;
    case 8:
        if (column > 1)
            video::set_cursor_position(column - 1, row);
        return;
    case 10:
        line_feed();
        return;
    case 13:
        video::set_cursor_position(1, row);
        return;
    default:
        break;
    }
    // Written without note_change, since both branches below move the cursor and that marks the
    // change.
    video::cell_at(column, row) = video::ScreenCell{byte, attribute};
    if (++column > video::screen_columns) {
        // line_feed reads the cursor back from the adapter, so column 1 must be stored before it
        // runs.
        video::set_cursor_position(1, row);
        line_feed();
    } else {
        video::set_cursor_position(column, row);
    }
}

// Runs after the work of every key read and output call.
void act_on_break()
{
    if (!keyboard::break_requested())
        return;
    keyboard::discard_all();
    // Goes through write_byte, as put_text would come back into this function.
    for (std::uint8_t byte : {std::uint8_t{'^'}, std::uint8_t{'C'}, std::uint8_t{13}, std::uint8_t{10}})
        write_byte(byte);
    front_end::end_program(255);
}

}  // namespace

void start_console()
{
    const std::uint8_t mode = video::state().video_mode;
    if (!(mode <= 3 || mode == 7))
        video::set_video_mode(3);
    // Read after a possible mode set, which refills the screen with 0x07. Bit 7 is dropped: 0x9E
    // becomes 0x1E.
    attribute = static_cast<video::TextAttribute>(video::cell_at(cursor_column(), cursor_row()).attribute & 0x7F);
    start_attribute = attribute;
}

void set_foreground(int colour)
{
    attribute = static_cast<video::TextAttribute>((attribute & 0x70) | (colour & 0x0F));
}

void set_background(int colour)
{
    // Only bits 4 to 6 change: 0x1E with colour 4 becomes 0x4E.
    attribute = static_cast<video::TextAttribute>((attribute & 0x8F) | ((colour & 0x07) << 4));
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
    write_byte(13);
    write_byte(10);
    act_on_break();
}

std::uint8_t read_key()
{
    // A break request also ends the wait, so Ctrl-Break needs no further key.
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
    // The mode set left the cells in 0x07; only what is written from now on has the starting
    // colour.
    attribute = start_attribute;
}

}  // namespace console
