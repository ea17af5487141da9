// The field editor on the replay machine: what it keeps, what it echoes and where, and the keys
// that do nothing.
#include "applications/field_editor.hpp"

#include "front_ends/replay/replay.hpp"
#include "pc/console.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int start_column = 10;
constexpr int start_row = 5;

// The characters of `count` cells of row `row` from `column`.
std::string cells(int column, int row, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>(video::cell_at(column + i, row).character);
    return text;
}

class FieldEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        replay::power_on();
        console::start_console();
        console::clear_screen();
        // A form's bracket of dots under the field.
        console::go_to(start_column - 1, start_row);
        console::set_foreground(8);
        console::put_text("[..........]");
        console::go_to(start_column, start_row);
    }

    // Reads one field against `script`; the run must return.
    std::string read(const std::string& script, std::int16_t capacity)
    {
        replay::load_script(script);
        std::string text;
        const auto outcome = replay::run([&] { text = std::string(applications::read_field(capacity).view()); });
        EXPECT_EQ(outcome.stop, replay::Stop::Returned) << script;
        return text;
    }

    // Runs the editor until the script runs out while it waits.
    void read_until_waiting(const std::string& script, std::int16_t capacity)
    {
        replay::load_script(script);
        const auto outcome = replay::run([&] { applications::read_field(capacity); });
        EXPECT_EQ(outcome.stop, replay::Stop::Waiting) << script;
    }
};

TEST_F(FieldEditorTest, KeepsAtMostCapacityLessOneCodes)
{
    struct Case {
        const char* keys;
        std::int16_t capacity;
        std::string result;
        std::string shown;  // from the field's first column, 11 cells
    };
    const Case cases[] = {
        {"\"1234\" Enter", 4, "123", "123.......]"},
        {"\"1234\" Backspace \"5\" Enter", 4, "125", "125.......]"},
        {"\"1234\" Backspace Backspace \"67\" Enter", 4, "167", "167.......]"},
        {"\"abc\" Backspace Backspace Enter", 20, "a", "a  .......]"},
        {"\"x\" Enter", 2, "x", "x.........]"},
        {"\"xy\" Enter", 2, "x", "x.........]"},
        {"Enter Backspace Enter \"q\" Enter", 9, "q", "q.........]"},
        {"Esc Tab \"a\" Enter", 9, "\x1B\011a", "\x1B\011a.......]"},
        {"Up Enter", 9, std::string("\0H", 2), std::string("\0H........]", 11)},
        {"Up Backspace Backspace \"z\" Enter", 9, "z", "z ........]"},
        {"F1 Del Enter", 9, std::string("\0;\0S", 4), std::string("\0;\0S......]", 11)},
        {"code:255 code:128 code:26 Enter", 9, "\xFF\x80\x1A", "\xFF\x80\x1A.......]"},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(read(c.keys, c.capacity), c.result) << c.keys;
        EXPECT_EQ(cells(start_column, start_row, 11), c.shown.substr(0, 11)) << c.keys;
    }
}

TEST_F(FieldEditorTest, EchoesInLightCyanAndErasesWithABlueBlankLeavingTheForegroundCyan)
{
    console::set_background(0);
    EXPECT_EQ(read("\"ab\" Backspace Enter", 9), "a");
    EXPECT_EQ(video::cell_at(start_column, start_row).attribute, 0x0B);
    EXPECT_EQ(video::cell_at(start_column + 1, start_row).character, ' ');
    EXPECT_EQ(video::cell_at(start_column + 1, start_row).attribute, 0x01);
    EXPECT_EQ(console::current_attribute(), 0x0B);
    // The cursor stands on the erased cell, the entry ended there.
    EXPECT_EQ(console::cursor_column(), start_column + 1);
}

TEST_F(FieldEditorTest, TheBackgroundIsNeverTouched)
{
    console::set_background(4);
    EXPECT_EQ(read("\"ab\" Backspace Enter", 9), "a");
    EXPECT_EQ(video::cell_at(start_column, start_row).attribute, 0x4B);
    EXPECT_EQ(video::cell_at(start_column + 1, start_row).attribute, 0x41);
    EXPECT_EQ(console::current_attribute(), 0x4B);
}

TEST_F(FieldEditorTest, EnterAndBackspaceOnAnEmptyFieldDoNothing)
{
    read_until_waiting("Enter Backspace Backspace Enter", 9);
    EXPECT_EQ(console::cursor_column(), start_column);
    EXPECT_EQ(console::cursor_row(), start_row);
    EXPECT_EQ(cells(start_column - 1, start_row, 12), "[..........]");
    EXPECT_EQ(replay::bells(), 0u);
}

TEST_F(FieldEditorTest, AFullFieldDropsCodesSilentlyUntilABackspace)
{
    // Capacity 4: the fourth code is neither shown nor kept, and makes no sound.
    read_until_waiting("\"123\" \"4\" code:7", 4);
    EXPECT_EQ(cells(start_column, start_row, 4), "123.");
    EXPECT_EQ(console::cursor_column(), start_column + 3);
    EXPECT_EQ(replay::bells(), 0u);
}

TEST_F(FieldEditorTest, ControlCodesActAsTheConsoleMakesThem)
{
    // 7 rings and stays put; 10 moves the echo down a row, where the next code lands.
    EXPECT_EQ(read("\"a\" code:7 \"b\" code:10 \"c\" Enter", 9), "a\007b\012c");
    EXPECT_EQ(replay::bells(), 1u);
    EXPECT_EQ(cells(start_column, start_row, 3), "ab.");
    EXPECT_EQ(video::cell_at(start_column + 2, start_row + 1).character, 'c');
    EXPECT_EQ(console::cursor_row(), start_row + 1);
    EXPECT_EQ(console::cursor_column(), start_column + 3);
}

TEST_F(FieldEditorTest, BackspaceStepsFromTheCursorWhateverTheLastCodeWas)
{
    // After the 10 the cursor stands a row down; Backspace erases left of it there and drops
    // the "c", then the 10, which erases one more cell of the lower row.
    EXPECT_EQ(read("\"a\" code:10 \"c\" Backspace Backspace Enter", 9), "a");
    EXPECT_EQ(console::cursor_row(), start_row + 1);
    EXPECT_EQ(console::cursor_column(), start_column);
    EXPECT_EQ(cells(start_column, start_row, 2), "a.");
}

TEST_F(FieldEditorTest, BackspaceInColumnOneBlanksColumnOneAndStaysThere)
{
    console::go_to(1, start_row + 2);
    // 13 cannot be typed into the text, but 10 after a code in column 80 reaches column 1.
    console::go_to(80, start_row + 2);
    EXPECT_EQ(read("\"z\" code:10 Backspace Enter", 9), "z");
    // "z" in column 80 wrapped the cursor to column 1 of the next row, and 10 took it down one
    // more; the Backspace found it in column 1.
    EXPECT_EQ(console::cursor_column(), 1);
    EXPECT_EQ(console::cursor_row(), start_row + 4);
    EXPECT_EQ(video::cell_at(1, start_row + 4).character, ' ');
    EXPECT_EQ(video::foreground_of(video::cell_at(1, start_row + 4).attribute), 1);
}

TEST_F(FieldEditorTest, NothingSurvivesFromOneCallToTheNext)
{
    EXPECT_EQ(read("\"abc\" Enter", 9), "abc");
    console::go_to(start_column, start_row);
    EXPECT_EQ(read("\"d\" Enter", 9), "d");
}

TEST_F(FieldEditorTest, ALargerCapacityStillTakesNoMoreThanEightyCodes)
{
    console::go_to(1, 1);
    std::string script;
    for (int i = 0; i < 90; ++i)
        script += "\"k\" ";
    EXPECT_EQ(read(script + "Enter", 200).size(), 80u);
}

}  // namespace
