// The main menu: moves, wrapping, the keys it ignores, its labels and the colours it leaves.
#include "shell/menu.hpp"

#include "front_ends/replay/replay.hpp"
#include "pc/console.hpp"
#include "pc/keyboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string label(int row)
{
    std::string text;
    for (int column = 31; column <= 47; ++column)
        text += static_cast<char>(video::cell_at(column, row).character);
    return text;
}

// The item whose label stands in white on black, or 0.
int highlighted_item()
{
    int found = 0;
    for (int item = 1; item <= 3; ++item)
        if (video::cell_at(31, 10 + item).attribute == 0x0F)
            found = found == 0 ? item : -1;
    return found;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        replay::power_on();
        console::start_console();
        console::clear_screen();
    }

    // Runs choose_from_menu with `script` and records the highlight at every key read.
    int choose(const std::string& script)
    {
        replay::load_script(script);
        replay::observe_waits([this](replay::WaitKind kind, unsigned) {
            if (kind == replay::WaitKind::KeyRead)
                highlights.push_back(highlighted_item());
        });
        int choice = 0;
        const auto outcome = replay::run([&] { choice = static_cast<int>(shell::choose_from_menu()); });
        EXPECT_EQ(outcome.stop, replay::Stop::Returned);
        return choice;
    }

    std::vector<int> highlights;
};

TEST_F(MenuTest, UpAndDownWrapAtBothEnds)
{
    struct Case {
        const char* keys;
        std::vector<int> highlights;
        int choice;
    };
    const Case cases[] = {
        {"Enter", {1}, 1},
        {"Up Enter", {1, 3}, 3},
        {"Down Down Down Enter", {1, 2, 3, 1}, 1},
        {"Up Up Up Up Enter", {1, 3, 2, 1, 3}, 3},
        {"Down Enter", {1, 2}, 2},
        {"\"H\" Enter", {1, 3}, 3},
        {"\"P\" \"P\" Enter", {1, 2, 3}, 3},
        {"\"h\" \"p\" Enter", {1, 1, 1}, 1},
        {"Left Right F1 Home Esc Tab Backspace Enter", {1, 1, 1, 1, 1, 1, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        highlights.clear();
        EXPECT_EQ(choose(c.keys), c.choice) << c.keys;
        EXPECT_EQ(highlights, c.highlights) << c.keys;
        EXPECT_EQ(highlighted_item(), c.choice) << "the highlight stays after Enter: " << c.keys;
    }
}

TEST_F(MenuTest, TypedAheadCodesAreTakenOneAtATime) { EXPECT_EQ(choose("now [Down Down Up Down Down Enter]"), 1); }

TEST_F(MenuTest, AKeyLeftOverFromBeforeTheCallIsTheFirstCodeRead)
{
    // The scan code of an arrow whose 0 was read by the opening sequence.
    EXPECT_EQ(choose("now [code:72] Enter"), 3);
    SetUp();
    EXPECT_EQ(choose("now [code:80] Enter"), 2);
}

TEST_F(MenuTest, IgnoredKeysDoNotRedraw)
{
    // A cell scribbled on while the menu waits survives an ignored key but not a move.
    replay::load_script("F1 \"q\" Down Enter");
    std::vector<int> survived;
    int reads = 0;
    replay::observe_waits([&](replay::WaitKind kind, unsigned) {
        if (kind != replay::WaitKind::KeyRead)
            return;
        if (reads++ > 0)
            survived.push_back(video::cell_at(33, 11).character == '#');
        video::cell_at(33, 11).character = '#';
    });
    replay::run([] { shell::choose_from_menu(); });
    // Seen at the waits after F1, after "q" and after Down.
    EXPECT_EQ(survived, (std::vector<int>{1, 1, 0}));
}

TEST_F(MenuTest, ItemTwoHasOneLabelWhenHighlightedAndAnotherOtherwise)
{
    for (int selection = 0; selection <= 3; ++selection) {
        shell::show_menu(selection);
        EXPECT_EQ(label(11), "Apply As Writer..");
        EXPECT_EQ(label(12), selection == 2 ? "Apply As Site...." : "Apply As Sist....");
        EXPECT_EQ(label(13), "Quit To DOS......");
        EXPECT_EQ(highlighted_item(), selection);
        for (int item = 1; item <= 3; ++item) {
            if (item != selection) {
                EXPECT_EQ(video::cell_at(40, 10 + item).attribute, 0x01) << "blue on the current background";
            }
        }
    }
}

TEST_F(MenuTest, ColoursAndCursorLeftBehind)
{
    struct Case {
        int selection;
        int attribute;
        int column;
        int row;
    };
    // After a highlight its line end puts the cursor on the next row's column 1.
    for (const Case& c : {Case{0, 0x07, 48, 13}, Case{1, 0x07, 1, 12}, Case{2, 0x07, 1, 13}, Case{3, 0x0F, 1, 14}}) {
        shell::show_menu(c.selection);
        EXPECT_EQ(console::current_attribute(), c.attribute) << c.selection;
        EXPECT_EQ(console::cursor_column(), c.column) << c.selection;
        EXPECT_EQ(console::cursor_row(), c.row) << c.selection;
    }
}

TEST(MenuLabels, StandOnTheBackgroundInForce)
{
    replay::power_on({0x1E, 3});
    console::start_console();
    shell::draw_menu();
    EXPECT_EQ(video::cell_at(31, 11).attribute, 0x11);
    EXPECT_EQ(video::cell_at(47, 13).attribute, 0x11);
    EXPECT_EQ(label(12), "Apply As Sist....");
}

}  // namespace
