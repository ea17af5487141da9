// The script engine's waits, seen from the program's side of the front-end seam: which key tests
// count as a wait for the script's next key.
#include "platform/replay/replay.hpp"

#include "platform/front_end.hpp"
#include "platform/keyboard.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
