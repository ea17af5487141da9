// The PC keyboard's codes, as its BIOS gave them for a US layout (extended keys as 0 and the scan
// code, with the enhanced keyboard's codes for the grey keys with Ctrl and Alt).
#include "platform/window/key_mapping.hpp"

#include "platform/code_page_437.hpp"

#include <optional>

namespace window {
namespace {

constexpr KeyCode none{};
constexpr KeyCode code(std::uint8_t value) { return {KeyCode::Kind::Code, value}; }
constexpr KeyCode extended(std::uint8_t scan) { return {KeyCode::Kind::Extended, scan}; }
constexpr KeyCode key_break{KeyCode::Kind::Break, 0};

// A key that is the same whatever the layout, in its four shift states.
struct NamedKey {
    SDL_Keycode key;
    KeyCode plain, shifted, control, alternate;
};

// clang-format off
constexpr NamedKey named_keys[] = {
    {SDLK_RETURN,    code(13),      code(13),      code(10),      extended(28)},
    {SDLK_KP_ENTER,  code(13),      code(13),      code(10),      extended(166)},
    {SDLK_BACKSPACE, code(8),       code(8),       code(127),     extended(14)},
    {SDLK_TAB,       code(9),       extended(15),  extended(148), extended(165)},
    {SDLK_ESCAPE,    code(27),      code(27),      code(27),      extended(1)},
    {SDLK_UP,        extended(72),  extended(72),  extended(141), extended(152)},
    {SDLK_DOWN,      extended(80),  extended(80),  extended(145), extended(160)},
    {SDLK_LEFT,      extended(75),  extended(75),  extended(115), extended(155)},
    {SDLK_RIGHT,     extended(77),  extended(77),  extended(116), extended(157)},
    {SDLK_HOME,      extended(71),  extended(71),  extended(119), extended(151)},
    {SDLK_END,       extended(79),  extended(79),  extended(117), extended(159)},
    {SDLK_PAGEUP,    extended(73),  extended(73),  extended(132), extended(153)},
    {SDLK_PAGEDOWN,  extended(81),  extended(81),  extended(118), extended(161)},
    {SDLK_INSERT,    extended(82),  extended(82),  extended(146), extended(162)},
    {SDLK_DELETE,    extended(83),  extended(83),  extended(147), extended(163)},
    {SDLK_F1,        extended(59),  extended(84),  extended(94),  extended(104)},
    {SDLK_F2,        extended(60),  extended(85),  extended(95),  extended(105)},
    {SDLK_F3,        extended(61),  extended(86),  extended(96),  extended(106)},
    {SDLK_F4,        extended(62),  extended(87),  extended(97),  extended(107)},
    {SDLK_F5,        extended(63),  extended(88),  extended(98),  extended(108)},
    {SDLK_F6,        extended(64),  extended(89),  extended(99),  extended(109)},
    {SDLK_F7,        extended(65),  extended(90),  extended(100), extended(110)},
    {SDLK_F8,        extended(66),  extended(91),  extended(101), extended(111)},
    {SDLK_F9,        extended(67),  extended(92),  extended(102), extended(112)},
    {SDLK_F10,       extended(68),  extended(93),  extended(103), extended(113)},
    {SDLK_F11,       extended(133), extended(135), extended(137), extended(139)},
    {SDLK_F12,       extended(134), extended(136), extended(138), extended(140)},
};

// The keypad's second use when Num Lock is off (or Shift inverts it), as the grey keys, the
// Ctrl codes included.
struct KeypadKey {
    SDL_Keycode key;
    SDL_Keycode grey;
};
constexpr KeypadKey keypad_keys[] = {
    {SDLK_KP_8, SDLK_UP},   {SDLK_KP_2, SDLK_DOWN}, {SDLK_KP_4, SDLK_LEFT},   {SDLK_KP_6, SDLK_RIGHT},
    {SDLK_KP_7, SDLK_HOME}, {SDLK_KP_1, SDLK_END},  {SDLK_KP_9, SDLK_PAGEUP}, {SDLK_KP_3, SDLK_PAGEDOWN},
    {SDLK_KP_0, SDLK_INSERT}, {SDLK_KP_PERIOD, SDLK_DELETE},
};

// The scan codes of the letter keys, a to z, which Alt with a letter gives.
constexpr std::uint8_t letter_scan_codes[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a b c d e f g h i j k l m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n o p q r s t u v w x y z
};

// Alt with the other keys of the main block that have a code of their own.
struct AltKey {
    char character;
    std::uint8_t scan;
};
constexpr AltKey alt_keys[] = {
    {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126},
    {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131}, {'[', 26},  {']', 27},
    {';', 39},  {'\'', 40}, {'`', 41},  {'\\', 43}, {',', 51},  {'.', 52},  {'/', 53},
};
// clang-format on

// The character the key carries unshifted: from the layout when it is plain ASCII, else from the
// key's place on a US keyboard, so that Ctrl and Alt letters work with any layout.
std::optional<char> base_character(SDL_Scancode scancode, SDL_Keycode key)
{
    if (key >= 'a' && key <= 'z')
        return static_cast<char>(key);
    if (key > ' ' && key < 127)
        return static_cast<char>(key);
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<char>('1' + (scancode - SDL_SCANCODE_1));
    switch (scancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_MINUS: return '-';
    case SDL_SCANCODE_EQUALS: return '=';
    case SDL_SCANCODE_LEFTBRACKET: return '[';
    case SDL_SCANCODE_RIGHTBRACKET: return ']';
    case SDL_SCANCODE_BACKSLASH: return '\\';
    case SDL_SCANCODE_SEMICOLON: return ';';
    case SDL_SCANCODE_APOSTROPHE: return '\'';
    case SDL_SCANCODE_GRAVE: return '`';
    case SDL_SCANCODE_COMMA: return ',';
    case SDL_SCANCODE_PERIOD: return '.';
    case SDL_SCANCODE_SLASH: return '/';
    default: return std::nullopt;
    }
}

KeyCode control_with(char character)
{
    if (character >= 'a' && character <= 'z')
        return character == 'c' ? key_break : code(static_cast<std::uint8_t>(character - 'a' + 1));
    switch (character) {
    case '[': return code(27);
    case '\\': return code(28);
    case ']': return code(29);
    case '6': return code(30);  // Ctrl-^
    case '-': return code(31);  // Ctrl-_
    case '2': return extended(3);  // Ctrl-@: the NUL character comes as an extended code
    default: return none;
    }
}

KeyCode alternate_with(char character)
{
    if (character >= 'a' && character <= 'z')
        return extended(letter_scan_codes[character - 'a']);
    for (const AltKey& alt : alt_keys)
        if (alt.character == character)
            return extended(alt.scan);
    return none;
}

const NamedKey* find_named(SDL_Keycode key)
{
    for (const NamedKey& named : named_keys)
        if (named.key == key)
            return &named;
    return nullptr;
}

}  // namespace

KeyPressResult map_key_press(SDL_Scancode scancode, SDL_Keycode key, std::uint16_t modifiers)
{
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    bool control = (modifiers & KMOD_CTRL) != 0;
    bool alternate = (modifiers & KMOD_ALT) != 0;
    // AltGr (or Ctrl with Alt, which some layouts send for it) picks a character of the layout.
    if ((modifiers & KMOD_MODE) != 0 || (control && alternate))
        control = alternate = false;

    if (control && (key == SDLK_PAUSE || key == SDLK_SCROLLLOCK))
        return {key_break, true};

    if (key == SDLK_KP_5 && ((modifiers & KMOD_NUM) == 0) != shift)
        return {none, true};
    for (const KeypadKey& keypad : keypad_keys) {
        if (keypad.key != key)
            continue;
        if (((modifiers & KMOD_NUM) == 0) == shift)
            break;  // Num Lock in force: the digit comes as text
        if (alternate)
            return {none, true};
        key = keypad.grey;
        break;
    }

    if (const NamedKey* named = find_named(key)) {
        const KeyCode& chosen = alternate ? named->alternate
                                : control ? named->control
                                : shift   ? named->shifted
                                          : named->plain;
        return {chosen, true};
    }

    if (key == SDLK_SPACE && (control || alternate))
        return {code(' '), true};

    if (control || alternate) {
        const std::optional<char> character = base_character(scancode, key);
        if (!character)
            return {none, true};
        return {alternate ? alternate_with(*character) : control_with(*character), true};
    }
    return {none, false};
}

bool AltKeypadEntry::press(SDL_Keycode key, std::uint16_t modifiers)
{
    const bool alternate_only = (modifiers & KMOD_ALT) != 0 && (modifiers & (KMOD_CTRL | KMOD_MODE)) == 0;
    int digit = -1;
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        digit = static_cast<int>(key - SDLK_KP_1) + 1;
    else if (key == SDLK_KP_0)
        digit = 0;
    if (!alternate_only || digit < 0) {
        // Alt itself (and its auto-repeat), the other shift keys and the locks leave an entry
        // going; any other key ends it.
        const bool shift_or_lock = (key >= SDLK_LCTRL && key <= SDLK_RGUI) || key == SDLK_NUMLOCKCLEAR ||
                                   key == SDLK_CAPSLOCK || key == SDLK_SCROLLLOCK || key == SDLK_MODE;
        if (!shift_or_lock) {
            entering = false;
            number = 0;
        }
        return false;
    }
    entering = true;
    number = (number * 10 + static_cast<unsigned>(digit)) % 256;
    return true;
}

std::optional<std::uint8_t> AltKeypadEntry::release(SDL_Keycode key)
{
    if (key != SDLK_LALT && key != SDLK_RALT)
        return std::nullopt;
    const bool ended = entering && number != 0;
    const auto code = static_cast<std::uint8_t>(number);
    entering = false;
    number = 0;
    if (!ended)
        return std::nullopt;
    return code;
}

TextCodes map_text(std::string_view utf8)
{
    TextCodes out;
    std::size_t at = 0;
    while (at < utf8.size() && out.count < out.codes.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[at]);
        std::size_t length = 0;
        char32_t character = 0;
        if (lead < 0x80) {
            length = 1;
            character = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            character = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            character = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            character = lead & 0x07;
        } else {
            ++at;
            continue;
        }
        bool well_formed = at + length <= utf8.size();
        for (std::size_t i = 1; well_formed && i < length; ++i) {
            const auto next = static_cast<std::uint8_t>(utf8[at + i]);
            if ((next & 0xC0) != 0x80)
                well_formed = false;
            else
                character = (character << 6) | (next & 0x3F);
        }
        if (!well_formed) {
            ++at;
            continue;
        }
        at += length;
        if (character < 0x20 || character == 0x7F)
            continue;  // control characters are keys, never text
        if (const std::optional<std::uint8_t> cp437 = code_page_437::from_unicode(character))
            out.codes[out.count++] = *cp437;
    }
    return out;
}

}  // namespace window
