// Turns a browser's key events into the key codes a PC keyboard with a US layout gave: one byte
// per key, or 0 and a scan code for an extended key. The event's `code` names the key's place
// (US layout for Ctrl and Alt with a letter), its `key` the character the visitor's layout types.
// Pure: no browser needed.
#pragma once

#include "pc/pc_keyboard.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace web {

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool alt_graph = false;
};

struct KeyPress {
    pc_keyboard::Keystroke key;
    // The browser must not act on the press itself (Tab moving the focus, F5 reloading, Ctrl-W
    // closing the tab...): the program takes it.
    bool taken = false;

    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// One keydown event (auto-repeated ones too): `code` and `key` as KeyboardEvent gives them, and
// `character` the one character `key` stands for (0 when it names a key, such as "ArrowUp").
KeyPress map_key(std::string_view code, std::string_view key, char32_t character, Modifiers modifiers);

// Alt with a number typed on the keypad, from keydown and keyup events by their `code`.
class AltKeypad {
public:
    // True when the press is a digit of an entry, to be taken by nothing else.
    bool press(std::string_view code, Modifiers modifiers);
    // The code, when this release of Alt ends an entry.
    std::optional<std::uint8_t> release(std::string_view code);

private:
    pc_keyboard::AltNumberEntry entry;
};

// A character typed as text (an input method, a phone's keyboard, a paste): its code page 437
// code, or nothing for a control character or one the code page lacks.
pc_keyboard::Keystroke map_character(char32_t character);

}  // namespace web
