// The CTerm font protocol that puts the program's own character set on SyncTERM and its kin.
// Pure: the caller sends the bytes, and the key decoder reads the replies (discovery.hpp asks).
#pragma once

#include "front_ends/terminal/key_decoder.hpp"
#include "pc/video_adapter.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace terminal::cterm {

// Loadable fonts by a device control string came with this version (1.213).
inline constexpr int first_version_with_font_strings = 1213;

// The slot used when the terminal does not say which is free: the first after its own fonts.
inline constexpr int default_font_slot = 43;

// A CTerm client of that version or later takes fonts.
inline bool loads_fonts(const TerminalReplies& replies)
{
    return replies.cterm_version && *replies.cterm_version >= first_version_with_font_strings;
}

// Where the program's font goes: the slot the terminal said is free, else the default; none for a
// terminal that cannot load fonts or has no slot free.
std::optional<int> font_slot(const TerminalReplies& replies);

// The device control string that loads `font` (256 glyphs of 16 rows) into `slot`.
void append_font_load(int slot, const video::FontTable& font, std::string& out);

// Selects the font of `slot` for normal text; slot 0 is the terminal's own code page 437 font.
void append_font_select(int slot, std::string& out);

// The standard base64 alphabet with "=" padding.
void append_base64(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace terminal::cterm
