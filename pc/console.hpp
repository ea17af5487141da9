// The console: current colours, the cursor, character output with its control bytes, key input,
// pauses and the final mode reset. Every piece of text the program shows goes through here;
// whole screens go straight into the cell buffer instead.
#pragma once

#include "pc/video_adapter.hpp"

#include <cstdint>
#include <string_view>

namespace console {

void start_console();

void set_foreground(int colour);
void set_background(int colour);
video::TextAttribute current_attribute();

// A position off the screen is ignored.
void go_to(int column, int row);
int cursor_column();
int cursor_row();

void clear_screen();

// Bytes 7 (bell), 8 (back one column, never to the row above), 10 (down, scrolling on row 25)
// and 13 (to column 1) act; every other byte is written as a character.
void put_char(std::uint8_t byte);
void put_text(std::string_view text);
void new_line();

// The operating system's standard output, as DOS wrote it: through the teletype at the cursor,
// each character keeping the colours of the cell it lands on, and on to the front end, which
// may also hand it to the process's own standard output.
void write_standard_output(std::string_view bytes);

// Waits for a key if none is waiting; an extended key reads as 0 and then its scan code.
std::uint8_t read_key();
bool key_waiting();

void pause_ms(unsigned milliseconds);

void reset_text_mode();

}  // namespace console
