// The opening and closing sequences: where their texts stand, how long they run, and which key
// codes they leave for what comes next.
#include "shell/sequences.hpp"

#include "front_ends/replay/replay.hpp"
#include "pc/console.hpp"
#include "pc/keyboard.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string credit_line = "[KyQ]   Written By: QuArTzFeNdWiLoX   [KyQ]";
constexpr int credit_row = 16;
constexpr int credit_first = 16;
constexpr int credit_last = 58;

std::string row_text(int row, int first, int last)
{
    std::string text;
    for (int column = first; column <= last; ++column)
        text += static_cast<char>(video::cell_at(column, row).character);
    return text;
}

int foreground(int column, int row) { return video::foreground_of(video::cell_at(column, row).attribute); }

int highlighted_item()
{
    for (int item = 1; item <= 3; ++item)
        if (video::cell_at(31, 10 + item).attribute == 0x0F)
            return item;
    return 0;
}

// ---- opening -----------------------------------------------------------------------------------

TEST(Opening, PromptStandsAtTheTopLeftOnTheStartUpBackground)
{
    replay::power_on({0x1E, 3});  // yellow on blue found at start-up
    replay::load_script("sleep:1 \"x\"");
    std::string prompt_row;
    std::vector<int> colours;
    replay::observe_waits([&](replay::WaitKind kind, unsigned) {
        // The key test after the first spinner turn, with the cursor on the spinner.
        if (kind == replay::WaitKind::KeyTest && console::cursor_column() == 29 && prompt_row.empty()) {
            prompt_row = row_text(1, 1, 29);
            for (int column = 1; column <= 29; ++column)
                colours.push_back(video::cell_at(column, 1).attribute);
        }
    });
    replay::run([] { shell::run_program(); });
    EXPECT_EQ(prompt_row, "[\xFEPress a Key To Continue\xFE] /");
    std::vector<int> expected = {0x1F, 0x17};
    expected.insert(expected.end(), 23, 0x18);
    expected.insert(expected.end(), {0x17, 0x1F, 0x1F, 0x14});
    EXPECT_EQ(colours, expected);
}

TEST(Opening, TheKeyThatEndsThePromptIsReadAndWhatFollowsReachesTheMenu)
{
    struct Case {
        const char* script;
        int first_highlight;  // at the menu's first wait for a key
        std::uint64_t clock_ms;
    };
    const Case cases[] = {
        // An arrow ending the prompt: its 0 is read here, its scan code by the menu.
        {"Up", 3, 200},
        {"Down", 2, 200},
        {"sleep:1 Left", 1, 200},
        // Typed before the prompt shows: the 0 is dropped, the scan code ends the prompt after one
        // turn and is read here.
        {"now Up", 1, 200},
        {"now \"a\" sleep:300 Down", 2, 400},
        // Keys beyond the one read here go to the menu in order.
        {"sleep:1 [\"a\" Up Down Down]", 2, 200},
    };
    for (const Case& c : cases) {
        replay::power_on();
        replay::load_script(c.script);
        int highlight = -1;
        std::uint64_t clock = 0;
        replay::observe_waits([&](replay::WaitKind kind, unsigned) {
            if (kind == replay::WaitKind::KeyRead && highlight < 0) {
                highlight = highlighted_item();
                clock = replay::clock_ms();
            }
        });
        const auto outcome = replay::run([] { shell::run_program(); });
        EXPECT_EQ(outcome.stop, replay::Stop::Waiting) << c.script;
        EXPECT_EQ(highlight, c.first_highlight) << c.script;
        EXPECT_EQ(clock, c.clock_ms) << c.script;
    }
}

// ---- closing -----------------------------------------------------------------------------------

class ClosingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        replay::power_on();
        console::start_console();
        console::set_background(0);
        console::set_foreground(7);
    }

    // Runs the closing sequence and keeps, at every pause, the foreground of each credit cell.
    replay::Outcome close(const char* script)
    {
        replay::load_script(script);
        replay::observe_waits([&](replay::WaitKind kind, unsigned pause_ms) {
            if (kind != replay::WaitKind::Pause)
                return;
            pauses.push_back(pause_ms);
            std::vector<int> frame;
            for (int column = credit_first; column <= credit_last; ++column)
                frame.push_back(foreground(column, credit_row));
            frames.push_back(frame);
            EXPECT_EQ(row_text(credit_row, 1, credit_last), std::string(15, ' ') + credit_line);
        });
        return replay::run([] { shell::closing_sequence(); });
    }

    std::vector<unsigned> pauses;
    std::vector<std::vector<int>> frames;
};

std::vector<int> uniform(int colour) { return std::vector<int>(credit_line.size(), colour); }

std::vector<int> scan_frame(std::size_t position)
{
    std::vector<int> frame = uniform(8);
    frame[position - 1] = 4;
    return frame;
}

TEST_F(ClosingTest, FlashesForOneSecondThenBouncesARedHighlight)
{
    const auto outcome = close("sleep:1200 \"x\"");
    EXPECT_EQ(outcome.stop, replay::Stop::Returned);
    // The first scan frame after 1000 ms of flash; the key comes at 1200.
    std::vector<unsigned> expected_pauses(5, 200);
    expected_pauses.insert(expected_pauses.end(), 5, 40);
    EXPECT_EQ(pauses, expected_pauses);
    ASSERT_EQ(frames.size(), 10u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frames[static_cast<std::size_t>(i)],
                  uniform((std::vector<int>{8, 7, 15, 7, 8})[static_cast<std::size_t>(i)]))
            << "flash write " << i + 1;
    for (std::size_t i = 1; i <= 5; ++i)
        EXPECT_EQ(frames[4 + i], scan_frame(i)) << "scan frame " << i;
    EXPECT_EQ(replay::clock_ms(), 1200u);
    EXPECT_EQ(row_text(credit_row, 1, 15), std::string(15, ' '));
    for (int column = 1; column <= 15; ++column)
        EXPECT_EQ(video::cell_at(column, credit_row).attribute, 0x00) << "the flash leaves its lead in black";
    for (int row = 17; row <= 25; ++row)
        EXPECT_EQ(row_text(row, 1, 80), std::string(80, ' ')) << "row " << row;
    EXPECT_FALSE(keyboard::code_waiting()) << "the key is read";
}

TEST_F(ClosingTest, TheHighlightTurnsAtTheClosingBracket)
{
    // 42 frames out to the last "]", 42 back to the first "[".
    close("sleep:4400 \"x\"");
    ASSERT_EQ(frames.size(), 5u + 85u);
    EXPECT_EQ(frames[5 + 41], scan_frame(42));
    EXPECT_EQ(frames[5 + 42], scan_frame(43));
    EXPECT_EQ(frames[5 + 43], scan_frame(42));
    EXPECT_EQ(frames[5 + 84], scan_frame(1));
}

TEST_F(ClosingTest, AKeyTypedAheadStillSitsThroughTheFlashAndEndsAfterOneScanFrame)
{
    struct Case {
        std::vector<std::uint8_t> typed_ahead;
        std::vector<std::uint8_t> left;
    };
    // Of an extended key only the 0 is read.
    for (const Case& c : {Case{{'q'}, {}}, Case{{0, 72}, {72}}, Case{{'q', 'r'}, {'r'}}}) {
        SetUp();
        pauses.clear();
        frames.clear();
        for (std::uint8_t code : c.typed_ahead)
            replay::type_now({code});
        const auto outcome = close("");
        EXPECT_EQ(outcome.stop, replay::Stop::Returned);
        EXPECT_EQ(replay::clock_ms(), 1040u);
        ASSERT_EQ(frames.size(), 6u);
        EXPECT_EQ(frames[5], scan_frame(1)) << "the highlight on the first \"[\"";
        EXPECT_EQ(console::cursor_column(), credit_first);
        EXPECT_EQ(console::cursor_row(), credit_row);
        std::vector<std::uint8_t> left;
        while (keyboard::code_waiting())
            left.push_back(keyboard::take_code());
        EXPECT_EQ(left, c.left);
    }
}

TEST(Closing, AKeyTypedAfterQuitEndsTheRunAtOnce)
{
    // The title key, then Up, Enter (Quit To DOS) and one more key typed together.
    replay::power_on();
    replay::load_script("sleep:1 \"x\" [Up Enter \"q\"]");
    const auto outcome = replay::run([] { shell::run_program(); });
    EXPECT_EQ(outcome.stop, replay::Stop::Ended);
    EXPECT_EQ(outcome.exit_status, 0);
    // One spinner turn, the one-second flash and a single 40 ms scan frame.
    EXPECT_EQ(replay::clock_ms(), 200u + 1000u + 40u);
}

}  // namespace
