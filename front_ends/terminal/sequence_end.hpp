// Where a byte stream sent to a terminal leaves it: inside an escape sequence, a UTF-8
// character or a telnet command, or between them. A BBS terminal has no byte that ends a
// sequence cut off (it shows CAN as a glyph), so output dropped part-way is cut only where the
// bytes written leave it between sequences: the rest of the one it is in is sent first.
#pragma once

#include "front_ends/terminal/link.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace terminal {

class SequenceEnd {
public:
    SequenceEnd() = default;
    // Under telnet IAC commands come between the bytes; UTF-8 characters are several bytes.
    SequenceEnd(Protocol protocol, Charset charset)
        : telnet_(protocol == Protocol::Telnet), utf8_(charset == Charset::Utf8)
    {
    }

    // The terminal turned out to take this character set; the bytes from now on are in it.
    void set_charset(Charset charset) { utf8_ = charset == Charset::Utf8; }

    // The bytes have gone to the terminal.
    void pass(std::string_view bytes);

    // True when the bytes passed so far end between sequences.
    bool between() const { return telnet_state_ == Telnet::Data && state_ == State::Ground; }

    // How many of the first bytes of `next` finish the sequence the bytes passed end in: 0
    // between sequences; all of `next` when it does not finish it.
    std::size_t rest_length(std::string_view next) const;

private:
    enum class Telnet : std::uint8_t { Data, Command, Option, Subnegotiation, SubnegotiationCommand };
    enum class State : std::uint8_t { Ground, Escape, ControlSequence, String, StringEscape, Character };

    void step(unsigned char byte);
    void step_terminal(unsigned char byte);

    bool telnet_ = false;
    bool utf8_ = false;
    Telnet telnet_state_ = Telnet::Data;
    State state_ = State::Ground;
    int continuation_bytes_ = 0;  // of the UTF-8 character begun
};

}  // namespace terminal
