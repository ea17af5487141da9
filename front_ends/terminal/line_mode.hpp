// The terminal in line mode: the program said as lines of plain text (front_ends/lines) to a user
// or a caller without a screen, in place of frames. Keys come through the key decoder as for a
// screen; they are handed to the program one at a time, each once it has taken the one before, so
// that what each key did is seen on its own. The application files are watched for where they go.
#pragma once

#include "front_ends/terminal/charset.hpp"
#include "pc/pc_keyboard.hpp"
#include "pc/video_adapter.hpp"

#include <cstdint>
#include <string_view>

namespace terminal::line_mode {

// Where this run's application files go: the current directory, or a remote call's inbox, which
// may store a file under another name.
enum class Storage : std::uint8_t { CurrentDirectory, Inbox };

// Starts saying the program, in `charset`, from now on; its files are watched at `storage`, which
// must be the destination already installed.
void start(Charset charset, Storage storage);
bool active();

// A key the decoder read: held until the program has taken the ones before it. Ctrl-Break goes
// to the program at once.
void hold(const pc_keyboard::Keystroke& key);

// Whether the keys of one more read of input fit among those held.
bool has_room();

// The program waits, showing `state` (with whatever the front end shows over it): what there is
// to say is sent, and the next key held is handed over once the program has taken the last.
void look(const video::AdapterState& state);

// The program's standard output, said as lines.
void standard_output(std::string_view bytes);

// The run ends on `state`: a last look, and what is still unsent goes out, within a second or so,
// before the terminal is given back.
void end(const video::AdapterState& state);

}  // namespace terminal::line_mode
