/*
 * Checks, row by row, how many queued bytes must still go out before output can stop without
 * cutting a character, escape sequence or telnet command in two. Each row feeds a fresh
 * SequenceEnd the bytes already written, asks it for the rest in the queued ones, then feeds it
 * that rest alone and expects it to be between sequences.
 */
#include "front_ends/terminal/sequence_end.hpp"

#include <gtest/gtest.h>

#include <string>

namespace terminal {
namespace {

using namespace std::string_literals;
using enum Protocol;
using enum Charset;

struct Case {
    const char* name;
    Protocol protocol;
    Charset charset;
    std::string written;
    // A std::string because it may hold NUL: the subnegotiation row starts with one and needs the
    // `s` suffix, or the literal would convert to an empty string.
    std::string next;
    std::size_t rest;  // of `next`, finishing what `written` ends in
};

TEST(SequenceEnd, FinishesWhatTheWrittenBytesEndIn)
{
    // Octal escapes stand where a hex digit follows, since \x would swallow it: "\033a2" is ESC,
    // 'a', '2'.
    const Case cases[] = {
        {"between characters", Plain, CodePage437, "ab\x1b[1m", "\x1b[2J", 0},
        {"a cursor position cut off", Plain, CodePage437, "x\x1b[12;", "40Hyz", 3},
        {"ESC alone", Plain, CodePage437, "x\x1b", "[0mA", 3},
        {"an escape with an intermediate", Plain, CodePage437, "\x1b(", "B\x1b[m", 1},
        {"a font string up to its ST", Plain, CodePage437, "\x1bPCTerm:Font:44:AAAA", "BBBB\x1b\\\x1b[0m", 6},
        {"ESC inside a string is not its end", Plain, CodePage437, "\x1bP1", "\033a2\x1b\\x", 5},
        {"an OSC ended by BEL", Plain, CodePage437, "\x1b]12;", "red\x07z", 4},
        {"a sequence the queue does not finish", Plain, CodePage437, "\x1b[1", "2;4", 3},
        {"code page 437 bytes are whole", Plain, CodePage437, "\xc4", "\xc4\xc4", 0},
        {"half a UTF-8 line drawing", Plain, Utf8, "\xe2\x94", "\x80\xe2\x94\x80", 1},
        {"a four-byte character", Plain, Utf8, "\xf0", "\x9f\x98\x80!", 3},
        {"a malformed character ends at the next byte", Plain, Utf8, "\xe2", "A\x1b[m", 1},
        {"an IAC cut off", Telnet, CodePage437, "ab\xff", "\377c", 1},
        {"a doubled IAC inside a sequence", Telnet, CodePage437, "\x1b[", "\xff\3771m", 4},
        {"a telnet option", Telnet, CodePage437, "\xff\xfb", "\x01x", 1},
        {"a subnegotiation up to IAC SE", Telnet, CodePage437, "\xff\xfa\x1f", "\x00\x50\xff\xf0z"s, 4},
        {"telnet commands do not end a sequence", Telnet, CodePage437, "\x1b[1", "\xff\xfb\0015Hq", 5},
        {"ESC and its CSI under telnet", Telnet, CodePage437, "\x1b", "[m", 2},
    };
    for (const Case& c : cases) {
        SequenceEnd end(c.protocol, c.charset);
        end.pass(c.written);
        EXPECT_EQ(end.rest_length(c.next), c.rest) << c.name;
        // Still about `written` alone, so rest_length must not have advanced the state.
        EXPECT_EQ(end.between(), c.rest == 0) << c.name;
        end.pass(c.next.substr(0, c.rest));
        // A rest as long as `next` proves no end: "2;4" leaves "\x1b[1" open, while "[m" completes
        // its ESC.
        if (c.rest < c.next.size()) {
            EXPECT_TRUE(end.between()) << c.name;
        }
    }
}

}  // namespace
}  // namespace terminal
