/*
 * Checks how terminal answers are told apart from typed keys, which font slot follows from them,
 * and the exact bytes of the base64 and font sequences. Most of the discovery tests go through
 * `read`, which feeds the same text to one reader whole and to another byte by byte, then finishes
 * both so that leftovers come back as keys. The slot limits are tested on a Discovery filled in by
 * hand, and the encoders on the strings they append.
 */
#include "platform/terminal/cterm.hpp"

#include <gtest/gtest.h>

#include <string>

namespace terminal::cterm {
namespace {

// The span only views the text, so the characters must outlive its use.
std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Answers {
    Discovery found;
    std::string keys;
};

// Fed whole and one byte at a time: both give the same.
Answers read(std::string_view arriving)
{
    Answers whole;
    ReplyReader reader;
    reader.feed(bytes_of(arriving), whole.found, whole.keys);
    reader.finish(whole.keys);
    Answers split;
    ReplyReader byte_reader;
    // One byte for each call makes every place in a sequence a split point, so the reader has to
    // carry its pending bytes over from call to call.
    for (std::size_t i = 0; i < arriving.size(); ++i)
        byte_reader.feed(bytes_of(arriving.substr(i, 1)), split.found, split.keys);
    byte_reader.finish(split.keys);
    EXPECT_EQ(whole.keys, split.keys);
    EXPECT_EQ(whole.found.size, split.found.size);
    EXPECT_EQ(whole.found.version, split.found.version);
    return whole;
}

TEST(Discovery, ReadsSyncTermsAnswers)
{
    // The row comes before the column in the first answer, and the version's 1 and 318 become
    // 1318.
    const Answers answers = read("\x1b[25;80R\x1b[=67;84;101;114;109;1;318c\x1b[=1;44;99;0;0;0;0n");
    EXPECT_EQ(answers.found.size, (WindowSize{80, 25}));
    EXPECT_EQ(answers.found.version, 1318);
    EXPECT_TRUE(answers.found.loads_fonts());
    EXPECT_EQ(answers.found.first_free_slot, 44);
    EXPECT_EQ(font_slot(answers.found), 44);
    EXPECT_EQ(answers.keys, "");
}

TEST(Discovery, KeepsKeysTypedMeanwhile)
{
    // ESC [ A is a complete sequence but no answer, so it stays among the keys in its place. The
    // last ESC begins a sequence that never continues and reaches the keys only through `finish`.
    const Answers answers = read("a\x1b[A\x1b[40;132R\r\x1b[?1;2c\x1b");
    EXPECT_EQ(answers.found.size, (WindowSize{132, 40}));
    EXPECT_FALSE(answers.found.version);
    EXPECT_TRUE(answers.found.other_attributes);
    EXPECT_EQ(answers.keys, "a\x1b[A\r\x1b");
}

struct VersionCase {
    std::string answer;
    std::optional<int> version;
    std::optional<int> slot;  // with no font state report
};

// GoogleTest finds this by its name and argument type when it prints a parameter. ESC is spelled
// out so that a failure message does not send real control sequences to the terminal.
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
    const Answers answers = read(GetParam().answer);
    EXPECT_EQ(answers.found.version, GetParam().version);
    EXPECT_EQ(font_slot(answers.found), GetParam().slot);
}

// 1.213 and 1.212 stand on either side of the first version that loads fonts. The answer with 108
// in place of 109 misses the name by one letter, and the one that stops after the name has five
// numbers where seven are needed.
INSTANTIATE_TEST_SUITE_P(
    Answers, CtermVersion,
    testing::Values(VersionCase{"\x1b[=67;84;101;114;109;1;213c", 1213, 43},
                    VersionCase{"\x1b[=67;84;101;114;109;1;212c", 1212, std::nullopt},
                    VersionCase{"\x1b[=67;84;101;114;109;1;156c", 1156, std::nullopt},
                    VersionCase{"\x1b[=67;84;101;114;109;2;0;7c", 2000, 43},  // a fork's extra parameter
                    VersionCase{"\x1b[=67;84;101;114;108;1;318c", std::nullopt, std::nullopt},
                    VersionCase{"\x1b[=67;84;101;114;109c", std::nullopt, std::nullopt},
                    VersionCase{"\x1b[?62;1;6c", std::nullopt, std::nullopt}));

TEST(Discovery, UsesOnlyAFreeSlot)
{
    Discovery found;
    // Without a version that loads fonts, font_slot would give none for each case and the slot
    // limits would go untested.
    found.version = 1318;
    for (const auto& [reported, slot] : {std::pair{43, std::optional<int>(43)}, {255, 255}, {42, std::nullopt},
                                         {256, std::nullopt}, {0, std::nullopt}}) {
        found.first_free_slot = reported;
        EXPECT_EQ(font_slot(found), slot) << reported;
    }
}

TEST(Discovery, GivesBackWhatIsNoAnswer)
{
    // A position report without its column, one too long to be an answer, and CSI R keys with a
    // modifier after discovery are all keys.
    EXPECT_EQ(read("\x1b[5R").keys, "\x1b[5R");
    // The reader gives up at 65 pending bytes; the remaining digits and the R then pass as plain
    // keys, so the text comes back whole and in order.
    const std::string long_one = "\x1b[" + std::string(80, '1') + "R";
    const Answers answers = read(long_one);
    EXPECT_EQ(answers.keys, long_one);
    EXPECT_FALSE(answers.found.size);
    // A position counts from 1, so zeros are refused as a size.
    EXPECT_EQ(read("\x1b[0;0R").keys, "\x1b[0;0R");
}

TEST(Base64, MatchesTheStandardVectors)
{
    // Lengths 0 to 6 meet each remainder of division by three. The last case needs its explicit
    // length because of the zero byte, and its high bytes would spoil the indexes if they were
    // sign-extended.
    for (const auto& [in, out] : {std::pair<std::string_view, std::string_view>{"", ""},
                                  {"f", "Zg=="},
                                  {"fo", "Zm8="},
                                  {"foo", "Zm9v"},
                                  {"foob", "Zm9vYg=="},
                                  {"fooba", "Zm9vYmE="},
                                  {"foobar", "Zm9vYmFy"},
                                  {std::string_view("\xff\xfe\x00", 3), "//4A"}}) {
        std::string encoded;
        append_base64(bytes_of(in), encoded);
        EXPECT_EQ(encoded, out) << in;
    }
}

TEST(FontLoad, IsOneDeviceControlString)
{
    video::FontTable font{};
    // As 7 is odd, the products modulo 256 run through all byte values in each 256 entries.
    for (std::size_t i = 0; i < font.size(); ++i)
        font[i] = static_cast<std::uint8_t>(i * 7);
    std::string out;
    append_font_load(43, font, out);
    const std::string_view head = "\x1bPCTerm:Font:43:";
    ASSERT_EQ(out.substr(0, head.size()), head);
    ASSERT_EQ(out.substr(out.size() - 2), "\x1b\\");
    // 4096 bytes are 1365 full groups, 5460 characters, and one byte over, which with its padding
    // takes 4 more; the last 2 are ESC and the backslash.
    EXPECT_EQ(out.size(), head.size() + 4096 / 3 * 4 + 4 + 2);
    // The first character outside the base64 set must be the terminator's ESC, so nothing else can
    // end the string early.
    EXPECT_EQ(out.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", head.size()),
              out.size() - 2);
    std::string select;
    append_font_select(43, select);
    EXPECT_EQ(select, "\x1b[0;43 D");
}

}  // namespace
}  // namespace terminal::cterm
