// What the door asks a BBS terminal at the start, how it reads the answers, and the CTerm font
// protocol that puts the program's own character set on SyncTERM and its kin. Pure: the caller
// sends the bytes and feeds the replies in.
#pragma once

#include "platform/terminal/telnet.hpp"
#include "platform/video_adapter.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace terminal::cterm {

// The cursor moved as far as it goes, its position asked for (the answer is the size), and the
// primary device attributes asked for (a CTerm client names itself and its version there).
inline constexpr std::string_view discovery_queries = "\x1b[255;255H\x1b[6n\x1b[c";

// The font state report: its answer gives the first free font slot.
inline constexpr std::string_view font_state_query = "\x1b[=1n";

// All of discovery, queries and answers, takes at most this long.
inline constexpr std::uint64_t discovery_ms = 2000;

// Loadable fonts by a device control string came with this version (1.213).
inline constexpr int first_version_with_font_strings = 1213;

// The slot used when the terminal does not say which is free: the first after its own fonts.
inline constexpr int default_font_slot = 43;

// What the answers said.
struct Discovery {
    std::optional<WindowSize> size;
    std::optional<int> version;          // a CTerm client's, as major * 1000 + minor
    std::optional<int> first_free_slot;  // from the font state report
    bool other_attributes = false;       // a device attributes answer that is not CTerm's

    bool loads_fonts() const { return version && *version >= first_version_with_font_strings; }
};

// Picks the terminal's answers out of what arrives during discovery; everything else (keys typed
// ahead) is handed back to go to the key decoder.
class ReplyReader {
public:
    void feed(std::span<const std::uint8_t> bytes, Discovery& found, std::string& keys);

    // The bytes of an answer cut short, given back as keys when discovery ends.
    void finish(std::string& keys);

private:
    void take(std::string_view sequence, Discovery& found, std::string& keys);

    std::string pending_;
};

// Where the program's font goes: the slot the terminal said is free, else the default; none for a
// terminal that cannot load fonts or has no slot free.
std::optional<int> font_slot(const Discovery& found);

// The device control string that loads `font` (256 glyphs of 16 rows) into `slot`.
void append_font_load(int slot, const video::FontTable& font, std::string& out);

// Selects the font of `slot` for normal text; slot 0 is the terminal's own code page 437 font.
void append_font_select(int slot, std::string& out);

// The standard base64 alphabet with "=" padding.
void append_base64(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace terminal::cterm
