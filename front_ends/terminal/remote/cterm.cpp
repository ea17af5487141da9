// The CTerm font protocol: a font goes in a device control string, "ESC P CTerm:Font:slot:base64
// ESC \\", and is selected with "CSI 0 ; slot SP D".
#include "front_ends/terminal/remote/cterm.hpp"

namespace terminal::cterm {

std::optional<int> font_slot(const TerminalReplies& replies)
{
    // The version is checked first, so a reported free slot does not help a client too old to load
    // fonts.
    if (!loads_fonts(replies))
        return std::nullopt;
    if (!replies.first_free_font_slot)
        return default_font_slot;
    if (*replies.first_free_font_slot < default_font_slot || *replies.first_free_font_slot > 255)
        return std::nullopt;  // no slot is free
    return replies.first_free_font_slot;
}

// Adds to what `out` already holds. Each three bytes become four digits of six bits, highest bits
// first.
void append_base64(std::span<const std::uint8_t> bytes, std::string& out)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(group >> shift) & 0x3F];
    }
    const std::size_t left = bytes.size() - i;
    if (left == 0)
        return;
    // One or two bytes remain and the missing bits are zero: "f" (0x66) splits into 011001 and
    // 100000, giving "Zg" and two "=", while "fo" gives "Zm8" and one.
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (left == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out += alphabet[(group >> 18) & 0x3F];
    out += alphabet[(group >> 12) & 0x3F];
    out += left == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
}

void append_font_load(int slot, const video::FontTable& font, std::string& out)
{
    out += "\x1bPCTerm:Font:";
    out += std::to_string(slot);
    out += ':';
    append_base64(font, out);
    out += "\x1b\\";
}

void append_font_select(int slot, std::string& out)
{
    // The space before the D belongs to the sequence: without it the terminal would read a cursor
    // movement to the left.
    out += "\x1b[0;";
    out += std::to_string(slot);
    out += " D";
}

}  // namespace terminal::cterm
