// The program's 8-bit character codes and their Unicode characters, for front ends that show
// cells as text and for names handed to the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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

}  // namespace code_page_437
