// The window's event loop on SDL's dummy video driver: SDL events in, key codes out, in order and
// none lost; waits that block until a key, a close or their time.
#include "pc/front_end.hpp"
#include "front_ends/window/window.hpp"
#include "pc/keyboard.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Fills in the fields the event loop reads. A repeat is handled like a first press while the
// program runs; only the kept final screen tells them apart.
SDL_Event key_down(SDL_Keycode key, SDL_Scancode scancode, std::uint16_t modifiers = 0, bool repeat = false)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = modifiers;
    return event;
}

SDL_Event key_up(SDL_Keycode key, SDL_Scancode scancode)
{
    SDL_Event event = key_down(key, scancode);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    return event;
}

SDL_Event text(const char* utf8)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is never written, so even a text cut short stays
    // terminated.
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    return event;
}

// SDL returns 1 only if the event was queued, so a full queue shows up here and not as a missing
// key later.
void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); }

// Empties the keyboard's queue, so a second call sees only what came since. Keys without a
// character appear as two entries, 0 and then a second code.
std::vector<int> taken_codes()
{
    std::vector<int> codes;
    while (keyboard::code_waiting())
        codes.push_back(keyboard::take_code());
    return codes;
}

// The window and its clock are started once for the suite. The flag that swallows text is not
// cleared between tests, but each key press sets it anew.
class WindowEvents : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(window::start(1, window::ScaleChoice::Exact));
    }
    void SetUp() override
    {
        // Pumping first brings in events still waiting at the driver, so that the flush removes
        // those too.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        keyboard::reset();
    }
};

TEST_F(WindowEvents, AutoRepeatAndTextComeThroughInOrderNoneLost)
{
    constexpr int presses = 3000;  // with their text events, 6000 SDL events at once
    for (int i = 0; i < presses; ++i) {
        // Presses go round in threes: a, é, Down. Codes made from key presses and codes made from
        // text thus have to keep their order among each other.
        if (i % 3 == 2) {
            push(key_down(SDLK_DOWN, SDL_SCANCODE_DOWN, 0, true));
        } else {
            push(key_down('a', SDL_SCANCODE_A, 0, i > 0));
            // The press is that of the A key both times, so the character can come only from the
            // text; the two UTF-8 bytes of é become the single code 130.
            push(text(i % 3 == 0 ? "a" : "\xC3\xA9"));  // a, é
        }
    }
    // A single poll has to empty SDL's whole queue.
    front_end::poll_keys();
    const std::vector<int> codes = taken_codes();
    std::vector<int> expected;
    for (int i = 0; i < presses; ++i) {
        if (i % 3 == 2) {
            // Down gives two codes, so 3000 presses make 1000 x 2 + 2000 = 4000 codes.
            expected.push_back(0);
            expected.push_back(80);
        } else {
            expected.push_back(i % 3 == 0 ? 'a' : 130);
        }
    }
    EXPECT_EQ(codes, expected);
}

TEST_F(WindowEvents, TheTextOfAKeyTakenAsAKeyIsNotTypedAgain)
{
    push(key_down('a', SDL_SCANCODE_A, KMOD_LALT));
    // The Alt-A press has already given 0 and 30 and set the flag; this text is dropped and clears
    // it, so the b that follows is typed.
    push(text("a"));  // what X gives for Alt-A as well
    push(key_down('b', SDL_SCANCODE_B));
    push(text("b"));
    push(key_down(SDLK_RETURN, SDL_SCANCODE_RETURN));
    push(text("\r"));
    // The flag was used up by Enter's text, so this one goes through.
    push(text("z"));  // text with no key of its own, as from an input method
    front_end::poll_keys();
    EXPECT_EQ(taken_codes(), (std::vector<int>{0, 30, 'b', 13, 'z'}));
}

TEST_F(WindowEvents, AltAndAKeypadNumberTypeItsCode)
{
    push(key_down(SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT));
    push(key_down(SDLK_KP_2, SDL_SCANCODE_KP_2, KMOD_LALT | KMOD_NUM));
    push(text("2"));
    push(key_down(SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_LALT | KMOD_NUM));
    push(text("5"));
    // Letting go of a digit types nothing; the number is complete only when Alt is released, and 2
    // then 5 make 25.
    push(key_up(SDLK_KP_5, SDL_SCANCODE_KP_5));
    push(key_up(SDLK_LALT, SDL_SCANCODE_LALT));
    front_end::poll_keys();
    EXPECT_EQ(taken_codes(), (std::vector<int>{25}));
}

TEST_F(WindowEvents, CtrlCAndClosingTheWindowAreCtrlBreak)
{
    push(key_down('c', SDL_SCANCODE_C, KMOD_LCTRL));
    front_end::poll_keys();
    EXPECT_TRUE(keyboard::break_requested());
    // The break is no key: Ctrl-C must leave no code in the queue.
    EXPECT_FALSE(keyboard::code_waiting());

    // Clears the first break, so that the next one can come only from the quit event.
    keyboard::reset();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    front_end::wait_for_key();  // returns for the break: there is no key
    EXPECT_TRUE(keyboard::break_requested());
}

TEST_F(WindowEvents, AKeyReadWaitsUntilAKeyComes)
{
    // Queued before the call, since nothing else could send it while this thread waits;
    // wait_for_key finds it on its first pass.
    push(key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    front_end::wait_for_key();
    EXPECT_EQ(taken_codes(), (std::vector<int>{27}));
}

TEST_F(WindowEvents, APauseLastsItsTimeKeepingKeysAndEndsEarlyForABreak)
{
    push(key_down('q', SDL_SCANCODE_Q));
    push(text("q"));
    // Read before the pause sets its deadline on the same clock, so the difference can't come out
    // below 120.
    Uint64 start = SDL_GetTicks64();
    front_end::pause(120);
    EXPECT_GE(SDL_GetTicks64() - start, 120u);
    // A key doesn't cut the pause short, and its code is still there afterwards.
    EXPECT_EQ(taken_codes(), (std::vector<int>{'q'}));

    push(key_down(SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_RCTRL));
    start = SDL_GetTicks64();
    front_end::pause(5000);
    // The break is already queued, so the pause ends on its first pass; 2000 leaves room for a
    // slow machine and is still well short of 5000.
    EXPECT_LT(SDL_GetTicks64() - start, 2000u);
    EXPECT_TRUE(keyboard::break_requested());
}

}  // namespace
