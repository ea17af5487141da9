// The key decoder against what each terminal family sends, whole and split across reads, with
// the lone-Esc timer on an injected clock.
#include "front_ends/terminal/key_decoder.hpp"

#include "front_ends/terminal/remote/cterm.hpp"
#include "pc/code_page_437.hpp"
#include "tests/support/key_cases.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace terminal {

namespace {

using pc_keyboard::code;
using pc_keyboard::extended;
// What Ctrl-C must give, whether it comes as byte 3 or as a code point with the Ctrl modifier;
// code(3) is not expected for it.
constexpr Keystroke key_break = pc_keyboard::break_key;

using Keys = std::vector<Keystroke>;

// The span borrows the string's storage. Passing a temporary straight into feed works because it
// lives to the end of that call, but a span kept in a variable would dangle. The length comes from
// size(), so a NUL inside the text is fed like the rest.
std::span<const std::uint8_t> bytes_of(const std::string& text)
{
    // Reading the chars as unsigned bytes keeps values from 0x80 up as they are, where a signed
    // char would make them negative.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Everything in one read, then a long silence.
// How a terminal of one kind sends: its character set and its keys.
struct Sender {
    // The two settings are independent: the character set decides how bytes from 128 up are read,
    // the key table what DEL and the parameterless BBS sequences mean. The defaults are those of
    // KeyDecoder's own constructor.
    Charset charset = Charset::Utf8;
    KeyTable table = KeyTable::Terminal;
};

// Gives the keys as a vector that outlives the decoder. The decoder is new for each call and
// await_replies is not called, so ESC P and ESC ] are Alt keys here and an unfinished sequence is
// free to expire.
Keys decode(const std::string& text, Sender sender = {})
{
    KeyDecoder decoder(sender.charset, sender.table);
    Keystrokes out;
    decoder.feed(bytes_of(text), 0, out);
    // 1000 ms of silence is past lone_escape_ms (40) and just reaches reply_patience_ms (1000), so
    // both a lone Esc and a sequence left half-way are settled before the keys are read.
    decoder.expire(1000, out);
    return {out.view().begin(), out.view().end()};
}

// One byte per read, 1 ms apart: far inside the lone-Esc wait.
Keys decode_byte_by_byte(const std::string& text, Sender sender = {})
{
    KeyDecoder decoder(sender.charset, sender.table);
    Keystrokes out;
    std::uint64_t now = 0;
    for (char byte : text) {
        // A named copy is needed because the one-byte span below points at it while feed runs.
        const auto one = static_cast<std::uint8_t>(byte);
        decoder.feed({&one, 1}, now, out);
        // Asked at the very time of the byte, the silence is 0 ms, so nothing may come out here.
        // An expiry that fired too early would show as a broken sequence.
        decoder.expire(now, out);
        ++now;
    }
    // `now` has already moved one past the last byte, so the silence is 1001 ms and whatever is
    // still pending ends.
    decoder.expire(now + 1000, out);
    return {out.view().begin(), out.view().end()};
}

// `sender` stands last with a default, so a row names it only when it differs from a UTF-8
// terminal with the Terminal table. `bytes` built from a plain literal stops at the first NUL,
// which is why the Ctrl-Space row uses std::string(1, '\0').
struct DecodeCase {
    const char* what;
    std::string bytes;
    Keys keys;
    Sender sender{};
};

// GoogleTest prints a failing parameter through this, so the report shows the row's name instead
// of raw escape bytes that the developer's own terminal might act on.
std::ostream& operator<<(std::ostream& out, const DecodeCase& c) { return out << c.what; }

class Decodes : public testing::TestWithParam<DecodeCase> {};

// Both ways of reading start from a new decoder and must agree with the same list, so a decoder
// that needs a whole sequence in one read fails on the second line only.
TEST_P(Decodes, WholeAndSplitAtEveryByte)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode(c.bytes, c.sender), c.keys) << c.what;
    EXPECT_EQ(decode_byte_by_byte(c.bytes, c.sender), c.keys) << c.what << ", one byte per read";
}

// DEL and BS both give 8 with this table. Two ESC bytes are two Escs and not Alt-Esc, since the
// bytes alone cannot tell the two apart.
const DecodeCase plain_keys[] = {
    {"letter", "a", {code('a')}},
    {"capital H is a key, not Up", "H", {code('H')}},
    {"Enter", "\r", {code(13)}},
    {"Ctrl-Enter (line feed)", "\n", {code(10)}},
    {"Backspace as DEL", "\x7f", {code(8)}},
    {"Backspace as BS", "\x08", {code(8)}},
    {"Tab", "\t", {code(9)}},
    {"Ctrl-A", "\x01", {code(1)}},
    {"Ctrl-Z is a key", "\x1a", {code(26)}},
    {"Ctrl-backslash is a key", "\x1c", {code(28)}},
    {"Ctrl-C is Ctrl-Break", "\x03", {key_break}},
    {"Ctrl-Space", std::string(1, '\0'), {extended(3)}},
    {"typed ahead, in order", "ab\rc", {code('a'), code('b'), code(13), code('c')}},
    {"lone Esc", "\x1b", {code(27)}},
    {"two Escs", "\x1b\x1b", {code(27), code(27)}},
};
INSTANTIATE_TEST_SUITE_P(Plain, Decodes, testing::ValuesIn(plain_keys));

// The modifier parameter is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: in "1;7A" the 7 is 1 + 2
// + 4, Ctrl with Alt, and Alt wins, giving 152. The Alt rows with a, A, 1 and 0 write ESC in octal
// because a hex escape takes in every hex digit after it: "\x1ba" would be one oversized escape,
// while an octal one ends after three digits.
const DecodeCase xterm_keys[] = {
    {"Up", "\x1b[A", {extended(72)}},
    {"Down", "\x1b[B", {extended(80)}},
    {"Right", "\x1b[C", {extended(77)}},
    {"Left", "\x1b[D", {extended(75)}},
    {"Home", "\x1b[H", {extended(71)}},
    {"End", "\x1b[F", {extended(79)}},
    {"application Up", "\x1bOA", {extended(72)}},
    {"application Down", "\x1bOB", {extended(80)}},
    {"application Home", "\x1bOH", {extended(71)}},
    {"application End", "\x1bOF", {extended(79)}},
    {"Insert", "\x1b[2~", {extended(82)}},
    {"Delete", "\x1b[3~", {extended(83)}},
    {"PgUp", "\x1b[5~", {extended(73)}},
    {"PgDn", "\x1b[6~", {extended(81)}},
    {"F1", "\x1bOP", {extended(59)}},
    {"F2", "\x1bOQ", {extended(60)}},
    {"F3", "\x1bOR", {extended(61)}},
    {"F4", "\x1bOS", {extended(62)}},
    {"F5", "\x1b[15~", {extended(63)}},
    {"F6", "\x1b[17~", {extended(64)}},
    {"F7", "\x1b[18~", {extended(65)}},
    {"F8", "\x1b[19~", {extended(66)}},
    {"F9", "\x1b[20~", {extended(67)}},
    {"F10", "\x1b[21~", {extended(68)}},
    {"F11", "\x1b[23~", {extended(133)}},
    {"F12", "\x1b[24~", {extended(134)}},
    {"Shift-Tab", "\x1b[Z", {extended(15)}},
    {"Shift-Up keeps the Up code", "\x1b[1;2A", {extended(72)}},
    {"Ctrl-Up", "\x1b[1;5A", {extended(141)}},
    {"Ctrl-Down", "\x1b[1;5B", {extended(145)}},
    {"Ctrl-Left", "\x1b[1;5D", {extended(115)}},
    {"Ctrl-Right", "\x1b[1;5C", {extended(116)}},
    {"Alt-Up", "\x1b[1;3A", {extended(152)}},
    {"Ctrl-Alt-Up counts as Alt", "\x1b[1;7A", {extended(152)}},
    {"Ctrl-Home", "\x1b[1;5H", {extended(119)}},
    {"Ctrl-End", "\x1b[1;5F", {extended(117)}},
    {"Ctrl-PgUp", "\x1b[5;5~", {extended(132)}},
    {"Ctrl-PgDn", "\x1b[6;5~", {extended(118)}},
    {"Ctrl-Delete", "\x1b[3;5~", {extended(147)}},
    {"Shift-F1", "\x1b[1;2P", {extended(84)}},
    {"Ctrl-F1", "\x1b[1;5P", {extended(94)}},
    {"Alt-F4", "\x1b[1;3S", {extended(107)}},
    {"Ctrl-F5", "\x1b[15;5~", {extended(98)}},
    {"Shift-F10", "\x1b[21;2~", {extended(93)}},
    {"Shift-F12", "\x1b[24;2~", {extended(136)}},
    {"Alt-F11", "\x1b[23;3~", {extended(139)}},
    {"Alt-A", "\033a", {extended(30)}},
    {"Alt-Shift-A", "\033A", {extended(30)}},
    {"Alt-Z", "\x1bz", {extended(44)}},
    {"Alt-M", "\x1bm", {extended(50)}},
    {"Alt-1", "\0331", {extended(120)}},
    {"Alt-0", "\0330", {extended(129)}},
    {"Alt-minus", "\x1b-", {extended(130)}},
    {"Alt-Backspace", "\x1b\x7f", {extended(14)}},
    {"Alt-Enter", "\x1b\r", {extended(28)}},
    {"Alt with a shifted sign gives its key's code", "\x1b!x", {extended(120), code('x')}},
    {"Esc before a sequence", "\x1b\x1b[A", {code(27), extended(72)}},
    {"keys around a sequence", "a\x1b[Bb", {code('a'), extended(80), code('b')}},
    {"auto-repeat", "\x1b[A\x1b[A\x1b[A", {extended(72), extended(72), extended(72)}},
};
INSTANTIATE_TEST_SUITE_P(Xterm, Decodes, testing::ValuesIn(xterm_keys));

// kitty and xterm's modifyOtherKeys report keys as code points with modifiers.
const DecodeCase code_point_keys[] = {
    {"CSI u Ctrl-A", "\x1b[97;5u", {code(1)}},
    {"CSI u Alt-A", "\x1b[97;3u", {extended(30)}},
    {"CSI u Esc", "\x1b[27u", {code(27)}},
    {"CSI u Enter", "\x1b[13u", {code(13)}},
    {"CSI u Shift-Tab", "\x1b[9;2u", {extended(15)}},
    {"CSI u Backspace", "\x1b[127u", {code(8)}},
    {"CSI u e acute", "\x1b[233u", {code(130)}},
    {"CSI u Ctrl-C", "\x1b[99;5u", {key_break}},
    {"modifyOtherKeys Ctrl-I", "\x1b[27;5;105~", {code(9)}},
    {"modifyOtherKeys Shift-Enter", "\x1b[27;2;13~", {code(13)}},
};
// The two forms carry the same facts in opposite order. "97;5u" is the character, then the
// modifier: 97 is 'a' and 5 is Ctrl, so code 1. "27;5;105~" starts with a fixed 27, then the
// modifier, then the character: 105 is 'i', and Ctrl-I is 9.
INSTANTIATE_TEST_SUITE_P(CodePoints, Decodes, testing::ValuesIn(code_point_keys));

// rxvt puts the modifier into the final byte: '$' for Shift, '^' for Ctrl, '@' for both. So "CSI 2
// $" is Shift-Insert, although '$' counts as an intermediate byte in the general grammar of
// control sequences and would not end one there. "CSI 5 @" has a number and is a modified PgUp;
// the '@' without one is a key of the BBS table.
const DecodeCase rxvt_keys[] = {
    {"F1", "\x1b[11~", {extended(59)}},
    {"F2", "\x1b[12~", {extended(60)}},
    {"F3", "\x1b[13~", {extended(61)}},
    {"F4", "\x1b[14~", {extended(62)}},
    {"Home", "\x1b[7~", {extended(71)}},
    {"End", "\x1b[8~", {extended(79)}},
    {"Shift-Up", "\x1b[a", {extended(72)}},
    {"Shift-Left", "\x1b[d", {extended(75)}},
    {"Ctrl-Up", "\x1bOa", {extended(141)}},
    {"Ctrl-Right", "\x1bOc", {extended(116)}},
    {"Shift-Insert", "\x1b[2$", {extended(82)}},
    {"Ctrl-Delete", "\x1b[3^", {extended(147)}},
    {"Ctrl-F1", "\x1b[11^", {extended(94)}},
    {"Ctrl-Shift-PgUp counts as Ctrl", "\x1b[5@", {extended(132)}},
    {"Shift-F1 as F13", "\x1b[25~", {extended(84)}},
    {"keypad Enter", "\x1bOM", {code(13)}},
    {"keypad 7", "\x1bOw", {code('7')}},
    {"keypad minus", "\x1bOm", {code('-')}},
};
INSTANTIATE_TEST_SUITE_P(Rxvt, Decodes, testing::ValuesIn(rxvt_keys));

// The second '[' would itself be a valid final byte, so the decoder has to go on for one more
// byte: A to E are then F1 to F5, 59 to 63. A third byte outside that range goes with the
// sequence, but an ESC there begins a new one, so the arrow after it is not lost.
const DecodeCase linux_console_keys[] = {
    {"F1", "\x1b[[A", {extended(59)}},
    {"F2", "\x1b[[B", {extended(60)}},
    {"F5", "\x1b[[E", {extended(63)}},
    {"Home", "\x1b[1~", {extended(71)}},
    {"End", "\x1b[4~", {extended(79)}},
    {"F6", "\x1b[17~", {extended(64)}},
    {"Shift-F2 as F14", "\x1b[26~", {extended(85)}},
    {"an unknown third byte is dropped", "\x1b[[Zq", {code('q')}},
    {"an Esc as the third byte starts a sequence", "\x1b[[\x1b[A", {extended(72)}},
};
INSTANTIATE_TEST_SUITE_P(LinuxConsole, Decodes, testing::ValuesIn(linux_console_keys));

// screen and tmux send the vt100 forms and, with xterm keys, the modified CSI forms.
const DecodeCase multiplexer_keys[] = {
    {"Home", "\x1b[1~", {extended(71)}},
    {"End", "\x1b[4~", {extended(79)}},
    {"application Up", "\x1bOA", {extended(72)}},
    {"modifier inside SS3", "\x1bO5A", {extended(141)}},
    {"modifier as a second SS3 parameter", "\x1bO1;5D", {extended(115)}},
    {"Ctrl-Up", "\x1b[1;5A", {extended(141)}},
    {"F1", "\x1bOP", {extended(59)}},
};
// An SS3 sequence cannot be settled at the byte after the 'O': in "ESC O 5 A" the digit is a
// modifier, 5 for Ctrl, and only the letter names the key, which gives 141. Ending at the digit
// would type an 'A'.
INSTANTIATE_TEST_SUITE_P(ScreenAndTmux, Decodes, testing::ValuesIn(multiplexer_keys));

// Nothing of an unknown sequence may reach the program as text.
const DecodeCase unknown_sequences[] = {
    {"bracketed paste marks", "\x1b[200~hi\x1b[201~", {code('h'), code('i')}},
    {"device attributes reply", "\x1b[?1;2c", {}},
    {"focus in", "\x1b[I", {}},
    {"unknown final", "\x1b[99X", {}},
    {"unknown tilde number", "\x1b[99~", {}},
    {"keypad 5 (begin)", "\x1b[E", {}},
    {"intermediate byte", "\x1b[1 q", {}},
    {"too many parameters", "\x1b[1;2;3;4;5A", {}},
    {"overlong sequence", "\x1b[" + std::string(60, '1') + "Az", {code('z')}},
    {"unknown SS3", "\x1bOZ", {}},
    {"a control byte cuts a sequence short", "\x1b[1\x01", {code(1)}},
    {"an Esc cuts a sequence short", "\x1b[1;\x1b[B", {extended(80)}},
    {"a control byte ends an overlong sequence and is a key", "\x1b[" + std::string(70, '1') + "\x01", {code(1)}},
};
// An empty list means that the whole sequence is swallowed. Sixty digits still fit the 62 bytes of
// SequenceText, seventy do not and take the overlong path; both must end at the right byte, so
// that the 'z' or the control byte after them is still a key.
INSTANTIATE_TEST_SUITE_P(Unknown, Decodes, testing::ValuesIn(unknown_sequences));

// A character longer than it need be is refused, not read as what it would spell: C1 81 works out
// as 1 * 64 + 1 = 65, an 'A', and must give nothing. A valid one goes through Unicode to the code
// page: E2 95 94 is U+2554, code 201. When a character breaks off, the byte that broke it is read
// afresh, which keeps the '(' after C3. The octal escapes keep the letter 'a' after them out of
// the escape.
const DecodeCase utf8_keys[] = {
    {"e acute", "\xc3\xa9", {code(130)}},
    {"n tilde", "\xc3\xb1", {code(164)}},
    {"pound sign", "\xc2\xa3", {code(156)}},
    {"box drawing", "\xe2\x95\x94", {code(201)}},
    {"smiling face", "\xe2\x98\xba", {code(1)}},
    {"house", "\xe2\x8c\x82", {code(127)}},
    {"no-break space", "\xc2\xa0", {code(255)}},
    {"not in the code page: euro", "\xe2\x82\xac", {}},
    {"not in the code page: emoji", "\xf0\x9f\x98\x80", {}},
    {"stray continuation byte", "\200a", {code('a')}},
    {"impossible byte", "\377a", {code('a')}},
    {"overlong slash", "\xc0\xaf", {}},
    {"overlong space", "\xc0\xa0", {}},
    {"overlong A", "\xc1\x81", {}},
    {"overlong three-byte form", "\xe0\x81\x81", {}},
    {"surrogate", "\xed\xa0\x80", {}},
    {"broken character, then a letter", "\xc3(", {code('(')}},
    {"cut off by an Esc", "\xe2\x95\x1b[A", {extended(72)}},
    {"Alt with e acute has no code", "\x1b\xc3\xa9z", {code('z')}},
    {"mixed", "a\xc3\xa9\x1b[Cb", {code('a'), code(130), extended(77), code('b')}},
};
INSTANTIATE_TEST_SUITE_P(Utf8, Decodes, testing::ValuesIn(utf8_keys));

// ---- The lone-Esc timer -------------------------------------------------------------------------

// What SyncTERM and the BBS terminals that follow it send, in code page 437 or, through a BBS that
// passes it on, UTF-8; the xterm forms count there too.
constexpr Sender bbs{Charset::CodePage437, KeyTable::Bbs};
// Shows that the table and not the character set decides the BBS keys: DEL must be Delete here
// although the bytes are UTF-8.
constexpr Sender bbs_utf8{Charset::Utf8, KeyTable::Bbs};
// The BBS forms count only without a parameter. "CSI K" is End, but "CSI 2 K" gives nothing, and
// likewise "CSI U" and "CSI 1 U". Bytes from 128 up are their own codes in code page 437, so E1 is
// a key at once and not the start of a three-byte character.
const DecodeCase bbs_keys[] = {
    {"Up", "\x1b[A", {extended(72)}, bbs},
    {"Left", "\x1b[D", {extended(75)}, bbs},
    {"Home", "\x1b[H", {extended(71)}, bbs},
    {"End", "\x1b[K", {extended(79)}, bbs},
    {"PgUp", "\x1b[V", {extended(73)}, bbs},
    {"PgDn", "\x1b[U", {extended(81)}, bbs},
    {"Insert", "\x1b[@", {extended(82)}, bbs},
    {"Delete", "\x7f", {extended(83)}, bbs},
    {"Backspace", "\x08", {code(8)}, bbs},
    {"Back-Tab", "\x1b[Z", {extended(15)}, bbs},
    {"F1", "\x1b[11~", {extended(59)}, bbs},
    {"F5", "\x1b[15~", {extended(63)}, bbs},
    {"F10", "\x1b[21~", {extended(68)}, bbs},
    {"F12", "\x1b[24~", {extended(134)}, bbs},
    {"xterm's End", "\x1b[F", {extended(79)}, bbs},
    {"VT Delete", "\x1b[3~", {extended(83)}, bbs},
    {"Ctrl-C is Ctrl-Break", "\x03", {key_break}, bbs},
    {"Enter", "\r", {code(13)}, bbs},
    {"code page 437 bytes are their codes", "\x80\xe1\xfe", {code(0x80), code(0xE1), code(0xFE)}, bbs},
    {"UTF-8 from a BBS that passes it on", "\xc3\xa9", {code(0x82)}, bbs_utf8},
    {"Delete there too", "\x7f", {extended(83)}, bbs_utf8},
    {"a parameter makes CSI K no key", "\x1b[2K", {}, bbs},
    {"nor is CSI U with one", "\x1b[1U", {}, bbs},
};
INSTANTIATE_TEST_SUITE_P(Bbs, Decodes, testing::ValuesIn(bbs_keys));

// The same bytes as in the BBS table, sent by a default terminal. CSI K, V and @ must be
// swallowed, and DEL gives 8 where the BBS table gives 83.
const DecodeCase bbs_forms_on_a_local_terminal[] = {
    {"CSI K", "\x1b[K", {}},
    {"CSI V", "\x1b[V", {}},
    {"CSI @", "\x1b[@", {}},
    {"DEL is Backspace", "\x7f", {code(8)}},
};
INSTANTIATE_TEST_SUITE_P(TerminalKeepsItsOwn, Decodes, testing::ValuesIn(bbs_forms_on_a_local_terminal));

// Pins both sides of the limit: with the ESC at 100 the silence at 139 is 39 ms and gives nothing,
// and at 140 it is 40 ms and gives the key. The limit itself therefore counts as expired, which
// lets a caller sleep until deadline() and then call expire once.
TEST(LoneEscape, IsEscOnlyAfterTheWait)
{
    KeyDecoder decoder;
    Keystrokes out;
    const std::uint8_t esc = 0x1b;
    decoder.feed({&esc, 1}, 100, out);
    // An empty optional is unequal to a number, so this also checks that a deadline exists.
    ASSERT_EQ(decoder.deadline(), 100 + lone_escape_ms);
    decoder.expire(100 + lone_escape_ms - 1, out);
    EXPECT_EQ(out.count, 0u);
    decoder.expire(100 + lone_escape_ms, out);
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(out.events[0], code(27));
    // With the Esc given the decoder is back between keys. A deadline left standing would wake the
    // caller for nothing.
    EXPECT_FALSE(decoder.deadline().has_value());
}

// Holds the constant within a range when someone tunes it. A shorter wait would split sequences
// whose bytes arrive with a gap, a longer one delays every Esc typed alone.
TEST(LoneEscape, WaitLiesBetween25And50Milliseconds)
{
    EXPECT_GE(lone_escape_ms, 25u);
    EXPECT_LE(lone_escape_ms, 50u);
}

TEST(LoneEscape, SequenceSplitAcrossReadsInsideTheWaitIsOneKey)
{
    KeyDecoder decoder;
    Keystrokes out;
    decoder.feed(bytes_of("\x1b"), 0, out);
    // The silence is 20 ms of the 40 allowed, so the ESC must still be pending for the "[1;" that
    // follows.
    decoder.expire(20, out);
    decoder.feed(bytes_of("[1;"), 20, out);
    // The wait runs from the last byte, so a slow sequence is not cut.
    decoder.expire(20 + lone_escape_ms - 1, out);
    // This is 59 ms after the ESC but 39 ms after the last byte. A wait counted from the ESC would
    // already have broken the sequence into pieces.
    decoder.feed(bytes_of("5A"), 20 + lone_escape_ms - 1, out);
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(out.events[0], extended(141));
}

// The expiry uses up the ESC, so the 'x' 5 ms later is a plain letter. Had expire not been called
// in between, the same two bytes would be Alt-X.
TEST(LoneEscape, BytesAfterTheWaitAreKeysOfTheirOwn)
{
    KeyDecoder decoder;
    Keystrokes out;
    decoder.feed(bytes_of("\x1b"), 0, out);
    decoder.expire(lone_escape_ms, out);
    decoder.feed(bytes_of("x"), lone_escape_ms + 5, out);
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()), (Keys{code(27), code('x')}));
}

TEST(LoneEscape, BytesAlreadyWaitingCountAsPartOfTheSequence)
{
    // The program was busy past the wait; the bytes were there before anyone looked.
    KeyDecoder decoder;
    // There is no expire between the two feeds, and feed does not judge the 500 ms gap on its own.
    // This is why a caller reads what is waiting before it calls expire: the other order would
    // turn a Down key into Esc, '[' and 'B'.
    Keystrokes out;
    decoder.feed(bytes_of("\x1b"), 0, out);
    decoder.feed(bytes_of("[B"), 500, out);
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()), (Keys{extended(80)}));
}

TEST(LoneEscape, AltWithTheIntroducersIsGivenAfterTheWait)
{
    EXPECT_EQ(decode("\x1bO"), (Keys{extended(24)}));  // Alt-O
    EXPECT_EQ(decode("\x1b["), (Keys{extended(26)}));  // Alt-[
}

// Neither sequence got far enough to name a key. The first is past its introducer, so it may not
// fall back to Alt-[ and typed digits, and the two bytes of a three-byte character may not come
// out singly.
TEST(LoneEscape, AnUnfinishedSequenceIsDroppedAfterTheWait)
{
    EXPECT_EQ(decode("\x1b[1;5"), Keys{});
    EXPECT_EQ(decode("\xe2\x95"), Keys{});
}

// A completed sequence must leave no timer behind, so that a caller with no deadline can block
// until more input comes.
TEST(LoneEscape, NoDeadlineWhenNothingIsPending)
{
    KeyDecoder decoder;
    Keystrokes out;
    EXPECT_FALSE(decoder.deadline().has_value());
    decoder.feed(bytes_of("\x1b[A"), 0, out);
    EXPECT_FALSE(decoder.deadline().has_value());
}

// ---- Volume -----------------------------------------------------------------------------------

TEST(Paste, AFullReadOfTextComesOutWholeAndInOrder)
{
    std::string pasted;
    // Exactly the most bytes one feed accepts: 1024 letters give 1024 keys, one fewer than
    // Keystrokes has room for.
    for (std::size_t i = 0; i < max_feed_bytes; ++i)
        pasted += static_cast<char>('a' + i % 26);
    KeyDecoder decoder;
    Keystrokes out;
    decoder.feed(bytes_of(pasted), 0, out);
    // push drops events silently once the array is full, so a shortfall would show in the count
    // alone. Checked first, it also stops the test before the loop compares leftover slots.
    ASSERT_EQ(out.count, pasted.size());
    for (std::size_t i = 0; i < pasted.size(); ++i)
        ASSERT_EQ(out.events[i], code(static_cast<std::uint8_t>(pasted[i]))) << "at " << i;
}

// ---- The PC's named keys, from the table the window is tested with as well ------------------

// Every way a terminal family sends the key with its modifiers that the decoder can tell apart:
// kitty's CSI u, xterm's modifyOtherKeys and its modified cursor and editing keys, and the
// legacy bytes where they are not ambiguous (Ctrl-Tab and Ctrl-Enter have none).
std::vector<std::string> terminal_forms(const key_cases::KeyCase& c)
{
    const pc_keyboard::Modifiers mods = c.modifiers;
    // For example, Ctrl-Shift gives 1 + 1 + 4 = 6, and no modifier gives 1, which a terminal may
    // leave out.
    const int modifier = 1 + (mods.shift ? 1 : 0) + (mods.alt ? 2 : 0) + (mods.ctrl ? 4 : 0);
    const bool unmodified = modifier == 1;
    // Carries its own semicolon, so that it can be put after a number or left empty: F5 is "15~"
    // alone and "15;5~" with Ctrl.
    const std::string with_modifier = unmodified ? "" : ";" + std::to_string(modifier);
    const std::string_view name = c.key->name;
    std::vector<std::string> forms;

    struct CharacterKey {
        std::string_view name;
        int code_point;
        std::string legacy;
    };
    // Backspace is reported as code point 127, not as the 8 that the decoder must make of it.
    const CharacterKey character_keys[] = {
        {"Tab", 9, "\t"}, {"Enter", 13, "\r"}, {"Backspace", 127, "\x7f"}, {"Esc", 27, "\x1b"}};
    for (const CharacterKey& key : character_keys) {
        if (key.name != name)
            continue;
        const std::string code_point = std::to_string(key.code_point);
        forms.push_back("\x1b[" + code_point + with_modifier + "u");
        // xterm uses this form for keys held with a modifier, so there is no unmodified version of
        // it to try.
        if (!unmodified)
            forms.push_back("\x1b[27;" + std::to_string(modifier) + ";" + code_point + "~");
        // The bare byte carries no modifier, so it stands for the plain key alone.
        if (unmodified)
            forms.push_back(key.legacy);
        // Alt-Esc as ESC ESC cannot be told from two Escs.
        if (modifier == 3 && name != "Esc")
            forms.push_back("\x1b" + key.legacy);
        // Back-Tab has its Shift in the final byte, so the form exists for exactly Shift (modifier
        // 2) and not for Shift with Ctrl or Alt.
        if (modifier == 2 && name == "Tab")
            forms.push_back("\x1b[Z");
        return forms;
    }

    const std::pair<std::string_view, char> lettered[] = {{"Up", 'A'},   {"Down", 'B'}, {"Right", 'C'}, {"Left", 'D'},
                                                          {"Home", 'H'}, {"End", 'F'},  {"F1", 'P'},    {"F2", 'Q'},
                                                          {"F3", 'R'},   {"F4", 'S'}};
    for (const auto& [key_name, final_byte] : lettered) {
        if (key_name != name)
            continue;
        // The modifier is the second parameter, so a modified key needs a 1 in front of it:
        // Ctrl-Up is "CSI 1;5A" where Up is "CSI A".
        forms.push_back(unmodified ? std::string("\x1b[") + final_byte : "\x1b[1" + with_modifier + final_byte);
        // The SS3 form, sent in application cursor mode and for F1 to F4, is added for the plain
        // key.
        if (unmodified)
            forms.push_back(std::string("\x1bO") + final_byte);
        return forms;
    }

    // The numbers have gaps (16 and 22 are not used), so they cannot be computed from the key's
    // number and are listed.
    const std::pair<std::string_view, int> numbered[] = {{"Ins", 2}, {"Del", 3},  {"PgUp", 5}, {"PgDn", 6},
                                                         {"F5", 15}, {"F6", 17},  {"F7", 18},  {"F8", 19},
                                                         {"F9", 20}, {"F10", 21}, {"F11", 23}, {"F12", 24}};
    for (const auto& [key_name, number] : numbered)
        if (key_name == name)
            forms.push_back("\x1b[" + std::to_string(number) + with_modifier + "~");
    // A key name found in none of the three tables ends here with an empty list, which the calling
    // test treats as a failure.
    return forms;
}

class NamedKeys : public testing::TestWithParam<key_cases::KeyCase> {};

TEST_P(NamedKeys, EveryFormGivesThePcCodes)
{
    const key_cases::KeyCase& c = GetParam();
    const std::vector<std::string> forms = terminal_forms(c);
    // Without this a key missing from the tables would pass, as the loop below would have nothing
    // to check.
    ASSERT_FALSE(forms.empty()) << key_cases::name_of(c);
    for (const std::string& form : forms) {
        // The whole list is compared, so the right key followed by stray typed bytes fails as
        // well.
        EXPECT_EQ(decode(form), Keys{c.expected}) << key_cases::name_of(c) << " as " << testing::PrintToString(form);
        EXPECT_EQ(decode_byte_by_byte(form), Keys{c.expected}) << key_cases::name_of(c) << " one byte per read";
    }
}

INSTANTIATE_TEST_SUITE_P(PcKeys, NamedKeys, testing::ValuesIn(key_cases::all),
                         key_cases::test_name<testing::TestParamInfo<key_cases::KeyCase>>);

// Ctrl and Alt with a character: kitty's CSI u (the unshifted character), xterm's modifyOtherKeys
// (either character when Shift is held), and the legacy bytes where they are not ambiguous: ESC
// and the character for Alt, the control byte for Ctrl (Ctrl-Space sends the NUL of Ctrl-2).
std::vector<std::string> terminal_forms(const key_cases::CharacterCase& c)
{
    const pc_keyboard::Modifiers mods = c.modifiers;
    const std::string modifier = std::to_string(1 + (mods.shift ? 1 : 0) + (mods.alt ? 2 : 0) + (mods.ctrl ? 4 : 0));
    const std::string plain = std::to_string(int(c.character));
    const std::string shifted = std::to_string(int(c.shifted));
    // Here the modifier is written out in any case. Ctrl-A becomes "97;5u" in the first form and
    // "27;5;97~" in the second.
    std::vector<std::string> forms{"\x1b[" + plain + ";" + modifier + "u", "\x1b[27;" + modifier + ";" + plain + "~"};
    // With Shift held the reported character may be the shifted one, and it must lead to the same
    // PC code as the unshifted.
    if (mods.shift)
        forms.push_back("\x1b[27;" + modifier + ";" + shifted + "~");
    if (mods.alt)
        forms.push_back("\x1b" + std::string(1, mods.shift ? c.shifted : c.character));
    // Ctrl with one of these characters sends a byte that has to be listed, since it does not
    // follow from the letters' rule below. Ctrl-[ is the ESC byte itself, so that form becomes a
    // key only through the silence that both decode helpers add at the end.
    const std::pair<char, char> control_bytes[] = {{'2', 0x00}, {'6', 0x1E},  {'-', 0x1F},
                                                   {'[', 0x1B}, {'\\', 0x1C}, {']', 0x1D}};
    if (mods.ctrl && !mods.shift) {
        // The control byte is the letter's place in the alphabet: 'a' gives 1 and 'z' gives 26.
        // Ctrl-Shift is left out above because the byte would be the same as without Shift.
        if (c.character >= 'a' && c.character <= 'z')
            forms.emplace_back(1, static_cast<char>(c.character - 'a' + 1));
        for (const auto& [character, byte] : control_bytes)
            if (character == c.character)
                forms.emplace_back(1, byte);
    }
    return forms;
}

class CharacterKeys : public testing::TestWithParam<key_cases::CharacterCase> {};

TEST_P(CharacterKeys, EveryFormGivesThePcCodes)
{
    const key_cases::CharacterCase& c = GetParam();
    // A combination without a PC code must yield no event at all, and not an event that holds
    // no_key.
    const Keys expected = c.expected == pc_keyboard::no_key ? Keys{} : Keys{c.expected};
    for (const std::string& form : terminal_forms(c)) {
        EXPECT_EQ(decode(form), expected) << key_cases::name_of(c) << " as " << testing::PrintToString(form);
        EXPECT_EQ(decode_byte_by_byte(form), expected) << key_cases::name_of(c) << " one byte per read";
    }
}

INSTANTIATE_TEST_SUITE_P(PcKeys, CharacterKeys, testing::ValuesIn(key_cases::characters),
                         key_cases::test_name<testing::TestParamInfo<key_cases::CharacterCase>>);

// ---- Reports of the terminal --------------------------------------------------------------------

struct ReportCase {
    const char* what;
    std::string bytes;
    Keys keys;
    std::optional<int> cursor_style;
};

// Runs each answer whole and byte by byte and checks three things: which keys came out, what was
// taken, and that a second take gives nothing.
TEST(Reports, AreNeverTypedAndTheCursorStyleIsTakenFromTheirAnswer)
{
    // The overlong rows have a body of 3 + 60 + 2 = 65 bytes, over the 62 that fit, so the style
    // is lost but the string must still be dropped up to its end, and the 'x' after it typed. CAN
    // discards a body that was already complete. In the row cut short by a key, the ESC ends the
    // string and at the same time begins the arrow's sequence.
    const ReportCase cases[] = {
        {"xterm's answer, then DA1", "\x1bP1$r2 q\x1b\\\x1b[?64;1;2c", {}, 2},
        {"ended by BEL", "\x1bP1$r4 q\x07", {}, 4},
        {"keys around it", "a\x1bP1$r6 q\x1b\\b", {code('a'), code('b')}, 6},
        {"an unknown request", "\x1bP0$r\x1b\\x", {code('x')}, std::nullopt},
        {"another report", "\x1bP>|xterm(379)\x1b\\x", {code('x')}, std::nullopt},
        {"too long a report", "\x1bP1$r" + std::string(60, '9') + " q\x1b\\x", {code('x')}, std::nullopt},
        {"too long a report, ended by BEL", "\x1bP1$r" + std::string(60, '9') + " q\x07x", {code('x')}, std::nullopt},
        {"cancelled by CAN", "\x1bP1$r2 q\x18x", {code('x')}, std::nullopt},
        {"ended by an ESC and silence, as urxvt ends them", "\x1bP1$r2 q\x1b", {}, 2},
        {"cut short by a key's sequence", "\x1bP1$r\x1b[A", {extended(72)}, std::nullopt},
        {"only DA1: no answer to DECRQSS", "\x1b[?62;22cx", {code('x')}, std::nullopt},
        {"the cursor colour, then the style", "\x1b]12;rgb:cccc/cccc/cccc\x07\x1bP1$r2 q\x1b\\", {}, 2},
        {"another colour report", "\x1b]10;rgb:0000/0000/0000\x1b\\x", {code('x')}, std::nullopt},
    };
    for (const ReportCase& c : cases) {
        for (const bool byte_by_byte : {false, true}) {
            KeyDecoder decoder;
            // Has to come before the first byte: until questions have been asked, ESC P is read as
            // Alt-P and the rest of the answer would be typed.
            decoder.await_replies();
            Keystrokes out;
            if (byte_by_byte) {
                for (std::size_t i = 0; i < c.bytes.size(); ++i)
                    decoder.feed(bytes_of(c.bytes.substr(i, 1)), i, out);
            } else {
                decoder.feed(bytes_of(c.bytes), 0, out);
            }
            // The decoder is still awaiting replies here, and even so this silence must complete a
            // string that stopped at an ESC. The urxvt row has its style only through this call.
            decoder.expire(1000, out);
            EXPECT_EQ(Keys(out.view().begin(), out.view().end()), c.keys) << c.what;
            const TerminalReplies replies = decoder.take_replies();
            EXPECT_EQ(replies.cursor_style, c.cursor_style) << c.what;
            // Taking the replies empties the store, so an answer cannot be acted on twice.
            EXPECT_EQ(decoder.take_replies().cursor_style, std::nullopt) << c.what << ": taken once";
            // The expected colour follows from the bytes themselves: an OSC 12 answer sets it,
            // while the OSC 10 row must leave the cursor's colour empty.
            const bool colour_reported = c.bytes.find("]12;") != std::string::npos;
            EXPECT_EQ(replies.cursor_colour,
                      colour_reported ? std::optional<std::string>("rgb:cccc/cccc/cccc") : std::nullopt)
                << c.what;
        }
    }
}

TEST(Reports, ThePalettesColoursAreTakenFromOscFour)
{
    KeyDecoder decoder;
    decoder.await_replies();
    Keystrokes out;
    // xterm's answers: four hex digits a component; others give two, or one.
    decoder.feed(bytes_of("\x1b]4;7;rgb:e5e5/e5e5/e5e5\x1b\\\x1b]4;1;rgb:cd/00/0\x07"
                          "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\"
                          "\x1b]4;2;rgb:00/cd\x1b\\\x1b]4;3;rgb:0/0/0/0\x1b\\\x1b]4;4;rgb:00/00/0g\x1b\\"
                          "\x1b]4;300;rgb:00/00/00\x1b\\x\x1b[?64;1c"),
                 0, out);
    // The 'x' stands between the last colour answer and the device attributes, so it shows that
    // the string before it ended where it should.
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()), Keys{code('x')});
    const TerminalReplies replies = decoder.take_replies();
    // Components are scaled to a byte by their own number of digits: e5e5 of ffff is e5 of ff, or
    // 229.
    EXPECT_EQ(replies.palette[7], (palette::Rgb{229, 229, 229}));
    // The widths differ within this one answer: cd is 205 of 255, and 00 and 0 are both zero.
    EXPECT_EQ(replies.palette[1], (palette::Rgb{205, 0, 0}));
    // Entry 255 has no slot among the 16 colours kept; its answer sets this flag instead.
    EXPECT_TRUE(replies.has_256_colours);
    // Two components, four components and a digit that is not hexadecimal: a malformed answer
    // leaves its entry empty, with nothing filled in from the part that could be read.
    for (const int malformed : {2, 3, 4})
        EXPECT_FALSE(replies.palette[static_cast<std::size_t>(malformed)]) << malformed;
    // No answer named entry 0, so a value here would mean that a refused number, such as the 300
    // above, had landed on it.
    EXPECT_FALSE(replies.palette[0]);
}

TEST(Reports, MouseReportsAreNeverTyped)
{
    // The wheel up and down, a click, in the SGR form and in the old one (whose raw bytes may be
    // anything, ESC and Enter included).
    EXPECT_EQ(decode("\x1b[<64;10;5M\x1b[<65;10;5Ma\x1b[<0;3;4M\x1b[<0;3;4m"), Keys{code('a')});
    // After "CSI M" three raw bytes belong to the report. The first takes '`', '*' and '%' and
    // leaves the 'b' as a key; the second takes 'a', ESC and CR, so neither an Alt-Enter nor an
    // Enter may come out.
    EXPECT_EQ(decode("\x1b[M`*%b\x1b[Ma\x1b\r"), Keys{code('b')});
    // The count of raw bytes still to come has to survive from one read to the next.
    EXPECT_EQ(decode_byte_by_byte("\x1b[M`*%b"), Keys{code('b')});
}

TEST(Reports, EscPIsAltPWhenNoReportIsAwaitedOrNothingFollows)
{
    // No question has been asked of this decoder, so Alt-P comes out at once and the rest is
    // ordinary typing.
    EXPECT_EQ(decode("\x1bP1$r2 q"),
              (Keys{extended(25), code('1'), code('$'), code('r'), code('2'), code(' '), code('q')}));
    KeyDecoder decoder;
    decoder.await_replies();
    Keystrokes out;
    // While replies are awaited an ESC P with nothing after it waits; once they no longer are, the
    // silence after it makes it Alt-P.
    decoder.feed(bytes_of("\x1bP"), 0, out);
    // Five seconds of silence change nothing while answers are awaited, as the rest of a reply may
    // still be on its way.
    decoder.expire(5000, out);
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()), Keys{});
    // Restarts the clock at 5000, so the pending ESC P gets a full 40 ms more before it counts as
    // typed.
    decoder.stop_awaiting_replies(5000);
    decoder.expire(5000 + lone_escape_ms, out);
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()), Keys{extended(25)});
    // Afterwards too: a late answer is swallowed, Alt-P typed is Alt-P.
    decoder.feed(bytes_of("\x1bP1$r2 q\x1b\\x\x1bP"), 6000, out);
    decoder.expire(6000 + lone_escape_ms, out);
    // `out` was not cleared, so the first Alt-P is the one from above. The late answer adds
    // nothing: stopping the wait ends the gathering, but the decoder still knows that questions
    // were once asked and swallows it.
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()), (Keys{extended(25), code('x'), extended(25)}));
}

TEST(Reports, XtermsLongDeviceAttributesAnswerIsTakenWhole)
{
    KeyDecoder decoder;
    decoder.await_replies();
    Keystrokes out;
    // Twelve parameters, while a cursor key with five is already refused as unknown. The limit on
    // a key's parameters must not apply to replies.
    decoder.feed(bytes_of("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28cx"), 0, out);
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()), (Keys{code('x')}));
    EXPECT_TRUE(decoder.take_replies().other_attributes);
}

// ---- The door's discovery -----------------------------------------------------------------------

struct Answers {
    TerminalReplies found;
    Keys keys;
};

// What arrives while a BBS terminal's answers are awaited, fed whole and one byte at a time: both
// give the same.
Answers discover(const std::string& arriving)
{
    // The answers are gathered in two ways, one take at the end against one take after each byte,
    // and then compared.
    Answers whole;
    {
        KeyDecoder decoder(bbs.charset, bbs.table);
        decoder.await_replies();
        Keystrokes out;
        decoder.feed(bytes_of(arriving), 0, out);
        // Taken before the wait is stopped, and the final expire below can then add keys only.
        whole.found = decoder.take_replies();
        // A typed ESC at the end of the input is held back while answers are awaited; without this
        // call the expiry would not release it.
        decoder.stop_awaiting_replies(0);
        decoder.expire(1000, out);
        whole.keys.assign(out.view().begin(), out.view().end());
    }
    Answers split;
    {
        KeyDecoder decoder(bbs.charset, bbs.table);
        decoder.await_replies();
        Keystrokes out;
        for (std::size_t i = 0; i < arriving.size(); ++i) {
            decoder.feed(bytes_of(arriving.substr(i, 1)), i, out);
            // Most takes after a single byte are empty, so add must leave what was found earlier
            // untouched when the later part says nothing of it.
            split.found.add(decoder.take_replies());
        }
        // One past the time of the last byte, which was size() - 1, so the clock does not run
        // backwards.
        decoder.stop_awaiting_replies(arriving.size());
        decoder.expire(arriving.size() + 1000, out);
        split.keys.assign(out.view().begin(), out.view().end());
    }
    EXPECT_EQ(whole.keys, split.keys);
    EXPECT_EQ(whole.found.size, split.found.size);
    EXPECT_EQ(whole.found.cterm_version, split.found.cterm_version);
    return whole;
}

// The keys that bytes typed alone give.
Keys typed(const std::string& bytes) { return decode(bytes, bbs); }

TEST(Discovery, ReadsSyncTermsAnswers)
{
    const Answers answers = discover("\x1b[25;80R\x1b[=67;84;101;114;109;1;318c\x1b[=1;44;99;0;0;0;0n");
    // The report gives the row first, so "25;80" is 80 columns by 25 rows.
    EXPECT_EQ(answers.found.size, (WindowSize{80, 25}));
    // 1 * 1000 + 318. The five numbers in front of the version must match as well: one of the
    // version rows differs in the fifth alone and gives no version.
    EXPECT_EQ(answers.found.cterm_version, 1318);
    EXPECT_TRUE(cterm::loads_fonts(answers.found));
    // The second number of the font state report, which font_slot then returns below in place of
    // its fallback.
    EXPECT_EQ(answers.found.first_free_font_slot, 44);
    EXPECT_EQ(cterm::font_slot(answers.found), 44);
    EXPECT_EQ(answers.keys, Keys{});
}

TEST(Discovery, KeepsKeysTypedMeanwhile)
{
    const Answers answers = discover("a\x1b[A\x1b[40;132R\r\x1b[?1;2c\x1b");
    EXPECT_EQ(answers.found.size, (WindowSize{132, 40}));
    EXPECT_FALSE(answers.found.cterm_version);
    EXPECT_TRUE(answers.found.other_attributes);
    // The expected keys come from the same input with the two answers cut out, so the test states
    // that answers leave no trace between the keys, up to the ESC at the very end.
    EXPECT_EQ(answers.keys, typed("a\x1b[A\r\x1b"));
}

struct VersionCase {
    std::string answer;
    std::optional<int> version;
    std::optional<int> slot;  // with no font state report
};

// Writes ESC as letters so that a failing case can be read, and copied, without the terminal
// acting on it.
void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << "answer ";
    for (const char ch : c.answer)
        *out << (ch == '\x1b' ? std::string("ESC") : std::string(1, ch));
    *out << " gives version " << (c.version ? std::to_string(*c.version) : "none") << ", font slot "
         << (c.slot ? std::to_string(*c.slot) : "none");
}

class CtermVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(CtermVersion, DecidesTheFontLoad)
{
    const Answers answers = discover(GetParam().answer);
    EXPECT_EQ(answers.found.cterm_version, GetParam().version);
    // None of these answers brings a font state report, so the slot rests on the version alone:
    // 1213 gives 43 and 1212 gives none. That makes 1213 the first version of the rows that may
    // load a font.
    EXPECT_EQ(cterm::font_slot(answers.found), GetParam().slot);
}

INSTANTIATE_TEST_SUITE_P(Answers, CtermVersion,
                         testing::Values(VersionCase{"\x1b[=67;84;101;114;109;1;213c", 1213, 43},
                                         VersionCase{"\x1b[=67;84;101;114;109;1;212c", 1212, std::nullopt},
                                         VersionCase{"\x1b[=67;84;101;114;109;1;156c", 1156, std::nullopt},
                                         VersionCase{"\x1b[=67;84;101;114;109;2;0;7c", 2000,
                                                     43},  // a fork's extra parameter
                                         VersionCase{"\x1b[=67;84;101;114;108;1;318c", std::nullopt, std::nullopt},
                                         VersionCase{"\x1b[=67;84;101;114;109c", std::nullopt, std::nullopt},
                                         VersionCase{"\x1b[?62;1;6c", std::nullopt, std::nullopt}));

TEST(Discovery, GivesBackWhatIsNoAnswer)
{
    // A position report without its column, one too long to be an answer, and CSI R keys with a
    // modifier after discovery are all keys.
    EXPECT_EQ(discover("\x1b[5R").keys, typed("\x1b[5R"));
    // Eighty digits are more than the 62 bytes kept for a sequence, so it must be dropped to its
    // final byte without yielding a size.
    const std::string long_one = "\x1b[" + std::string(80, '1') + "R";
    const Answers answers = discover(long_one);
    EXPECT_EQ(answers.keys, typed(long_one));
    EXPECT_FALSE(answers.found.size);
    // Positions count from 1, so 0;0 is not a position. Awaiting answers must make no difference
    // to what such bytes give.
    EXPECT_EQ(discover("\x1b[0;0R").keys, typed("\x1b[0;0R"));
}

// ---- Replies that come too late -----------------------------------------------------------------

struct LateCase {
    const char* what;
    std::string reply;
};

const LateCase late_replies[] = {
    {"a cursor report", "\x1b[25;80R"},
    {"a cursor report of a tall, narrow terminal", "\x1b[200;1R"},
    {"CTerm's device attributes", "\x1b[=67;84;101;114;109;1;318c"},
    {"a VT's device attributes", "\x1b[?1;0c"},
    {"xterm's device attributes", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
    {"device attributes without a marker", "\x1b[1;2c"},
    {"CTerm's font state", "\x1b[=1;44;99;0;0;0;0n"},
    {"all of discovery's answers", "\x1b[25;80R\x1b[=67;84;101;114;109;1;318c\x1b[=1;44;99;0;0;0;0n"},
};

// Discovery has ended (after its 2 s) when the answers come over a slow link, whole or split
// across reads anywhere: nothing of them is typed, and nothing is taken from them.
TEST(LateReplies, AreSwallowedNeverTyped)
{
    // Neither the character set nor the key table may change how a late reply is swallowed, so the
    // replies run under three senders.
    for (const Sender sender : {bbs, bbs_utf8, Sender{}}) {
        for (const LateCase& c : late_replies) {
            const std::string arriving = "a" + c.reply + "b";
            // The cut runs from 0 to the full length, both included, so an empty read before or
            // after the bytes is covered too.
            for (std::size_t cut = 0; cut <= arriving.size(); ++cut) {
                KeyDecoder decoder(sender.charset, sender.table);
                decoder.await_replies();
                // Called straight after await_replies, this leaves the decoder as it is after a
                // discovery: it gathers nothing more but still recognises a reply's start.
                decoder.stop_awaiting_replies(0);
                Keystrokes out;
                decoder.feed(bytes_of(arriving.substr(0, cut)), 5000, out);
                // Only 1 ms after the last byte, so a cut right behind an ESC must not yet become
                // an Esc key.
                decoder.expire(5001, out);
                decoder.feed(bytes_of(arriving.substr(cut)), 5002, out);
                decoder.expire(6000, out);
                // The letters on either side show both that the key before was not held back and
                // that the swallowing stopped at the reply's last byte.
                EXPECT_EQ(Keys(out.view().begin(), out.view().end()), (Keys{code('a'), code('b')}))
                    << c.what << ", cut after " << cut << " bytes";
                const TerminalReplies taken = decoder.take_replies();
                EXPECT_FALSE(taken.size || taken.cterm_version || taken.first_free_font_slot || taken.other_attributes)
                    << c.what;
            }
        }
    }
}

// Shift, Ctrl and Alt with F3 look like a cursor report of row 1: they stay keys, during discovery
// and after it.
TEST(LateReplies, ModifiedF3StaysAKey)
{
    for (const Sender sender : {bbs, Sender{}}) {
        for (const bool awaiting : {true, false}) {
            KeyDecoder decoder(sender.charset, sender.table);
            if (awaiting)
                decoder.await_replies();
            Keystrokes out;
            // "1;2R" could be row 1, column 2 or Shift with F3, and the key wins. The codes sit
            // two above those of F1 with the same modifier: 84 + 2 = 86 for Shift and 94 + 2 = 96
            // for Ctrl; Alt gives 106.
            decoder.feed(bytes_of("\x1b[1;2R\x1b[1;5R\x1b[1;3R"), 0, out);
            EXPECT_EQ(Keys(out.view().begin(), out.view().end()), (Keys{extended(86), extended(96), extended(106)}))
                << (awaiting ? "awaiting replies" : "after discovery");
            // Had one of the three been taken for a report, it would have set a size one row high.
            EXPECT_FALSE(decoder.take_replies().size);
        }
    }
}

// ---- Replies as terminals send them -------------------------------------------------------------

// What real terminals answered, recorded from each (as Debian has them) through the questions the
// program asks: a local run's, then a call's two rounds.
struct RecordedCase {
    const char* terminal;
    std::string answers;
};

std::ostream& operator<<(std::ostream& out, const RecordedCase& c) { return out << c.terminal; }

// A later test picks rows 0, 1, 3 and 5 by index and compares their full account, so a new
// recording belongs at the end.
const RecordedCase recorded_answers[] = {
    {"xterm 379, local", "\x1b]12;rgb:0000/0000/0000\x1b\\\x1bP1$r2 q\x1b\\\x1b]4;0;rgb:0000/0000/0000\x1b\\"
                         "\x1b]4;7;rgb:e5e5/e5e5/e5e5\x1b\\\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\\x1bP>|XTerm(379)\x1b\\"
                         "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
    {"urxvt 9.30, local: its palette answers end with a lone ESC",
     "\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;1;rgb:cdcd/0000/0000\x1b\x1b]4;7;rgb:e5e5/e5e5/e5e5\x1b"
     "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\x1b[?1;2c"},
    {"tmux 3.3a, local", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c"},
    {"xterm 379 over telnet",
     "\x1b[30;90R\x1b[2;2R\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"
     "\x1b]10;rgb:0000/0000/0000\x1b\\\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b]12;rgb:0000/0000/0000\x1b\\"
     "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
    {"xterm 379 over telnet, answering with BEL",
     "\x1b]10;rgb:bebe/bebe/bebe\x07\x1b]11;rgb:0000/0000/0000\x07\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
    {"PuTTY 0.78 over telnet", "\x1b[24;80R\x1b[2;3R\x1b[?6c\x1b[?6c"},
    {"a CTerm terminal", "\x1b[25;80R\x1b[2;3R\x1b[=67;84;101;114;109;1;318c\x1b[=1;44;99;0;0;0;0n"},
};

// A readable account of what was taken, for comparing two ways of reading the same answers.
std::string account(const TerminalReplies& replies)
{
    // Two readings are compared by this text alone, so a difference in something that is not
    // written here goes unnoticed. Absent values write nothing, which makes the text of a decoder
    // that took nothing the empty string.
    std::ostringstream out;
    if (replies.size)
        out << "size " << replies.size->columns << "x" << replies.size->rows << "; ";
    if (replies.after_probe)
        out << "after the probe " << replies.after_probe->column << "," << replies.after_probe->row << "; ";
    if (replies.version_name)
        out << "named " << *replies.version_name << "; ";
    if (replies.cterm_version)
        out << "CTerm " << *replies.cterm_version << "; ";
    if (replies.first_free_font_slot)
        out << "free slot " << *replies.first_free_font_slot << "; ";
    if (replies.other_attributes)
        out << "attributes; ";
    if (replies.cursor_style)
        out << "cursor style " << *replies.cursor_style << "; ";
    if (replies.cursor_colour)
        out << "cursor " << *replies.cursor_colour << "; ";
    // int() makes the components print as numbers even where their type is a byte, which a stream
    // would print as a character.
    for (const auto& [name, colour] :
         {std::pair{"text", replies.default_foreground}, std::pair{"background", replies.default_background}})
        if (colour)
            out << name << " " << int(colour->red) << "," << int(colour->green) << "," << int(colour->blue) << "; ";
    for (std::size_t i = 0; i < replies.palette.size(); ++i)
        if (replies.palette[i])
            out << "colour " << i << " " << int(replies.palette[i]->red) << "; ";
    if (replies.has_256_colours)
        out << "256 colours";
    return out.str();
}

// Fed at `now` in pieces split at `cuts`, each after a silence of `silence` ms, while the replies
// are awaited or, with `late`, after the discovery; then "x" typed.
struct Reading {
    Keys keys;
    std::string taken;
};

// `cuts` is taken by value because the end of the answers is added to it as the last cut; with no
// cuts given the text is fed in one piece.
Reading read_in_pieces(const std::string& answers, std::vector<std::size_t> cuts, std::uint64_t silence,
                       bool late = false)
{
    KeyDecoder decoder(Charset::CodePage437, KeyTable::Bbs);
    decoder.await_replies();
    if (late)
        decoder.stop_awaiting_replies(0);
    Keystrokes out;
    TerminalReplies taken;
    std::uint64_t now = 100;
    std::size_t from = 0;
    cuts.push_back(answers.size());
    for (const std::size_t cut : cuts) {
        decoder.feed(bytes_of(answers.substr(from, cut - from)), now, out);
        taken.add(decoder.take_replies());
        // Calls expire every 10 ms, as an idle front end would, and not just once at the end. A
        // silence of 5000 makes 501 calls after each piece, the first at 0 ms, and none may
        // disturb a reply still awaited.
        for (std::uint64_t quiet = 0; quiet <= silence; quiet += 10)
            decoder.expire(now + quiet, out);
        now += silence + 1;
        from = cut;
    }
    // This key shows that the decoder came out of the answers: if it were stuck inside a string,
    // the 'x' would be swallowed.
    decoder.feed(bytes_of("x"), now, out);
    decoder.stop_awaiting_replies(now);
    // Past both waits, so a sequence still open is dropped or given as a key, and a piece wrongly
    // kept shows up in the result.
    decoder.expire(now + reply_patience_ms + 1, out);
    taken.add(decoder.take_replies());
    return {{out.view().begin(), out.view().end()}, account(taken)};
}

class RecordedAnswers : public testing::TestWithParam<RecordedCase> {};

// However the line cuts an answer, and however long it pauses, while the answers are awaited
// nothing of them is typed and all of them is taken.
TEST_P(RecordedAnswers, AreReadWholeWhereverTheLineCutsThem)
{
    const std::string& answers = GetParam().answers;
    const Reading whole = read_in_pieces(answers, {}, 0);
    EXPECT_EQ(whole.keys, Keys{code('x')});
    // Without this, readings that all took nothing would agree with one another and pass.
    EXPECT_NE(whole.taken, "");
    for (std::size_t cut = 1; cut < answers.size(); ++cut) {
        // A pause of 5000 ms is five times reply_patience_ms, so it works only because nothing
        // unfinished is dropped while answers are awaited.
        const Reading cut_once = read_in_pieces(answers, {cut}, 5000);
        EXPECT_EQ(cut_once.keys, Keys{code('x')}) << "cut after " << cut << " bytes";
        EXPECT_EQ(cut_once.taken, whole.taken) << "cut after " << cut << " bytes";
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t cut = 1; cut < answers.size(); ++cut)
        every_byte.push_back(cut);
    // Gaps of 100 ms are longer than lone_escape_ms, and here one follows each ESC and each
    // introducer as well.
    EXPECT_EQ(read_in_pieces(answers, every_byte, 100).taken, whole.taken) << "one byte a read";
}

// After the discovery the answers are late, and swallowed: cut anywhere by a pause longer than a
// lone Esc's and within the patience for a reply, nothing of them is typed, but where the pause
// comes right after an ESC or an introducer, which a typed Esc (or Alt with the introducer) is.
TEST_P(RecordedAnswers, ComingLateAreSwallowed)
{
    const std::string& answers = GetParam().answers;
    // Where each ESC stands: one that ends a string (ST's, or urxvt's alone) is no key's.
    std::vector<bool> ends_a_string(answers.size());
    // `string` is the index of the introducer of the string being read, or 0 outside one; an
    // introducer follows an ESC, so its index is at least 1. For "ESC ] 4 ... ESC \" the first ESC
    // sets it to 1, and the closing ESC is marked and sets it back to 0.
    for (std::size_t i = 0, string = 0; i < answers.size(); ++i) {
        if (string != 0 && (answers[i] == '\x07' || answers[i] == '\x1b')) {
            // BEL ends a string too but is left unmarked, as the question below is asked of ESC
            // bytes alone.
            ends_a_string[i] = answers[i] == '\x1b';
            string = 0;
        } else if (string == 0 && answers[i] == '\x1b' && i + 1 < answers.size() &&
                   (answers[i + 1] == 'P' || answers[i + 1] == ']')) {
            // Steps over the introducer as well, so the search for the end starts in the body.
            string = ++i;
        }
    }
    for (std::size_t cut = 1; cut < answers.size(); ++cut) {
        const bool after_an_escape = answers[cut - 1] == '\x1b' && !ends_a_string[cut - 1];
        // The test for cut >= 2 comes first because cut - 2 would otherwise wrap round to a huge
        // index.
        const bool after_an_introducer = cut >= 2 && answers[cut - 2] == '\x1b' && !ends_a_string[cut - 2] &&
                                         std::string_view("[]PO").find(answers[cut - 1]) != std::string_view::npos;
        // A pause at these places looks exactly like a typed Esc or Alt key, so a key is the right
        // result there and the cut says nothing about replies.
        if (after_an_escape || after_an_introducer)
            continue;
        // 500 ms lies between the two limits: longer than the 40 of a lone Esc, shorter than the
        // 1000 for which a begun sequence is waited for.
        const Reading late = read_in_pieces(answers, {cut}, reply_patience_ms / 2, true);
        EXPECT_EQ(late.keys, Keys{code('x')}) << "cut after " << cut << " bytes";
        EXPECT_EQ(late.taken, "") << "cut after " << cut << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RecordedAnswers, testing::ValuesIn(recorded_answers));

TEST(RecordedAnswers, TakeWhatEachSaysOfItself)
{
    EXPECT_EQ(read_in_pieces(recorded_answers[0].answers, {}, 0).taken,
              "named XTerm(379); attributes; cursor style 2; cursor rgb:0000/0000/0000; colour 0 0; colour 7 "
              "229; 256 colours");
    // The colours ended by a bare ESC are taken in full: the ESC that starts the next answer must
    // not be lost to the end of the one before. cdcd is 205.
    EXPECT_EQ(read_in_pieces(recorded_answers[1].answers, {}, 0).taken,
              "attributes; colour 0 0; colour 1 205; colour 7 229; 256 colours");
    // The first report, 30;90, is the size, and the second, 2;2, is the probe's: the cursor moved
    // by one column, as on a terminal that shows the UTF-8 character as one.
    EXPECT_EQ(read_in_pieces(recorded_answers[3].answers, {}, 0).taken,
              "size 90x30; after the probe 2,2; named XTerm(379); attributes; cursor rgb:0000/0000/0000; text 0,0,0; "
              "background 255,255,255; ");
    // The probe left the cursor in column 3 here, so its bytes were not shown as one character.
    // The two equal attributes answers are recorded as one fact.
    EXPECT_EQ(read_in_pieces(recorded_answers[5].answers, {}, 0).taken,
              "size 80x24; after the probe 3,2; attributes; ");
}

// The faults once found here: each typed a piece of an answer, or swallowed keys after it.
struct FaultCase {
    const char* what;
    std::string bytes;
    Keys keys;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.what; }

class AnswerFaults : public testing::TestWithParam<FaultCase> {};

// The same bytes must give the same keys whether the answers are awaited or come late; only what
// is taken from them may differ.
TEST_P(AnswerFaults, TypeNothingAndSwallowNoKey)
{
    for (const bool awaiting : {true, false}) {
        KeyDecoder decoder(Charset::CodePage437, KeyTable::Bbs);
        decoder.await_replies();
        if (!awaiting)
            decoder.stop_awaiting_replies(0);
        Keystrokes out;
        decoder.feed(bytes_of(GetParam().bytes), 0, out);
        // In the awaited run this is what allows the expiry below to act. In the late run it is a
        // repeat at the same time and changes nothing.
        decoder.stop_awaiting_replies(0);
        decoder.expire(reply_patience_ms + 1, out);
        EXPECT_EQ(Keys(out.view().begin(), out.view().end()), GetParam().keys) << (awaiting ? "while awaited" : "late");
    }
}

// The lengths sit on the edge of SequenceText: 62 bytes fill it and 63 do not fit. A full buffer
// must still notice the ESC that ends the string, or the keys "ab" would be swallowed with it. CAN
// and SUB are written in octal since the letters after them are hex digits.
INSTANTIATE_TEST_SUITE_P(
    Found, AnswerFaults,
    testing::Values(
        // The body fills the text exactly: its ESC still ends it.
        FaultCase{"a string of exactly the longest body, then ST",
                  "\x1b]" + std::string(62, '7') + "\x1b\\ab",
                  {code('a'), code('b')}},
        FaultCase{"a device control string of exactly the longest body",
                  "\x1bP" + std::string(62, '7') + "\x1b\\ab",
                  {code('a'), code('b')}},
        FaultCase{"one byte longer", "\x1b]" + std::string(63, '7') + "\x1b\\ab", {code('a'), code('b')}},
        // CAN and SUB cancel a string however long.
        FaultCase{
            "an overlong string cancelled by CAN", "\x1bP" + std::string(100, '7') + "\030ab", {code('a'), code('b')}},
        FaultCase{
            "an overlong string cancelled by SUB", "\x1b]" + std::string(100, '7') + "\032ab", {code('a'), code('b')}},
        FaultCase{"an overlong string ended by a lone ESC and a key's sequence",
                  "\x1b]" + std::string(100, '7') + "\x1b\x1b[A",
                  {extended(72)}},
        // A position beyond the far corner is no size, and no key.
        FaultCase{"a cursor report beyond any size", "\x1b[9999999;9999999Rab", {code('a'), code('b')}}));

TEST(AnswerFaults, AReportBeyondTheFarCornerIsNoSize)
{
    KeyDecoder decoder;
    decoder.await_replies();
    Keystrokes out;
    // The first report has too large a row, the second too large a column; either one alone rules
    // a size out.
    decoder.feed(bytes_of("\x1b[300;80R\x1b[25;999R"), 0, out);
    EXPECT_FALSE(decoder.take_replies().size);
    // Starts the count of cursor reports again, so the next one heard is taken for the size and
    // not for the probe's.
    decoder.await_replies();
    // 255;255 is the largest position still accepted. The third report has no question left to
    // answer: it must neither replace the probe's position nor be typed.
    decoder.feed(bytes_of("\x1b[255;255R\x1b[2;2R\x1b[2;3R"), 0, out);
    const TerminalReplies replies = decoder.take_replies();
    EXPECT_EQ(replies.size, (WindowSize{255, 255}));
    EXPECT_EQ(replies.after_probe, (CursorPosition{2, 2})) << "the first report after the size is the probe's";
    EXPECT_EQ(out.count, 0u);
}

// While answers are awaited a typed Esc waits with the rest: it comes out once they no longer are.
TEST(AnswerFaults, AnEscTypedDuringTheDiscoveryComesOutAfterIt)
{
    KeyDecoder decoder;
    decoder.await_replies();
    Keystrokes out;
    decoder.feed(bytes_of("a\x1b"), 0, out);
    decoder.expire(900, out);
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()), Keys{code('a')});
    // With answers awaited there is nothing for expire to do, so a caller is not woken over and
    // over for an ESC that it may not release yet.
    EXPECT_FALSE(decoder.deadline());
    decoder.stop_awaiting_replies(900);
    // The wait runs from the stop at 900, not from the ESC at 0, so bytes that belong to that ESC
    // still have the full 40 ms to arrive.
    EXPECT_EQ(decoder.deadline(), 900 + lone_escape_ms);
    decoder.expire(900 + lone_escape_ms, out);
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()), (Keys{code('a'), code(27)}));
}

// ---- Code page 437 ----------------------------------------------------------------------------

TEST(CodePage437, EveryCharacterOfTheCodePageTypesAsItsCode)
{
    // Starts at 1 because NUL is not a character typed as itself: it stands for Ctrl-Space and
    // gives an extended key.
    for (int value = 1; value < 256; ++value) {
        const auto c = static_cast<std::uint8_t>(value);
        char utf8[4];
        const std::size_t length = code_page_437::encode_utf8(code_page_437::to_unicode(c), utf8);
        // The control codes and DEL come as their graphic symbols, never as the raw byte.
        if (value < 0x20 || value == 0x7F) {
            // Code 1 goes out as the smiling face, three bytes, and comes back as 1. Sent raw it
            // would be Ctrl-A, and the round trip would prove nothing about the table.
            ASSERT_GT(length, 1u) << "code " << value;
        }
        EXPECT_EQ(decode(std::string(utf8, length)), Keys{code(c)}) << "code " << value;
    }
}

TEST(CodePage437, ATerminalOfThatCodePageTypesTheBytesThemselves)
{
    const std::string typed = "\x82t\xe9 \x1bx\x1b\x82\xff";  // é t Θ space, Alt-x, Alt-é, 255
    // Code page 437 with the default key table, the pairing that the BBS cases do not cover.
    KeyDecoder decoder(Charset::CodePage437);
    Keystrokes out;
    decoder.feed(bytes_of(typed), 0, out);
    decoder.expire(1000, out);
    // Alt-x gives 45. ESC with 0x82 gives nothing, as Alt with that letter has no code, and it
    // takes just the one byte, so the FF behind it is still typed; in UTF-8 an FF would be
    // dropped.
    EXPECT_EQ(Keys(out.view().begin(), out.view().end()),
              (Keys{code(0x82), code('t'), code(0xE9), code(' '), extended(45), code(0xFF)}));
}

}  // namespace
}  // namespace terminal
