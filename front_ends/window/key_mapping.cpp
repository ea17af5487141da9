// The PC keyboard's codes, as its BIOS gave them for a US layout (extended keys as 0 and the scan
// code, with the enhanced keyboard's codes for the grey keys with Ctrl and Alt).
#include "front_ends/window/key_mapping.hpp"

#include "pc/code_page_437.hpp"
#include "pc/pc_keyboard.hpp"

#include <optional>

namespace window {
namespace {

using pc_keyboard::code;
using pc_keyboard::extended;
constexpr Keystroke none = pc_keyboard::no_key;
constexpr Keystroke key_break = pc_keyboard::break_key;

// A key that is the same whatever the layout, in its four shift states.
struct LayoutFreeKey {
    SDL_Keycode key;
    const pc_keyboard::NamedKey& pc_key;
};

// clang-format off
constexpr LayoutFreeKey named_keys[] = {
    {SDLK_RETURN,    pc_keyboard::enter},
    {SDLK_KP_ENTER,  pc_keyboard::keypad_enter},
    {SDLK_BACKSPACE, pc_keyboard::backspace},
    {SDLK_TAB,       pc_keyboard::tab},
    {SDLK_ESCAPE,    pc_keyboard::escape},
    {SDLK_UP,        pc_keyboard::up},
    {SDLK_DOWN,      pc_keyboard::down},
    {SDLK_LEFT,      pc_keyboard::left},
    {SDLK_RIGHT,     pc_keyboard::right},
    {SDLK_HOME,      pc_keyboard::home},
    {SDLK_END,       pc_keyboard::end},
    {SDLK_PAGEUP,    pc_keyboard::page_up},
    {SDLK_PAGEDOWN,  pc_keyboard::page_down},
    {SDLK_INSERT,    pc_keyboard::insert},
    {SDLK_DELETE,    pc_keyboard::delete_key},
    {SDLK_F1,        pc_keyboard::f1},
    {SDLK_F2,        pc_keyboard::f2},
    {SDLK_F3,        pc_keyboard::f3},
    {SDLK_F4,        pc_keyboard::f4},
    {SDLK_F5,        pc_keyboard::f5},
    {SDLK_F6,        pc_keyboard::f6},
    {SDLK_F7,        pc_keyboard::f7},
    {SDLK_F8,        pc_keyboard::f8},
    {SDLK_F9,        pc_keyboard::f9},
    {SDLK_F10,       pc_keyboard::f10},
    {SDLK_F11,       pc_keyboard::f11},
    {SDLK_F12,       pc_keyboard::f12},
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

// clang-format on

// The character the key carries unshifted: from the layout when it is plain ASCII, else from the
// key's place on a US keyboard, so that Ctrl and Alt letters work with any layout.
std::optional<char> base_character(SDL_Scancode scancode, SDL_Keycode key)
{
    if (key >= 'a' && key <= 'z')
        return static_cast<char>(key);
    if (key >= ' ' && key < 127)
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

const pc_keyboard::NamedKey* find_named(SDL_Keycode key)
{
    for (const LayoutFreeKey& named : named_keys)
        if (named.key == key)
            return &named.pc_key;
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

    if (const pc_keyboard::NamedKey* named = find_named(key))
        return {named->with({.shift = shift, .ctrl = control, .alt = alternate}), true};

    if (control || alternate) {
        const std::optional<char> character = base_character(scancode, key);
        if (!character)
            return {none, true};
        return {alternate ? pc_keyboard::alt_with(*character) : pc_keyboard::control_with(*character), true};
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
        if (!shift_or_lock)
            entry.other_key();
        return false;
    }
    entry.digit(digit);
    return true;
}

std::optional<std::uint8_t> AltKeypadEntry::release(SDL_Keycode key)
{
    if (key != SDLK_LALT && key != SDLK_RALT)
        return std::nullopt;
    return entry.alt_released();
}

TextCodes map_text(std::string_view utf8)
{
    TextCodes out;
    code_page_437::for_each_utf8(utf8, [&out](char32_t character) {
        if (out.count == out.codes.size() || character < 0x20 || character == 0x7F)
            return;  // control characters are keys, never text
        if (const std::optional<std::uint8_t> cp437 = code_page_437::from_unicode(character))
            out.codes[out.count++] = *cp437;
    });
    return out;
}

}  // namespace window
