// For tests: what the PC gave for its named keys, and for Ctrl and Alt with the characters of the
// main block, as tables that every front end's key mapping is tested against, and a readable form
// of a keystroke.
#pragma once

#include "pc/pc_keyboard.hpp"

#include <ostream>
#include <string>
#include <string_view>

namespace pc_keyboard {

inline std::ostream& operator<<(std::ostream& out, const Keystroke& key)
{
    switch (key.kind) {
    case Keystroke::Kind::None: return out << "none";
    case Keystroke::Kind::Code: return out << "code " << int(key.value);
    case Keystroke::Kind::Extended: return out << "0," << int(key.value);
    case Keystroke::Kind::Break: return out << "Ctrl-Break";
    }
    return out;
}

}  // namespace pc_keyboard

namespace key_cases {

struct KeyCase {
    const pc_keyboard::NamedKey* key;
    pc_keyboard::Modifiers modifiers;
    pc_keyboard::Keystroke expected;
};

// "Ctrl-", "Alt-Shift-", "".
inline std::string modifier_prefix(const pc_keyboard::Modifiers& modifiers)
{
    std::string prefix;
    if (modifiers.ctrl)
        prefix += "Ctrl-";
    if (modifiers.alt)
        prefix += "Alt-";
    if (modifiers.shift)
        prefix += "Shift-";
    return prefix;
}

// "Ctrl-Tab", "Shift-F1", "Enter".
inline std::string name_of(const KeyCase& c) { return modifier_prefix(c.modifiers) + std::string(c.key->name); }

// The same as the name of a parameterised test: "CtrlTab".
template <typename TestParamInfo>
std::string test_name(const TestParamInfo& info)
{
    std::string name = name_of(info.param);
    std::erase(name, '-');
    return name;
}

inline std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << name_of(c); }

inline constexpr pc_keyboard::Modifiers none{};
inline constexpr pc_keyboard::Modifiers shift{.shift = true};
inline constexpr pc_keyboard::Modifiers ctrl{.ctrl = true};
inline constexpr pc_keyboard::Modifiers alt{.alt = true};

using pc_keyboard::code;
using pc_keyboard::extended;

// The values are written out, not taken from the list, so that the list is tested too.
// clang-format off
inline const KeyCase all[] = {
    {&pc_keyboard::tab,        none,  code(9)},
    {&pc_keyboard::tab,        shift, extended(15)},
    {&pc_keyboard::tab,        ctrl,  extended(148)},
    {&pc_keyboard::tab,        alt,   extended(165)},
    {&pc_keyboard::enter,      none,  code(13)},
    {&pc_keyboard::enter,      shift, code(13)},
    {&pc_keyboard::enter,      ctrl,  code(10)},
    {&pc_keyboard::enter,      alt,   extended(28)},
    {&pc_keyboard::backspace,  none,  code(8)},
    {&pc_keyboard::backspace,  shift, code(8)},
    {&pc_keyboard::backspace,  ctrl,  code(127)},
    {&pc_keyboard::backspace,  alt,   extended(14)},
    {&pc_keyboard::escape,     none,  code(27)},
    {&pc_keyboard::escape,     shift, code(27)},
    {&pc_keyboard::escape,     ctrl,  code(27)},
    {&pc_keyboard::escape,     alt,   extended(1)},
    {&pc_keyboard::up,         none,  extended(72)},
    {&pc_keyboard::up,         ctrl,  extended(141)},
    {&pc_keyboard::down,       alt,   extended(160)},
    {&pc_keyboard::left,       ctrl,  extended(115)},
    {&pc_keyboard::right,      shift, extended(77)},
    {&pc_keyboard::home,       ctrl,  extended(119)},
    {&pc_keyboard::end,        alt,   extended(159)},
    {&pc_keyboard::page_up,    ctrl,  extended(132)},
    {&pc_keyboard::page_down,  none,  extended(81)},
    {&pc_keyboard::insert,     ctrl,  extended(146)},
    {&pc_keyboard::delete_key, alt,   extended(163)},
    {&pc_keyboard::f1,         none,  extended(59)},
    {&pc_keyboard::f1,         shift, extended(84)},
    {&pc_keyboard::f5,         ctrl,  extended(98)},
    {&pc_keyboard::f10,        alt,   extended(113)},
    {&pc_keyboard::f11,        shift, extended(135)},
    {&pc_keyboard::f12,        ctrl,  extended(138)},
};
// clang-format on

// A key of the main block, by the character it carries on a US keyboard without and with Shift.
struct CharacterCase {
    std::string_view name;  // as a test name has it: "A", "6", "Minus", "Space"
    char character;
    char shifted;
    pc_keyboard::Modifiers modifiers;
    pc_keyboard::Keystroke expected;
};

// "Ctrl-Shift-Minus".
inline std::string name_of(const CharacterCase& c) { return modifier_prefix(c.modifiers) + std::string(c.name); }

inline std::ostream& operator<<(std::ostream& out, const CharacterCase& c) { return out << name_of(c); }

inline constexpr pc_keyboard::Modifiers ctrl_shift{.shift = true, .ctrl = true};
inline constexpr pc_keyboard::Modifiers alt_shift{.shift = true, .alt = true};
inline constexpr pc_keyboard::Keystroke nothing = pc_keyboard::no_key;

// Ctrl and Alt with letters, digits, punctuation and the space bar. The BIOS looks at Alt and Ctrl
// before Shift; Ctrl-C is taken as Ctrl-Break.
// clang-format off
inline const CharacterCase characters[] = {
    {"A",            'a',  'A', ctrl,       code(1)},
    {"M",            'm',  'M', ctrl,       code(13)},
    {"Z",            'z',  'Z', ctrl,       code(26)},
    {"A",            'a',  'A', ctrl_shift, code(1)},
    {"C",            'c',  'C', ctrl,       pc_keyboard::break_key},
    {"2",            '2',  '@', ctrl,       extended(3)},
    {"2",            '2',  '@', ctrl_shift, extended(3)},
    {"6",            '6',  '^', ctrl,       code(30)},
    {"6",            '6',  '^', ctrl_shift, code(30)},
    {"Minus",        '-',  '_', ctrl,       code(31)},
    {"Minus",        '-',  '_', ctrl_shift, code(31)},
    {"LeftBracket",  '[',  '{', ctrl,       code(27)},
    {"Backslash",    '\\', '|', ctrl,       code(28)},
    {"RightBracket", ']',  '}', ctrl,       code(29)},
    {"1",            '1',  '!', ctrl,       nothing},
    {"0",            '0',  ')', ctrl,       nothing},
    {"Equals",       '=',  '+', ctrl,       nothing},
    {"Semicolon",    ';',  ':', ctrl,       nothing},
    {"Quote",        '\'', '"', ctrl,       nothing},
    {"Backquote",    '`',  '~', ctrl,       nothing},
    {"Comma",        ',',  '<', ctrl,       nothing},
    {"Period",       '.',  '>', ctrl,       nothing},
    {"Slash",        '/',  '?', ctrl,       nothing},
    {"Space",        ' ',  ' ', ctrl,       code(32)},
    {"A",            'a',  'A', alt,        extended(30)},
    {"Q",            'q',  'Q', alt,        extended(16)},
    {"Z",            'z',  'Z', alt,        extended(44)},
    {"A",            'a',  'A', alt_shift,  extended(30)},
    {"1",            '1',  '!', alt,        extended(120)},
    {"1",            '1',  '!', alt_shift,  extended(120)},
    {"9",            '9',  '(', alt,        extended(128)},
    {"0",            '0',  ')', alt,        extended(129)},
    {"Minus",        '-',  '_', alt,        extended(130)},
    {"Equals",       '=',  '+', alt,        extended(131)},
    {"Equals",       '=',  '+', alt_shift,  extended(131)},
    {"LeftBracket",  '[',  '{', alt,        extended(26)},
    {"RightBracket", ']',  '}', alt,        extended(27)},
    {"Semicolon",    ';',  ':', alt,        extended(39)},
    {"Quote",        '\'', '"', alt,        extended(40)},
    {"Backquote",    '`',  '~', alt,        extended(41)},
    {"Backslash",    '\\', '|', alt,        extended(43)},
    {"Comma",        ',',  '<', alt,        extended(51)},
    {"Period",       '.',  '>', alt,        extended(52)},
    {"Slash",        '/',  '?', alt,        extended(53)},
    {"Slash",        '/',  '?', alt_shift,  extended(53)},
    {"Space",        ' ',  ' ', alt,        code(32)},
};
// clang-format on

}  // namespace key_cases
