// For tests: what the PC gave for its named keys with each modifier, as one table that every
// front end's key mapping is tested against, and a readable form of a keystroke.
#pragma once

#include "platform/pc_keyboard.hpp"

#include <ostream>
#include <string>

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

// "Ctrl-Tab", "Shift-F1", "Enter".
inline std::string name_of(const KeyCase& c)
{
    std::string name;
    if (c.modifiers.ctrl)
        name += "Ctrl-";
    if (c.modifiers.alt)
        name += "Alt-";
    if (c.modifiers.shift)
        name += "Shift-";
    return name + std::string(c.key->name);
}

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

}  // namespace key_cases
