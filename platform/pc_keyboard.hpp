// The codes the PC's BIOS gave for the keys of a US keyboard, for every front end that turns the
// outside world's keys into them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pc_keyboard {

// The scan codes of one extended key alone and with Shift, Ctrl or Alt.
struct ScanCodes {
    std::uint8_t plain, shift, ctrl, alt;
};

inline constexpr ScanCodes up{72, 72, 141, 152};
inline constexpr ScanCodes down{80, 80, 145, 160};
inline constexpr ScanCodes left{75, 75, 115, 155};
inline constexpr ScanCodes right{77, 77, 116, 157};
inline constexpr ScanCodes home{71, 71, 119, 151};
inline constexpr ScanCodes end{79, 79, 117, 159};
inline constexpr ScanCodes page_up{73, 73, 132, 153};
inline constexpr ScanCodes page_down{81, 81, 118, 161};
inline constexpr ScanCodes insert{82, 82, 146, 162};
inline constexpr ScanCodes delete_key{83, 83, 147, 163};
inline constexpr ScanCodes f11{133, 135, 137, 139};
inline constexpr ScanCodes f12{134, 136, 138, 140};

// F1 to F12.
constexpr ScanCodes function_key(int number)
{
    if (number == 11)
        return f11;
    if (number == 12)
        return f12;
    const auto n = static_cast<std::uint8_t>(number - 1);
    return {static_cast<std::uint8_t>(59 + n), static_cast<std::uint8_t>(84 + n), static_cast<std::uint8_t>(94 + n),
            static_cast<std::uint8_t>(104 + n)};
}

// The BIOS looks at Alt first, then Ctrl, then Shift.
constexpr std::uint8_t scan_code(const ScanCodes& key, bool shift, bool ctrl, bool alt)
{
    return alt ? key.alt : ctrl ? key.ctrl : shift ? key.shift : key.plain;
}

// Scan codes of the letter keys, A to Z.
inline constexpr std::array<std::uint8_t, 26> letter_scan_codes{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A B C D E F G H I J K L M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N O P Q R S T U V W X Y Z
};

// The scan code that Alt with a letter, a digit or a punctuation key of the main block gives;
// none for a character whose key has no such code.
constexpr std::optional<std::uint8_t> alt_scan_code(char character)
{
    if (character >= 'a' && character <= 'z')
        return letter_scan_codes[static_cast<std::size_t>(character - 'a')];
    if (character >= 'A' && character <= 'Z')
        return letter_scan_codes[static_cast<std::size_t>(character - 'A')];
    if (character >= '1' && character <= '9')
        return static_cast<std::uint8_t>(120 + (character - '1'));
    switch (character) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    default: return std::nullopt;
    }
}

}  // namespace pc_keyboard
