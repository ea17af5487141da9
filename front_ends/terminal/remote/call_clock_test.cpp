#include "front_ends/terminal/remote/call_clock.hpp"

#include <gtest/gtest.h>

#include <string>

namespace terminal {
namespace {

constexpr std::uint64_t start = 1'000'000;
constexpr std::uint64_t second = 1000;

std::string row_25(const video::CellBuffer& cells)
{
    std::string text;
    for (int column = 1; column <= video::screen_columns; ++column)
        text += static_cast<char>(video::cell_at(cells, column, video::screen_rows).character);
    return text;
}

TEST(CallClock, WarnsAnIdleCallerThenDropsThem)
{
    CallClock clock({.idle_ms = 300 * second, .time_left_ms = std::nullopt}, start);
    EXPECT_FALSE(clock.warning(start + 269 * second));
    EXPECT_EQ(clock.next_change(start), start + 270 * second);
    const auto warning = clock.warning(start + 270 * second);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->end, CallEnd::Idle);
    EXPECT_EQ(warning->seconds_left, 30);
    EXPECT_EQ(clock.warning(start + 299'500)->seconds_left, 1);
    EXPECT_EQ(clock.next_change(start + 285'300), start + 286 * second) << "the count goes down each second";
    EXPECT_FALSE(clock.ended(start + 299'999));
    EXPECT_EQ(clock.ended(start + 300 * second), CallEnd::Idle);
}

TEST(CallClock, AKeyStartsTheIdleTimeAgain)
{
    CallClock clock({.idle_ms = 300 * second, .time_left_ms = std::nullopt}, start);
    clock.key_pressed(start + 280 * second);
    EXPECT_FALSE(clock.warning(start + 280 * second)) << "the warning goes with the key";
    EXPECT_FALSE(clock.ended(start + 500 * second));
    EXPECT_EQ(clock.ended(start + 580 * second), CallEnd::Idle);
    clock.key_pressed(start);  // a key from the past changes nothing
    EXPECT_EQ(clock.ended(start + 580 * second), CallEnd::Idle);
}

TEST(CallClock, TimeLeftRunsOutWhateverTheKeys)
{
    CallClock clock({.idle_ms = 300 * second, .time_left_ms = 60 * second}, start);
    clock.key_pressed(start + 45 * second);
    const auto warning = clock.warning(start + 45 * second);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->end, CallEnd::OutOfTime);
    EXPECT_EQ(warning->seconds_left, 15);
    EXPECT_EQ(clock.ended(start + 60 * second), CallEnd::OutOfTime);
}

TEST(CallClock, ACallerWhoStopsReadingIsIdle)
{
    CallClock clock({.idle_ms = 100 * second, .time_left_ms = std::nullopt}, start);
    clock.set_stalled_since(start + 10 * second);
    clock.key_pressed(start + 100 * second);
    EXPECT_EQ(clock.ended(start + 110 * second), CallEnd::Idle);
    clock.set_stalled_since(std::nullopt);
    EXPECT_FALSE(clock.ended(start + 110 * second)) << "reading again counts";
}

TEST(CallClock, ShortLimitsWarnFromTheStart)
{
    CallClock clock({.idle_ms = 10 * second, .time_left_ms = 0}, start);
    EXPECT_EQ(clock.ended(start), CallEnd::OutOfTime) << "no time left at all";
    CallClock short_idle({.idle_ms = 10 * second, .time_left_ms = std::nullopt}, start);
    EXPECT_EQ(short_idle.warning(start)->seconds_left, 10);
    CallClock no_limit({.idle_ms = 300 * second, .time_left_ms = std::nullopt}, start);
    EXPECT_EQ(no_limit.next_change(start), start + 270 * second);
}

TEST(CallWarning, IsOneLineOverRow25)
{
    video::CellBuffer cells{};
    overlay_call_warning({CallEnd::Idle, 30}, cells);
    const std::string line = row_25(cells);
    EXPECT_NE(line.find(" No key for a while: this call ends in 30 seconds unless a key is pressed. "),
              std::string::npos)
        << line;
    EXPECT_EQ(video::cell_at(cells, 1, 25).attribute, video::attribute_of(15, 4));
    EXPECT_EQ(video::cell_at(cells, 80, 25).attribute, video::attribute_of(15, 4));
    EXPECT_EQ(video::cell_at(cells, 80, 24).attribute, 0) << "nothing above it changes";
    overlay_call_warning({CallEnd::OutOfTime, 1}, cells);
    EXPECT_NE(row_25(cells).find(" Your time is up: this call ends in 1 second. "), std::string::npos);
}

}  // namespace
}  // namespace terminal
