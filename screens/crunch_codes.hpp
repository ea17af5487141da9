// The codes of the crunched screen format, shared by the decoder and the encoder.
#pragma once

#include "pc/video_adapter.hpp"

#include <cstdint>

namespace crunch_codes {

// 0-15 set the foreground, 16-23 the background.
inline constexpr std::uint8_t last_foreground = 15;
inline constexpr std::uint8_t first_background = 16;
inline constexpr std::uint8_t last_background = 23;
inline constexpr std::uint8_t new_line = 24;
// n + 1 spaces; n + 1 copies of the character byte that follows n.
inline constexpr std::uint8_t space_run = 25;
inline constexpr std::uint8_t character_run = 26;
inline constexpr std::uint8_t blink = 27;
// 28-31 do nothing; from 32 on a byte is a character.
inline constexpr std::uint8_t first_unused = 28;
inline constexpr std::uint8_t last_unused = 31;
inline constexpr std::uint8_t first_character = 32;

// The layout the encoder keeps: runs this long or longer are written as runs, shorter ones as
// plain characters (a character below 32 always as a run).
inline constexpr int shortest_space_run = 3;
inline constexpr int shortest_character_run = 4;

// The codes set the attribute's parts (video::foreground_mask, background_mask, blink_mask).

}  // namespace crunch_codes
