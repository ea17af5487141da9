// Turns SDL's key and text events into the key codes a PC keyboard with a US layout gave: one
// byte per key, or 0 and a scan code for an extended key. Pure: no display needed.
#pragma once

#include "pc/pc_keyboard.hpp"

#include <SDL_keyboard.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace window {

using pc_keyboard::Keystroke;

struct KeyPressResult {
    Keystroke key;
    // The press is a key of its own (a control key, an extended key, Ctrl or Alt with a key):
    // the text SDL may report for the same press must not be typed as well.
    bool swallows_text = false;

    friend bool operator==(const KeyPressResult&, const KeyPressResult&) = default;
};

// One key press (auto-repeated ones too). Printable characters give no code here: they come
// from the text event of the same press, which knows the layout.
KeyPressResult map_key_press(SDL_Scancode scancode, SDL_Keycode key, std::uint16_t modifiers);

// The PC's way of typing any code: hold Alt, type its number on the keypad, let go of Alt.
// The code is the number modulo 256; 0, or any other key meanwhile, gives nothing.
class AltKeypadEntry {
public:
    // True when the press is a digit of an entry, to be taken by nothing else.
    bool press(SDL_Keycode key, std::uint16_t modifiers);
    // The code, when this release of Alt ends an entry.
    std::optional<std::uint8_t> release(SDL_Keycode key);

private:
    pc_keyboard::AltNumberEntry entry;
};

// SDL's text events hold at most 32 bytes of UTF-8, so at most 32 characters.
struct TextCodes {
    std::array<std::uint8_t, 32> codes{};
    std::size_t count = 0;
};

// Typed text as code page 437 codes; a character the code page lacks, and a sequence that stands
// for no character by the code page's UTF-8 rule (an overlong form among them), are left out.
TextCodes map_text(std::string_view utf8);

}  // namespace window
