// How a terminal shows and sends characters.
#pragma once

namespace terminal {

enum class Charset {
    Utf8,         // every code as its Unicode character
    CodePage437,  // the codes themselves, for a terminal that shows code page 437 bytes
};

}  // namespace terminal
