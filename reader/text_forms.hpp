// The three ways zuk-inbox turns bytes into UTF-8: answers for a person to read, answers for a
// program to read back exactly, and text from outside the application (file names, the log's
// fields), which may not be valid UTF-8 and must never reach a terminal as a control code.
#pragma once

#include <string>
#include <string_view>

namespace inbox_reader {

// An answer as the program shows it on its screen: each code page 437 byte as its glyph, the
// control codes 1-31 and 127 as their symbols, 0 and 255 as spaces.
std::string shown_answer(std::string_view answer);

// An answer with every byte as its own character, so that it reads back byte for byte: as
// shown_answer, but 0 is U+0000 and 255 the no-break space.
std::string exported_answer(std::string_view answer);

enum class Controls { AsGlyphs, Kept };

// Outside text: valid UTF-8 as it is, any other byte as its code page 437 character. With
// Controls::AsGlyphs, C0 and DEL become their code page 437 symbols and C1 the replacement
// character, for a terminal; Controls::Kept leaves them for an export to escape or quote.
std::string outside_text(std::string_view bytes, Controls controls);

// How many characters a UTF-8 text has: its width in a terminal, as far as the glyphs of code
// page 437 go.
std::size_t character_count(std::string_view text);

}  // namespace inbox_reader
