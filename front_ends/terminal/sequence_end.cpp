/*
 * Follows the bytes sent to a terminal with two state machines, one inside the other. Under telnet
 * the outer one takes the commands out and hands only data bytes to the inner one, which tracks
 * escape sequences and UTF-8 characters; without telnet each byte goes straight to the inner one.
 * The stream is between sequences only when both are at rest.
 */
#include "front_ends/terminal/sequence_end.hpp"

namespace terminal {

namespace {

constexpr unsigned char iac = 255, subnegotiation_begin = 250, subnegotiation_end = 240;
constexpr unsigned char will = 251, dont = 254;

}  // namespace

void SequenceEnd::pass(std::string_view bytes)
{
    for (const char byte : bytes)
        step(static_cast<unsigned char>(byte));
}

std::size_t SequenceEnd::rest_length(std::string_view next) const
{
    // Works on a copy, so the bytes looked at do not count as sent until they go through `pass`.
    // After ESC [ 3, the text "1mHi" gives 2.
    SequenceEnd ahead = *this;
    std::size_t length = 0;
    while (!ahead.between() && length < next.size())
        ahead.step(static_cast<unsigned char>(next[length++]));
    return length;
}

void SequenceEnd::step(unsigned char byte)
{
    if (!telnet_) {
        step_terminal(byte);
        return;
    }
    switch (telnet_state_) {
    case Telnet::Data:
        if (byte == iac)
            telnet_state_ = Telnet::Command;
        else
            step_terminal(byte);
        return;
    case Telnet::Command:
        // IAC IAC is a data byte 255; WILL, WONT, DO and DONT take an option; SB runs to IAC SE.
        telnet_state_ = Telnet::Data;
        if (byte == iac)
            step_terminal(byte);
        else if (byte >= will && byte <= dont)
            telnet_state_ = Telnet::Option;
        else if (byte == subnegotiation_begin)
            telnet_state_ = Telnet::Subnegotiation;
        return;
    case Telnet::Option: telnet_state_ = Telnet::Data; return;
    case Telnet::Subnegotiation:
        if (byte == iac)
            telnet_state_ = Telnet::SubnegotiationCommand;
        return;
    case Telnet::SubnegotiationCommand:
        // Any other byte, a doubled IAC included, belongs to the subnegotiation and keeps it open.
        telnet_state_ = byte == subnegotiation_end ? Telnet::Data : Telnet::Subnegotiation;
        return;
    }
}

void SequenceEnd::step_terminal(unsigned char byte)
{
    switch (state_) {
    case State::Character:
        if ((byte & 0xC0) == 0x80) {
            if (--continuation_bytes_ == 0)
                state_ = State::Ground;
            return;
        }
        state_ = State::Ground;  // a malformed character ends where the next begins
        // Goes on to the checks below instead of returning, so that an ESC or a new lead byte here
        // still starts its own sequence.
        break;
    case State::Escape:
        if (byte == '[')
            state_ = State::ControlSequence;
        else if (byte == 'P' || byte == ']' || byte == 'X' || byte == '^' || byte == '_')
            state_ = State::String;
        else if (byte < 0x20 || byte > 0x2F)  // intermediates keep it going
            state_ = State::Ground;
        return;
    case State::ControlSequence:
        // An ESC abandons the unfinished sequence and begins another.
        if (byte == 0x1b)
            state_ = State::Escape;
        else if (byte >= 0x40 && byte <= 0x7E)
            state_ = State::Ground;
        return;
    case State::String:
        if (byte == 0x1b)
            state_ = State::StringEscape;
        else if (byte == 0x07)
            state_ = State::Ground;
        return;
    case State::StringEscape: state_ = byte == '\\' ? State::Ground : State::String; return;
    case State::Ground: break;
    }
    if (byte == 0x1b) {
        state_ = State::Escape;
    } else if (utf8_ && byte >= 0xC0 && byte < 0xF8) {
        state_ = State::Character;
        // The lead byte tells how many bytes follow: 0xE2 gives 2, so the character ends with its
        // third byte.
        continuation_bytes_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    }
}

}  // namespace terminal
