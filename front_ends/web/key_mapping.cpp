// The PC keyboard's codes for a browser's key events, from the project's key table.
#include "front_ends/web/key_mapping.hpp"

#include "pc/code_page_437.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

namespace web {
namespace {

using pc_keyboard::Keystroke;
using pc_keyboard::no_key;

// The keys whose codes do not depend on the layout, by the names KeyboardEvent.code gives them
// (the keypad's, with Num Lock off, by the grey key KeyboardEvent.key names).
struct DomKey {
    std::string_view name;
    const pc_keyboard::NamedKey& pc_key;
};

// clang-format off
constexpr DomKey dom_keys[] = {
    {"Enter", pc_keyboard::enter},         {"NumpadEnter", pc_keyboard::keypad_enter},
    {"Backspace", pc_keyboard::backspace}, {"Tab", pc_keyboard::tab},
    {"Escape", pc_keyboard::escape},
    {"ArrowUp", pc_keyboard::up},          {"ArrowDown", pc_keyboard::down},
    {"ArrowLeft", pc_keyboard::left},      {"ArrowRight", pc_keyboard::right},
    {"Home", pc_keyboard::home},           {"End", pc_keyboard::end},
    {"PageUp", pc_keyboard::page_up},      {"PageDown", pc_keyboard::page_down},
    {"Insert", pc_keyboard::insert},       {"Delete", pc_keyboard::delete_key},
    {"F1", pc_keyboard::f1},   {"F2", pc_keyboard::f2},   {"F3", pc_keyboard::f3},   {"F4", pc_keyboard::f4},
    {"F5", pc_keyboard::f5},   {"F6", pc_keyboard::f6},   {"F7", pc_keyboard::f7},   {"F8", pc_keyboard::f8},
    {"F9", pc_keyboard::f9},   {"F10", pc_keyboard::f10}, {"F11", pc_keyboard::f11}, {"F12", pc_keyboard::f12},
};

// The punctuation keys and the space bar of the main block by their place on a US keyboard.
struct PlacedCharacter {
    std::string_view code;
    char character;
};
constexpr PlacedCharacter punctuation_keys[] = {
    {"Minus", '-'}, {"Equal", '='}, {"BracketLeft", '['}, {"BracketRight", ']'}, {"Backslash", '\\'},
    {"Semicolon", ';'}, {"Quote", '\''}, {"Backquote", '`'}, {"Comma", ','}, {"Period", '.'}, {"Slash", '/'},
    {"Space", ' '},
};
// clang-format on

const pc_keyboard::NamedKey* find_named(std::string_view name)
{
    for (const DomKey& key : dom_keys)
        if (key.name == name)
            return &key.pc_key;
    return nullptr;
}

// The character the key carries unshifted on a US keyboard, so that Ctrl and Alt letters work
// with any layout.
std::optional<char> base_character(std::string_view code)
{
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return static_cast<char>(code[3] - 'A' + 'a');
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return code[5];
    for (const PlacedCharacter& placed : punctuation_keys)
        if (placed.code == code)
            return placed.character;
    return std::nullopt;
}

}  // namespace

KeyPress map_key(std::string_view code_name, std::string_view key, char32_t character, Modifiers modifiers)
{
    bool control = modifiers.ctrl;
    bool alternate = modifiers.alt;
    // AltGr (or Ctrl with Alt, which some systems send for it) picks a character of the layout.
    if (modifiers.alt_graph || (control && alternate))
        control = alternate = false;

    if (control && (code_name == "Pause" || code_name == "ScrollLock" || key == "Cancel"))
        return {pc_keyboard::break_key, true};

    // The keypad with Num Lock off: the browser names the grey key it stands for.
    std::string_view name = code_name;
    if (code_name.starts_with("Numpad") && code_name != "NumpadEnter") {
        if (key == "Clear" || (alternate && find_named(key) != nullptr))
            return {no_key, true};
        name = key;
    }

    if (const pc_keyboard::NamedKey* named = find_named(name))
        return {named->with({modifiers.shift, control, alternate}), true};

    if (control || alternate) {
        const std::optional<char> placed = base_character(code_name);
        if (!placed)
            return {no_key, false};
        return {alternate ? pc_keyboard::alt_with(*placed) : pc_keyboard::control_with(*placed), true};
    }

    const Keystroke typed = map_character(character);
    return {typed, typed != no_key};
}

bool AltKeypad::press(std::string_view code_name, Modifiers modifiers)
{
    const bool alternate_only = modifiers.alt && !modifiers.ctrl && !modifiers.alt_graph;
    const bool keypad_digit = code_name.size() == 7 && code_name.starts_with("Numpad") && code_name[6] >= '0' &&
                              code_name[6] <= '9';
    if (!alternate_only || !keypad_digit) {
        // Alt itself (and its auto-repeat), the other shift keys and the locks leave an entry
        // going; any other key ends it.
        constexpr std::string_view shifts_and_locks[] = {
            "AltLeft",   "AltRight", "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "MetaLeft",
            "MetaRight", "OSLeft",   "OSRight",   "NumLock",    "CapsLock",    "ScrollLock",
        };
        if (std::find(std::begin(shifts_and_locks), std::end(shifts_and_locks), code_name) ==
            std::end(shifts_and_locks))
            entry.other_key();
        return false;
    }
    entry.digit(code_name[6] - '0');
    return true;
}

std::optional<std::uint8_t> AltKeypad::release(std::string_view code_name)
{
    if (code_name != "AltLeft" && code_name != "AltRight")
        return std::nullopt;
    return entry.alt_released();
}

Keystroke map_character(char32_t character)
{
    if (character < 0x20 || character == 0x7F)
        return no_key;
    if (const std::optional<std::uint8_t> cp437 = code_page_437::from_unicode(character))
        return pc_keyboard::code(*cp437);
    return no_key;
}

}  // namespace web
