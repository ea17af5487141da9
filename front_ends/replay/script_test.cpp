// The script language of the replay harness: what each token types, and the errors it reports.
#include "front_ends/replay/script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using replay::ScriptStep;

// The codes of each moment of typing: a key, a group, or one character of a text; -1 for Break.
std::vector<std::vector<int>> typed(const replay::Script& script)
{
    std::vector<std::vector<int>> keys;
    for (const ScriptStep& step : script.steps) {
        if (step.kind != ScriptStep::Kind::Keys)
            continue;
        std::vector<int> codes;
        for (std::size_t i = 0; i < step.key_count; ++i) {
            const pc_keyboard::Keystroke key = script.keys[step.first_key + i];
            // -1 lies outside the codes 0 to 255, so Break cannot be mistaken for a typed code.
            if (key.kind == pc_keyboard::Keystroke::Kind::Break)
                codes.push_back(-1);
            // An extended key shows as two codes, a 0 and then its value: Up becomes {0, 72},
            // while `code:72` is {72} alone.
            if (key.kind == pc_keyboard::Keystroke::Kind::Extended)
                codes.push_back(0);
            if (key.kind != pc_keyboard::Keystroke::Kind::Break)
                codes.push_back(key.value);
            // Each key of a text is a moment of its own, so "ab" gives {'a'} and {'b'}; the codes
            // are cleared for the next one.
            if (step.typing == ScriptStep::Typing::OnePerWait) {
                keys.push_back(codes);
                codes.clear();
            }
        }
        // The keys of a group have piled up in `codes` and go in as one moment: `[Up "ab" code:7]`
        // gives {0, 72, 'a', 'b', 7}.
        if (step.typing == ScriptStep::Typing::AllAtOnce)
            keys.push_back(codes);
    }
    return keys;
}

TEST(Script, KeysTextsAndCodes)
{
    struct Case {
        const char* script;
        std::vector<std::vector<int>> keys;
    };
    // Only Keys steps show in the expected lists, so `now [Up]` reads the same as Up alone; the
    // Now step itself is checked in the next test.
    const Case cases[] = {
        {"Enter Backspace Tab Esc", {{13}, {8}, {9}, {27}}},
        {"Up Down Left Right", {{0, 72}, {0, 80}, {0, 75}, {0, 77}}},
        {"Home End PgUp PgDn Ins Del", {{0, 71}, {0, 79}, {0, 73}, {0, 81}, {0, 82}, {0, 83}}},
        {"F1 F10 F11 F12", {{0, 59}, {0, 68}, {0, 133}, {0, 134}}},
        {"\"ab\"", {{'a'}, {'b'}}},
        {"\"é■\"", {{130}, {254}}},
        {"\"☺♥⌂\"", {{1}, {3}, {127}}},
        {"\"say \\\"hi\\\" \\\\\"", {{'s'}, {'a'}, {'y'}, {' '}, {'"'}, {'h'}, {'i'}, {'"'}, {' '}, {'\\'}}},
        {"code:0 code:72 code:255", {{0}, {72}, {255}}},
        {"[Up \"ab\" code:7]", {{0, 72, 'a', 'b', 7}}},
        {"now [Up]", {{0, 72}}},
        {"Break", {{-1}}},
        {"; a comment \"x\"\nEnter ; another\n", {{13}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typed(replay::parse_script(c.script)), c.keys) << c.script;
}

TEST(Script, StepsOtherThanKeys)
{
    const replay::Script script =
        replay::parse_script("wait sleep:250 cells:a.bin font:f text:t report:r png:p.png now Enter");
    const std::vector<ScriptStep>& steps = script.steps;
    // One step for each token: the wait, the sleep, five dumps, the `now` and Enter.
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0].kind, ScriptStep::Kind::Wait);
    EXPECT_EQ(steps[1].kind, ScriptStep::Kind::Sleep);
    EXPECT_EQ(steps[1].sleep_ms, 250u);
    EXPECT_EQ(steps[2].dump, replay::DumpKind::Cells);
    EXPECT_EQ(script.path_of(steps[2]), "a.bin");
    EXPECT_EQ(steps[3].dump, replay::DumpKind::Font);
    EXPECT_EQ(steps[4].dump, replay::DumpKind::Text);
    EXPECT_EQ(steps[5].dump, replay::DumpKind::Report);
    EXPECT_EQ(steps[6].dump, replay::DumpKind::Picture);
    EXPECT_EQ(steps[7].kind, ScriptStep::Kind::Now);
}

TEST(Script, ErrorsNameTheLineAndTheToken)
{
    struct Case {
        const char* script;
        int line;
        const char* token;
    };
    // `token` is looked for anywhere in the message, so a case can name the reason, as "up to
    // 3600000" does, instead of the token. The line is the one where the fault is noticed: for an
    // unclosed "[Up" that of the bracket, for a bad byte inside a text that of the byte.
    const Case cases[] = {
        {"Enter\n\nBogus", 3, "'Bogus'"},
        {"code:256", 1, "'code:256'"},
        {"code:x", 1, "'code:x'"},
        {"\n\"open", 2, "'\"open'"},
        {"[Up [Down]]", 1, "'['"},
        {"]", 1, "']'"},
        {"[Up", 1, "'['"},
        {"[ ]", 1, "'[ ]'"},
        {"[wait]", 1, "'wait'"},
        {"sleep:", 1, "'sleep:'"},
        {"cells:", 1, "'cells:'"},
        {"Enter now", 1, "'now'"},
        {"\"ünï☃\"", 1, "'"},
        // Overlong forms, a surrogate and a cut sequence are not characters, on the line they stand.
        {"\"\xC1\x81\"", 1, "not valid UTF-8"},
        {"\"\xC0\xA0\"", 1, "not valid UTF-8"},
        {"\"\xE0\x80\x80\"", 1, "not valid UTF-8"},
        {"\"\xED\xA0\x80\"", 1, "not valid UTF-8"},
        {"\"\xC3\"", 1, "not valid UTF-8"},
        {"Enter \"ab\ncd\xC1\x81\"", 2, "not valid UTF-8"},
        {"sleep:3600001", 1, "'sleep:3600001'"},
        {"sleep:4294967295", 1, "up to 3600000"},
    };
    for (const Case& c : cases) {
        // Caught by hand rather than with EXPECT_THROW, since both the line and the message of the
        // error are examined.
        try {
            replay::parse_script(c.script);
            // Reached only if the script parsed. It records a failure without leaving the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const replay::ScriptError& error) {
            EXPECT_EQ(error.line, c.line) << c.script;
            EXPECT_NE(std::string(error.what()).find(c.token), std::string::npos) << error.what();
        }
    }
}

// The limit itself is accepted; the case of 3600001 in the test above pins the other side of it.
TEST(Script, TheLongestSleepIsAnHour)
{
    const replay::Script script = replay::parse_script("sleep:3600000");
    ASSERT_EQ(script.steps.size(), 1u);
    EXPECT_EQ(script.steps[0].sleep_ms, 3600000u);
}

TEST(Script, ErrorsShowTheStartOfALongTokenOnOneLine)
{
    struct Case {
        std::string script;
        std::string shown;
    };
    // The scripts fail in the tokenizer, for want of a closing quote or because an x follows it
    // directly, so the token shown is the text with its quotes. The opening quote counts towards
    // the 40 bytes, which leaves 39 for the letters. In the case of the é, 33 bytes come before
    // them, three bring it to 39 and a fourth would make 41. The last token is short enough to be
    // shown whole, hence no "...".
    const Case cases[] = {
        {"\"" + std::string(10'000'000, 'a'), "token '\"" + std::string(39, 'a') + "...'"},
        {"\"ab\ncd", "token '\"ab...'"},
        // Not in the middle of a character: each é is two bytes.
        {"\"" + std::string(40, 'a') + "\"" + "x", "token '\"" + std::string(39, 'a') + "...'"},
        {"\"a" + std::string(31, ' ') + "ééééé\"x", "token '\"a" + std::string(31, ' ') + "ééé...'"},
        // What is not a character shows as its bytes.
        {"\"\xC1\x81\tb\"x", "token '\"\\xC1\\x81\\x09b\"'"},
    };
    for (const Case& c : cases) {
        try {
            replay::parse_script(c.script, "long.script");
            // Cut to 50 characters, as the first script has ten million.
            ADD_FAILURE() << "accepted: " << c.script.substr(0, 50);
        } catch (const replay::ScriptError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.shown), std::string::npos) << message;
            // A line break in the token must not reach the message, which has to stay on one line.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            // Keeps the message short even when the token is the whole ten-million-byte script.
            EXPECT_LT(message.size(), 150u) << message.substr(0, 200);
        }
    }
}

// The length of a text shows in its key_count and in the shared key list, not in the number of
// steps: a million characters and Enter make two steps and 1,000,001 keys.
TEST(Script, ATextIsOneStepWhateverItsLength)
{
    const replay::Script script = replay::parse_script("\"" + std::string(1'000'000, 'x') + "\" Enter");
    ASSERT_EQ(script.steps.size(), 2u);
    EXPECT_EQ(script.steps[0].typing, ScriptStep::Typing::OnePerWait);
    EXPECT_EQ(script.steps[0].key_count, 1'000'000u);
    EXPECT_EQ(script.keys.size(), 1'000'001u);
}

TEST(Script, TheTokenizerGivesEachTokenWithItsLine)
{
    replay::Tokenizer tokens("Enter ; a comment\n\"a b\" [Up]\n\n  code:1;x\n\"two\nlines\" F1", "t");
    std::vector<std::pair<std::string, int>> seen;
    // Ends when next() returns nothing, at the end of the script.
    while (const auto token = tokens.next())
        seen.emplace_back(std::string(token->text), token->line);
    const std::vector<std::pair<std::string, int>> expected{
        {"Enter", 1}, {"\"a b\"", 2}, {"[", 2}, {"Up", 2}, {"]", 2}, {"code:1", 4}, {"\"two\nlines\"", 5}, {"F1", 6},
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
