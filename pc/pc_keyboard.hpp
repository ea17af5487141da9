// The PC's keyboard as its BIOS gave it for a US layout: what each key gives alone and with
// Shift, Ctrl or Alt, as one byte of code or as an extended key (0 and a scan code, with the
// enhanced keyboard's codes for the grey keys). Every front end turns its outside world's keys
// into these, the replay's scripts name keys from this list, and the program reads its keys by
// these names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pc_keyboard {

// What one key press hands the keyboard: a code, an extended key, a Ctrl-Break request, or
// nothing.
struct Keystroke {
    enum class Kind : std::uint8_t { None, Code, Extended, Break };
    Kind kind = Kind::None;
    std::uint8_t value = 0;  // the code, or the scan code of an extended key

    friend constexpr bool operator==(const Keystroke&, const Keystroke&) = default;
};

constexpr Keystroke code(std::uint8_t value) { return {Keystroke::Kind::Code, value}; }
constexpr Keystroke extended(std::uint8_t scan_code) { return {Keystroke::Kind::Extended, scan_code}; }
inline constexpr Keystroke no_key{};
inline constexpr Keystroke break_key{Keystroke::Kind::Break, 0};

// Ctrl-2 (Ctrl-@): the NUL character comes as an extended code.
inline constexpr Keystroke null_character = extended(3);

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// A key whose codes do not depend on the layout, in its four states.
struct NamedKey {
    std::string_view name;
    Keystroke plain, shift, ctrl, alt;

    // The BIOS looks at Alt first, then Ctrl, then Shift.
    constexpr Keystroke with(Modifiers modifiers) const
    {
        return modifiers.alt ? alt : modifiers.ctrl ? ctrl : modifiers.shift ? shift : plain;
    }
};

constexpr NamedKey extended_key(std::string_view name, std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl,
                                std::uint8_t alt)
{
    return {name, extended(plain), extended(shift), extended(ctrl), extended(alt)};
}

// clang-format off
inline constexpr NamedKey enter{"Enter", code(13), code(13), code(10), extended(28)};
inline constexpr NamedKey backspace{"Backspace", code(8), code(8), code(127), extended(14)};
inline constexpr NamedKey tab{"Tab", code(9), extended(15), extended(148), extended(165)};
inline constexpr NamedKey escape{"Esc", code(27), code(27), code(27), extended(1)};
//                                           plain shift ctrl alt
inline constexpr NamedKey up        = extended_key("Up",    72,  72, 141, 152);
inline constexpr NamedKey down      = extended_key("Down",  80,  80, 145, 160);
inline constexpr NamedKey left      = extended_key("Left",  75,  75, 115, 155);
inline constexpr NamedKey right     = extended_key("Right", 77,  77, 116, 157);
inline constexpr NamedKey home      = extended_key("Home",  71,  71, 119, 151);
inline constexpr NamedKey end       = extended_key("End",   79,  79, 117, 159);
inline constexpr NamedKey page_up   = extended_key("PgUp",  73,  73, 132, 153);
inline constexpr NamedKey page_down = extended_key("PgDn",  81,  81, 118, 161);
inline constexpr NamedKey insert    = extended_key("Ins",   82,  82, 146, 162);
inline constexpr NamedKey delete_key = extended_key("Del",  83,  83, 147, 163);
inline constexpr NamedKey f1  = extended_key("F1",  59,  84,  94, 104);
inline constexpr NamedKey f2  = extended_key("F2",  60,  85,  95, 105);
inline constexpr NamedKey f3  = extended_key("F3",  61,  86,  96, 106);
inline constexpr NamedKey f4  = extended_key("F4",  62,  87,  97, 107);
inline constexpr NamedKey f5  = extended_key("F5",  63,  88,  98, 108);
inline constexpr NamedKey f6  = extended_key("F6",  64,  89,  99, 109);
inline constexpr NamedKey f7  = extended_key("F7",  65,  90, 100, 110);
inline constexpr NamedKey f8  = extended_key("F8",  66,  91, 101, 111);
inline constexpr NamedKey f9  = extended_key("F9",  67,  92, 102, 112);
inline constexpr NamedKey f10 = extended_key("F10", 68,  93, 103, 113);
inline constexpr NamedKey f11 = extended_key("F11", 133, 135, 137, 139);
inline constexpr NamedKey f12 = extended_key("F12", 134, 136, 138, 140);
// clang-format on

// The keypad's Enter: the main Enter, but with its own code under Alt. Not a key of its own in
// scripts.
inline constexpr NamedKey keypad_enter{"Keypad Enter", enter.plain, enter.shift, enter.ctrl, extended(166)};

// Every named key, in the order a listing shows them.
inline constexpr std::array<NamedKey, 26> named_keys{
    enter,      backspace, tab, escape, up, down, left, right, home, end, page_up, page_down, insert,
    delete_key, f1,        f2,  f3,     f4, f5,   f6,   f7,    f8,   f9,  f10,     f11,       f12,
};

constexpr const NamedKey* find_key(std::string_view name)
{
    for (const NamedKey& key : named_keys)
        if (key.name == name)
            return &key;
    return nullptr;
}

// F1 to F12.
constexpr const NamedKey& function_key(int number) { return named_keys[static_cast<std::size_t>(13 + number)]; }

// Scan codes of the letter keys, A to Z.
inline constexpr std::array<std::uint8_t, 26> letter_scan_codes{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A B C D E F G H I J K L M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N O P Q R S T U V W X Y Z
};

// The character of the same key without Shift on a US keyboard ('a' for 'A', '2' for '@'); any
// other character as it is. The BIOS looks at Alt and Ctrl before Shift, so Shift changes nothing
// they give.
constexpr char unshifted(char character)
{
    if (character >= 'A' && character <= 'Z')
        return static_cast<char>(character - 'A' + 'a');
    constexpr std::string_view shifted = "!@#$%^&*()_+{}|:\"~<>?";
    constexpr std::string_view plain = "1234567890-=[]\\;'`,./";
    const std::size_t at = shifted.find(character);
    return at == std::string_view::npos ? character : plain[at];
}

// The scan code that Alt with a letter, a digit or a punctuation key of the main block gives
// (the key named by its character, shifted or not); none for a key that has no such code.
constexpr std::optional<std::uint8_t> alt_scan_code(char character)
{
    character = unshifted(character);
    if (character >= 'a' && character <= 'z')
        return letter_scan_codes[static_cast<std::size_t>(character - 'a')];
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

// What Alt with a character of the main block gives: the key's scan code as an extended key, the
// space bar its space; none for a key the BIOS gave nothing for.
constexpr Keystroke alt_with(char character)
{
    if (character == ' ')
        return code(' ');
    if (const std::optional<std::uint8_t> scan = alt_scan_code(character))
        return extended(*scan);
    return no_key;
}

// The PC's way of typing any code: hold Alt, type its number on the keypad, let go of Alt. The
// code is the number modulo 256; 0, or any other key meanwhile, gives nothing. A front end tells
// it the keypad digits pressed with Alt alone, the other keys (but Alt itself, the other shift
// keys and the locks, which leave an entry going) and the release of Alt.
class AltNumberEntry {
public:
    constexpr void digit(int value)
    {
        entering = true;
        number = (number * 10 + static_cast<unsigned>(value)) % 256;
    }
    constexpr void other_key()
    {
        entering = false;
        number = 0;
    }
    // The code, when this release of Alt ends an entry.
    constexpr std::optional<std::uint8_t> alt_released()
    {
        const bool ended = entering && number != 0;
        const auto code = static_cast<std::uint8_t>(number);
        other_key();
        if (!ended)
            return std::nullopt;
        return code;
    }

private:
    bool entering = false;
    unsigned number = 0;
};

// What Ctrl with a character of the main block gives (the key named by its character, shifted or
// not, on a US keyboard); none for a key the BIOS gave nothing for. Ctrl-C is taken as
// Ctrl-Break, as the terminal's interrupt key is.
constexpr Keystroke control_with(char character)
{
    character = unshifted(character);
    if (character >= 'a' && character <= 'z')
        return character == 'c' ? break_key : code(static_cast<std::uint8_t>(character - 'a' + 1));
    switch (character) {
    case '[': return code(27);
    case '\\': return code(28);
    case ']': return code(29);
    case '6': return code(30);        // Ctrl-^
    case '-': return code(31);        // Ctrl-_
    case '2': return null_character;  // Ctrl-@
    case ' ': return code(' ');
    default: return no_key;
    }
}

}  // namespace pc_keyboard
