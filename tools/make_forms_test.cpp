// The questionnaire generator refuses a faulty form source and names the file and line.
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The status is the raw value of std::system, good only for comparison with zero, and the message
// is what the tool wrote to standard error, less one final newline.
struct ToolRun {
    int status;
    std::string message;
};

ToolRun make_forms(const std::string& source)
{
    // The names are relative, so the files land in the current directory. The temporary stream is
    // closed at the end of this statement, so the source is complete on disk before the tool
    // starts.
    std::ofstream("form.txt") << source;
    const std::string command = std::string(ZUK_MAKE_FORMS) + " out.hpp form=form.txt 2> message.txt";
    const int status = std::system(command.c_str());
    std::string message = test_support::file_bytes("message.txt");
    // Just one newline goes, so a tool that printed a second message would still fail the exact
    // comparison.
    if (!message.empty() && message.back() == '\n')
        message.pop_back();
    return {status, message};
}

TEST(MakeForms, StopsAtTheFirstFaultyLineNamingIt)
{
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"# fields\n17 6\n", "form.txt:2: expected \"column row capacity\""},
        {"17 6 1\n", "form.txt:1: capacity 1 is outside 2-81"},
        {"17 6 82\n", "form.txt:1: capacity 82 is outside 2-81"},
        {"1 6 20\n", "form.txt:1: the field's bracket does not fit on the row"},
        {"70 6 20\n", "form.txt:1: the field's bracket does not fit on the row"},
        {"17 26 4\n", "form.txt:1: row 26 is off the screen"},
        {"17 6 20 7:\"Handle\"\n", "form.txt:1: a label stands on the field's row or above it"},
        {"17 6 20 6:\"Handle\n", "form.txt:1: a label's closing quote is missing"},
        {"17 6 20 6:Handle\n", "form.txt:1: a label's text is quoted"},
        {"17 6 20 6:\"\"\n", "form.txt:1: an empty label"},
        {"3 6 20 6:\"Handle\"\n", "form.txt:1: the label does not fit beside its field"},
        {"17 6 20 oops\n", "form.txt:1: expected a label row:\"text\""},
        {"17 6 20\n\n20 6 5\n", "form.txt:3: the bracket overlaps the field of line 1"},
        {"17\t6 20\n", "form.txt:1: use spaces, not tabs"},
        {"# nothing\n", "form.txt:1: a form without fields"},
    };
    test_support::ScratchDirectory directory;
    for (const Case& c : cases) {
        const ToolRun run = make_forms(c.source);
        EXPECT_NE(run.status, 0) << c.source;
        EXPECT_EQ(run.message, c.message) << c.source;
    }
    // The good form has three fields, the second with labels on two rows and the third with none,
    // so the array size must count fields and not labels.
    const ToolRun good = make_forms("17 6 20 6:\"Handle\"\n41 13 27 11:\"Two\" 12:\"Lines\"\n41 14 27\n");
    EXPECT_EQ(good.status, 0) << good.message;
    const std::string table = test_support::file_bytes("out.hpp");
    EXPECT_NE(table.find("inline constexpr FormField form_fields[3] = {"), std::string::npos) << table;
    EXPECT_NE(table.find("{2, 12, \"Lines\"},"), std::string::npos) << table;
}

}  // namespace
