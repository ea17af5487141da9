// Whole runs of the program: start-up, passes, quitting, and what the end leaves.
#include "shell/shell.hpp"

#include "front_ends/replay/replay.hpp"
#include "pc/console.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

int highlighted_item()
{
    for (int item = 1; item <= 3; ++item)
        if (video::cell_at(31, 10 + item).attribute == 0x0F)
            return item;
    return 0;
}

replay::Outcome run_program(const char* script, replay::Machine machine = {})
{
    replay::power_on(machine);
    replay::load_script(script);
    return replay::run([] { shell::run_program(); });
}

TEST(Run, QuitOnTheFirstPassEndsWithStatus0AndTheStandardTextMode)
{
    // One key for the title prompt, the menu's Up and Enter, one key for the credits.
    const auto outcome = run_program("\"x\" Up Enter \"y\"");
    EXPECT_EQ(outcome.stop, replay::Stop::Ended);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_TRUE(shell::quit_requested());
    const auto& state = video::state();
    EXPECT_EQ(state.video_mode, 3);
    EXPECT_FALSE(state.user_font_loaded);
    EXPECT_TRUE(state.cursor_shape_standard);
    for (const auto& cell : state.cells)
        ASSERT_EQ(cell.character, ' ');
}

// Answers every field with one letter, then names the file after the key that ends the wait.
std::string fill_in(int fields, const char* name)
{
    std::string keys;
    for (int i = 0; i < fields; ++i)
        keys += " \"a\" Enter";
    return keys + " \"" + name + "\" Enter";
}

TEST(Run, AnyNumberOfPassesEachStartingOnItemOne)
{
    const test_support::ScratchDirectory directory;

    std::vector<int> highlights;
    replay::power_on();
    const std::string script = "\"x\" Enter" + fill_in(13, "w1") + " Down Enter" + fill_in(15, "s1") + " Enter" +
                               fill_in(13, "w2") + " Down Down Enter \"y\"";
    replay::load_script(script);
    replay::observe_waits([&](replay::WaitKind kind, unsigned) {
        // The menu's reads are the ones with its labels on the screen.
        if (kind == replay::WaitKind::KeyRead && video::cell_at(31, 13).character == 'Q') {
            highlights.push_back(highlighted_item());
        }
    });
    const auto outcome = replay::run([] { shell::run_program(); });
    EXPECT_EQ(outcome.stop, replay::Stop::Ended);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(highlights, (std::vector<int>{1, 1, 2, 1, 1, 2, 3}));
    for (const char* file : {"w1.ZUK", "s1.ZUK", "w2.ZUK"})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

TEST(Run, TheCursorShowsOnlyWhileAFormIsFilledIn)
{
    const test_support::ScratchDirectory directory;

    // The shape at each wait for a key: "-" hidden, "S" standard, "u" the form's underline.
    std::string shapes;
    replay::power_on();
    replay::load_script("\"x\" Down Enter" + fill_in(15, "cu") + " Up Enter \"y\"");
    replay::observe_waits([&](replay::WaitKind kind, unsigned) {
        if (kind != replay::WaitKind::KeyRead)
            return;
        const auto& state = video::state();
        char shape = '?';
        if (state.cursor_shape_standard)
            shape = 'S';
        else if (!video::cursor_visible())
            shape = '-';
        else if (state.cursor_start == 12 && state.cursor_end == 13)
            shape = 'u';
        if (shapes.empty() || shapes.back() != shape)
            shapes += shape;
    });
    const auto outcome = replay::run([] { shell::run_program(); });
    EXPECT_EQ(outcome.exit_status, 0);
    // Hidden from start-up through the menu, shown from the first field through the name, hidden
    // again in the menu and the credits.
    EXPECT_EQ(shapes, "-u-");
    EXPECT_TRUE(video::state().cursor_shape_standard) << "the final reset brings back the standard cursor";
}

TEST(Run, StartUpSetsUpTheDisplayAndHidesTheCursor)
{
    const auto outcome = run_program("wait");
    EXPECT_EQ(outcome.stop, replay::Stop::Waiting);
    const auto& state = video::state();
    EXPECT_EQ(state.display_page, 0);
    EXPECT_EQ(state.video_mode, 3);
    EXPECT_TRUE(state.user_font_loaded);
    EXPECT_FALSE(video::cursor_visible());
    EXPECT_EQ(state.cursor_start, 1);
    EXPECT_EQ(state.cursor_end, 0);
}

TEST(Run, TheStartUpBackgroundLastsUntilTheMenuIsShown)
{
    // Look at the title prompt's first wait and stop at the first key read of the first pass.
    replay::power_on({0x1E, 3});
    replay::load_script("\"x\"");
    std::vector<video::TextAttribute> seen;
    replay::observe_waits([&](replay::WaitKind kind, unsigned) {
        if (kind == replay::WaitKind::KeyRead || seen.empty())
            seen.push_back(video::cell_at(80, 25).attribute);
    });
    replay::run([] { shell::run_program(); });
    // The first clear is light grey on the blue found at start-up; the pass clears in black.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 0x17);
    EXPECT_EQ(seen[1], 0x07);
}

TEST(Run, BreakInTheMenuEndsWithoutTheReset)
{
    const auto outcome = run_program("\"x\" Down Break");
    EXPECT_EQ(outcome.stop, replay::Stop::Ended);
    EXPECT_EQ(outcome.exit_status, 255);
    EXPECT_TRUE(video::state().user_font_loaded);
    EXPECT_FALSE(video::cursor_visible());
}

}  // namespace
