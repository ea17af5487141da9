// Switching the emulated PC on: every front end starts the program on a machine in this state.
#pragma once

#include "pc/video_adapter.hpp"

#include <cstdint>

namespace machine {

// The machine as DOS leaves it for a program: text mode 3, light grey on black.
inline constexpr std::uint8_t dos_video_mode = 3;
inline constexpr video::TextAttribute dos_attribute = 0x07;

// The adapter as found at start-up (every cell a space in `attribute`, the given mode, the
// standard character set and cursor, the cursor at 1, 1) and an empty key queue with no break
// request.
void power_on(std::uint8_t mode = dos_video_mode, video::TextAttribute attribute = dos_attribute);

}  // namespace machine
