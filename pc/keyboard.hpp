// The key queue between a front end and the console: one byte per key code, an extended key
// being 0 followed by its scan code. Front ends push; only the console takes.
#pragma once

#include "pc/pc_keyboard.hpp"

#include <cstddef>
#include <cstdint>

namespace keyboard {

// Large enough for any paste or burst of auto-repeat; a push past it is refused, never
// overwriting codes already queued.
inline constexpr std::size_t queue_capacity = 1 << 16;

bool push_code(std::uint8_t code);
bool push_extended(std::uint8_t scan_code);
// One key press as a front end took it in: its codes queued, or Ctrl-Break requested; nothing
// for no key. False when the queue had no room.
bool push(const pc_keyboard::Keystroke& key);

bool code_waiting();
std::size_t codes_waiting();
std::uint8_t take_code();
void discard_all();

// Ctrl-Break: safe to call from a signal handler.
void request_break();
bool break_requested();

// Empties the queue and forgets a break request.
void reset();

}  // namespace keyboard
