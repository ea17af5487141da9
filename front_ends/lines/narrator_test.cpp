// The line mode over the real program, run by the replay front end: what it says of the menu, the
// fields, the name and the errors, and that what it says is plain text within 79 columns.
#include "front_ends/lines/narrator.hpp"
#include "front_ends/lines/replay_lines.hpp"
#include "front_ends/replay/replay.hpp"
#include "pc/keyboard.hpp"
#include "shell/shell.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// What the line mode says over a run of `script`, as it is written (LF line ends).
std::string said(const std::string& script)
{
    const test_support::ScratchDirectory scratch;
    std::string text;
    replay::power_on();
    lines::watch_replay([&](std::string_view more) { text += more; });
    replay::load_script(script);
    replay::run([] { shell::run_program(); });
    lines::finish_replay_watch();
    return text;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The line that follows the first one equal to `line`; empty when none does.
std::string line_after(const std::string& text, const std::string& line)
{
    const std::vector<std::string> all = lines_of(text);
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i] == line)
            return all[i + 1];
    return "(no line \"" + line + "\")";
}

const std::string title = "\"x\" ";
// The writer's thirteen answers, one letter each, then the name's first key.
const std::string writer_answers =
    "\"h\" Enter \"f\" Enter \"1\" Enter \"2\" Enter \"g\" Enter \"l\" Enter \"r\" Enter "
    "\"p\" Enter \"q\" Enter \"s\" Enter \"m\" Enter \"w\" Enter \"v\" Enter ";
const std::string writer = title + "Enter " + writer_answers;

struct EchoCase {
    const char* keys;  // typed into the writer's first field
    const char* echo;  // the line after its question, as written
};

TEST(Narrator, AnAnswerIsEchoedAsTypedWithBackspaceTakingBack)
{
    const EchoCase cases[] = {
        {"\"Quin\"", "Quin"},
        {"\"ab\" Backspace \"c\"", "ab\b \bc"},
        {"Backspace Enter \"a\"", "a"},  // nothing to take back, nothing to end
        // Control codes as a terminal's own echo shows them; an extended key is its 0 and code.
        {"Esc Tab Up", "^[^I^@H"},
        {"code:10 code:7 code:127 Backspace", "^J^G^?\b \b\b \b"},
        {"\"\xC3\xA9\"", "\xC3\xA9"},  // code 130 as the UTF-8 of its character
    };
    for (const EchoCase& c : cases)
        EXPECT_EQ(line_after(said(title + "Enter " + c.keys), "Handle (up to 19 characters):"), c.echo) << c.keys;
}

TEST(Narrator, AFullFieldSaysSoOnceAndTakesBackspace)
{
    const std::string text = said(title + "Enter \"Quin\" Enter \"Art\" Enter \"123456789\" Backspace \"9\" Enter");
    const std::string note = "(That is all it takes: 3 characters. Enter ends it, Backspace takes one back.)";
    EXPECT_EQ(line_after(text, "Age (up to 3 characters):"), "123");
    EXPECT_EQ(line_after(text, note), "123\b \b9");
    std::size_t notes = 0;
    for (const std::string& line : lines_of(text))
        notes += line == note;
    EXPECT_EQ(notes, 1u) << text;
    EXPECT_EQ(line_after(text, "123\b \b9"), "Area Code (up to 5 characters):");
}

struct MenuCase {
    const char* keys;  // after the title's key
    const char* last;  // the last line said
};

TEST(Narrator, TheMenuIsNumberedAndEachMoveSaid)
{
    const std::string first = said(title);
    for (const char* line : {"ZuK Application Generator", "1. Apply As Writer", "2. Apply As Sist", "3. Quit To DOS",
                             "Up and Down move, Enter chooses. Now at:"})
        EXPECT_NE(first.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << first;
    EXPECT_EQ(line_after(first, "Up and Down move, Enter chooses. Now at:"), "1. Apply As Writer");

    const MenuCase cases[] = {
        {"Down", "2. Apply As Site"},          {"Up", "3. Quit To DOS"}, {"Down Down Down", "1. Apply As Writer"},
        {"\"P\"", "2. Apply As Site"},          // the code of Down, typed as a letter
        {"Down F1 \"p\"", "2. Apply As Site"},  // other keys say nothing
    };
    for (const MenuCase& c : cases) {
        const std::vector<std::string> all = lines_of(said(title + c.keys));
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back(), c.last) << c.keys;
    }
}

TEST(Narrator, EachQuestionHasItsFieldsSizeAndTheFormItsChoice)
{
    const std::string text = said(title + "Down Enter \"h\" Enter \"f\" Enter \"1\" Enter \"2\" Enter \"b\" Enter "
                                          "\"n\" Enter \"a\" Enter \"p\" Enter \"q\"");
    for (const char* line :
         {"Zukandervollmar Application Generator",
          "Apply As Site: 15 questions. Enter ends an answer, Backspace takes back.", "Handle (up to 19 characters):",
          "Age (up to 3 characters):", "Area Code (up to 5 characters):", "BBS Name (up to 26 characters):",
          "People You Know, line 1 of 3 (up to 26 characters):", "People You Know, line 2 of 3 (up to 26 characters):"})
        EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << text;
}

TEST(Narrator, TheNameFollowsKickAKeyWithItsRuleAndWhereItWasStored)
{
    const std::string text = said(writer + "\"a\" Enter \"bc\" Enter");
    EXPECT_EQ(line_after(text, "Kick a Key"), "Press a key: it is the first character of the name.");
    EXPECT_EQ(line_after(text, "What Should We Name The FIle? (Do *NOT* put The .EXT)"),
              "A name has 2 to 8 characters; .ZUK is put after it:");
    // The key that ended the wait is the name's first character.
    EXPECT_EQ(line_after(text, "A name has 2 to 8 characters; .ZUK is put after it:"), "a");
    EXPECT_EQ(line_after(text, "a"), "Too short: a name has 2 to 8 characters. Type it again:");
    EXPECT_EQ(line_after(text, "Too short: a name has 2 to 8 characters. Type it again:"), "bc");
    EXPECT_EQ(line_after(text, "bc"), "Stored bc.ZUK in the current directory.");
    EXPECT_EQ(line_after(text, "Stored bc.ZUK in the current directory."), "ZuK Application Generator");
}

TEST(Narrator, AFailedFileStepIsSaidAsTheProgramReportsIt)
{
    const std::string text = said(writer + "\"nodir/x\" Enter");
    const std::vector<std::string> all = lines_of(text);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "nodir/x");
    EXPECT_EQ(all.back().substr(0, 21), "Runtime error 003 at ") << all.back();
}

TEST(Narrator, TheCreditsSayAKeyEndsTheProgram)
{
    const std::vector<std::string> all = lines_of(said(title + "Up Enter"));
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3], "Zukandervollmar Application Generator");
    EXPECT_EQ(all[all.size() - 2], "[KyQ]  Written By: QuArTzFeNdWiLoX  [KyQ]");
    EXPECT_EQ(all.back(), "Press a key to end.");
}

TEST(Narrator, KeysTypedAheadIntoANewFieldAreWhatItsCellsHold)
{
    EXPECT_EQ(line_after(said("[Enter \"a\" \"b\" Enter \"c\"]"), "Handle (up to 19 characters):"), "c");
    const std::string text = said(title + "Enter [\"ab\" Enter \"cd\" Enter \"1\" Enter] \"9\"");
    EXPECT_EQ(line_after(text, "Handle (up to 19 characters):"), "ab");
    EXPECT_EQ(line_after(text, "Area Code (up to 5 characters):"), "9");
}

// Random keys over both forms, control codes, Backspace and overlong answers among them: every
// line is printable ASCII within 79 columns, with nothing but backspaces to take characters back.
TEST(Narrator, WhatItSaysIsPlainTextWithin79Columns)
{
    std::mt19937 random(20261222);
    const char* keys[] = {"Enter",  "Enter",          "Backspace", "Esc",     "Tab", "Up",
                          "Down",   "code:10",        "code:7",    "code:1",  "F1",  "\"a\"",
                          "\"Zz\"", "\"0123456789\"", "\"word \"", "code:127"};
    for (int run = 0; run < 40; ++run) {
        std::string script = run % 2 == 0 ? title + "Enter " : title + "Down Enter ";
        for (int key = 0; key < 300; ++key)
            script += std::string(keys[random() % std::size(keys)]) + " ";
        const std::string text = said(script);
        for (const std::string& line : lines_of(text)) {
            int columns = 0;
            for (const char c : line) {
                ASSERT_TRUE((c >= ' ' && c <= '~') || c == '\b') << static_cast<int>(c) << " in " << line;
                columns += c == '\b' ? -1 : 1;
                ASSERT_LE(columns, lines::widest_line) << line;
            }
        }
    }
}

// The narrator itself, for a terminal of code page 437 in raw mode.
TEST(Narrator, ATerminalOfCodePage437GetsItsBytesAndCrLf)
{
    const test_support::ScratchDirectory scratch;
    lines::Narrator narrator(lines::Encoding::CodePage437, lines::LineEnd::CrLf);
    std::string text;
    replay::power_on();
    replay::observe_typing([&](const pc_keyboard::Keystroke& key) { narrator.queued(key.value); });
    replay::observe_waits(
        [&](replay::WaitKind, unsigned) { narrator.look(video::state(), keyboard::codes_waiting(), text); });
    replay::load_script(title + "Enter \"\xC3\xA9t\xC3\xA9\" Enter");
    replay::run([] { shell::run_program(); });
    EXPECT_NE(text.find("Handle (up to 19 characters):\r\n\x82t\x82\r\nFirst Name"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

}  // namespace
