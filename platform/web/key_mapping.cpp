// The PC keyboard's codes for a browser's key events, from the project's key table.
#include "platform/web/key_mapping.hpp"

#include "platform/code_page_437.hpp"
#include "platform/pc_keyboard.hpp"

#include <optional>

namespace web {
namespace {

constexpr KeyCode none{};
constexpr KeyCode code(std::uint8_t value) { return {KeyCode::Kind::Code, value}; }
constexpr KeyCode extended(std::uint8_t scan) { return {KeyCode::Kind::Extended, scan}; }
constexpr KeyCode key_break{KeyCode::Kind::Break, 0};

// A key that is the same whatever the layout, in its four shift states, by its DOM name.
struct NamedKey {
    std::string_view name;
    KeyCode plain, shifted, control, alternate;
};

constexpr NamedKey grey(std::string_view name, const pc_keyboard::ScanCodes& codes)
{
    return {name, extended(codes.plain), extended(codes.shift), extended(codes.ctrl), extended(codes.alt)};
}

// clang-format off
constexpr NamedKey named_keys[] = {
    {"Enter",       code(13), code(13),     code(10),      extended(28)},
    {"NumpadEnter", code(13), code(13),     code(10),      extended(166)},
    {"Backspace",   code(8),  code(8),      code(127),     extended(14)},
    {"Tab",         code(9),  extended(15), extended(148), extended(165)},
    {"Escape",      code(27), code(27),     code(27),      extended(1)},
    grey("ArrowUp", pc_keyboard::up),
    grey("ArrowDown", pc_keyboard::down),
    grey("ArrowLeft", pc_keyboard::left),
    grey("ArrowRight", pc_keyboard::right),
    grey("Home", pc_keyboard::home),
    grey("End", pc_keyboard::end),
    grey("PageUp", pc_keyboard::page_up),
    grey("PageDown", pc_keyboard::page_down),
    grey("Insert", pc_keyboard::insert),
    grey("Delete", pc_keyboard::delete_key),
    grey("F1", pc_keyboard::function_key(1)),
    grey("F2", pc_keyboard::function_key(2)),
    grey("F3", pc_keyboard::function_key(3)),
    grey("F4", pc_keyboard::function_key(4)),
    grey("F5", pc_keyboard::function_key(5)),
    grey("F6", pc_keyboard::function_key(6)),
    grey("F7", pc_keyboard::function_key(7)),
    grey("F8", pc_keyboard::function_key(8)),
    grey("F9", pc_keyboard::function_key(9)),
    grey("F10", pc_keyboard::function_key(10)),
    grey("F11", pc_keyboard::function_key(11)),
    grey("F12", pc_keyboard::function_key(12)),
};

// The punctuation keys of the main block by their place on a US keyboard.
struct PlacedCharacter {
    std::string_view code;
    char character;
};
constexpr PlacedCharacter punctuation_keys[] = {
    {"Minus", '-'}, {"Equal", '='}, {"BracketLeft", '['}, {"BracketRight", ']'}, {"Backslash", '\\'},
    {"Semicolon", ';'}, {"Quote", '\''}, {"Backquote", '`'}, {"Comma", ','}, {"Period", '.'}, {"Slash", '/'},
};
// clang-format on

const NamedKey* find_named(std::string_view name)
{
    for (const NamedKey& named : named_keys)
        if (named.name == name)
            return &named;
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

KeyCode control_with(char character)
{
    if (character >= 'a' && character <= 'z')
        return character == 'c' ? key_break : code(static_cast<std::uint8_t>(character - 'a' + 1));
    switch (character) {
    case '[': return code(27);
    case '\\': return code(28);
    case ']': return code(29);
    case '6': return code(30);     // Ctrl-^
    case '-': return code(31);     // Ctrl-_
    case '2': return extended(3);  // Ctrl-@: the NUL character comes as an extended code
    default: return none;
    }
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
        return {key_break, true};

    // The keypad with Num Lock off: the browser names the grey key it stands for.
    std::string_view name = code_name;
    if (code_name.starts_with("Numpad") && code_name != "NumpadEnter") {
        if (key == "Clear" || (alternate && find_named(key) != nullptr))
            return {none, true};
        name = key;
    }

    if (const NamedKey* named = find_named(name)) {
        const KeyCode& chosen = alternate ? named->alternate
                                : control ? named->control
                                : modifiers.shift ? named->shifted
                                                  : named->plain;
        return {chosen, true};
    }

    if (code_name == "Space" && (control || alternate))
        return {code(' '), true};

    if (control || alternate) {
        const std::optional<char> placed = base_character(code_name);
        if (!placed)
            return {none, false};
        if (alternate) {
            const std::optional<std::uint8_t> scan = pc_keyboard::alt_scan_code(*placed);
            return {scan ? extended(*scan) : none, true};
        }
        return {control_with(*placed), true};
    }

    const KeyCode typed = map_character(character);
    return {typed, typed != none};
}

KeyCode map_character(char32_t character)
{
    if (character < 0x20 || character == 0x7F)
        return none;
    if (const std::optional<std::uint8_t> cp437 = code_page_437::from_unicode(character))
        return code(*cp437);
    return none;
}

}  // namespace web
