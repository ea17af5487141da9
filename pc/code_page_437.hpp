// The program's 8-bit character codes and their Unicode characters, for front ends that show
// cells as text and for names handed to the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace code_page_437 {

// The character a code stands for; 1-31 and 127 as their graphic symbols, 0 as U+0000 and 255 as
// the no-break space.
char32_t to_unicode(std::uint8_t code);

// What a cell of that code shows as text: as `to_unicode`, but 0 and 255 are plain spaces.
char32_t displayed(std::uint8_t code);

// The code of a typed character, the graphic symbols of codes 1-31 and 127 included; none for a
// character the code page lacks. Control characters below 32 are not looked up here: they are
// keys, not glyphs.
std::optional<std::uint8_t> from_unicode(char32_t character);

// Writes the UTF-8 form of `character` to `out` (room for 4 bytes) and returns its length.
std::size_t encode_utf8(char32_t character, char* out);

// ---- Reading UTF-8 ------------------------------------------------------------------------------
// Every reader of UTF-8 (keys from a terminal, a window's text, scripts, art sources) follows one
// rule: a sequence stands for a character only in its shortest form, and only for a Unicode
// scalar value (no surrogate, nothing past U+10FFFF). Anything else stands for nothing: an
// overlong form such as C0 A0 is not a space, it is no character at all. A byte that cannot
// continue a sequence ends it unfinished and starts the next one.

// How many bytes the sequence that `lead` starts has: 1 for ASCII, 2-4 for the lead bytes C2-F4;
// 0 for a byte no sequence starts with (a continuation byte, C0, C1, F5-FF).
constexpr std::size_t utf8_sequence_length(std::uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

constexpr bool is_utf8_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// One step through UTF-8 text: the character read, if the bytes stood for one, and how many bytes
// were taken (at least 1 for a non-empty text).
struct Utf8Step {
    std::optional<char32_t> character;
    std::size_t length;
};

// Reads the sequence at the start of `text`. A sequence cut short by a byte that cannot continue
// it, or by the end of the text, takes the bytes before that one and stands for nothing; a whole
// sequence in an overlong form, for a surrogate or past U+10FFFF takes all its bytes and stands
// for nothing.
Utf8Step decode_utf8(std::string_view text);

// Calls `take(character)` for each character of `text` and returns how many sequences stood for
// nothing.
template <typename Take>
std::size_t for_each_utf8(std::string_view text, Take&& take)
{
    std::size_t broken = 0;
    while (!text.empty()) {
        const Utf8Step step = decode_utf8(text);
        if (step.character)
            take(*step.character);
        else
            ++broken;
        text.remove_prefix(step.length);
    }
    return broken;
}

}  // namespace code_page_437
