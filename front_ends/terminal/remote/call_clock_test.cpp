/*
 * Checks how a remote call's idle time and time left turn into a warning and then an end, and how
 * the text shown to the caller comes out. The clock tests pass each moment in as a number, so none
 * of them waits or depends on real time. The banner tests draw into a zeroed cell buffer and read
 * it back as text and attributes, which also shows which rows were left alone. The refusal notices
 * are compared word for word and held to the width of one row.
 */
#include "front_ends/terminal/remote/call_clock.hpp"

#include "front_ends/terminal/remote/banner.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace terminal {
namespace {

// Far from zero, so a result counted from the call's start instead of on the caller's clock would
// fail: the first change expected below is 1,270,000, not 270,000.
constexpr std::uint64_t start = 1'000'000;
constexpr std::uint64_t second = 1000;

// Takes columns 1 to screen_columns, so the result has the full row's length; a cell nobody has
// drawn on gives a '\0' character, not a space.
std::string row_text(const video::CellBuffer& cells, int row)
{
    std::string text;
    for (int column = 1; column <= video::screen_columns; ++column)
        text += static_cast<char>(video::cell_at(cells, column, row).character);
    return text;
}

std::string row_25(const video::CellBuffer& cells) { return row_text(cells, video::screen_rows); }

TEST(CallClock, WarnsAnIdleCallerThenDropsThem)
{
    CallClock clock({.idle_ms = 300 * second, .time_left_ms = std::nullopt}, start);
    EXPECT_FALSE(clock.warning(start + 269 * second));
    // The warning starts 30 seconds before the idle end: 300 - 30 = 270.
    EXPECT_EQ(clock.next_change(start), start + 270 * second);
    const auto warning = clock.warning(start + 270 * second);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->end, CallEnd::Idle);
    EXPECT_EQ(warning->seconds_left, 30);
    // Half a second remains and is rounded up to 1, so the count does not show 0 before the call
    // has ended.
    EXPECT_EQ(clock.warning(start + 299'500)->seconds_left, 1);
    // At 285.3 seconds 14.7 remain, shown as 15; the count turns to 14 when exactly 14 remain,
    // which is at 286.
    EXPECT_EQ(clock.next_change(start + 285'300), start + 286 * second) << "the count goes down each second";
    // The end itself is inclusive: one millisecond earlier the call still runs, at exactly 300
    // seconds it is over.
    EXPECT_FALSE(clock.ended(start + 299'999));
    EXPECT_EQ(clock.ended(start + 300 * second), CallEnd::Idle);
}

TEST(CallClock, AKeyStartsTheIdleTimeAgain)
{
    CallClock clock({.idle_ms = 300 * second, .time_left_ms = std::nullopt}, start);
    // This moves the idle end to 280 + 300 = 580 seconds, so the warning that had been showing
    // since 270 goes away until 550.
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
    // The key puts the idle end at 345 seconds, but the time left still ends at 60, so the warning
    // is about the time left and counts 60 - 45 = 15.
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
    // The key alone would allow the call to go on to 200 seconds; the stall since 10 ends it at 10
    // + 100 = 110, because the earlier of the two idle ends counts.
    clock.key_pressed(start + 100 * second);
    EXPECT_EQ(clock.ended(start + 110 * second), CallEnd::Idle);
    // With the stall gone the key at 100 seconds decides again, and the end moves back to 200.
    clock.set_stalled_since(std::nullopt);
    EXPECT_FALSE(clock.ended(start + 110 * second)) << "reading again counts";
}

TEST(CallClock, ShortLimitsWarnFromTheStart)
{
    // A time left of 0 is a limit already reached, unlike nullopt, which is no limit.
    CallClock clock({.idle_ms = 10 * second, .time_left_ms = 0}, start);
    EXPECT_EQ(clock.ended(start), CallEnd::OutOfTime) << "no time left at all";
    CallClock short_idle({.idle_ms = 10 * second, .time_left_ms = std::nullopt}, start);
    // The idle time is shorter than the 30 seconds of warning, so the warning is there at once and
    // counts from 10.
    EXPECT_EQ(short_idle.warning(start)->seconds_left, 10);
    CallClock no_limit({.idle_ms = 300 * second, .time_left_ms = std::nullopt}, start);
    EXPECT_EQ(no_limit.next_change(start), start + 270 * second);
}

TEST(CallWarning, IsOneLineOverRow25)
{
    // The zeroed cells have attribute 0, which is how row 24 below is known to be untouched.
    video::CellBuffer cells{};
    overlay_call_warning({CallEnd::Idle, 30}, cells);
    const std::string line = row_25(cells);
    EXPECT_NE(line.find(" No key for a while: this call ends in 30 seconds unless a key is pressed. "),
              std::string::npos)
        << line;
    EXPECT_EQ(video::cell_at(cells, 1, 25).attribute, video::attribute_of(15, 4));
    EXPECT_EQ(video::cell_at(cells, 80, 25).attribute, video::attribute_of(15, 4));
    EXPECT_EQ(video::cell_at(cells, 80, 24).attribute, 0) << "nothing above it changes";
    // Drawn over the earlier warning without clearing the buffer; one second also needs the
    // singular word.
    overlay_call_warning({CallEnd::OutOfTime, 1}, cells);
    EXPECT_NE(row_25(cells).find(" Your time is up: this call ends in 1 second. "), std::string::npos);
}

struct BannerCase {
    std::string text;
    int row;
    int first_column;  // where the text starts
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case, so it
// must stay in the namespace of BannerCase.
void PrintTo(const BannerCase& banner, std::ostream* out)
{
    *out << banner.text.size() << " characters over row " << banner.row;
}

class CallBanner : public testing::TestWithParam<BannerCase> {};

TEST_P(CallBanner, IsCentredOverTheWholeRowInWhiteOnRed)
{
    const BannerCase& banner = GetParam();
    video::CellBuffer cells{};
    // Fills the row first, so a cell the banner fails to overwrite shows up as an 'x' or in the
    // old colour.
    for (int column = 1; column <= video::screen_columns; ++column)
        video::cell_at(cells, column, banner.row) = {'x', 0x07};
    overlay_banner(banner.text, cells, banner.row);
    // Text longer than the row is expected to lose its end: of 90 characters the first 80 remain.
    const std::string shown = banner.text.substr(0, video::screen_columns);
    std::string expected(video::screen_columns, ' ');
    // Columns count from 1 and string positions from 0. For the empty text this replaces nothing,
    // so a blank red row is expected.
    expected.replace(static_cast<std::size_t>(banner.first_column - 1), shown.size(), shown);
    EXPECT_EQ(row_text(cells, banner.row), expected);
    for (int column = 1; column <= video::screen_columns; ++column)
        EXPECT_EQ(video::cell_at(cells, column, banner.row).attribute, video::attribute_of(15, 4)) << column;
    // Looks at both neighbours where they exist; under row 25 there is none to read.
    for (const int other : {banner.row - 1, banner.row + 1})
        if (other >= 1 && other <= video::screen_rows) {
            EXPECT_EQ(row_text(cells, other), std::string(video::screen_columns, '\0')) << "row " << other;
        }
}

// The text starts at (80 - length) / 2 + 1, rounded down: 10 characters give 36, 3 give 39, 11
// give 35 and none gives 41.
INSTANTIATE_TEST_SUITE_P(Texts, CallBanner,
                         testing::Values(BannerCase{" Goodbye. ", video::screen_rows, 36},
                                         BannerCase{"odd", video::screen_rows, 39},
                                         BannerCase{std::string(80, 'a'), video::screen_rows, 1},
                                         BannerCase{std::string(90, 'b'), video::screen_rows, 1},
                                         BannerCase{"", video::screen_rows, 41}, BannerCase{"a row above", 24, 35}));

struct NoticeCase {
    inbox::Refusal refusal;
    std::string text;
};

void PrintTo(const NoticeCase& notice, std::ostream* out) { *out << notice.text; }

class RefusalNotice : public testing::TestWithParam<NoticeCase> {};

// Each fits the row, whatever the numbers; an hourly limit's says when to call again, rounded up.
TEST_P(RefusalNotice, SaysWhyAndWhen)
{
    const std::string text = refusal_notice(GetParam().refusal);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_LE(text.size(), static_cast<std::size_t>(video::screen_columns));
}

// The last number of a refusal is the wait in seconds, rounded up to minutes: 3660 gives 61, 61
// gives 2 and 1 gives 1. The middle number, the limit, appears in the text for MostOfTheRun alone,
// with a singular for 1.
INSTANTIATE_TEST_SUITE_P(
    Limits, RefusalNotice,
    testing::Values(NoticeCase{{inbox::Limit::MostOfTheRun, 10, 0},
                               " One call may send 10 applications, no more: this one is not kept. Goodbye. "},
                    NoticeCase{{inbox::Limit::MostOfTheRun, 1, 0},
                               " One call may send 1 application, no more: this one is not kept. Goodbye. "},
                    NoticeCase{{inbox::Limit::MostOfTheRun, 1000, 0},
                               " One call may send 1000 applications, no more: this one is not kept. Goodbye. "},
                    NoticeCase{{inbox::Limit::InboxHour, 60, 3660},
                               " The group takes no more this hour: this one is not kept. Call again in 61 min. "},
                    NoticeCase{{inbox::Limit::InboxHour, 1000000, 61},
                               " The group takes no more this hour: this one is not kept. Call again in 2 min. "},
                    NoticeCase{{inbox::Limit::AddressHour, 10, 1},
                               " No more from this address this hour: this one is not kept. Call in 1 min. "},
                    NoticeCase{{inbox::Limit::AddressHour, 10, 3600},
                               " No more from this address this hour: this one is not kept. Call in 60 min. "}));

}  // namespace
}  // namespace terminal
