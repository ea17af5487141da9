// UTF-8 out of code page 437 answers and out of outside text, through the program's one code
// page module.
#include "reader/text_forms.hpp"

#include "pc/code_page_437.hpp"

#include <cstdint>

namespace inbox_reader {
namespace {

void append(std::string& out, char32_t character)
{
    // Four bytes hold the longest UTF-8 sequence; encode_utf8 returns how many it filled.
    char bytes[4];
    out.append(bytes, code_page_437::encode_utf8(character, bytes));
}

// `character` maps one byte to its code point, the only thing in which the two answer forms
// differ.
template <typename Character>
std::string each_byte(std::string_view bytes, Character character)
{
    std::string out;
    // Only a first guess: box-drawing glyphs take three bytes each, and the string then grows.
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes)
        append(out, character(static_cast<std::uint8_t>(byte)));
    return out;
}

bool is_c0_or_delete(char32_t character) { return character < 0x20 || character == 0x7F; }
// Tested on decoded characters, never on raw bytes, since code page 437 has printable letters at
// 0x80-0x9F.
bool is_c1(char32_t character) { return character >= 0x80 && character < 0xA0; }

}  // namespace

std::string shown_answer(std::string_view answer) { return each_byte(answer, code_page_437::displayed); }

std::string exported_answer(std::string_view answer) { return each_byte(answer, code_page_437::to_unicode); }

std::string outside_text(std::string_view bytes, Controls controls)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const code_page_437::Utf8Step step = code_page_437::decode_utf8(bytes);
        if (!step.character) {
            // Not UTF-8: each byte of it as the code page's character, as the program reads bytes.
            for (std::size_t i = 0; i < step.length; ++i)
                append(out, code_page_437::to_unicode(static_cast<std::uint8_t>(bytes[i])));
        } else if (controls == Controls::AsGlyphs && is_c0_or_delete(*step.character)) {
            // The cast loses nothing, as these characters are all below 0x80: ESC, 0x1B, comes out
            // as a left arrow.
            append(out, code_page_437::to_unicode(static_cast<std::uint8_t>(*step.character)));
        } else if (controls == Controls::AsGlyphs && is_c1(*step.character)) {
            // Cast to a byte, U+009B would turn into the code page's cent sign, a character the
            // text never held.
            append(out, U'\uFFFD');
        } else {
            out.append(bytes.substr(0, step.length));
        }
        // The loop ends only because each step, valid or not, takes at least one byte.
        bytes.remove_prefix(step.length);
    }
    return out;
}

std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    // Counts the bytes that start a character: C3 A9 is one.
    for (const char byte : text)
        if (!code_page_437::is_utf8_continuation(static_cast<std::uint8_t>(byte)))
            ++count;
    return count;
}

}  // namespace inbox_reader
