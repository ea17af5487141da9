// The two questionnaires on the replay machine: where and in which order each answer is read,
// how much each field takes, what is in view during the key wait, and the answers each run keeps.
#include "applications/forms.hpp"

#include "applications/answers.hpp"
#include "applications/test_support.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using applications::ApplicationKind;
using test_support::cells;

// One expected input place. `column` and `row` are 1-based, as console::go_to counts them; `takes`
// is the number of codes kept, one less than the field's capacity. The defaulted comparison lets a
// whole vector of places be checked at once.
struct Place {
    int column;
    int row;
    int takes;
    bool operator==(const Place&) const = default;
};

// googletest finds this by argument-dependent lookup, so a failed comparison prints "(17, 6, takes
// 19)" and not the raw bytes.
std::ostream& operator<<(std::ostream& out, const Place& p)
{
    return out << "(" << p.column << ", " << p.row << ", takes " << p.takes << ")";
}

// The places in the order of entry, as the forms show them.
const std::vector<Place> writer_places = {
    {17, 6, 19}, {21, 7, 15}, {14, 8, 3},  {31, 8, 5},   {10, 11, 26}, {10, 13, 26}, {10, 15, 26},
    {41, 7, 26}, {41, 8, 26}, {41, 9, 26}, {41, 13, 26}, {10, 17, 57}, {10, 18, 57},
};
// Differs from the writer's list only on the right-hand side: rows 12, 14 and 16 in column 41
// replace row 13, which makes 15 places and not 13.
const std::vector<Place> site_places = {
    {17, 6, 19}, {21, 7, 15}, {14, 8, 3},   {31, 8, 5},   {10, 11, 26}, {10, 13, 26}, {10, 15, 26}, {41, 7, 26},
    {41, 8, 26}, {41, 9, 26}, {41, 12, 26}, {41, 14, 26}, {41, 16, 26}, {10, 17, 57}, {10, 18, 57},
};

struct Kind {
    const char* name;
    ApplicationKind kind;
    void (*run)();
    const std::vector<Place>* places;
};
// The order matters: single-kind tests pick the writer as kinds[0] and the site as kinds[1].
const Kind kinds[] = {
    {"writer", ApplicationKind::Writer, applications::run_writer_application, &writer_places},
    {"site", ApplicationKind::Site, applications::run_site_application, &site_places},
};

// Script keys that type `text` one code at a time.
std::string keys_of(const std::string& text)
{
    std::string keys;
    // The cast keeps bytes from 128 up positive where char is signed. "a#" becomes "code:97
    // code:35 ", and the closing space lets the caller append the next key directly.
    for (const char c : text)
        keys += "code:" + std::to_string(static_cast<unsigned char>(c)) + " ";
    return keys;
}

class FormsTest : public ::testing::Test {
protected:
    // Tests that loop over both kinds call this again by hand before each run; tests that need
    // state to last from one run to the next don't.
    void SetUp() override { test_support::start_machine(); }

    // Runs one application with `script`; it must return.
    void run(const Kind& kind, const std::string& script)
    {
        replay::load_script(script);
        const auto outcome = replay::run(kind.run);
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_EQ(outcome.stop, replay::Stop::Returned) << kind.name;
    }

    // Lives as long as the fixture, which googletest builds anew for each test. A repeated SetUp
    // does not renew it, so the runs of one test share it.
    test_support::ScratchDirectory directory;
};

TEST_F(FormsTest, EachFieldIsReadAtItsPlaceInTheOrderOfEntryTakingWhatItsBracketHolds)
{
    for (const Kind& kind : kinds) {
        SetUp();
        // Each field gets one character more than it takes, the last one different.
        std::string script;
        std::vector<std::string> expected;
        for (std::size_t n = 0; n < kind.places->size(); ++n) {
            // A different letter per field, "a" to "o" at most, so an answer stored under the
            // wrong field shows up.
            const char letter = static_cast<char>('a' + n);
            const int takes = (*kind.places)[n].takes;
            script += keys_of(std::string(static_cast<std::size_t>(takes), letter) + "#") + "Enter ";
            expected.emplace_back(static_cast<std::size_t>(takes), letter);
        }
        script += "\"nm\" Enter";

        // The cursor where the first code of each field is read.
        std::vector<Place> seen;
        // `reads` counts the key-read waits so far; `next_field_read` is the count at which the
        // next field begins.
        std::size_t reads = 0;
        std::size_t next_field_read = 0;
        replay::observe_waits([&](replay::WaitKind wait, unsigned) {
            // Once all places are recorded the reads belong to the file name; stopping here also
            // keeps the index seen.size() within the list.
            if (wait != replay::WaitKind::KeyRead || seen.size() == kind.places->size())
                return;
            if (reads++ == next_field_read) {
                const int takes = (*kind.places)[seen.size()].takes;
                seen.push_back({console::cursor_column(), console::cursor_row(), takes});
                EXPECT_TRUE(video::cursor_visible()) << kind.name;
                EXPECT_EQ(console::current_attribute(), 0x0B) << kind.name;
                // A field uses up its `takes` letters, the dropped "#" and Enter. The first takes
                // 19, so it spans reads 0 to 20 and the second begins at read 21; that one takes
                // 15, so the third begins at 38.
                next_field_read += static_cast<std::size_t>(takes) + 2;
            }
        });
        run(kind, script);
        // Only the positions are tested here, since `takes` was copied from the expected list. The
        // capacities are proven by the answers below: a field one longer would keep the "#", one
        // shorter would lose a letter.
        EXPECT_EQ(seen, *kind.places) << kind.name;

        const auto answers = applications::answers_of(kind.kind);
        ASSERT_EQ(answers.size(), kind.places->size()) << kind.name;
        for (std::size_t n = 0; n < answers.size(); ++n)
            EXPECT_EQ(answers[n].view(), expected[n]) << kind.name << " field " << n + 1;
        EXPECT_EQ(applications::base_name_of(kind.kind).view(), "nm");
    }
}

TEST_F(FormsTest, TheTablesAgreeWithThePlacesOnTheForms)
{
    for (const Kind& kind : kinds) {
        const auto fields = applications::form_of(kind.kind).fields;
        ASSERT_EQ(fields.size(), kind.places->size());
        // A capacity of 20 must match a place that takes 19. The parentheses around Place keep the
        // commas in its braces from splitting the macro's arguments.
        for (std::size_t n = 0; n < fields.size(); ++n)
            EXPECT_EQ((Place{fields[n].column, fields[n].row, fields[n].capacity - 1}), (*kind.places)[n])
                << kind.name << " field " << n + 1;
    }
    EXPECT_TRUE(applications::writer_form().clear_before_key_wait);
    EXPECT_FALSE(applications::site_form().clear_before_key_wait);
}

TEST_F(FormsTest, AFieldCannotBeLeftEmpty)
{
    // Enter and Backspace alone do nothing: the first field takes the "x".
    std::string script = "Enter Backspace Enter \"x\" Enter";
    // Starts at 1 because the opening script has already filled the first field.
    for (std::size_t n = 1; n < writer_places.size(); ++n)
        script += " \"y\" Enter";
    run(kinds[0], script + " \"nm\" Enter");
    EXPECT_EQ(applications::answers_of(ApplicationKind::Writer)[0].view(), "x");
}

// One-character answers for every field, then the key that ends the wait.
std::string filled_form(const Kind& kind, char letter)
{
    std::string script;
    // The result stops after the last field's Enter; callers append the key that ends the wait and
    // the name.
    for (std::size_t n = 0; n < kind.places->size(); ++n)
        script += std::string("\"") + letter + "\" Enter ";
    return script;
}

TEST_F(FormsTest, TheWriterClearsBeforeTheKeyWaitAndTheSiteKeepsItsFormInView)
{
    for (const Kind& kind : kinds) {
        SetUp();
        std::string before_wait;
        std::string during_wait;
        std::vector<video::TextAttribute> kick_colours;
        std::string answers_in_view;
        replay::observe_waits([&](replay::WaitKind wait, unsigned) {
            // Overwritten at each read until the first key test, so it ends up as the screen at
            // the form's last read, with every answer echoed. A non-empty `during_wait` marks the
            // snapshot as taken and shuts out the name entry's reads.
            if (wait == replay::WaitKind::KeyRead && during_wait.empty())
                before_wait = replay::screen_text();
            if (wait == replay::WaitKind::KeyTest && during_wait.empty()) {
                during_wait = replay::screen_text();
                // The indent of 32 blanks puts the ten characters of "Kick a Key" in columns 33 to
                // 42.
                for (int column = 33; column <= 42; ++column)
                    kick_colours.push_back(video::cell_at(column, 24).attribute);
                for (const Place& place : *kind.places)
                    answers_in_view += static_cast<char>(video::cell_at(place.column, place.row).character);
            }
        });
        run(kind, filled_form(kind, 'q') + "\"nm\" Enter");

        // Rows of the screen text, which hold UTF-8 and so differ in length.
        std::vector<std::string> expected_rows;
        if (kind.kind == ApplicationKind::Writer) {
            expected_rows.assign(25, std::string(80, ' '));
        } else {
            std::istringstream rows(before_wait);
            for (std::string row; std::getline(rows, row);)
                expected_rows.push_back(row);
        }
        ASSERT_EQ(expected_rows.size(), 25u);
        // Index 23 is screen row 24, and 32 + 10 + 38 fills its 80 columns. The whole row is
        // replaced for the site too, so nothing else of its form may show there.
        expected_rows[23] = std::string(32, ' ') + "Kick a Key" + std::string(38, ' ');
        std::string expected;
        for (const std::string& row : expected_rows)
            expected += row + "\n";
        EXPECT_EQ(during_wait, expected) << kind.name;
        // The typed answers stay in view on the site form.
        if (kind.kind == ApplicationKind::Site) {
            EXPECT_EQ(answers_in_view, std::string(kind.places->size(), 'q'));
        }
        // The first frame: the highlight in dark grey on the "K", the rest light grey on black.
        ASSERT_EQ(kick_colours.size(), 10u);
        EXPECT_EQ(kick_colours[0], 0x08) << kind.name;
        for (std::size_t i = 1; i < kick_colours.size(); ++i)
            EXPECT_EQ(kick_colours[i], 0x07) << kind.name;
    }
}

TEST_F(FormsTest, TheKeyThatEndsTheWaitIsTheFirstCharacterOfTheName)
{
    for (const Kind& kind : kinds) {
        SetUp();
        std::vector<std::string> rows_at_name_reads;
        // Set at the first key test and left set, so the form's own reads are skipped and only
        // those of the name entry are recorded.
        bool in_name = false;
        replay::observe_waits([&](replay::WaitKind wait, unsigned) {
            if (wait == replay::WaitKind::KeyTest)
                in_name = true;
            else if (wait == replay::WaitKind::KeyRead && in_name)
                rows_at_name_reads.push_back(cells(1, 2, 11));
        });
        // The "k" ends the wait and stays queued; the first read recorded afterwards is the one
        // waiting for "z", by which time the "k" has been echoed.
        run(kind, filled_form(kind, 'a') + "sleep:100 \"k\" \"z\" Enter");
        EXPECT_EQ(applications::base_name_of(kind.kind).view(), "kz") << kind.name;
        ASSERT_FALSE(rows_at_name_reads.empty());
        // At the first read of the name entry the "k" already stands in column 2.
        EXPECT_EQ(rows_at_name_reads.front(), "[k.......];") << kind.name;
    }
}

TEST_F(FormsTest, EnterOrBackspaceEndingTheWaitDoNothingInTheName)
{
    // Backspace ends the wait and is then the name entry's first key, followed by Enter on a still
    // empty name. Neither may end the entry or leave a trace in "ok".
    run(kinds[1], filled_form(kinds[1], 'a') + "Backspace Enter \"ok\" Enter");
    EXPECT_EQ(applications::base_name_of(ApplicationKind::Site).view(), "ok");
}

TEST_F(FormsTest, EachRunReplacesItsOwnKindsAnswersOnly)
{
    // The site goes first so that both writer runs have the chance to disturb it. The second
    // writer run uses another letter and name to show that old answers are replaced. SetUp is not
    // called in between, as the kept answers are what is tested.
    run(kinds[1], filled_form(kinds[1], 's') + "\"nm\" Enter");
    run(kinds[0], filled_form(kinds[0], 'w') + "\"nm\" Enter");
    run(kinds[0], filled_form(kinds[0], 'v') + "\"vv\" Enter");
    for (const auto& answer : applications::answers_of(ApplicationKind::Writer))
        EXPECT_EQ(answer.view(), "v");
    for (const auto& answer : applications::answers_of(ApplicationKind::Site))
        EXPECT_EQ(answer.view(), "s");
    EXPECT_EQ(applications::base_name_of(ApplicationKind::Writer).view(), "vv");
    EXPECT_EQ(applications::base_name_of(ApplicationKind::Site).view(), "nm");
}

TEST_F(FormsTest, TheApplicationReturnsWithLightCyanOnBlack)
{
    for (const Kind& kind : kinds) {
        SetUp();
        run(kind, filled_form(kind, 'a') + "\"nm\" Enter");
        // Foreground 11 on background 0. The key wait draws in 8 and 7, so this also shows that
        // the colour is set again after it.
        EXPECT_EQ(console::current_attribute(), 0x0B) << kind.name;
    }
}

}  // namespace
