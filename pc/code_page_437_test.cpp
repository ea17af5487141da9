// The code page's UTF-8: the one decoder every reader of UTF-8 uses, and the encoder beside it.
#include "pc/code_page_437.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs byte sequences through the decoder and compares both the characters delivered and the
// number of sequences that stood for nothing, so a broken sequence can neither vanish nor yield a
// character. Separate tests pin how many bytes one step takes, and send the characters of codes 1
// to 255 through the encoder and back.
struct Utf8Case {
    const char* name;
    // A byte followed by a letter from a to f is written in octal, as in "\200a": a hex escape
    // would take the letter as another digit.
    std::string bytes;
    std::vector<char32_t> characters;
    std::size_t broken;  // sequences that stood for nothing
};

std::ostream& operator<<(std::ostream& out, const Utf8Case& c) { return out << c.name; }

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesTheCharactersOfWellFormedSequencesOnly)
{
    const Utf8Case& c = GetParam();
    std::vector<char32_t> characters;
    const std::size_t broken = code_page_437::for_each_utf8(c.bytes, [&](char32_t ch) { characters.push_back(ch); });
    EXPECT_EQ(characters, c.characters);
    EXPECT_EQ(broken, c.broken);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Decoding, ::testing::Values(
    Utf8Case{"ascii", "A b", {U'A', U' ', U'b'}, 0},
    Utf8Case{"two bytes", "\xc3\xa9", {U'é'}, 0},
    Utf8Case{"three bytes", "\xe2\x94\x80", {U'─'}, 0},
    Utf8Case{"four bytes", "\xf0\x9f\x98\x80", {U'\U0001F600'}, 0},
    Utf8Case{"the last scalar value", "\xf4\x8f\xbf\xbf", {U'\U0010FFFF'}, 0},
    Utf8Case{"overlong space", "\xc0\xa0", {}, 2},
    Utf8Case{"overlong A", "\xc1\x81", {}, 2},
    Utf8Case{"overlong three-byte", "\xe0\x80\xa0", {}, 1},
    Utf8Case{"overlong four-byte", "\xf0\x80\x80\xa0", {}, 1},
    Utf8Case{"surrogate", "\xed\xa0\x80", {}, 1},
    Utf8Case{"past U+10FFFF", "\xf4\x90\x80\x80", {}, 1},
    Utf8Case{"impossible lead bytes", "\xf5\xff", {}, 2},
    Utf8Case{"stray continuation", "\200a", {U'a'}, 1},
    Utf8Case{"cut short by the end", "a\xe2\x94", {U'a'}, 1},
    Utf8Case{"cut short by a character", "\xe2\224A\xc3\xa9", {U'A', U'é'}, 1},
    Utf8Case{"cut short by a lead byte", "\xe2\xe2\x94\x80", {U'─'}, 1}
));
// clang-format on

TEST(Utf8, EachStepTakesTheBytesOfOneSequence)
{
    EXPECT_EQ(code_page_437::decode_utf8("\xe2\x94\x80x").length, 3u);
    // The x cannot continue the sequence, so it is left for the next step.
    EXPECT_EQ(code_page_437::decode_utf8("\xe2\x94x").length, 2u);
    EXPECT_EQ(code_page_437::decode_utf8("\xed\xa0\x80x").length, 3u);
    // C0 starts no sequence and is taken alone; A0 is then a second failure, which is why the
    // overlong space counts 2.
    EXPECT_EQ(code_page_437::decode_utf8("\xc0\xa0").length, 1u);
    // A step of 0 would never advance, so for_each_utf8 tests for empty text before decoding.
    EXPECT_EQ(code_page_437::decode_utf8("").length, 0u);
}

TEST(Utf8, EveryCodeReadsBackAsItsCharacter)
{
    for (int value = 1; value < 256; ++value) {
        const auto code = static_cast<std::uint8_t>(value);
        char bytes[4];
        const std::size_t length = code_page_437::encode_utf8(code_page_437::to_unicode(code), bytes);
        // The encoder's length bounds the view, as the four-byte buffer is not relied on to end in
        // a zero.
        const code_page_437::Utf8Step step = code_page_437::decode_utf8({bytes, length});
        ASSERT_EQ(step.length, length) << value;
        ASSERT_EQ(step.character, code_page_437::to_unicode(code)) << value;
    }
}

}  // namespace
