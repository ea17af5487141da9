// The colours of the PC's colour text screen: the sixteen the adapter's attribute bits name, as
// the VGA's DAC showed them, and where each sits among a terminal's sixteen indexed colours.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace palette {

inline constexpr int colour_count = 16;

// The attribute's colour numbers by name: 0-7 are the backgrounds too, 8-15 the light forms of
// 0-7. Plain enumerators, so that they are the numbers the console and the attribute take.
enum Colour : int {
    black,
    blue,
    green,
    cyan,
    red,
    magenta,
    brown,
    light_grey,
    dark_grey,
    light_blue,
    light_green,
    light_cyan,
    light_red,
    light_magenta,
    yellow,
    white,
};

// The adapter's colours as 0xRRGGBB, by attribute colour number: 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey, and 8-15 their light forms.
inline constexpr std::array<std::uint32_t, colour_count> vga_rgb{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Their names, as the screen sources' legends give them.
inline constexpr std::array<std::string_view, colour_count> colour_names{
    "black",     "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "light grey",
    "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white",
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

// ---- 256 colours --------------------------------------------------------------------------------
// Entries 16-255 of a 256-colour terminal's palette are fixed (xterm's 6x6x6 cube and its grey
// ramp of 24); only the first 16 are the terminal's own.

constexpr std::uint32_t rgb_of_palette_256(int index)
{
    if (index >= 232) {
        const auto level = static_cast<std::uint32_t>(8 + 10 * (index - 232));
        return level << 16 | level << 8 | level;
    }
    constexpr std::uint32_t cube_levels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
    const int cube = index - 16;
    return cube_levels[cube / 36] << 16 | cube_levels[cube / 6 % 6] << 8 | cube_levels[cube % 6];
}

// Squared distance in RGB: the cube and the ramp come within 10 of every channel of every
// adapter colour, so nothing finer is needed to choose between them.
constexpr int rgb_distance(std::uint32_t a, std::uint32_t b)
{
    int sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

constexpr std::uint8_t nearest_palette_256(std::uint32_t rgb)
{
    int best = 16;
    for (int index = 17; index < 256; ++index)
        if (rgb_distance(rgb_of_palette_256(index), rgb) < rgb_distance(rgb_of_palette_256(best), rgb))
            best = index;
    return static_cast<std::uint8_t>(best);
}

// The fixed entry nearest to each adapter colour, by attribute colour number, computed here from
// the two tables above. Light grey, for one, is the ramp's #A8A8A8, where a terminal's own 16
// colours may put it at #E5E5E5 beside white.
inline constexpr std::array<std::uint8_t, colour_count> palette_256_of_vga = [] {
    std::array<std::uint8_t, colour_count> nearest{};
    for (int colour = 0; colour < colour_count; ++colour)
        nearest[static_cast<std::size_t>(colour)] = nearest_palette_256(vga_rgb[static_cast<std::size_t>(colour)]);
    return nearest;
}();

}  // namespace palette
