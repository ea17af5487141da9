/*
 * Checks the mapping of SDL key and text events to PC key codes, mostly with tables of cases that
 * GoogleTest turns into one test each. Events are passed in as plain values, so no window is
 * opened and no event loop runs. Single presses go through map_key_press, some from a table
 * written here and some from tables shared through key_cases, which are first translated into
 * SDL's codes. Sequences of presses and releases are replayed on one AltKeypadEntry, because the
 * digits typed so far live in it. Text goes through map_text and is compared as a list of numbers.
 */
#include "front_ends/window/key_mapping.hpp"

#include "tests/support/key_cases.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace window {

// GoogleTest finds this through the namespace of KeyPressResult, so it has to stand in window
// itself: inside the unnamed namespace below, the lookup from GoogleTest's own code would miss it
// and a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const KeyPressResult& result)
{
    return out << result.key << (result.swallows_text ? " (swallows text)" : "");
}

namespace {

constexpr Keystroke none{};
// The expected codes are spelled as numbers instead of being taken from pc_keyboard's named
// constants, so a wrong constant there makes a case fail rather than agree with itself.
constexpr Keystroke code(std::uint8_t value) { return {Keystroke::Kind::Code, value}; }
constexpr Keystroke ext(std::uint8_t scan) { return {Keystroke::Kind::Extended, scan}; }
constexpr Keystroke brk{Keystroke::Kind::Break, 0};

struct PressCase {
    const char* name;
    // Decides the result only when Ctrl or Alt is held and the key code is not printable ASCII. In
    // the Cyrillic case 0x430 lies outside that range, so base_character counts from
    // SDL_SCANCODE_A: F is 5 places on, giving 'f', and Ctrl with it gives 6.
    SDL_Scancode scancode;
    SDL_Keycode key;
    std::uint16_t modifiers;
    // Both members are compared. {none, true} means that the press is used up without a code, as
    // with keypad 5 when Num Lock is off; {none, false} means that the character is still to come
    // from the text event, as with keypad 8 when Num Lock is on.
    KeyPressResult expected;
};

// These are the left-hand keys' bits; map_key_press tests masks that cover both sides, which the
// two cases with a right-hand key check. They must stay constexpr: ctrl | shift is an int, and the
// braces of a table row accept it as a 16-bit value only because it is a constant that fits.
constexpr std::uint16_t shift = KMOD_LSHIFT;
constexpr std::uint16_t ctrl = KMOD_LCTRL;
constexpr std::uint16_t alt = KMOD_LALT;
constexpr std::uint16_t num = KMOD_NUM;

// clang-format off
const PressCase press_cases[] = {
    // Control keys give their ASCII codes.
    {"Enter",            SDL_SCANCODE_RETURN,    SDLK_RETURN,    0,     {code(13), true}},
    {"keypad Enter",     SDL_SCANCODE_KP_ENTER,  SDLK_KP_ENTER,  num,   {code(13), true}},
    {"Ctrl-Enter",       SDL_SCANCODE_RETURN,    SDLK_RETURN,    ctrl,  {code(10), true}},
    {"Backspace",        SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0,     {code(8), true}},
    {"Ctrl-Backspace",   SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, ctrl,  {code(127), true}},
    {"Tab",              SDL_SCANCODE_TAB,       SDLK_TAB,       0,     {code(9), true}},
    {"Shift-Tab",        SDL_SCANCODE_TAB,       SDLK_TAB,       shift, {ext(15), true}},
    {"Esc",              SDL_SCANCODE_ESCAPE,    SDLK_ESCAPE,    0,     {code(27), true}},
    // Extended keys: 0 and the scan code.
    {"Up",               SDL_SCANCODE_UP,        SDLK_UP,        0,     {ext(72), true}},
    {"Down",             SDL_SCANCODE_DOWN,      SDLK_DOWN,      0,     {ext(80), true}},
    {"Left",             SDL_SCANCODE_LEFT,      SDLK_LEFT,      0,     {ext(75), true}},
    {"Right",            SDL_SCANCODE_RIGHT,     SDLK_RIGHT,     0,     {ext(77), true}},
    {"Shift-Up",         SDL_SCANCODE_UP,        SDLK_UP,        shift, {ext(72), true}},
    {"Home",             SDL_SCANCODE_HOME,      SDLK_HOME,      0,     {ext(71), true}},
    {"End",              SDL_SCANCODE_END,       SDLK_END,       0,     {ext(79), true}},
    {"PgUp",             SDL_SCANCODE_PAGEUP,    SDLK_PAGEUP,    0,     {ext(73), true}},
    {"PgDn",             SDL_SCANCODE_PAGEDOWN,  SDLK_PAGEDOWN,  0,     {ext(81), true}},
    {"Ins",              SDL_SCANCODE_INSERT,    SDLK_INSERT,    0,     {ext(82), true}},
    {"Del",              SDL_SCANCODE_DELETE,    SDLK_DELETE,    0,     {ext(83), true}},
    {"Ctrl-Left",        SDL_SCANCODE_LEFT,      SDLK_LEFT,      ctrl,  {ext(115), true}},
    {"Ctrl-PgUp",        SDL_SCANCODE_PAGEUP,    SDLK_PAGEUP,    ctrl,  {ext(132), true}},
    {"F1",               SDL_SCANCODE_F1,        SDLK_F1,        0,     {ext(59), true}},
    {"F10",              SDL_SCANCODE_F10,       SDLK_F10,       0,     {ext(68), true}},
    {"F11",              SDL_SCANCODE_F11,       SDLK_F11,       0,     {ext(133), true}},
    {"F12",              SDL_SCANCODE_F12,       SDLK_F12,       0,     {ext(134), true}},
    {"Shift-F1",         SDL_SCANCODE_F1,        SDLK_F1,        shift, {ext(84), true}},
    {"Ctrl-F10",         SDL_SCANCODE_F10,       SDLK_F10,       ctrl,  {ext(103), true}},
    {"Alt-F4",           SDL_SCANCODE_F4,        SDLK_F4,        alt,   {ext(107), true}},
    // The keypad: navigation without Num Lock, digits (as text) with it; Shift inverts.
    {"keypad 8",         SDL_SCANCODE_KP_8,      SDLK_KP_8,      0,     {ext(72), true}},
    {"keypad 8 Num",     SDL_SCANCODE_KP_8,      SDLK_KP_8,      num,   {none, false}},
    {"keypad 8 Num+Shift", SDL_SCANCODE_KP_8,    SDLK_KP_8,      num | shift, {ext(72), true}},
    {"keypad . is Del",  SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0,     {ext(83), true}},
    {"keypad 0 is Ins",  SDL_SCANCODE_KP_0,      SDLK_KP_0,      0,     {ext(82), true}},
    {"keypad 5",         SDL_SCANCODE_KP_5,      SDLK_KP_5,      0,     {none, true}},
    // Ctrl with a letter: 1 to 26; Ctrl-C is Ctrl-Break.
    {"Ctrl-A",           SDL_SCANCODE_A,         'a',            ctrl,  {code(1), true}},
    {"Ctrl-Z",           SDL_SCANCODE_Z,         'z',            ctrl,  {code(26), true}},
    {"Ctrl-Shift-M",     SDL_SCANCODE_M,         'm',            ctrl | shift, {code(13), true}},
    {"right Ctrl-H",     SDL_SCANCODE_H,         'h',            KMOD_RCTRL, {code(8), true}},
    {"Ctrl-C",           SDL_SCANCODE_C,         'c',            ctrl,  {brk, true}},
    {"Ctrl-Pause",       SDL_SCANCODE_PAUSE,     SDLK_PAUSE,     ctrl,  {brk, true}},
    {"Pause alone",      SDL_SCANCODE_PAUSE,     SDLK_PAUSE,     0,     {none, false}},
    {"Ctrl-[",           SDL_SCANCODE_LEFTBRACKET, '[',          ctrl,  {code(27), true}},
    {"Ctrl-6",           SDL_SCANCODE_6,         '6',            ctrl,  {code(30), true}},
    {"Ctrl-2 (NUL)",     SDL_SCANCODE_2,         '2',            ctrl,  {ext(3), true}},
    {"Ctrl-1 gives nothing", SDL_SCANCODE_1,     '1',            ctrl,  {none, true}},
    {"Ctrl-Space",       SDL_SCANCODE_SPACE,     SDLK_SPACE,     ctrl,  {code(32), true}},
    // Alt with a letter or digit: the scan code of its key.
    {"Alt-A",            SDL_SCANCODE_A,         'a',            alt,   {ext(30), true}},
    {"Alt-Q",            SDL_SCANCODE_Q,         'q',            alt,   {ext(16), true}},
    {"Alt-M",            SDL_SCANCODE_M,         'm',            alt,   {ext(50), true}},
    {"right Alt-X",      SDL_SCANCODE_X,         'x',            KMOD_RALT, {ext(45), true}},
    {"Alt-1",            SDL_SCANCODE_1,         '1',            alt,   {ext(120), true}},
    {"Alt-0",            SDL_SCANCODE_0,         '0',            alt,   {ext(129), true}},
    {"Alt-=",            SDL_SCANCODE_EQUALS,    '=',            alt,   {ext(131), true}},
    {"Alt-Enter",        SDL_SCANCODE_RETURN,    SDLK_RETURN,    alt,   {ext(28), true}},
    // Another layout: the letter the layout gives counts, not the key's US place ...
    {"AZERTY Alt-A",     SDL_SCANCODE_Q,         'a',            alt,   {ext(30), true}},
    // ... unless the layout gives no Latin letter: then the US place.
    {"Cyrillic Ctrl-F",  SDL_SCANCODE_F,         0x430,          ctrl,  {code(6), true}},
    // AltGr picks a character of the layout, which comes as text.
    {"AltGr-Q",          SDL_SCANCODE_Q,         'q',            KMOD_MODE, {none, false}},
    {"Ctrl+Alt-Q",       SDL_SCANCODE_Q,         'q',            ctrl | alt, {none, false}},
    // Printable keys and modifiers alone are left to the text.
    {"a",                SDL_SCANCODE_A,         'a',            0,     {none, false}},
    {"Shift-a",          SDL_SCANCODE_A,         'a',            shift, {none, false}},
    {"Caps Lock a",      SDL_SCANCODE_A,         'a',            KMOD_CAPS, {none, false}},
    {"space",            SDL_SCANCODE_SPACE,     SDLK_SPACE,     0,     {none, false}},
    {"Shift alone",      SDL_SCANCODE_LSHIFT,    SDLK_LSHIFT,    shift, {none, false}},
};
// clang-format on

// The PC's named keys, from the table the terminal is tested with as well.
struct SdlKey {
    // Has to equal the name in key_cases letter for letter. As a string_view it is compared by its
    // characters, not by address.
    std::string_view name;
    SDL_Scancode scancode;
    SDL_Keycode key;
};
// Needs a row for each key name that occurs in key_cases::all; a name without one fails its test
// at the ASSERT_NE. Names must stay unique, since the search keeps the last match.
constexpr SdlKey sdl_keys[] = {
    {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN},
    {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE},
    {"Tab", SDL_SCANCODE_TAB, SDLK_TAB},
    {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE},
    {"Up", SDL_SCANCODE_UP, SDLK_UP},
    {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN},
    {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT},
    {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT},
    {"Home", SDL_SCANCODE_HOME, SDLK_HOME},
    {"End", SDL_SCANCODE_END, SDLK_END},
    {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP},
    {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN},
    {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT},
    {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE},
    {"F1", SDL_SCANCODE_F1, SDLK_F1},
    {"F5", SDL_SCANCODE_F5, SDLK_F5},
    {"F10", SDL_SCANCODE_F10, SDLK_F10},
    {"F11", SDL_SCANCODE_F11, SDLK_F11},
    {"F12", SDL_SCANCODE_F12, SDLK_F12},
};

class NamedKeys : public testing::TestWithParam<key_cases::KeyCase> {};

// A named key is found before map_key_press looks at characters, and that path sets swallows_text
// whatever the modifiers, so true is expected for each case.
TEST_P(NamedKeys, GiveThePcCodesAndSwallowTheirText)
{
    const key_cases::KeyCase& c = GetParam();
    const SdlKey* sdl = nullptr;
    for (const SdlKey& candidate : sdl_keys)
        if (candidate.name == c.key->name)
            sdl = &candidate;
    // An ASSERT, not an EXPECT: it leaves the test here, before the null pointer would be
    // dereferenced.
    ASSERT_NE(sdl, nullptr) << key_cases::name_of(c);
    // Ctrl and Alt together would be read as AltGr and both dropped, so a case with the two set
    // would get the code of the key without them.
    const std::uint16_t modifiers = static_cast<std::uint16_t>((c.modifiers.shift ? KMOD_LSHIFT : 0) |
                                                               (c.modifiers.ctrl ? KMOD_LCTRL : 0) |
                                                               (c.modifiers.alt ? KMOD_LALT : 0));
    // The parentheses around the expected value keep the comma inside its braces from splitting
    // the macro's arguments.
    EXPECT_EQ(map_key_press(sdl->scancode, sdl->key, modifiers), (KeyPressResult{c.expected, true}))
        << key_cases::name_of(c);
}

INSTANTIATE_TEST_SUITE_P(PcKeys, NamedKeys, testing::ValuesIn(key_cases::all),
                         key_cases::test_name<testing::TestParamInfo<key_cases::KeyCase>>);

// The scan code of a key of the main block, by its unshifted character.
SDL_Scancode sdl_scancode(char character)
{
    // Relies on SDL numbering the letters in alphabetical order without gaps: 'd' is
    // SDL_SCANCODE_A + 3.
    if (character >= 'a' && character <= 'z')
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (character - 'a'));
    // '0' cannot join this range: SDL places it after 9, while '0' - '1' is -1 and would name the
    // code before SDL_SCANCODE_1.
    if (character >= '1' && character <= '9')
        return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (character - '1'));
    const std::pair<char, SDL_Scancode> others[] = {
        {'0', SDL_SCANCODE_0},           {'-', SDL_SCANCODE_MINUS},        {'=', SDL_SCANCODE_EQUALS},
        {'[', SDL_SCANCODE_LEFTBRACKET}, {']', SDL_SCANCODE_RIGHTBRACKET}, {'\\', SDL_SCANCODE_BACKSLASH},
        {';', SDL_SCANCODE_SEMICOLON},   {'\'', SDL_SCANCODE_APOSTROPHE},  {'`', SDL_SCANCODE_GRAVE},
        {',', SDL_SCANCODE_COMMA},       {'.', SDL_SCANCODE_PERIOD},       {'/', SDL_SCANCODE_SLASH},
        {' ', SDL_SCANCODE_SPACE},
    };
    for (const auto& [placed, scancode] : others)
        if (placed == character)
            return scancode;
    // Reached for a character that no key gives unshifted, such as 'A' or '!'; the caller takes it
    // as a mistake in the case.
    return SDL_SCANCODE_UNKNOWN;
}

class CharacterKeys : public testing::TestWithParam<key_cases::CharacterCase> {};

// Each case must hold exactly one of Ctrl and Alt. With neither, or with both, map_key_press
// leaves a character to the text event and returns swallows_text false, which this expectation
// would reject.
TEST_P(CharacterKeys, GiveThePcCodesAndSwallowTheirText)
{
    const key_cases::CharacterCase& c = GetParam();
    const SDL_Scancode scancode = sdl_scancode(c.character);
    // The scan code does not sway the result here, as the key code is printable ASCII and
    // base_character takes that first. The check makes sure that the case names a real key of the
    // main block.
    ASSERT_NE(scancode, SDL_SCANCODE_UNKNOWN) << key_cases::name_of(c);
    const std::uint16_t modifiers = static_cast<std::uint16_t>((c.modifiers.shift ? KMOD_LSHIFT : 0) |
                                                               (c.modifiers.ctrl ? KMOD_LCTRL : 0) |
                                                               (c.modifiers.alt ? KMOD_LALT : 0));
    // SDL's key code of a US layout is the unshifted character.
    EXPECT_EQ(map_key_press(scancode, static_cast<SDL_Keycode>(c.character), modifiers),
              (KeyPressResult{c.expected, true}))
        << key_cases::name_of(c);
}

INSTANTIATE_TEST_SUITE_P(PcKeys, CharacterKeys, testing::ValuesIn(key_cases::characters),
                         key_cases::test_name<testing::TestParamInfo<key_cases::CharacterCase>>);

// GoogleTest calls this to describe the parameter of a failed test. It is found in the unnamed
// namespace because PressCase is declared there too. The stream is set back to decimal before the
// expected result, whose numbers would otherwise come out in hexadecimal.
void PrintTo(const PressCase& c, std::ostream* out)
{
    *out << c.name << " (scancode " << c.scancode << ", key " << c.key << ", modifiers 0x" << std::hex << c.modifiers
         << std::dec << ") gives " << c.expected;
}

class KeyPressTest : public testing::TestWithParam<PressCase> {};

TEST_P(KeyPressTest, GivesThePcCodes)
{
    const PressCase& c = GetParam();
    EXPECT_EQ(map_key_press(c.scancode, c.key, c.modifiers), c.expected) << c.name;
}

// GoogleTest accepts only letters, digits and underscores in these names, and no duplicates. Other
// characters become underscores and the index keeps the names apart: "Ctrl-Enter", the third row,
// becomes Ctrl_Enter_2. A row put in the middle therefore renames the tests after it.
INSTANTIATE_TEST_SUITE_P(Keys, KeyPressTest, testing::ValuesIn(press_cases),
                         [](const testing::TestParamInfo<PressCase>& param_info) {
                             std::string name;
                             // The cast matters where char is signed: isalnum is undefined for a
                             // negative value other than EOF.
                             for (const char* p = param_info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name + "_" + std::to_string(param_info.index);
                         });

// One step of typing: a press or a release of `key` with `modifiers` held.
struct EntryStep {
    bool press;
    SDL_Keycode key;
    // Used for presses only, as release takes just the key.
    std::uint16_t modifiers;
};

struct EntryCase {
    const char* name;
    std::vector<EntryStep> steps;
    // In order, with no element for a release that gave nothing, so an empty list means that no
    // code came at all. They are ints so that a failure lists plain numbers rather than
    // characters.
    std::vector<int> codes;  // what the releases of Alt gave
};

std::ostream& operator<<(std::ostream& out, const EntryCase& c) { return out << c.name; }

class AltKeypadTest : public testing::TestWithParam<EntryCase> {};

// One object takes all the steps of a case, so what a release leaves behind shows in the next
// entry. In the last case 6 5 gives 65, 6 6 then gives 66 and not a longer number, and a third
// release without digits adds nothing.
TEST_P(AltKeypadTest, GivesTheCodeOfTheNumberWhenAltIsReleased)
{
    AltKeypadEntry entry;
    std::vector<int> codes;
    for (const EntryStep& step : GetParam().steps) {
        if (step.press) {
            // The return value, whether the press was taken as a digit, is not looked at; a case
            // is judged by its codes alone.
            entry.press(step.key, step.modifiers);
        } else if (const std::optional<std::uint8_t> code = entry.release(step.key)) {
            codes.push_back(*code);
        }
    }
    EXPECT_EQ(codes, GetParam().codes) << GetParam().name;
}

constexpr bool down = true;
constexpr bool up = false;

// Worked through: 3 0 0 makes 300, and 300 - 256 is 44. In the case with 'x', the 6 is dropped by
// the 'x', and the 5 comes without Alt and so is no digit of an entry; the release then has
// nothing to give.
INSTANTIATE_TEST_SUITE_P(
    Entries, AltKeypadTest,
    testing::Values(
        EntryCase{"Alt 1 3 0 gives 130",
                  {{down, SDLK_LALT, alt},
                   {down, SDLK_KP_1, alt},
                   {down, SDLK_KP_3, alt},
                   {down, SDLK_KP_0, alt},
                   {up, SDLK_LALT, 0}},
                  {130}},
        EntryCase{"the number is taken modulo 256",
                  {{down, SDLK_KP_3, alt}, {down, SDLK_KP_0, alt}, {down, SDLK_KP_0, alt}, {up, SDLK_RALT, 0}},
                  {44}},
        EntryCase{"0 gives nothing", {{down, SDLK_KP_0, alt}, {up, SDLK_LALT, 0}}, {}},
        EntryCase{"another key ends the entry",
                  {{down, SDLK_KP_6, alt}, {down, 'x', alt}, {down, SDLK_KP_5, 0}, {up, SDLK_LALT, 0}},
                  {}},
        EntryCase{"Alt held by auto-repeat keeps it",
                  {{down, SDLK_KP_6, alt}, {down, SDLK_LALT, alt}, {down, SDLK_KP_5, alt}, {up, SDLK_LALT, 0}},
                  {65}},
        EntryCase{"Num Lock pressed between the digits keeps it",
                  {{down, SDLK_KP_6, alt},
                   {down, SDLK_NUMLOCKCLEAR, alt | num},
                   {down, SDLK_KP_5, alt | num},
                   {up, SDLK_LALT, 0}},
                  {65}},
        EntryCase{
            "the top-row digits are not the keypad's", {{down, '6', alt}, {down, '5', alt}, {up, SDLK_LALT, 0}}, {}},
        EntryCase{"Ctrl with Alt is no entry", {{down, SDLK_KP_6, ctrl | alt}, {up, SDLK_LALT, 0}}, {}},
        EntryCase{"one entry after another",
                  {{down, SDLK_KP_6, alt},
                   {down, SDLK_KP_5, alt},
                   {up, SDLK_LALT, 0},
                   {down, SDLK_KP_6, alt},
                   {down, SDLK_KP_6, alt},
                   {up, SDLK_LALT, 0},
                   {up, SDLK_LALT, 0}},
                  {65, 66}}),
    [](const testing::TestParamInfo<EntryCase>& param_info) { return "Entry" + std::to_string(param_info.index); });

std::vector<int> text_codes(std::string_view utf8)
{
    const TextCodes text = map_text(utf8);
    // Only the first count elements are text; the rest of the 32 are zeros and would spoil the
    // comparison. The sum is made with a signed type because iterator offsets are signed.
    return {text.codes.begin(), text.codes.begin() + static_cast<std::ptrdiff_t>(text.count)};
}

struct TextCase {
    // Ends at the first NUL, so a case cannot contain one. In a literal, a \x escape swallows all
    // hexadecimal digits after it: a letter from a to f right behind a byte needs a literal of its
    // own.
    const char* utf8;
    std::vector<int> expected;
};

// Shows the bytes, since several cases are not valid UTF-8 and would garble a terminal: the bytes
// C3 A9 are printed as "UTF-8 C3 A9 gives {130}".
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << "UTF-8";
    // The inner cast keeps a byte above 7F from being sign-extended to FFFFFFC3 and the like; the
    // outer one makes the stream print a number instead of a character.
    for (const char* p = c.utf8; *p != '\0'; ++p)
        *out << ' ' << std::hex << std::uppercase << (static_cast<unsigned>(static_cast<unsigned char>(*p)))
             << std::dec;
    *out << " gives {";
    for (std::size_t i = 0; i < c.expected.size(); ++i)
        *out << (i ? ", " : "") << c.expected[i];
    *out << '}';
}

class TextTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextTest, GivesCodePage437Codes)
{
    EXPECT_EQ(text_codes(GetParam().utf8), GetParam().expected) << GetParam().utf8;
}

// The overlong cases need the decoder to refuse them: by their bits alone C0 A0 would be 20 and C1
// 81 would be 41 in hexadecimal, both of which have codes. 7F and 1B are valid UTF-8 and are
// dropped by map_text's own test. A broken sequence costs only itself, so the characters around it
// are kept.
INSTANTIATE_TEST_SUITE_P(Text, TextTest,
                         testing::Values(TextCase{"a", {97}}, TextCase{"A~ ", {65, 126, 32}},
                                         TextCase{"\xC3\xA9", {130}},               // é
                                         TextCase{"\xC3\x9F\xC3\xB1", {225, 164}},  // ß ñ
                                         TextCase{"\xE2\x82\xAC", {}},              // € lacks a code
                                         TextCase{"\xE2\x96\x91", {176}},           // light shade
                                         TextCase{"x\x80y", {120, 121}},            // stray continuation byte
                                         TextCase{"\xC3", {}},                      // cut short
                                         TextCase{"\xC0\xA0", {}},                  // overlong space
                                         TextCase{"\xC1\x81", {}},                  // overlong A
                                         TextCase{"\xED\xA0\x80", {}},              // surrogate
                                         TextCase{"\xC3(", {'('}},                  // broken, then a character
                                         TextCase{"\x7F\x1B", {}},                  // control characters
                                         TextCase{"\xF0\x9F\x98\x80", {}}));        // emoji

// The array's exact capacity: map_text compares count with the size before it stores, so the 32nd
// character is still taken and a further one would be dropped without notice.
TEST(Text, ThirtyTwoCharactersFit)
{
    // Parentheses, not braces: std::string{32, 'k'} would be a string of two characters, a space
    // (code 32) and a k.
    const std::string full(32, 'k');
    EXPECT_EQ(map_text(full).count, 32u);
}

}  // namespace
}  // namespace window
