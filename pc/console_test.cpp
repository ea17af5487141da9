// The console's output rules, colours, cursor and Ctrl-Break, run on the replay machine.
#include "pc/console.hpp"

#include "front_ends/replay/replay.hpp"
#include "pc/keyboard.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// Drives the console on the replay machine and reads the results back from the adapter's cells,
// cursor and mode. Each test powers the machine on and then starts the console, in that order,
// because the console takes its first colours from the screen. Tests of keys, pauses and
// Ctrl-Break also load a script and make their calls inside replay::run, whose outcome tells
// whether the calls returned or the program was ended.
std::string row_text(int row)
{
    std::string text;
    for (int column = 1; column <= video::screen_columns; ++column)
        text += static_cast<char>(video::cell_at(column, row).character);
    return text;
}

// The console keeps its colours in variables that outlive a test, so starting it again here stops
// one test's colours from reaching the next.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        replay::power_on();
        console::start_console();
    }
};

struct OutputCase {
    const char* name;
    int start_column;
    int start_row;
    // A std::string, not a C string, because a case may contain byte 0 and then gives its length.
    std::string bytes;
    int end_column;
    int end_row;
};

std::ostream& operator<<(std::ostream& out, const OutputCase& c) { return out << c.name; }

// GoogleTest allows only letters, digits and underscores in a test name, so "bell stays" becomes
// "bell_stays". Names must still differ after that replacement.
std::string case_name(const ::testing::TestParamInfo<OutputCase>& param)
{
    std::string name = param.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Takes the parameter interface alone, since TestWithParam would bring in a second testing::Test
// base beside the one from ConsoleTest.
class ConsoleOutput : public ConsoleTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ConsoleOutput, MovesTheCursor)
{
    const OutputCase& c = GetParam();
    console::go_to(c.start_column, c.start_row);
    console::put_text(c.bytes);
    EXPECT_EQ(console::cursor_column(), c.end_column);
    EXPECT_EQ(console::cursor_row(), c.end_row);
}

INSTANTIATE_TEST_SUITE_P(
    ControlBytes, ConsoleOutput,
    ::testing::Values(OutputCase{"character", 5, 3, "A", 6, 3}, OutputCase{"bell stays", 5, 3, "\a", 5, 3},
                      OutputCase{"backspace", 5, 3, "\b", 4, 3},
                      OutputCase{"backspace in column 1 stays", 1, 3, "\b", 1, 3},
                      OutputCase{"carriage return", 40, 3, "\r", 1, 3},
                      OutputCase{"line feed keeps the column", 40, 3, "\n", 40, 4},
                      OutputCase{"line feed on row 25 stays on 25", 40, 25, "\n", 40, 25},
                      OutputCase{"column 80 wraps", 80, 3, "x", 1, 4},
                      OutputCase{"column 80 of row 25 wraps and scrolls", 80, 25, "x", 1, 25},
                      OutputCase{"other control codes are characters", 1, 1, std::string("\x1b\t\0", 3), 4, 1}),
    case_name);

TEST_F(ConsoleTest, BackspaceLeavesTheCellAndBellWritesNothing)
{
    console::go_to(10, 5);
    // The letters land in columns 10 and 11, and the backspace moves the cursor from 12 back to
    // 11. A bell drawn as a glyph would therefore overwrite the b.
    console::put_text("ab\b\a");
    EXPECT_EQ(video::cell_at(11, 5).character, 'b');
    EXPECT_EQ(video::cell_at(12, 5).character, ' ');
    EXPECT_EQ(replay::bells(), 1u);
}

TEST_F(ConsoleTest, ControlCodesOtherThanTheFourAreDrawnAsGlyphs)
{
    console::go_to(1, 1);
    // The length is given because the first byte is 0 and would otherwise end the string at once.
    console::put_text(std::string("\x00\x09\x1b\x1a", 4));
    EXPECT_EQ(video::cell_at(1, 1).character, 0);
    EXPECT_EQ(video::cell_at(2, 1).character, 9);
    EXPECT_EQ(video::cell_at(3, 1).character, 27);
    EXPECT_EQ(video::cell_at(4, 1).character, 26);
}

TEST_F(ConsoleTest, ScrollingOnRow25MovesRowsUpAndBlanksTheBottomInTheCurrentAttribute)
{
    console::go_to(1, 1);
    console::put_text("top");
    console::go_to(1, 25);
    console::set_foreground(14);
    console::set_background(1);
    // The line feed on row 25 scrolls: "bottom" moves to row 24 and "top" leaves the screen. The
    // new bottom row takes the current attribute, background 1 and foreground 14, so 0x1E.
    console::put_text("bottom\n");
    EXPECT_EQ(row_text(1).substr(0, 3), "   ");
    EXPECT_EQ(row_text(24).substr(0, 6), "bottom");
    EXPECT_EQ(row_text(25), std::string(80, ' '));
    EXPECT_EQ(video::cell_at(1, 25).attribute, 0x1E);
    EXPECT_EQ(video::cell_at(1, 24).attribute, 0x1E);
}

TEST_F(ConsoleTest, StandardOutputLandsAtTheCursorInTheColoursThereAndReachesTheFrontEnd)
{
    console::set_foreground(14);
    console::set_background(1);
    console::clear_screen();
    // The screen is already filled with 0x1E, so this makes the console's own attribute 0x14 and
    // the two can be told apart below.
    console::set_foreground(4);
    console::go_to(7, 2);
    const std::uint64_t generation = video::state().generation;
    console::write_standard_output("Runtime error 005 at 0001:0002.\r\n");
    // Six blanks precede column 7 and the message has 31 characters, which leaves 80 - 37 blanks
    // after it.
    EXPECT_EQ(row_text(2), "      Runtime error 005 at 0001:0002." + std::string(80 - 37, ' '));
    EXPECT_EQ(video::cell_at(7, 2).attribute, 0x1E);  // the screen's colours, not the console's
    EXPECT_EQ(console::cursor_column(), 1);
    EXPECT_EQ(console::cursor_row(), 3);
    EXPECT_GT(video::state().generation, generation);
    EXPECT_EQ(replay::standard_output(), "Runtime error 005 at 0001:0002.\r\n");
    EXPECT_EQ(console::current_attribute(), 0x14);  // the console's own colours are left alone
}

TEST(ConsoleColours, ForegroundKeepsTheBackgroundAndBackgroundKeepsTheForeground)
{
    enum Which { Foreground, Background };
    struct Case {
        int start;
        Which which;
        int colour;
        int after;
    };
    for (const Case& c :
         {Case{0x1E, Foreground, 3, 0x13}, Case{0x4F, Foreground, 12, 0x4C}, Case{0x07, Background, 2, 0x27},
          Case{0x70, Background, 0, 0x00}, Case{0x2A, Background, 9, 0x1A}, Case{0x07, Foreground, 0, 0x00}}) {
        // The starting colours go in through the screen, where start_console picks them up. None
        // of them blinks, so they arrive unchanged.
        replay::power_on({static_cast<video::TextAttribute>(c.start), 3});
        console::start_console();
        if (c.which == Foreground)
            console::set_foreground(c.colour);
        else
            console::set_background(c.colour);
        // A background of 9 keeps only its low three bits, so 0x2A turns into 0x1A.
        EXPECT_EQ(console::current_attribute(), c.after) << std::hex << "start " << c.start << " colour " << c.colour;
    }
}

TEST_F(ConsoleTest, GoToOffTheScreenIsIgnored)
{
    // Starts from a position on the screen that none of the bad ones would be clamped to, so
    // ignoring and clamping give different results.
    console::go_to(7, 9);
    for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}}) {
        console::go_to(column, row);
        EXPECT_EQ(console::cursor_column(), 7);
        EXPECT_EQ(console::cursor_row(), 9);
    }
    console::go_to(80, 25);
    EXPECT_EQ(console::cursor_column(), 80);
    EXPECT_EQ(console::cursor_row(), 25);
}

TEST_F(ConsoleTest, ClearFillsWithSpacesInTheCurrentAttributeAndHomesTheCursor)
{
    console::put_text("junk");
    console::set_foreground(2);
    console::set_background(4);
    // Moves away from the corner, so that the cursor's return to 1, 1 can be seen.
    console::go_to(30, 20);
    console::clear_screen();
    for (const video::ScreenCell& cell : video::state().cells) {
        // ASSERT ends the test at the first wrong cell, where EXPECT could report 2000 of them.
        ASSERT_EQ(cell.character, ' ');
        ASSERT_EQ(cell.attribute, 0x42);
    }
    EXPECT_EQ(console::cursor_column(), 1);
    EXPECT_EQ(console::cursor_row(), 1);
}

TEST(ConsoleStart, TakesTheAttributeUnderTheCursorWithoutBlinkAndKeepsTextModes)
{
    struct Case {
        int mode;
        int attribute;
        int mode_after;
        int attribute_after;
    };
    // Modes 0 to 3 and 7 are kept, and the attribute loses only its blink bit: 0x9E gives 0x1E.
    // For 4, 6 and 19 start_console sets mode 3 before it reads the cell, so it finds 0x07 and not
    // the attribute given at power-on.
    for (const Case& c :
         {Case{3, 0x07, 3, 0x07}, Case{3, 0x9E, 3, 0x1E}, Case{0, 0x17, 0, 0x17}, Case{7, 0x70, 7, 0x70},
          Case{2, 0xF1, 2, 0x71}, Case{4, 0x1F, 3, 0x07}, Case{19, 0x2A, 3, 0x07}, Case{6, 0x07, 3, 0x07}}) {
        replay::power_on({static_cast<video::TextAttribute>(c.attribute), static_cast<std::uint8_t>(c.mode)});
        console::start_console();
        EXPECT_EQ(video::state().video_mode, c.mode_after) << "mode " << c.mode;
        EXPECT_EQ(console::current_attribute(), c.attribute_after) << "mode " << c.mode;
    }
}

TEST_F(ConsoleTest, ResetTextModeBringsBackTheStartUpAttributeAndTheStandardScreen)
{
    // Powers on again over the fixture's start, so that the start-up attribute differs from the
    // usual 0x07.
    replay::power_on({0x1E, 3});
    console::start_console();
    console::set_foreground(15);
    console::set_background(0);
    // The font and the cursor shape belong to the adapter, not the console; they are changed to
    // show that setting the mode restores them.
    video::load_user_font(video::FontTable{});
    video::set_cursor_shape(1, 0);
    console::put_text("text");
    console::reset_text_mode();
    EXPECT_EQ(console::current_attribute(), 0x1E);
    EXPECT_EQ(video::state().video_mode, 3);
    EXPECT_FALSE(video::state().user_font_loaded);
    EXPECT_TRUE(video::state().cursor_shape_standard);
    EXPECT_EQ(video::cell_at(1, 1).character, ' ');
    // The cleared cells get 0x07 while the console goes back to 0x1E: the screen's colours and the
    // console's are separate.
    EXPECT_EQ(video::cell_at(1, 1).attribute, 0x07);
}

TEST_F(ConsoleTest, ReadKeyTakesOneCodeAtATimeAndKeyWaitingConsumesNothing)
{
    replay::load_script("now [Up \"a\"]");
    std::vector<int> codes;
    bool waiting_before = false;
    const auto outcome = replay::run([&] {
        waiting_before = console::key_waiting();
        // Two keys take three reads, because Up arrives as 0 and then its scan code 72. Had
        // key_waiting taken a code, the 0 would be missing.
        for (int i = 0; i < 3; ++i)
            codes.push_back(console::read_key());
    });
    EXPECT_EQ(outcome.stop, replay::Stop::Returned);
    EXPECT_TRUE(waiting_before);
    EXPECT_EQ(codes, (std::vector<int>{0, 72, 'a'}));
}

TEST_F(ConsoleTest, PausesPassVirtualTimeAndKeepKeysQueued)
{
    replay::load_script("now \"x\"");
    const auto outcome = replay::run([] {
        // A pause of 0 returns before it reaches the front end, so it adds nothing to the clock.
        console::pause_ms(0);
        console::pause_ms(250);
        console::pause_ms(65535);
    });
    EXPECT_EQ(outcome.stop, replay::Stop::Returned);
    EXPECT_EQ(replay::clock_ms(), 250u + 65535u);
    // The x that came in during the run is still queued: pausing does not consume keys.
    EXPECT_EQ(keyboard::codes_waiting(), 1u);
}

TEST_F(ConsoleTest, BreakAtAKeyReadDiscardsKeysWritesCaretCAndEnds255)
{
    replay::load_script("now [\"ab\" Break]");
    console::go_to(5, 7);
    const auto outcome = replay::run([] {
        console::read_key();
        // Ending the program must not return to the caller, so getting here is itself the failure.
        ADD_FAILURE() << "the read returned after a break";
    });
    EXPECT_EQ(outcome.stop, replay::Stop::Ended);
    EXPECT_EQ(outcome.exit_status, 255);
    // The typed b was still in the queue when the break was acted on; it is thrown away before ^C
    // is written.
    EXPECT_EQ(keyboard::codes_waiting(), 0u);
    EXPECT_EQ(row_text(7).substr(4, 2), "^C");
    // The carriage return and line feed written after ^C take the cursor from row 7 to the start
    // of row 8.
    EXPECT_EQ(console::cursor_column(), 1);
    EXPECT_EQ(console::cursor_row(), 8);
}

TEST_F(ConsoleTest, BreakWhileBlockedInAKeyReadEndsTheRun)
{
    // The script holds no key, so only the break test in read_key's loop can end the wait.
    replay::load_script("Break");
    const auto outcome = replay::run([] { console::read_key(); });
    EXPECT_EQ(outcome.stop, replay::Stop::Ended);
    EXPECT_EQ(outcome.exit_status, 255);
    EXPECT_EQ(row_text(1).substr(0, 2), "^C");
}

TEST_F(ConsoleTest, BreakIsActedOnAfterTheOutputCallsOwnWork)
{
    replay::load_script("now Break");
    console::go_to(1, 3);
    const auto outcome = replay::run([] {
        console::set_foreground(4);  // not an output call: nothing happens yet
        console::put_text("hello");
        ADD_FAILURE() << "output returned after a break";
    });
    EXPECT_EQ(outcome.exit_status, 255);
    // put_text looks for a break only after its last byte, so the whole word stands before the ^C.
    EXPECT_EQ(row_text(3).substr(0, 7), "hello^C");
    EXPECT_EQ(console::cursor_row(), 4);
    EXPECT_EQ(video::state().video_mode, 3);
}

}  // namespace
