// The hourly counts: how long an application counts, when a place frees, and the counts file as
// it is kept, made from the log, made again when it is not one, and full.
#include "inbox/hourly_count.hpp"

#include "inbox/inbox.hpp"
#include "inbox/log_time.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace hc = inbox::hourly_count;

constexpr std::time_t minute_start = 1'800'000'000 / 60 * 60;  // some minute in 2027

// The inbox's window after one application at each of `times`, as a counts file keeps it.
hc::Window window_with(std::initializer_list<std::time_t> times)
{
    test_support::ScratchDirectory scratch;
    const int directory = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int log = ::open((scratch.path() / "received.log").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int counts = hc::open(directory, log, std::nullopt, minute_start);
    hc::Reading reading;
    for (const std::time_t when : times) {
        EXPECT_EQ(hc::read(counts, "", when, reading), 0);
        EXPECT_EQ(hc::add_one(counts, reading, when), 0);
    }
    EXPECT_EQ(hc::read(counts, "", minute_start, reading), 0);
    for (const int descriptor : {counts, log, directory})
        ::close(descriptor);
    return reading.all;
}

struct CountCase {
    std::time_t stored_at;  // seconds after minute_start
    std::time_t asked_at;
    long expected;
};

std::ostream& operator<<(std::ostream& out, const CountCase& c)
{
    return out << "stored at +" << c.stored_at << " s, asked at +" << c.asked_at << " s";
}

class WindowCount : public testing::TestWithParam<CountCase> {};

// An application counts for at least an hour, and for no more than the minute it came in more.
TEST_P(WindowCount, IsAtLeastAnHour)
{
    const hc::Window window = window_with({minute_start + GetParam().stored_at});
    EXPECT_EQ(hc::count(window, minute_start + GetParam().asked_at), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Times, WindowCount,
                         testing::Values(CountCase{0, 0, 1}, CountCase{0, 3599, 1}, CountCase{0, 3659, 1},
                                         CountCase{0, 3660, 0}, CountCase{59, 3658, 1}, CountCase{59, 3659, 1},
                                         CountCase{59, 3660, 0}, CountCase{30, 100000, 0},
                                         // A clock that went back counts it still.
                                         CountCase{600, 0, 1}));

TEST(WindowSeconds, UntilTheOldestThatHoldsThePlaceIsOut)
{
    const hc::Window window = window_with({minute_start, minute_start + 600, minute_start + 1200});
    const std::time_t now = minute_start + 1300;
    EXPECT_EQ(hc::seconds_until_below(window, 4, now), 1);
    EXPECT_EQ(hc::seconds_until_below(window, 3, now), minute_start + 3660 - now);
    EXPECT_EQ(hc::seconds_until_below(window, 2, now), minute_start + 600 + 3660 - now);
    EXPECT_EQ(hc::seconds_until_below(window, 1, now), minute_start + 1200 + 3660 - now);
    EXPECT_EQ(hc::seconds_until_below(window, 0, now), 3600);
}

class CountsFile : public testing::Test {
protected:
    void SetUp() override
    {
        directory_ = ::open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(directory_, 0);
    }
    void TearDown() override
    {
        if (log_ >= 0)
            ::close(log_);
        ::close(directory_);
    }

    void write_log(const std::string& text)
    {
        std::ofstream(scratch_.path() / inbox::log_name.data(), std::ios::binary) << text;
        log_ = ::open((scratch_.path() / inbox::log_name.data()).c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        ASSERT_GE(log_, 0);
    }

    // The counts at `now`: in all, and from `address` (-1 when the file cannot tell it apart).
    std::pair<long, long> counted(std::string_view address, std::time_t now)
    {
        const int counts = hc::open(directory_, log_, std::nullopt, now);
        EXPECT_GE(counts, 0) << std::strerror(errno);
        hc::Reading reading;
        EXPECT_EQ(hc::read(counts, address, now, reading), 0);
        ::close(counts);
        return {hc::count(reading.all, now), reading.address          ? hc::count(reading.address->window, now)
                                             : reading.address_untold ? -1
                                                                      : 0};
    }

    void add(std::string_view address, std::time_t now)
    {
        const int counts = hc::open(directory_, log_, std::nullopt, now);
        ASSERT_GE(counts, 0);
        hc::Reading reading;
        ASSERT_EQ(hc::read(counts, address, now, reading), 0);
        ASSERT_EQ(hc::add_one(counts, reading, now), 0);
        ::close(counts);
    }

    static std::string line(std::time_t when, const std::string& address)
    {
        return inbox::utc_time_text(when) + "\ttelnet\t\t\tACE.ZUK\t" + address + "\t\n";
    }

    test_support::ScratchDirectory scratch_;
    int directory_ = -1;
    int log_ = -1;
};

TEST_F(CountsFile, CountsTheInboxAndEachAddress)
{
    write_log("");
    const std::time_t now = minute_start;
    add("192.0.2.1", now);
    add("192.0.2.1", now + 10);
    add("2001:db8::1", now + 20);
    add("", now + 30);
    EXPECT_EQ(counted("192.0.2.1", now + 40), std::make_pair(4L, 2L));
    EXPECT_EQ(counted("2001:db8::1", now + 40), std::make_pair(4L, 1L));
    EXPECT_EQ(counted("192.0.2.99", now + 40), std::make_pair(4L, 0L));
    EXPECT_EQ(counted("192.0.2.1", now + 3660), std::make_pair(0L, 0L));
}

// One host is given a whole IPv6 /64 and may take any address of it: they count as one.
TEST_F(CountsFile, CountsAnIpv6NetworkOfSixtyFourBitsAsOneAddress)
{
    write_log("");
    const std::time_t now = minute_start;
    add("2001:db8:1:2::1", now);
    add("2001:db8:1:2:ffff:1:2:3", now);
    EXPECT_EQ(counted("2001:db8:1:2::99", now).second, 2);
    EXPECT_EQ(counted("2001:db8:1:3::1", now).second, 0);
    EXPECT_EQ(counted("::ffff:192.0.2.1", now).second, 0) << "an IPv4 address is not a network";
}

TEST_F(CountsFile, IsMadeFromTheLogsLastHour)
{
    const std::time_t now = minute_start + 7200;
    write_log(line(now - 7200, "192.0.2.1") + line(now - 3500, "192.0.2.1") + "not a line\n" +
              line(now - 60, "192.0.2.1") + line(now - 30, "") + line(now - 10, "192.0.2.2"));
    EXPECT_EQ(counted("192.0.2.1", now), std::make_pair(4L, 2L));
    EXPECT_EQ(counted("192.0.2.2", now), std::make_pair(4L, 1L));
    // Each line in the minute of its time: the oldest counts until 61 minutes after its minute
    // began, and no longer.
    const std::time_t oldest_out = ((now - 3500) / 60 + 61) * 60;
    EXPECT_EQ(counted("192.0.2.1", oldest_out - 1), std::make_pair(4L, 2L));
    EXPECT_EQ(counted("192.0.2.1", oldest_out), std::make_pair(3L, 1L));
}

TEST_F(CountsFile, ThatIsNotOneIsMadeAgainFromTheLog)
{
    const std::time_t now = minute_start;
    write_log(line(now - 5, "192.0.2.1"));
    std::ofstream(scratch_.path() / hc::file_name.data()) << "not counts";
    EXPECT_EQ(counted("192.0.2.1", now), std::make_pair(1L, 1L));
}

// More addresses in the hour than the file holds: those it counts keep their counts, and the rest
// are said to be untold rather than counted as new.
TEST_F(CountsFile, TellsWhenItHasNoRoomForAnAddress)
{
    write_log("");
    const std::time_t now = minute_start;
    int untold = 0;
    for (int n = 0; n < 3000; ++n) {
        const std::string address = "10.0." + std::to_string(n / 256) + "." + std::to_string(n % 256);
        if (counted(address, now).second < 0)
            ++untold;
        else
            add(address, now);
    }
    EXPECT_GT(untold, 0);
    EXPECT_LT(untold, 3000 - 2048 + 1000);
    for (int n = 0; n < 3000; ++n) {
        const std::string address = "10.0." + std::to_string(n / 256) + "." + std::to_string(n % 256);
        const long from_address = counted(address, now).second;
        EXPECT_TRUE(from_address == 1 || from_address == -1) << address << " counts " << from_address;
    }
}

}  // namespace
