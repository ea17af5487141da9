// The list of the PC's named keys: each name once, each state as the BIOS gave it.
#include "pc/pc_keyboard.hpp"

#include "pc/keyboard.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace {

using pc_keyboard::code;
using pc_keyboard::extended;

TEST(PcKeyboard, EveryNameOnceAndFoundByIt)
{
    // The set catches a name listed twice, since insert reports false for one already there.
    std::set<std::string_view> names;
    for (const pc_keyboard::NamedKey& key : pc_keyboard::named_keys) {
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
        // Compares addresses, so the loop must bind by reference: find_key returns a pointer into
        // named_keys, and a copy of the key would sit elsewhere.
        EXPECT_EQ(pc_keyboard::find_key(key.name), &key) << key.name;
    }
    EXPECT_EQ(pc_keyboard::find_key("Break"), nullptr);
    EXPECT_EQ(pc_keyboard::find_key("enter"), nullptr);  // names are spelt exactly
}

TEST(PcKeyboard, AltOutranksCtrlWhichOutranksShift)
{
    // Tab gives something different in each of its four states, so a wrong precedence shows; Esc
    // gives 27 in three of them and would hide it.
    const pc_keyboard::NamedKey& tab = pc_keyboard::tab;
    EXPECT_EQ(tab.with({}), code(9));
    EXPECT_EQ(tab.with({.shift = true}), extended(15));
    EXPECT_EQ(tab.with({.shift = true, .ctrl = true}), extended(148));
    EXPECT_EQ(tab.with({.shift = true, .ctrl = true, .alt = true}), extended(165));
}

TEST(PcKeyboard, FunctionKeysInTheirFourStates)
{
    struct Case {
        int number;
        std::uint8_t plain, shift, ctrl, alt;
    };
    // F1 and F12 are the ends of function_key's range, indexes 14 and 25 of named_keys; F11 and
    // F12 do not continue the number runs of F1 to F10.
    constexpr Case cases[] = {
        {1, 59, 84, 94, 104}, {10, 68, 93, 103, 113}, {11, 133, 135, 137, 139}, {12, 134, 136, 138, 140}};
    for (const Case& c : cases) {
        const pc_keyboard::NamedKey& key = pc_keyboard::function_key(c.number);
        EXPECT_EQ(key.name, "F" + std::to_string(c.number));
        EXPECT_EQ(key.plain, extended(c.plain));
        EXPECT_EQ(key.shift, extended(c.shift));
        EXPECT_EQ(key.ctrl, extended(c.ctrl));
        EXPECT_EQ(key.alt, extended(c.alt));
    }
}

TEST(PcKeyboard, AKeystrokeReachesTheQueueAsItsCodes)
{
    // The queue outlives a test, so it is emptied first for the count below to hold.
    keyboard::reset();
    EXPECT_TRUE(keyboard::push(code(13)));
    EXPECT_TRUE(keyboard::push(pc_keyboard::up.plain));
    EXPECT_TRUE(keyboard::push(pc_keyboard::no_key));
    // Enter leaves one code, Up two (0, then 72) and no_key none, though its push also returns
    // true.
    ASSERT_EQ(keyboard::codes_waiting(), 3u);
    EXPECT_EQ(keyboard::take_code(), 13);
    EXPECT_EQ(keyboard::take_code(), 0);
    EXPECT_EQ(keyboard::take_code(), 72);
    EXPECT_FALSE(keyboard::break_requested());
    EXPECT_TRUE(keyboard::push(pc_keyboard::break_key));
    EXPECT_TRUE(keyboard::break_requested());
    // Clears the break request for whatever runs next.
    keyboard::reset();
}

}  // namespace
