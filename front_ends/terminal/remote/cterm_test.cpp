// The CTerm font protocol: which slot, and the bytes that load and select a font. Reading the
// terminal's answers is the key decoder's, tested there.
#include "front_ends/terminal/remote/cterm.hpp"

#include <gtest/gtest.h>

#include <string>

namespace terminal::cterm {
namespace {

// A view of the same memory without a copy, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Discovery, UsesOnlyAFreeSlot)
{
    TerminalReplies found;
    found.cterm_version = 1318;
    // Both ends of the range 43 to 255 and the values just outside; a reported 0 means no slot,
    // and does not fall back to the default.
    for (const auto& [reported, slot] : {std::pair{43, std::optional<int>(43)},
                                         {255, 255},
                                         {42, std::nullopt},
                                         {256, std::nullopt},
                                         {0, std::nullopt}}) {
        found.first_free_font_slot = reported;
        EXPECT_EQ(font_slot(found), slot) << reported;
    }
}

TEST(Base64, MatchesTheStandardVectors)
{
    // Covers each possible remainder of one, two or no bytes. The last input gives its length
    // because a zero byte would otherwise end it, and its high bytes would show a sign extension.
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
    // The product wraps at 256, which gives varied bytes over the whole font.
    for (std::size_t i = 0; i < font.size(); ++i)
        font[i] = static_cast<std::uint8_t>(i * 7);
    std::string out;
    append_font_load(43, font, out);
    const std::string_view head = "\x1bPCTerm:Font:43:";
    ASSERT_EQ(out.substr(0, head.size()), head);
    ASSERT_EQ(out.substr(out.size() - 2), "\x1b\\");
    // 4096 bytes are 1365 groups of three, making 5460 digits, and one byte over, making 4 more
    // with padding; the closing ESC and backslash add 2.
    EXPECT_EQ(out.size(), head.size() + 4096 / 3 * 4 + 4 + 2);
    // The first character outside the alphabet must be the closing ESC, so no line break may split
    // the data.
    EXPECT_EQ(out.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", head.size()),
              out.size() - 2);
    std::string select;
    append_font_select(43, select);
    EXPECT_EQ(select, "\x1b[0;43 D");
}

}  // namespace
}  // namespace terminal::cterm
