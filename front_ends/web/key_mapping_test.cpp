#include "front_ends/web/key_mapping.hpp"

#include "tests/support/key_cases.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc_keyboard::code;
using pc_keyboard::extended;
using pc_keyboard::Keystroke;
using web::KeyPress;
using web::Modifiers;

constexpr Keystroke none = pc_keyboard::no_key;
constexpr Keystroke key_break = pc_keyboard::break_key;

constexpr Modifiers plain{};
constexpr Modifiers shift{.shift = true};
constexpr Modifiers ctrl{.ctrl = true};
constexpr Modifiers alt{.alt = true};
constexpr Modifiers alt_graph{.alt_graph = true};

// KeyboardEvent.code of each named key of the PC's list.
std::string dom_code(const pc_keyboard::NamedKey& key)
{
    const std::string name(key.name);
    if (name == "Esc")
        return "Escape";
    if (name == "Up" || name == "Down" || name == "Left" || name == "Right")
        return "Arrow" + name;
    if (name == "PgUp")
        return "PageUp";
    if (name == "PgDn")
        return "PageDown";
    if (name == "Ins")
        return "Insert";
    if (name == "Del")
        return "Delete";
    return name;  // Enter, Backspace, Tab, Home, End, F1-F12
}

class NamedKeys : public testing::TestWithParam<key_cases::KeyCase> {};

TEST_P(NamedKeys, GiveThePcCodes)
{
    const key_cases::KeyCase& c = GetParam();
    const std::string code_name = dom_code(*c.key);
    // The browser's `key` for these is the key's own name, the code's in most cases.
    const KeyPress press =
        web::map_key(code_name, code_name, 0, {c.modifiers.shift, c.modifiers.ctrl, c.modifiers.alt, false});
    EXPECT_EQ(press.key, c.expected);
    EXPECT_TRUE(press.taken);
}

INSTANTIATE_TEST_SUITE_P(All, NamedKeys, testing::ValuesIn(key_cases::all),
                         key_cases::test_name<testing::TestParamInfo<key_cases::KeyCase>>);

// KeyboardEvent.code of a key of the main block, by its unshifted character.
std::string dom_code(char character)
{
    if (character >= 'a' && character <= 'z')
        return std::string("Key") + static_cast<char>(character - 'a' + 'A');
    if (character >= '0' && character <= '9')
        return std::string("Digit") + character;
    const std::pair<char, const char*> punctuation[] = {
        {'-', "Minus"},      {'=', "Equal"},     {'[', "BracketLeft"}, {']', "BracketRight"},
        {'\\', "Backslash"}, {';', "Semicolon"}, {'\'', "Quote"},      {'`', "Backquote"},
        {',', "Comma"},      {'.', "Period"},    {'/', "Slash"},       {' ', "Space"},
    };
    for (const auto& [placed, name] : punctuation)
        if (placed == character)
            return name;
    return {};
}

class CharacterKeys : public testing::TestWithParam<key_cases::CharacterCase> {};

TEST_P(CharacterKeys, GiveThePcCodes)
{
    const key_cases::CharacterCase& c = GetParam();
    const std::string code_name = dom_code(c.character);
    ASSERT_FALSE(code_name.empty()) << key_cases::name_of(c);
    // With Ctrl or Alt the browser types nothing; its `key` is the character Shift picks.
    const std::string key(1, c.modifiers.shift ? c.shifted : c.character);
    const KeyPress press =
        web::map_key(code_name, key, 0, {c.modifiers.shift, c.modifiers.ctrl, c.modifiers.alt, false});
    EXPECT_EQ(press.key, c.expected);
    EXPECT_TRUE(press.taken);
}

INSTANTIATE_TEST_SUITE_P(All, CharacterKeys, testing::ValuesIn(key_cases::characters),
                         key_cases::test_name<testing::TestParamInfo<key_cases::CharacterCase>>);

struct Case {
    const char* code;
    const char* key;
    char32_t character;
    Modifiers modifiers;
    KeyPress expected;
};

TEST(WebKeyMapping, LettersLayoutsAndTheKeypad)
{
    const Case cases[] = {
        {"KeyA", "a", U'a', plain, {code('a'), true}},
        {"KeyA", "A", U'A', shift, {code('A'), true}},
        // A French layout: the key at Q's place types 'a'; Ctrl and Alt go by the place.
        {"KeyQ", "a", U'a', plain, {code('a'), true}},
        {"KeyQ", "a", U'a', ctrl, {code(17), true}},
        {"KeyQ", "a", U'a', alt, {extended(16), true}},
        {"KeyC", "c", U'c', ctrl, {key_break, true}},
        {"Pause", "Pause", 0, ctrl, {key_break, true}},
        {"Digit2", "@", U'@', ctrl, {pc_keyboard::null_character, true}},
        {"BracketLeft", "[", U'[', ctrl, {code(27), true}},
        {"Digit1", "1", U'1', alt, {extended(120), true}},
        {"NumpadEnter", "Enter", 0, alt, {extended(166), true}},
        // The keypad: digits with Num Lock, grey keys without.
        {"Numpad8", "8", U'8', plain, {code('8'), true}},
        {"Numpad8", "ArrowUp", 0, plain, {extended(72), true}},
        {"Numpad4", "ArrowLeft", 0, ctrl, {extended(115), true}},
        {"Numpad5", "Clear", 0, plain, {none, true}},
        {"Space", " ", U' ', plain, {code(' '), true}},
        {"Space", " ", U' ', ctrl, {code(' '), true}},
        // Characters of any layout arrive as code page 437.
        {"Quote", "\xC3\xA9", U'\u00E9', plain, {code(0x82), true}},
        {"KeyQ", "@", U'@', alt_graph, {code('@'), true}},
        {"KeyQ", "@", U'@', {.ctrl = true, .alt = true}, {code('@'), true}},
        // What the program has no code for goes to the browser.
        {"KeyE", "\xE2\x82\xAC", U'\u20AC', alt_graph, {none, false}},
        {"Unidentified", "Dead", 0, plain, {none, false}},
        {"ShiftLeft", "Shift", 0, shift, {none, false}},
        {"F13", "F13", 0, plain, {none, false}},
        {"", "", 0, plain, {none, false}},
        {"IntlBackslash", "<", U'<', ctrl, {none, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(web::map_key(c.code, c.key, c.character, c.modifiers), c.expected) << c.code << " " << c.key;
}

TEST(WebKeyMapping, AltWithANumberOnTheKeypadTypesThatCode)
{
    web::AltKeypad keypad;
    // Alt 1 3 0 (the keypad's digits by their place, whatever Num Lock says) gives 130.
    EXPECT_FALSE(keypad.press("AltLeft", alt));
    EXPECT_TRUE(keypad.press("Numpad1", alt));
    EXPECT_TRUE(keypad.press("Numpad3", alt));
    EXPECT_FALSE(keypad.press("AltLeft", alt));  // auto-repeat of Alt
    EXPECT_TRUE(keypad.press("Numpad0", alt));
    EXPECT_EQ(keypad.release("Numpad0"), std::nullopt);
    EXPECT_EQ(keypad.release("AltLeft"), std::optional<std::uint8_t>(130));
    // The number is taken modulo 256; 0 gives nothing.
    for (const char* digit : {"Numpad2", "Numpad5", "Numpad7"})
        keypad.press(digit, alt);
    EXPECT_EQ(keypad.release("AltRight"), std::optional<std::uint8_t>(1));
    keypad.press("Numpad0", alt);
    EXPECT_EQ(keypad.release("AltLeft"), std::nullopt);
    // Another key meanwhile, or Ctrl with Alt, ends the entry.
    keypad.press("Numpad6", alt);
    EXPECT_FALSE(keypad.press("KeyA", alt));
    EXPECT_EQ(keypad.release("AltLeft"), std::nullopt);
    EXPECT_FALSE(keypad.press("Numpad6", {.ctrl = true, .alt = true}));
    EXPECT_EQ(keypad.release("AltLeft"), std::nullopt);
    // The digits of the main block are Alt-digit keys, not an entry.
    EXPECT_FALSE(keypad.press("Digit6", alt));
}

TEST(WebKeyMapping, TypedText)
{
    EXPECT_EQ(web::map_character(U'Q'), code('Q'));
    EXPECT_EQ(web::map_character(U'\u00FC'), code(0x81));  // u with diaeresis
    EXPECT_EQ(web::map_character(U'\u2591'), code(0xB0));  // light shade
    EXPECT_EQ(web::map_character(U'\u263A'), code(1));     // the smiling face of code 1
    EXPECT_EQ(web::map_character(U'\n'), none);
    EXPECT_EQ(web::map_character(0x7F), none);
    EXPECT_EQ(web::map_character(U'\U0001F600'), none);
}

}  // namespace
