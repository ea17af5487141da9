// Where the person the program serves is: the descriptors the program reads keys from and writes
// frames to, and what they carry.
#pragma once

#include "front_ends/terminal/charset.hpp"

#include <cstdint>

namespace terminal {

// How the person sees the program: its screen drawn, or said as lines of plain text (the line
// mode, for a caller or a user without a screen).
enum class Display : std::uint8_t { Screen, Lines };

enum class Protocol {
    Plain,   // the bytes as they are
    Telnet,  // the telnet protocol over the descriptors
};

struct Link {
    enum class Kind {
        ControllingTerminal,  // /dev/tty
        Remote,               // the descriptors below; a hang-up ends the run quietly
    };
    Kind kind = Kind::ControllingTerminal;
    int input = -1;
    int output = -1;
    Protocol protocol = Protocol::Plain;
    Charset charset = Charset::Utf8;  // UTF-8 characters go whole, code page 437 bytes are single
};

}  // namespace terminal
