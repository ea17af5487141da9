// The three text effects frame by frame on the replay machine: what each frame shows, when it
// pauses, which keys it leaves queued and the colours and cursor it leaves behind.
#include "effects/text_effects.hpp"

#include "front_ends/replay/replay.hpp"
#include "pc/console.hpp"
#include "pc/keyboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The helpers below read this row alone, so every test has to draw on it. The prompt tests change
// the column but keep the row.
constexpr int row = 5;
constexpr int start_column = 10;
constexpr int background = 1;  // blue, so that a changed background would show

// Reads the cell rather than the console's current colour, so it shows what was really drawn in
// that column.
int foreground_at(int column) { return video::foreground_of(video::cell_at(column, row).attribute); }
int background_at(int column) { return video::background_of(video::cell_at(column, row).attribute); }
std::uint8_t character_at(int column) { return video::cell_at(column, row).character; }

// Takes `length` cells from `column` rightwards, blanks included, so the result compares directly
// with the text handed to an effect.
std::string text_at(int column, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>(character_at(column + static_cast<int>(i)));
    return text;
}

// Empties the keyboard queue while collecting it. A second call would find nothing, so each case
// calls it once, after the effect has returned.
std::vector<std::uint8_t> codes_left()
{
    std::vector<std::uint8_t> codes;
    while (keyboard::code_waiting())
        codes.push_back(keyboard::take_code());
    return codes;
}

// Puts the console in one known state before an effect runs. Tests with a table of cases call
// SetUp again for each case, so that the clock, cells, cursor and colours of one case don't reach
// the next.
class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        replay::power_on();
        console::start_console();
        console::set_background(background);
        // Differs from both scan colours (12 and 7), so a scan that sets no colour at all can be
        // told apart: the empty text in the colour test expects this 2 to be still there.
        console::set_foreground(2);
        console::clear_screen();
        console::go_to(start_column, row);
    }

    // `where` goes into the failure message, as the same check runs for many cases and inside wait
    // observers.
    void expect_cursor_at(int column, const std::string& where)
    {
        EXPECT_EQ(console::cursor_column(), column) << where;
        EXPECT_EQ(console::cursor_row(), row) << where;
    }
};

// ---- scan_text ---------------------------------------------------------------------------------

constexpr int highlight = 12;
constexpr int base = 7;
constexpr std::uint16_t scan_step = 10;

class ScanTest : public EffectsTest {
protected:
    // Runs a scan of `text` that a key typed after `frames` frames ends, and keeps the highlight
    // (0 for none) of each frame as it stands at that frame's pause.
    void scan(const std::string& text, int frames)
    {
        // The key falls due as the last wanted pause ends: 13 frames of 10 ms give a sleep of 130.
        // The key test that follows that pause is then the first to see it, so the scan draws
        // exactly `frames` frames.
        replay::load_script("sleep:" + std::to_string(frames * scan_step) + " \"x\"");
        replay::observe_waits([&](replay::WaitKind kind, unsigned pause_ms) {
            // Key tests are counted and go no further, because scan_text has already backspaced to
            // the start when it tests for a key. The cursor check below holds only during the
            // pause.
            if (kind == replay::WaitKind::KeyTest) {
                ++key_tests;
                return;
            }
            ASSERT_EQ(kind, replay::WaitKind::Pause);
            EXPECT_EQ(pause_ms, scan_step);
            // Counts from 1 like the scan's own position, which leaves 0 free to mean that no cell
            // is lit, as happens in every frame of an empty text.
            int lit = 0;
            for (std::size_t i = 1; i <= text.size(); ++i) {
                const int column = start_column + static_cast<int>(i) - 1;
                const int colour = foreground_at(column);
                EXPECT_TRUE(colour == highlight || colour == base) << "frame " << positions.size() + 1;
                if (colour == highlight) {
                    // `lit` is still 0 at the first highlighted cell, so a second one in the same
                    // frame fails here.
                    EXPECT_EQ(lit, 0) << "one highlight per frame";
                    lit = static_cast<int>(i);
                }
            }
            positions.push_back(lit);
            EXPECT_EQ(text_at(start_column, text.size()), text);
            EXPECT_EQ(console::cursor_column(), start_column + static_cast<int>(text.size()))
                << "the pause comes after the whole text";
        });
        const auto outcome = replay::run([&] { effects::scan_text(text, highlight, base, scan_step); });
        EXPECT_EQ(outcome.stop, replay::Stop::Returned);
    }

    // Both members add up over calls to scan. A test that scans more than once clears those it
    // checks before each run.
    std::vector<int> positions;
    int key_tests = 0;
};

TEST_F(ScanTest, HighlightBouncesBetweenTheEnds)
{
    struct Case {
        std::string text;
        std::vector<int> positions;
    };
    // For ABCD the position climbs 1, 2, 3, 4, turns at 4, falls to 1 and turns again, so neither
    // end is shown twice running. With one character the direction flips every frame but neither
    // move is possible, so it stays at 1. Each row holds 13 frames, two full bounces for ABCD.
    const Case cases[] = {
        {"", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"A", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"AB", {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}},
        {"ABCD", {1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SetUp();
        positions.clear();
        key_tests = 0;
        const int frames = static_cast<int>(c.positions.size());
        scan(c.text, frames);
        EXPECT_EQ(positions, c.positions) << '"' << c.text << '"';
        EXPECT_EQ(key_tests, frames) << "one key test per frame: \"" << c.text << '"';
        // Only the pauses take time: 13 frames of 10 ms end at 130, and the key tests add nothing.
        EXPECT_EQ(replay::clock_ms(), static_cast<std::uint64_t>(frames * scan_step)) << '"' << c.text << '"';
        expect_cursor_at(start_column, "back on the first character: \"" + c.text + '"');
        EXPECT_EQ(codes_left(), std::vector<std::uint8_t>{'x'}) << "the key is left queued";
    }
}

TEST_F(ScanTest, AKeyAlreadyWaitingEndsTheScanAfterOneFrame)
{
    replay::type_now({'q'});
    scan("ABCD", 0);
    // The scan looks at the keyboard only after drawing and pausing, so even a key that was there
    // beforehand lets one whole frame through.
    EXPECT_EQ(positions, std::vector<int>{1});
    EXPECT_EQ(replay::clock_ms(), scan_step);
    expect_cursor_at(start_column, "after one frame");
    // Backspacing moves the cursor without wiping the text, so the first frame's highlight is
    // still on the screen after the return.
    EXPECT_EQ(foreground_at(start_column), highlight);
    EXPECT_EQ(codes_left(), std::vector<std::uint8_t>{'q'}) << "neither the waiting key nor the script's is read";
}

TEST_F(ScanTest, LeavesTheColourOfTheLastCharacterInTheLastFrame)
{
    // The colour left behind is that of the last character written, so it depends on where the
    // highlight stood. ABCD is lit at 4 in frame 4 and leaves the highlight colour; in frame 5 the
    // highlight is back at 3 and D leaves the base colour.
    struct Case {
        std::string text;
        int frames;
        int foreground;
    };
    // The colour set before the scan is 2, which an empty text leaves alone.
    const Case cases[] = {
        {"", 3, 2},           {"A", 1, highlight}, {"A", 2, highlight},    {"AB", 1, base},
        {"AB", 2, highlight}, {"ABCD", 3, base},   {"ABCD", 4, highlight}, {"ABCD", 5, base},
    };
    for (const Case& c : cases) {
        SetUp();
        positions.clear();
        scan(c.text, c.frames);
        ASSERT_EQ(positions.size(), static_cast<std::size_t>(c.frames)) << '"' << c.text << '"';
        EXPECT_EQ(console::current_attribute(), video::attribute_of(c.foreground, background))
            << '"' << c.text << "\" after " << c.frames << " frames";
        for (std::size_t i = 0; i < c.text.size(); ++i)
            EXPECT_EQ(background_at(start_column + static_cast<int>(i)), background) << "the background is kept";
        EXPECT_EQ(character_at(start_column + static_cast<int>(c.text.size())), ' ') << "nothing past the text";
    }
}

// ---- flash_text --------------------------------------------------------------------------------

TEST_F(EffectsTest, FlashWritesSixTimesAndIgnoresTheKeyboard)
{
    // The leading spaces are part of the test: their cells must take each flash colour too, though
    // nothing of it shows in a blank.
    const std::string text = "  Flash";
    const int end_column = start_column + static_cast<int>(text.size());
    struct Case {
        std::uint16_t step;
        // Six writes have five pauses between them, as none follows the black one: 5 x 200 ms
        // makes 1000, and 5 x 1 ms makes 5.
        std::uint64_t duration;
        std::vector<std::uint8_t> left;
    };
    // With a step of 0 there is no wait at all, so the script never gets to type its key.
    const Case cases[] = {{200, 1000, {'a', 'b'}}, {1, 5, {'a', 'b'}}, {0, 0, {'a'}}};
    for (const Case& c : cases) {
        SetUp();
        // A key before and one typed at the first pause change nothing.
        replay::type_now({'a'});
        replay::load_script("sleep:1 now \"b\"");
        std::vector<int> colours;
        std::vector<unsigned> pauses;
        replay::observe_waits([&](replay::WaitKind kind, unsigned pause_ms) {
            ASSERT_EQ(kind, replay::WaitKind::Pause) << "the keyboard is not looked at";
            pauses.push_back(pause_ms);
            colours.push_back(foreground_at(start_column));
            // The first column gives the frame's colour and the other cells must match it, so a
            // write that coloured just part of the text would fail.
            for (int column = start_column; column < end_column; ++column)
                EXPECT_EQ(foreground_at(column), colours.back());
            EXPECT_EQ(text_at(start_column, text.size()), text);
            expect_cursor_at(end_column, "just after the text while paused");
        });
        const auto outcome = replay::run([&] { effects::flash_text(text, c.step); });
        EXPECT_EQ(outcome.stop, replay::Stop::Returned);
        if (c.step > 0) {
            // The sixth colour, black, is missing here because no pause follows it. It is checked
            // from the cells after the return.
            EXPECT_EQ(colours, (std::vector<int>{8, 7, 15, 7, 8})) << c.step;
            EXPECT_EQ(pauses, std::vector<unsigned>(5, c.step));
        } else {
            EXPECT_TRUE(pauses.empty()) << "a pause of 0 does not wait";
        }
        EXPECT_EQ(replay::clock_ms(), c.duration);
        for (int column = start_column; column < end_column; ++column) {
            EXPECT_EQ(video::cell_at(column, row).attribute, video::attribute_of(0, background))
                << "the last write is black";
        }
        // Were the cursor not sent back before each later write, the second copy of the text would
        // start in this column.
        EXPECT_EQ(character_at(end_column), ' ') << "all six writes land on the same cells";
        EXPECT_EQ(console::current_attribute(), video::attribute_of(0, background));
        expect_cursor_at(end_column, "just after the text on return");
        EXPECT_EQ(codes_left(), c.left) << c.step;
    }
}

// ---- key_prompt --------------------------------------------------------------------------------

constexpr std::uint8_t box = 254;

class PromptTest : public EffectsTest {
protected:
    // Runs the prompt and keeps the spinner cell, its colour and the cursor at every pause.
    replay::Outcome prompt(const std::string& text)
    {
        // Worked out before the run, since the prompt moves the cursor. The 5 covers the opening
        // bracket, the two boxes, the closing bracket and the space: "Hi" from column 3 puts the
        // spinner in 3 + 2 + 5 = 10.
        const int spinner_column = console::cursor_column() + static_cast<int>(text.size()) + 5;
        replay::observe_waits([&, spinner_column](replay::WaitKind kind, unsigned pause_ms) {
            if (kind == replay::WaitKind::KeyTest) {
                ++key_tests;
                return;
            }
            ASSERT_EQ(kind, replay::WaitKind::Pause);
            EXPECT_EQ(pause_ms, 50u);
            // Each frame is followed by a backspace, so all of them land in this one cell, and
            // reading it at every pause gives the frames in order.
            spinner.push_back(character_at(spinner_column));
            EXPECT_EQ(foreground_at(spinner_column), 4);
            expect_cursor_at(spinner_column, "on the spinner cell");
        });
        return replay::run([&] { effects::key_prompt(text); });
    }

    std::vector<std::uint8_t> spinner;
    int key_tests = 0;
};

TEST_F(PromptTest, BracketsTheTextAndSpinsAfterIt)
{
    struct Case {
        std::string text;
        int column;
    };
    for (const Case& c : {Case{"Press a Key To Continue", 1}, Case{"Hi", 3}, Case{"", 1}}) {
        SetUp();
        console::go_to(c.column, row);
        // The key arrives 1 ms into the first frame, too late to be dropped as stale. The prompt
        // still finishes its turn, hence four frames and 200 ms below.
        replay::load_script("sleep:1 \"x\"");
        spinner.clear();
        const auto outcome = prompt(c.text);
        EXPECT_EQ(outcome.stop, replay::Stop::Returned);

        const int k = c.column;
        const int n = static_cast<int>(c.text.size());
        struct Cell {
            int column;
            std::uint8_t character;
            int foreground;
        };
        // The cells from left to right, in the colours the prompt sets for each part. The last
        // one, added below, is the spinner resting on its fourth frame, 47.
        std::vector<Cell> expected = {{k, '[', 15}, {k + 1, box, 7}};
        for (int i = 0; i < n; ++i)
            expected.push_back({k + 2 + i, static_cast<std::uint8_t>(c.text[static_cast<std::size_t>(i)]), 8});
        expected.insert(expected.end(),
                        {{k + n + 2, box, 7}, {k + n + 3, ']', 15}, {k + n + 4, ' ', 15}, {k + n + 5, 47, 4}});
        for (const Cell& cell : expected) {
            EXPECT_EQ(character_at(cell.column), cell.character) << '"' << c.text << "\" column " << cell.column;
            EXPECT_EQ(video::cell_at(cell.column, row).attribute, video::attribute_of(cell.foreground, background))
                << '"' << c.text << "\" column " << cell.column;
        }
        EXPECT_EQ(character_at(k + n + 6), ' ') << "nothing past the spinner";
        EXPECT_EQ(spinner, (std::vector<std::uint8_t>{196, 92, 179, 47})) << '"' << c.text << '"';
        EXPECT_EQ(replay::clock_ms(), 200u);
        expect_cursor_at(k + n + 5, "on the spinner after return");
        EXPECT_EQ(console::current_attribute(), video::attribute_of(4, background));
        EXPECT_EQ(codes_left(), std::vector<std::uint8_t>{'x'});
    }
}

TEST_F(PromptTest, DiscardsOneWaitingCodeAndOnlyOne)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> typed_ahead;
        const char* script;
        // Whole spinner turns of four 50 ms frames. A key due at 500 ms is missed by the tests at
        // 200 and 400 and found at 600, which makes 3.
        int turns;
        std::vector<std::uint8_t> left;
    };
    // The prompt reads a single code before it draws, and an extended key is two codes. Its 0 is
    // dropped, and the 72 that stays queued ends the prompt after one turn.
    const Case cases[] = {
        {"nothing typed ahead", {}, "sleep:500 \"x\"", 3, {'x'}},
        {"one key, then another later", {'a'}, "sleep:500 \"x\"", 3, {'x'}},
        {"an extended key: its scan code is left", {0, 72}, "", 1, {72}},
        {"two keys: the second is left", {'a', 'b'}, "", 1, {'b'}},
        {"three keys", {'a', 'b', 'c'}, "", 1, {'b', 'c'}},
    };
    for (const Case& c : cases) {
        SetUp();
        for (std::uint8_t code : c.typed_ahead)
            replay::type_now({code});
        replay::load_script(c.script);
        spinner.clear();
        key_tests = 0;
        const auto outcome = prompt("Go");
        EXPECT_EQ(outcome.stop, replay::Stop::Returned) << c.name;
        EXPECT_EQ(replay::clock_ms(), static_cast<std::uint64_t>(200 * c.turns)) << c.name;
        EXPECT_EQ(spinner.size(), static_cast<std::size_t>(4 * c.turns)) << c.name;
        EXPECT_EQ(key_tests, 1 + c.turns) << "one test before the prompt, one per turn: " << c.name;
        EXPECT_EQ(codes_left(), c.left) << c.name;
    }
}

TEST_F(PromptTest, AKeyTypedBeforeThePromptIsShownIsDropped)
{
    // A key typed before the prompt starts is dropped; the prompt runs until a second key.
    replay::load_script("now \"a\" sleep:300 \"b\"");
    // The first key is taken as stale before anything is drawn. The second comes at 300 ms, after
    // the test at 200, so the prompt ends with its second turn at 400.
    const auto outcome = prompt("Go");
    EXPECT_EQ(outcome.stop, replay::Stop::Returned);
    EXPECT_EQ(replay::clock_ms(), 400u);
    EXPECT_EQ(codes_left(), std::vector<std::uint8_t>{'b'});
}

}  // namespace
