/*
 * Checks the browser key mapping against codes written out by hand. A table of key events, each
 * with its two DOM names, typed character and modifiers, goes through map_key, and single
 * characters go through map_character. The numbers don't come from the shared key table, so a
 * wrong entry there fails here.
 */
#include "platform/web/key_mapping.hpp"

#include <gtest/gtest.h>

namespace {

using web::KeyCode;
using web::KeyPress;
using web::Modifiers;

// Local twins of the mapping's own helpers, which sit in an unnamed namespace and can't be reached
// from here.
constexpr KeyCode code(std::uint8_t value) { return {KeyCode::Kind::Code, value}; }
constexpr KeyCode extended(std::uint8_t scan) { return {KeyCode::Kind::Extended, scan}; }
constexpr KeyCode key_break{KeyCode::Kind::Break, 0};

// The flags go by position (shift, ctrl, alt, alt_graph), so reordering the members of Modifiers
// would change what these constants mean.
constexpr Modifiers plain{};
constexpr Modifiers shift{true, false, false, false};
constexpr Modifiers ctrl{false, true, false, false};
constexpr Modifiers alt{false, false, true, false};
constexpr Modifiers alt_graph{false, false, false, true};

// Both names are needed: Numpad8 is a digit or an arrow depending on `key`. A `character` of 0
// stands for an event that types nothing.
struct Case {
    const char* code;
    const char* key;
    char32_t character;
    Modifiers modifiers;
    KeyPress expected;
};

TEST(WebKeyMapping, KeysAsThePcGaveThem)
{
    // An empty code with true is a key taken without effect; with false it is left to the browser.
    // Ctrl with KeyQ goes by place: 'q' - 'a' + 1 = 17, though the layout types 'a'.
    const Case cases[] = {
        {"KeyA", "a", U'a', plain, {code('a'), true}},
        {"KeyA", "A", U'A', shift, {code('A'), true}},
        // A French layout: the key at Q's place types 'a'; Ctrl and Alt go by the place.
        {"KeyQ", "a", U'a', plain, {code('a'), true}},
        {"KeyQ", "a", U'a', ctrl, {code(17), true}},
        {"KeyQ", "a", U'a', alt, {extended(16), true}},
        {"KeyC", "c", U'c', ctrl, {key_break, true}},
        {"Pause", "Pause", 0, ctrl, {key_break, true}},
        {"Digit2", "@", U'@', ctrl, {extended(3), true}},
        {"BracketLeft", "[", U'[', ctrl, {code(27), true}},
        {"Digit1", "1", U'1', alt, {extended(120), true}},
        {"Enter", "Enter", 0, plain, {code(13), true}},
        {"Enter", "Enter", 0, ctrl, {code(10), true}},
        {"NumpadEnter", "Enter", 0, alt, {extended(166), true}},
        {"Backspace", "Backspace", 0, plain, {code(8), true}},
        {"Tab", "Tab", 0, plain, {code(9), true}},
        {"Tab", "Tab", 0, shift, {extended(15), true}},
        {"Escape", "Escape", 0, plain, {code(27), true}},
        {"ArrowUp", "ArrowUp", 0, plain, {extended(72), true}},
        {"ArrowLeft", "ArrowLeft", 0, ctrl, {extended(115), true}},
        {"F1", "F1", 0, plain, {extended(59), true}},
        {"F1", "F1", 0, shift, {extended(84), true}},
        {"F10", "F10", 0, alt, {extended(113), true}},
        {"F12", "F12", 0, plain, {extended(134), true}},
        {"Delete", "Delete", 0, plain, {extended(83), true}},
        // The keypad: digits with Num Lock, grey keys without.
        {"Numpad8", "8", U'8', plain, {code('8'), true}},
        {"Numpad8", "ArrowUp", 0, plain, {extended(72), true}},
        {"Numpad5", "Clear", 0, plain, {{}, true}},
        {"Space", " ", U' ', plain, {code(' '), true}},
        {"Space", " ", U' ', ctrl, {code(' '), true}},
        // Characters of any layout arrive as code page 437.
        {"Quote", "\xC3\xA9", U'\u00E9', plain, {code(0x82), true}},
        {"KeyE", "\xE2\x82\xAC", U'\u20AC', alt_graph, {{}, false}},
        {"KeyQ", "@", U'@', alt_graph, {code('@'), true}},
        // What the program has no code for goes to the browser.
        {"Unidentified", "Dead", 0, plain, {{}, false}},
        {"ShiftLeft", "Shift", 0, shift, {{}, false}},
        {"F13", "F13", 0, plain, {{}, false}},
        {"", "", 0, plain, {{}, false}},
        {"IntlBackslash", "<", U'<', ctrl, {{}, false}},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every failing row, named by its
    // code and key.
    for (const Case& c : cases)
        EXPECT_EQ(web::map_key(c.code, c.key, c.character, c.modifiers), c.expected) << c.code << " " << c.key;
}

TEST(WebKeyMapping, TypedText)
{
    EXPECT_EQ(web::map_character(U'Q'), code('Q'));
    EXPECT_EQ(web::map_character(U'\u00FC'), code(0x81));  // u with diaeresis
    EXPECT_EQ(web::map_character(U'\u2591'), code(0xB0));  // light shade
    EXPECT_EQ(web::map_character(U'\u263A'), code(1));     // the smiling face of code 1
    // Control characters are refused before the code page lookup; Enter reaches the program
    // through map_key's named keys instead.
    EXPECT_EQ(web::map_character(U'\n'), KeyCode{});
    EXPECT_EQ(web::map_character(0x7F), KeyCode{});
    // Code page 437 has no such character, so nothing is typed.
    EXPECT_EQ(web::map_character(U'\U0001F600'), KeyCode{});
}

}  // namespace
