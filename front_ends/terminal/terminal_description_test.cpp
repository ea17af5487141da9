// The description of a terminal from what real terminals answered to the discovery's questions
// (recorded from each through the same questions the program asks), read through the key decoder
// as a call reads them, whole and one byte at a time.
#include "front_ends/terminal/terminal_description.hpp"

#include "front_ends/terminal/discovery.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace terminal {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The answers as the decoder takes them while the discovery awaits them, in reads of `chunk`
// bytes; what was typed meanwhile goes to `keys`.
TerminalReplies heard(const std::string& answers, std::size_t chunk, std::size_t& keys)
{
    KeyDecoder decoder(Charset::CodePage437, KeyTable::Bbs);
    decoder.await_replies();
    Keystrokes out;
    TerminalReplies found;
    for (std::size_t at = 0; at < answers.size(); at += chunk) {
        decoder.feed(bytes_of(answers.substr(at, chunk)), at, out);
        found.add(decoder.take_replies());
    }
    decoder.stop_awaiting_replies(answers.size() + 10);
    decoder.expire(answers.size() + 5000, out);
    keys = out.count;
    return found;
}

struct CallerCase {
    const char* terminal;
    std::string answers;  // to the first round, then to the second
    std::string_view telnet_type;
    std::optional<Charset> telnet_charset;
    std::optional<Charset> forced;
    // What is found.
    TerminalKind kind;
    Charset charset;
    KeyTable keys;
    DefaultColours colours;
    std::string summary;
};

std::ostream& operator<<(std::ostream& out, const CallerCase& c) { return out << c.terminal; }

// xterm 379, PuTTY 0.78, urxvt 9.30 and tmux 3.3a as Debian has them, each in its own window.
const std::string xterm_first = "\x1b[30;90R\x1b[2;2R\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string xterm_attributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

const CallerCase callers[] = {
    {"stock xterm, black on white",
     xterm_first + "\x1b]10;rgb:0000/0000/0000\x1b\\\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b]12;rgb:0000/0000/0000\x1b\\" +
         xterm_attributes,
     "XTERM", std::nullopt, std::nullopt, TerminalKind::XtermLike, Charset::Utf8, KeyTable::Terminal,
     DefaultColours::Terminals, "XTerm(379); telnet XTERM; UTF-8; 127 Backspace; colours sent"},
    {"xterm, grey on black",
     xterm_first + "\x1b]10;rgb:bebe/bebe/bebe\x1b\\\x1b]11;rgb:0000/0000/0000\x1b\\\x1b]12;rgb:bebe/bebe/bebe\x1b\\" +
         xterm_attributes,
     "XTERM", std::nullopt, std::nullopt, TerminalKind::XtermLike, Charset::Utf8, KeyTable::Terminal,
     DefaultColours::PcsBackground, "XTerm(379); telnet XTERM; UTF-8; 127 Backspace; foreground sent"},
    {"xterm in the PC's colours, answering with BEL",
     xterm_first + "\x1b]10;rgb:aaaa/aaaa/aaaa\x07\x1b]11;rgb:0000/0000/0000\x07" + xterm_attributes, "XTERM",
     std::nullopt, std::nullopt, TerminalKind::XtermLike, Charset::Utf8, KeyTable::Terminal, DefaultColours::Pcs,
     "XTerm(379); telnet XTERM; UTF-8; 127 Backspace; PC colours"},
    {"PuTTY at its defaults", "\x1b[24;80R\x1b[2;2R\x1b[?6c\x1b[?6c", "XTERM", std::nullopt, std::nullopt,
     TerminalKind::XtermLike, Charset::Utf8, KeyTable::Terminal, DefaultColours::Terminals,
     "telnet XTERM; UTF-8; 127 Backspace; colours sent"},
    {"PuTTY set to CP437", "\x1b[24;80R\x1b[2;3R\x1b[?6c\x1b[?6c", "XTERM", std::nullopt, std::nullopt,
     TerminalKind::XtermLike, Charset::CodePage437, KeyTable::Terminal, DefaultColours::Terminals,
     "telnet XTERM; code page 437; 127 Backspace; colours sent"},
    {"urxvt", "\x1b[30;90R\x1b[2;2R\x1b[?1;2c\x1b[?1;2c", "", std::nullopt, std::nullopt, TerminalKind::XtermLike,
     Charset::Utf8, KeyTable::Terminal, DefaultColours::Terminals, "unnamed; UTF-8; 127 Backspace; colours sent"},
    {"tmux in an 80x24 window", "\x1b[23;80R\x1b[2;2R\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c\x1b[?1;2c", "TMUX", std::nullopt,
     std::nullopt, TerminalKind::XtermLike, Charset::Utf8, KeyTable::Terminal, DefaultColours::Terminals,
     "tmux 3.3a; telnet TMUX; UTF-8; 127 Backspace; colours sent"},
    {"a CTerm terminal",
     "\x1b[25;80R\x1b[2;3R\x1b[=67;84;101;114;109;1;318c\x1b[=1;44;99;0;0;0;0n\x1b[=67;84;101;114;109;1;318c", "ANSI",
     std::nullopt, std::nullopt, TerminalKind::Cterm, Charset::CodePage437, KeyTable::Bbs, DefaultColours::Pcs,
     "CTerm 1.318; telnet ANSI; code page 437; 127 Delete; PC colours"},
    {"a BBS terminal that answers only the cursor", "\x1b[25;80R\x1b[2;3R", "", std::nullopt, std::nullopt,
     TerminalKind::Silent, Charset::CodePage437, KeyTable::Bbs, DefaultColours::Pcs,
     "unnamed; code page 437; 127 Delete; PC colours"},
    {"a terminal that answers nothing", "", "", std::nullopt, std::nullopt, TerminalKind::Silent, Charset::CodePage437,
     KeyTable::Bbs, DefaultColours::Pcs, "no answer; code page 437; 127 Delete; PC colours"},
    {"a silent terminal whose telnet client agreed to UTF-8", "", "ANSI", Charset::Utf8, std::nullopt,
     TerminalKind::Silent, Charset::Utf8, KeyTable::Bbs, DefaultColours::Pcs,
     "telnet ANSI; UTF-8; 127 Delete; PC colours"},
    {"the probe outweighs telnet's CHARSET", "\x1b[25;80R\x1b[2;3R", "", Charset::Utf8, std::nullopt,
     TerminalKind::Silent, Charset::CodePage437, KeyTable::Bbs, DefaultColours::Pcs,
     "unnamed; code page 437; 127 Delete; PC colours"},
    {"a silent xterm by its type", "", "xterm-256color", std::nullopt, std::nullopt, TerminalKind::XtermLike,
     Charset::CodePage437, KeyTable::Terminal, DefaultColours::Terminals,
     "telnet xterm-256color; code page 437; 127 Backspace; colours sent"},
    {"--utf8 over a silent terminal", "", "", std::nullopt, Charset::Utf8, TerminalKind::Silent, Charset::Utf8,
     KeyTable::Bbs, DefaultColours::Pcs, "no answer; UTF-8; 127 Delete; PC colours"},
    {"--cp437 over PuTTY at its defaults", "\x1b[24;80R\x1b[?6c\x1b[?6c", "XTERM", std::nullopt, Charset::CodePage437,
     TerminalKind::XtermLike, Charset::CodePage437, KeyTable::Terminal, DefaultColours::Terminals,
     "telnet XTERM; code page 437; 127 Backspace; colours sent"},
};

class CallersTerminal : public testing::TestWithParam<CallerCase> {};

TEST_P(CallersTerminal, IsDescribedByWhatItAnswered)
{
    const CallerCase& c = GetParam();
    for (const std::size_t chunk : {c.answers.size() + 1, std::size_t{1}}) {
        std::size_t keys = 0;
        const Findings findings{heard(c.answers, chunk, keys), c.telnet_type, c.telnet_charset, c.forced};
        const TerminalDescription found = describe_terminal(findings);
        EXPECT_EQ(keys, 0u) << "an answer was typed, in reads of " << chunk;
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.charset, c.charset);
        EXPECT_EQ(found.keys, c.keys);
        EXPECT_EQ(found.default_colours, c.colours);
        EXPECT_EQ(found.summary(c.telnet_type), c.summary);
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, CallersTerminal, testing::ValuesIn(callers));

TEST(CallersTerminal, TheSizeAndTheFontSlotComeFromTheAnswers)
{
    std::size_t keys = 0;
    const TerminalDescription cterm = describe_terminal(
        {heard("\x1b[40;132R\x1b[2;3R\x1b[=67;84;101;114;109;1;318c\x1b[=1;44;99;0;0;0;0n", 100, keys)});
    EXPECT_EQ(cterm.size, (WindowSize{132, 40}));
    EXPECT_EQ(cterm.font_slot, 44);
    const TerminalDescription putty = describe_terminal(heard("\x1b[24;80R\x1b[2;2R\x1b[?6c", 100, keys));
    EXPECT_EQ(putty.size, (WindowSize{80, 24}));
    EXPECT_FALSE(putty.font_slot);
}

// The local terminal's cursor: coloured where its own colour can be given back.
struct CursorCase {
    const char* terminal;
    std::string answers;
    CursorColouring cursor;
    std::optional<std::string> restored;
};

std::ostream& operator<<(std::ostream& out, const CursorCase& c) { return out << c.terminal; }

class LocalCursor : public testing::TestWithParam<CursorCase> {};

TEST_P(LocalCursor, IsColouredOnlyWhereItCanBeGivenBack)
{
    std::size_t keys = 0;
    const TerminalDescription found = describe_terminal(heard(GetParam().answers, 1, keys));
    EXPECT_EQ(found.cursor, GetParam().cursor);
    EXPECT_EQ(found.cursor_colour_to_restore, GetParam().restored);
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, LocalCursor,
    testing::Values(
        // Stock xterm reports black, for a cursor of its text colour, and names itself.
        CursorCase{"stock xterm",
                   "\x1b]12;rgb:0000/0000/0000\x1b\\\x1bP1$r2 q\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;9;15;16;"
                   "17;18;21;22;28c",
                   CursorColouring::SetAndGivenBack, std::nullopt},
        CursorCase{"xterm with a grey cursor",
                   "\x1b]12;rgb:bebe/bebe/bebe\x1b\\\x1bP1$r2 q\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?64;1c",
                   CursorColouring::SetAndGivenBack, "rgb:bebe/bebe/bebe"},
        // A cursor drawn in the cell's own colours reports black and has no name to give.
        CursorCase{"a terminal reporting black, unnamed", "\x1b]12;rgb:0000/0000/0000\x1b\\\x1b[?6c",
                   CursorColouring::Untouched, std::nullopt},
        // urxvt's palette answers end with a lone ESC; it reports no cursor colour.
        CursorCase{"urxvt",
                   "\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;7;rgb:e5e5/e5e5/e5e5\x1b\x1b]4;255;rgb:eeee/eeee/eeee\x1b"
                   "\x1b[?1;2c",
                   CursorColouring::Untouched, std::nullopt},
        CursorCase{"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", CursorColouring::Untouched, std::nullopt}));

TEST(Discovery, TheSecondRoundAsksWhatTheKindAnswers)
{
    TerminalReplies xterm;
    xterm.other_attributes = true;
    xterm.terminal_class = 64;
    EXPECT_EQ(discovery::second_round(xterm),
              std::string(discovery::colours_query) + std::string(discovery::device_attributes_query));
    TerminalReplies putty;
    putty.other_attributes = true;
    putty.terminal_class = 6;
    EXPECT_EQ(discovery::second_round(putty), "") << "a VT100's kin answers no colours";
    putty.version_name = "tmux 3.3a";
    EXPECT_EQ(discovery::second_round(putty),
              std::string(discovery::colours_query) + std::string(discovery::device_attributes_query));
    TerminalReplies cterm;
    cterm.cterm_version = 1318;
    EXPECT_EQ(discovery::second_round(cterm),
              std::string(discovery::font_state_query) + std::string(discovery::device_attributes_query));
    cterm.cterm_version = 1156;  // before loadable fonts
    EXPECT_EQ(discovery::second_round(cterm), "");
    EXPECT_EQ(discovery::second_round({}), "") << "a terminal that answered no attributes is asked nothing more";
    EXPECT_EQ(discovery::first_round(discovery::Probe::None).find(discovery::utf8_probe), std::string::npos);
}

// The wait after a round of questions, from the line's round trip.
TEST(Discovery, WaitsAsLongAsTheLineTakes)
{
    // Nothing answered: a second.
    const discovery::AnswerWait silent(5000);
    EXPECT_EQ(silent.deadline_ms(), 5000 + discovery::silent_terminal_ms);
    // A slow line: the first answer after 60 ms, the rest waited for three round trips after each.
    discovery::AnswerWait slow(5000);
    slow.heard(5060);
    EXPECT_EQ(slow.round_trip_ms(), 60u);
    EXPECT_EQ(slow.deadline_ms(), 5060u + 180);
    slow.heard(5100);
    EXPECT_EQ(slow.deadline_ms(), 5100u + 180);
    // A fast one: never less than the least wait.
    discovery::AnswerWait fast(5000);
    fast.heard(5001);
    EXPECT_EQ(fast.deadline_ms(), 5001 + discovery::least_wait_for_the_rest_ms);
    // A second round knows the round trip already: a round trip and the rest's wait.
    const discovery::AnswerWait second(6000, 60);
    EXPECT_EQ(second.deadline_ms(), 6000u + 60 + 180);
}

}  // namespace
}  // namespace terminal
