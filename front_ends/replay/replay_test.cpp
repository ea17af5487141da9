// The script engine's waits, seen from the program's side of the front-end seam: which key tests
// count as a wait for the script's next key.
#include "front_ends/replay/replay.hpp"

#include "pc/front_end.hpp"
#include "pc/keyboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs `steps` of key tests ('t') and pauses ('0' for no time, 'p' for 55 ms) after the script's
// first key was read, and says after each key test whether the second key had been typed.
std::string typed_after_each_test(const std::string& steps)
{
    replay::power_on();
    replay::load_script("\"a\" \"b\"");
    std::string seen;
    replay::run([&] {
        front_end::wait_for_key();
        keyboard::take_code();
        for (const char step : steps) {
            if (step == 't') {
                front_end::poll_keys();
                seen += keyboard::code_waiting() ? 'b' : '-';
            } else {
                front_end::pause(step == 'p' ? 55 : 0);
            }
        }
    });
    return seen;
}

TEST(ReplayWaits, AKeyTestIsAWaitOnceTimeHasPassedOrItFollowsAnotherTest)
{
    struct Case {
        const char* steps;
        const char* typed;
    };
    const Case cases[] = {
        // The first test right after typing checks for typed-ahead keys: not a wait.
        {"t", "-"},
        // A second test in a row is one.
        {"tt", "-b"},
        // So is a test after time has passed.
        {"tpt", "-b"},
        // A pause that lets no time pass starts the count again: the test after it is still a
        // check, not a wait, and only a second one in a row waits.
        {"t0t", "--"},
        {"t0tt", "--b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typed_after_each_test(c.steps), c.typed) << c.steps;
}

TEST(ReplayTyping, AGroupLargerThanTheKeyQueueLosesNoKey)
{
    // 70,000 codes at one moment, then Up: the queue holds 65,536, the rest go in as the program
    // takes codes out, in order, before the script goes on.
    constexpr int group_size = 70'000;
    std::string script = "[";
    for (int i = 0; i < group_size; ++i)
        script += " code:" + std::to_string(i % 251);
    script += " ] Up";
    replay::power_on();
    replay::load_script(script);
    std::vector<int> codes;
    const replay::Outcome outcome = replay::run([&] {
        for (;;) {
            if (!keyboard::code_waiting())
                front_end::wait_for_key();
            codes.push_back(keyboard::take_code());
        }
    });
    EXPECT_EQ(outcome.stop, replay::Stop::Waiting);
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(group_size + 2));
    for (int i = 0; i < group_size; ++i)
        ASSERT_EQ(codes[static_cast<std::size_t>(i)], i % 251) << "code " << i;
    EXPECT_EQ(codes[group_size], 0);
    EXPECT_EQ(codes[group_size + 1], 72);
}

}  // namespace
