/*
 * Plays the client's side of a telnet connection against TelnetLayer, in memory: raw protocol
 * bytes go in, and the keystrokes, the answers and the remembered window size, terminal type and
 * character set are compared with what is expected. The local receive() gathers the output of one
 * call, while the layer carries its state from call to call, so the order of calls within a test
 * matters. Each test builds its own layers. Those about negotiation the server opens call start()
 * first; the rest feed or send bytes without it. Keys and window sizes run from tables of cases.
 */
#include "front_ends/terminal/telnet.hpp"

#include <gtest/gtest.h>

#include <string>

namespace terminal {
namespace {

// The protocol's bytes, spelled out.
constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0',
               IP = '\xf4';
// BINARY is 0, so a sequence holding it cannot be written as a plain C string, which would end
// there; bytes() keeps it.
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

std::string bytes(std::initializer_list<char> list) { return std::string(list); }

// Makes protocol bytes readable in a failed comparison: printable ASCII stays, anything else
// becomes hex, so IAC prints as <FF>.
std::string shown(std::string_view text)
{
    std::string out;
    for (const char character : text) {
        // Where char is signed, 255 would be -1 and print as FFFFFFFF; the unsigned value keeps it
        // to two digits.
        const auto c = static_cast<unsigned char>(character);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        }
    }
    return out;
}

struct Exchange {
    std::string keys;
    std::string to_peer;
};

// Starts from empty strings on every call, so the result holds this read's output alone; whatever
// the layer remembers from earlier reads still shapes it.
Exchange receive(TelnetLayer& telnet, std::string_view from_client)
{
    Exchange result;
    telnet.receive({reinterpret_cast<const std::uint8_t*>(from_client.data()), from_client.size()}, result.keys,
                   result.to_peer);
    return result;
}

TEST(Telnet, AsksForWhatAFullScreenProgramNeeds)
{
    TelnetLayer telnet;
    std::string opening;
    telnet.start(opening);
    EXPECT_EQ(shown(opening), shown(bytes({IAC,    WILL, ECHO, IAC,    WILL, SGA, IAC,  DO,  SGA, IAC,  WILL,
                                           BINARY, IAC,  DO,   BINARY, IAC,  DO,  NAWS, IAC, DO,  TTYPE})));
    // A client that agrees to all of it is not answered again: no negotiation loop.
    const Exchange agreed = receive(telnet, bytes({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC,
                                                   WILL, BINARY, IAC, WILL, NAWS}));
    EXPECT_EQ(shown(agreed.to_peer), "");
    EXPECT_EQ(agreed.keys, "");
    // The terminal type is asked for once the client offers it.
    const Exchange offered = receive(telnet, bytes({IAC, WILL, TTYPE}));
    EXPECT_EQ(shown(offered.to_peer), shown(bytes({IAC, SB, TTYPE, 1, IAC, SE})));
    // The type arrives with an ESC at its end, which the layer must not keep: the name reads back
    // with an underscore in its place.
    receive(telnet, std::string(bytes({IAC, SB, TTYPE, 0})) + "SYNCTERM\x1b" + bytes({IAC, SE}));
    EXPECT_EQ(telnet.terminal_type(), "SYNCTERM_");
}

// CHARSET (RFC 2066), where the client offers it: the server asks for UTF-8 or code page 437, and
// the client's answer is the character set it takes.
TEST(Telnet, AsksTheCharacterSetWhereTheClientOffersCharset)
{
    constexpr char CHARSET = 42, REQUEST = 1, ACCEPTED = 2, REJECTED = 3;
    // The first byte after REQUEST is the separator, here a semicolon, and the names follow in the
    // order the server prefers them.
    const std::string request = bytes({IAC, SB, CHARSET, REQUEST}) + ";UTF-8;IBM437" + bytes({IAC, SE});
    // The client may open CHARSET from either side. WILL is answered by DO and DO by WILL, and the
    // server's request follows the agreement at once in both cases.
    for (const auto& [offer, agreement] : {std::pair{WILL, DO}, std::pair{DO, WILL}}) {
        TelnetLayer telnet;
        std::string opening;
        telnet.start(opening);
        EXPECT_EQ(opening.find(CHARSET), std::string::npos) << "CHARSET is not asked for unoffered";
        const Exchange offered = receive(telnet, bytes({IAC, offer, CHARSET}));
        EXPECT_EQ(shown(offered.to_peer), shown(bytes({IAC, agreement, CHARSET}) + request));
        // Having asked decides nothing; the set stays unknown until the client accepts one.
        EXPECT_FALSE(telnet.charset());
        receive(telnet, bytes({IAC, SB, CHARSET, ACCEPTED}) + "UTF-8" + bytes({IAC, SE}));
        EXPECT_EQ(telnet.charset(), Charset::Utf8);
        // The client's own request after the server's: the server's stands.
        const Exchange own = receive(telnet, bytes({IAC, SB, CHARSET, REQUEST}) + ";IBM437" + bytes({IAC, SE}));
        EXPECT_EQ(shown(own.to_peer), shown(bytes({IAC, SB, CHARSET, REJECTED, IAC, SE})));
        EXPECT_EQ(telnet.charset(), Charset::Utf8);
    }
    TelnetLayer cp437;
    std::string opening;
    cp437.start(opening);
    // The offer and the acceptance come in one read, and the name in lower case, which must match
    // all the same.
    receive(cp437, bytes({IAC, WILL, CHARSET, IAC, SB, CHARSET, ACCEPTED}) + "ibm437" + bytes({IAC, SE}));
    EXPECT_EQ(cp437.charset(), Charset::CodePage437);
    TelnetLayer refused;
    refused.start(opening);
    receive(refused, bytes({IAC, WILL, CHARSET, IAC, SB, CHARSET, REJECTED, IAC, SE}));
    EXPECT_FALSE(refused.charset());
}

TEST(Telnet, RefusesWhatItDoesNotKnow)
{
    TelnetLayer telnet;
    // DO is refused with WONT and WILL with DONT. TTYPE is refused here although the layer asks
    // the client for it: each direction is negotiated separately, and the server has no terminal
    // type of its own to give.
    EXPECT_EQ(shown(receive(telnet, bytes({IAC, DO, 99, IAC, WILL, 86, IAC, DO, TTYPE})).to_peer),
              shown(bytes({IAC, WONT, 99, IAC, DONT, 86, IAC, WONT, TTYPE})));
}

struct KeyCase {
    std::vector<std::string> pieces;  // as the reads bring them
    std::string keys;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c)
{
    for (const std::string& piece : c.pieces)
        out << '[' << shown(piece) << ']';
    return out;
}

class TelnetKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(TelnetKeys, ReachTheProgram)
{
    TelnetLayer telnet;
    std::string keys;
    // One layer takes all the pieces, so a CR at the end of one read must still swallow the NUL or
    // LF that opens the next.
    for (const std::string& piece : GetParam().pieces)
        keys += receive(telnet, piece).keys;
    EXPECT_EQ(shown(keys), shown(GetParam().keys));
}

// Strings with a NUL carry an explicit length, or they would stop at it. In CR CR LF the first CR
// is an Enter by itself and the other two bytes are a second one. An interrupt between CR and LF
// parts them, so the LF arrives as its own key. The last case writes 255 in octal because a hex
// escape would take the following b as another digit.
INSTANTIATE_TEST_SUITE_P(Bytes, TelnetKeys,
                         testing::Values(KeyCase{{std::string("a\r\0b", 4)}, "a\rb"}, KeyCase{{"a\r\nb"}, "a\rb"},
                                         KeyCase{{"a\r", std::string("\0b", 2)}, "a\rb"},
                                         KeyCase{{"a\r", "\nb"}, "a\rb"}, KeyCase{{"\r\r\n"}, "\r\r"},
                                         KeyCase{{"\n"}, "\n"},
                                         // Byte 255 comes doubled; an interrupt is Ctrl-C.
                                         KeyCase{{bytes({'x', IAC, IAC, 'y'})}, "x\xffy"},
                                         KeyCase{{bytes({IAC, IP})}, "\x03"},
                                         KeyCase{{bytes({'\r', IAC, IP, '\n'})}, "\r\x03\n"},
                                         // A sequence split between reads and a negotiation in the middle of keys.
                                         KeyCase{{"\x1b[", bytes({IAC, DO, SGA}), "A"}, "\x1b[A"},
                                         KeyCase{{bytes({'a', IAC}), bytes({IAC, 'b'})}, "a\377b"}));

struct SizeCase {
    std::string subnegotiation;  // the bytes between IAC SB NAWS and IAC SE
    std::optional<WindowSize> size;
};

// Lets GoogleTest name a failing case by its bytes and expected size.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << "NAWS " << shown(c.subnegotiation) << " gives ";
    if (c.size)
        *out << c.size->columns << 'x' << c.size->rows;
    else
        *out << "no size";
}

class TelnetWindowSize : public testing::TestWithParam<SizeCase> {};

TEST_P(TelnetWindowSize, IsKeptUpToDate)
{
    TelnetLayer telnet;
    receive(telnet, bytes({IAC, SB, NAWS}) + GetParam().subnegotiation + bytes({IAC, SE}) + "k");
    EXPECT_EQ(telnet.window_size(), GetParam().size);
    // A report that gives no size must not count as a change either, and the first call clears the
    // flag for the second.
    EXPECT_EQ(telnet.take_resize(), GetParam().size.has_value());
    EXPECT_FALSE(telnet.take_resize());
}

// Width then height, two bytes each, high byte first: 0 80 0 25 is 80 by 25. A 255 inside the
// report is doubled like any other, so eight of them stand for four and give 255 * 256 + 255 =
// 65535 twice, and 0 255 255 0 24 is 255 by 24. After undoubling, anything but four bytes is
// ignored.
INSTANTIATE_TEST_SUITE_P(Reports, TelnetWindowSize,
                         testing::Values(SizeCase{bytes({0, 80, 0, 25}), WindowSize{80, 25}},
                                         SizeCase{bytes({0, 0, 0, 0}), std::nullopt},  // not known
                                         SizeCase{bytes({IAC, IAC, IAC, IAC, IAC, IAC, IAC, IAC}),
                                                  WindowSize{65535, 65535}},
                                         SizeCase{bytes({0, IAC, IAC, 0, 24}), WindowSize{255, 24}},
                                         SizeCase{bytes({0, 80, 0}), std::nullopt},  // cut short
                                         SizeCase{bytes({0, 80, 0, 25, 0}), std::nullopt}));

TEST(Telnet, KeepsTheLastSizeForADimensionNotKnown)
{
    TelnetLayer telnet;
    receive(telnet, bytes({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}));
    ASSERT_TRUE(telnet.take_resize());
    // Width 0 means not known, so the 100 stays and only the height moves, from 30 to 40. That is
    // still a change, and the full report of 100 by 40 below then matches what is held.
    receive(telnet, bytes({IAC, SB, NAWS, 0, 0, 0, 40, IAC, SE}));
    EXPECT_TRUE(telnet.take_resize());
    EXPECT_EQ(telnet.window_size(), (WindowSize{100, 40}));
    receive(telnet, bytes({IAC, SB, NAWS, 0, 100, 0, 40, IAC, SE}));
    EXPECT_FALSE(telnet.take_resize()) << "the same size again is no change";
}

// One layer goes through all of it, so each broken stream must leave the parser ready for plain
// data again. What the streams did to the size or the type is not checked, only the key that
// follows.
TEST(Telnet, OutlivesMalformedStreams)
{
    TelnetLayer telnet;
    // A flood of IACs, a subnegotiation far larger than any buffer, one that never ends before
    // the next starts, and commands that mean nothing: keys after each still come through.
    EXPECT_EQ(receive(telnet, std::string(100000, IAC) + "a").keys, std::string(50000, IAC) + "a");
    receive(telnet, std::string(100001, IAC));  // the last IAC takes the next byte as its command
    // The odd IAC left by the read before consumes the x, so only the a is a key.
    EXPECT_EQ(receive(telnet, "xa").keys, "a");
    receive(telnet, bytes({IAC, SB, TTYPE, 0}) + std::string(1 << 20, 'x') + bytes({IAC, SE}));
    EXPECT_EQ(receive(telnet, "b").keys, "b");
    receive(telnet, bytes({IAC, SB, NAWS, 0, 90}) + bytes({IAC, SB, NAWS, 0, 91, 0, 30, IAC, SE}));
    EXPECT_EQ(receive(telnet, "c").keys, "c");
    // An SE with nothing open, an unassigned command and a window report with no bytes in it.
    receive(telnet, bytes({IAC, SE, IAC, '\x01', IAC, SB, NAWS, IAC, SE}));
    EXPECT_EQ(receive(telnet, "d").keys, "d");
}

TEST(Telnet, DoublesByte255OnTheWayOut)
{
    TelnetLayer telnet;
    std::string out;
    // Each 255 is doubled separately, so the two adjacent ones leave as four.
    telnet.send(bytes({'a', IAC, 'b', IAC, IAC}), out);
    EXPECT_EQ(shown(out), shown(bytes({'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC})));
    out.clear();
    telnet.send("\r\n", out);
    EXPECT_EQ(out, "\r\n") << "in binary mode a line end goes as it is";
}

}  // namespace
}  // namespace terminal
