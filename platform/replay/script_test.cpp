// The script language of the replay harness: what each token types, and the errors it reports.
#include "platform/replay/script.hpp"

#include <gtest/gtest.h>

namespace {

using replay::ScriptStep;

// Checks the script parser through its public function alone: scripts go in as literals, and the
// steps or the error that come out are compared with what was expected. The helper reduces the
// steps to lists of key codes, one list per Keys step, so that a table can state both the codes
// and how they are grouped. In those lists -1 stands for Break, which no real code can equal since
// codes are bytes. Other kinds of step are left out there and have a test of their own.
std::vector<std::vector<int>> typed(const std::vector<ScriptStep>& steps)
{
    std::vector<std::vector<int>> keys;
    for (const ScriptStep& step : steps) {
        if (step.kind != ScriptStep::Kind::Keys)
            continue;
        std::vector<int> codes;
        for (const auto& key : step.keys) {
            if (key.is_break)
                codes.push_back(-1);
            for (auto code : key.codes)
                codes.push_back(code);
        }
        keys.push_back(codes);
    }
    return keys;
}

// The outer braces show the timing: "ab" gives two lists because each character is its own step,
// while a group gives one list, with Up's 0 and 72 running straight on into 'a', 'b' and 7.
TEST(Script, KeysTextsAndCodes)
{
    struct Case {
        const char* script;
        std::vector<std::vector<int>> keys;
    };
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
    const auto steps = replay::parse_script("wait sleep:250 cells:a.bin font:f text:t report:r png:p.png now Enter");
    // Nine tokens make nine steps, the last being the Enter that `now` requires. ASSERT ends the
    // test on a wrong count, before the indexing below could read past the end.
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0].kind, ScriptStep::Kind::Wait);
    EXPECT_EQ(steps[1].kind, ScriptStep::Kind::Sleep);
    EXPECT_EQ(steps[1].sleep_ms, 250u);
    EXPECT_EQ(steps[2].dump, replay::DumpKind::Cells);
    EXPECT_EQ(steps[2].path, "a.bin");
    EXPECT_EQ(steps[3].dump, replay::DumpKind::Font);
    EXPECT_EQ(steps[4].dump, replay::DumpKind::Text);
    EXPECT_EQ(steps[5].dump, replay::DumpKind::Report);
    EXPECT_EQ(steps[6].dump, replay::DumpKind::Picture);
    EXPECT_EQ(steps[7].kind, ScriptStep::Kind::Now);
}

// Each script must be refused. The expected token is only searched for in the message, so the
// wording of the reason can change freely.
TEST(Script, ErrorsNameTheLineAndTheToken)
{
    struct Case {
        const char* script;
        int line;
        const char* token;
    };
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
    };
    for (const Case& c : cases) {
        try {
            replay::parse_script(c.script);
            // Reached only when parse_script did not throw; without it an accepted script would
            // pass unnoticed.
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const replay::ScriptError& error) {
            EXPECT_EQ(error.line, c.line) << c.script;
            EXPECT_NE(std::string(error.what()).find(c.token), std::string::npos) << error.what();
        }
    }
}

}  // namespace
