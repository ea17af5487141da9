// The text alternative on the program's own screens, reached by the replay front end: what a
// screen reader is given at the title, the menu and a field, and what it is told when they change.
#include "front_ends/screen_text/screen_text.hpp"

#include "front_ends/replay/replay.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Plays the script to the program from power-on, so no case leans on the one before it. The
// expectation that the run stopped at Waiting names the script when the program ended otherwise,
// since the words returned would then be of some other screen.
screen_text::ScreenWords words_after(const char* script)
{
    replay::power_on();
    replay::load_script(script);
    const replay::Outcome outcome = replay::run([] { shell::run_program(); });
    EXPECT_EQ(outcome.stop, replay::Stop::Waiting) << script;
    return screen_text::screen_words(video::state());
}

// Bytes are compared as unsigned because a plain char may be signed, and 0xE2 would then never
// match. The bound is written at + 1 < size() because size() - 1 would wrap round on an empty
// string.
bool has_decoration(const std::string& text)
{
    // Box lines, blocks and shades are U+2500..U+259F: E2 94 80 .. E2 96 9F in UTF-8.
    for (std::size_t at = 0; at + 1 < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) == 0xE2 && (static_cast<unsigned char>(text[at + 1]) & 0xFC) == 0x94)
            return true;
    return false;
}

struct Case {
    const char* script;
    const char* says;  // a whole row or the field, as given
};

TEST(ScreenWords, EachScreenReadsItsWordsWithoutDecoration)
{
    const Case cases[] = {
        {"", "Press a Key To Continue"},
        {"\"x\"", "Apply As Writer (selected)"},
        {"\"x\" Down", "Apply As Site (selected)"},
        {"\"x\" Enter \"Qu\"", "Handle: Qu"},
    };
    for (const Case& c : cases) {
        const screen_text::ScreenWords words = words_after(c.script);
        // The field goes after the rows, each of which ends in '\n', so it stands on a line of its
        // own and one search covers both.
        const std::string text = screen_text::whole_text(words) + words.field;
        EXPECT_FALSE(has_decoration(text)) << c.script << "\n" << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.script << "\n" << text;
        for (const std::string& row : words.rows)
            EXPECT_EQ(row.find("  /"), std::string::npos) << "the spinner is read: " << row;
    }
}

TEST(ScreenWords, OnlyTheHighlightedItemIsSelected)
{
    // The menu opens on its first item, so two Downs pass Apply As Site and reach the third.
    const screen_text::ScreenWords words = words_after("\"x\" Down Down");
    int selected = 0;
    for (const std::string& row : words.rows)
        if (row.ends_with(" (selected)")) {
            ++selected;
            EXPECT_EQ(row, "Quit To DOS (selected)");
        }
    // Without this count the test would also pass when no row was marked, as the check inside the
    // loop would never run.
    EXPECT_EQ(selected, 1);
    // Both rows are inclusive, so a difference of 2 means three items, wherever the menu stands on
    // the screen.
    EXPECT_EQ(words.menu_last - words.menu_first, 2);
}

struct FieldCase {
    const char* script;
    const char* question;
    // The answer has the columns between the two: 16 and 36 leave 19 of them, 13 and 17 leave 3.
    int opening;  // the columns of the field's "[" and "]"
    int closing;
};

TEST(ScreenWords, AFieldHasItsQuestionAndItsBracket)
{
    const FieldCase cases[] = {
        {"\"x\" Enter", "Handle", 16, 36},
        {"\"x\" Enter \"Qu\" Enter \"A\" Enter", "Age", 13, 17},
        // A mark between words is one of them; the third line of an answer asks its label.
        {"\"x\" Down Enter \"a\" Enter \"b\" Enter \"1\" Enter \"2\" Enter \"c\" Enter \"d\" Enter \"e\" Enter "
         "\"f\" Enter \"g\" Enter \"h\" Enter",
         "Total Users / LD Ratio", 40, 67},
        {"\"x\" Enter \"a\" Enter \"b\" Enter \"1\" Enter \"2\" Enter \"c\" Enter \"d\" Enter \"e\" Enter "
         "\"f\" Enter \"g\" Enter",
         "People You Know", 40, 67},
        {"\"x\" Enter \"a\" Enter \"b\" Enter \"1\" Enter \"2\" Enter \"c\" Enter \"d\" Enter \"e\" Enter "
         "\"f\" Enter \"g\" Enter \"h\" Enter \"i\" Enter \"j\" Enter \"k\" Enter \"Q\"",
         "What Should We Name The FIle? (Do *NOT* put The .EXT)", 1, 10},
    };
    for (const FieldCase& c : cases) {
        const screen_text::ScreenWords words = words_after(c.script);
        // The last case has its bracket in column 1, with nothing to the left of it, so its
        // question has to be found off that stretch of the row.
        EXPECT_EQ(words.question, c.question) << c.script;
        EXPECT_EQ(words.field_opening, c.opening) << c.script;
        EXPECT_EQ(words.field_closing, c.closing) << c.script;
    }
}

struct Change {
    const char* before;
    const char* after;
    const char* news;  // nullptr: the whole screen
};

TEST(ScreenWords, NewsSaysOnlyWhatChanged)
{
    const Change changes[] = {
        {"\"x\"", "\"x\" Down", "Apply As Site (selected)\n"},
        {"\"x\" Enter \"Q\"", "\"x\" Enter \"Qu\"", "Handle: Qu\n"},
        {"\"x\" Enter \"Qu\"", "\"x\" Enter \"Qu\" Backspace", "Handle: Q\n"},
        {"\"x\" Enter \"Qu\" Enter \"A\"", "\"x\" Enter \"Qu\" Enter \"An\"", "First Name: An\n"},
        {"\"x\"", "\"x\"", ""},
        {"", "\"x\"", nullptr},
    };
    for (const Change& change : changes) {
        // Each side is a full run of its own. ScreenWords holds its strings by value, so the
        // second run leaves the first result as it was.
        const screen_text::ScreenWords before = words_after(change.before);
        const screen_text::ScreenWords after = words_after(change.after);
        const std::string news = screen_text::news(&before, after);
        // An empty string and nullptr are different expectations here: the first means that
        // nothing is said, the second that the whole new screen is.
        if (change.news != nullptr) {
            EXPECT_EQ(news, change.news) << change.before << " -> " << change.after;
        } else {
            EXPECT_EQ(news, screen_text::whole_text(after)) << change.before << " -> " << change.after;
            // The equality above would also hold for two empty strings, so a known row is looked
            // for as well.
            EXPECT_NE(news.find("Apply As Writer (selected)"), std::string::npos) << news;
        }
    }
}

TEST(ScreenWords, AFirstScreenIsSaidWholeWithItsField)
{
    const screen_text::ScreenWords words = words_after("\"x\" Enter");
    const std::string news = screen_text::news(nullptr, words);
    // Nothing has been typed yet, so the field is read as its question alone, without the colon.
    EXPECT_EQ(news, screen_text::whole_text(words) + "Handle\n");
    // This is the label of a later field on the same form, which shows that the rows beyond the
    // cursor's are said too.
    EXPECT_NE(news.find("People You Know"), std::string::npos);
}

}  // namespace
