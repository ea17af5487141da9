// The colours of the PC's colour text screen: the sixteen the adapter's attribute bits name, as
// the VGA's DAC showed them, and where each sits among a terminal's sixteen indexed colours.
#pragma once

#include <array>
#include <cstdint>

namespace palette {

inline constexpr int colour_count = 16;

// The adapter's colours as 0xRRGGBB, by attribute colour number: 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey, and 8-15 their light forms.
inline constexpr std::array<std::uint32_t, colour_count> vga_rgb{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

struct Rgb {
    std::uint8_t red, green, blue;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr Rgb rgb_of(int vga_colour)
{
    const std::uint32_t value = vga_rgb[static_cast<std::size_t>(vga_colour & 0x0F)];
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

// A terminal's indexed colour (0 black, 1 red, 2 green, 3 yellow, 4 blue, ..., 8-15 the bright
// ones) for an adapter colour 0-15: the red and blue bits lie the other way round, the
// brightness bit is the same. The mapping is its own inverse.
constexpr int ansi_index(int vga_colour)
{
    return ((vga_colour & 1) << 2) | (vga_colour & 2) | ((vga_colour & 4) >> 2) | (vga_colour & 8);
}

constexpr int vga_colour_of_ansi(int ansi) { return ansi_index(ansi); }

// The adapter colour of an exact 0xRRGGBB, or -1 when the palette has none.
constexpr int vga_colour_of_rgb(std::uint32_t rgb)
{
    for (int colour = 0; colour < colour_count; ++colour)
        if (vga_rgb[static_cast<std::size_t>(colour)] == rgb)
            return colour;
    return -1;
}

}  // namespace palette
