// zuk-make-font as a program: it accepts the glyph pictures of the repository, and stops at the
// file and line of each kind of fault in a glyph source.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    // What the program wrote to its error stream, where the file-and-line reports and the usage
    // text are looked for.
    std::string errors;
};

// Each test gets a fresh folder and drives the real program through the shell, so exit status,
// messages and files on disk are what is checked.
class MakeFont : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart; tests within one
        // process take turns with the same folder name, emptied by TearDown.
        folder = fs::temp_directory_path() / ("zuk_make_font_test_" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path path = folder / name;
        // Binary mode keeps "\r\n" as written. The stream is a temporary, so the file is closed
        // before the program is started on it.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    Result run(const std::vector<std::string>& arguments)
    {
        std::string command = ZUK_MAKE_FONT;
        // Single quotes let spaces in a path through the shell, so an argument must not contain a
        // single quote itself.
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        const std::string errors = (folder / "errors.txt").string();
        command += " 2>'" + errors + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        // system() returns a wait status, not the exit code, so it must be unpacked; -1 stands for
        // an end other than a normal exit and matches no expected status.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    fs::path folder;
};

std::string rows(int count, const std::string& row = "........")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += row + "\n";
    return text;
}

const std::string glyph_a = "0x41 A\n" + rows(16);

struct FaultCase {
    const char* what;
    std::string source;
    std::string message;  // what the report must say, after "FILE:"
};

TEST_F(MakeFont, StopsAtTheLineOfEachFault)
{
    const std::vector<FaultCase> cases{
        {"lower-case hex", "0x4a J\n" + rows(16), "1: the code must be two upper-case hex digits"},
        {"no header", "# a comment\n\n" + rows(16), "3: expected a glyph header"},
        {"wrong character", "0x41 B\n" + rows(16), "1: glyph 0x41 is labelled \"B\"; its character is \"A\""},
        {"word for a blank code", "0x20  \n" + rows(16), "1: line ends in white space"},
        {"missing word", "0xFF \xC2\xA0\n" + rows(16), "1: glyph 0xFF is labelled"},
        {"short row", "0x41 A\n" + rows(4) + ".......\n" + rows(11), "6: row 4 of glyph 0x41 must be 8 characters"},
        {"foreign pixel", "0x41 A\n" + rows(9) + "...X....\n" + rows(6), "11: row 9 of glyph 0x41 has 'X' in column 3"},
        {"too few rows", "0x41 A\n" + rows(15), "17: glyph 0x41 ends after 15 rows"},
        {"too many rows", glyph_a + "........\n", "18: glyph 0x41 has more than 16 rows"},
        {"comment inside a glyph", "0x41 A\n# top\n" + rows(15), "2: row 0 of glyph 0x41"},
        {"carriage returns", "0x41 A\r\n" + rows(16), "1: line ends in white space or a carriage return"},
        {"drawn twice", glyph_a + "\n" + glyph_a, "19: glyph 0x41 again; it is already drawn at "},
        {"empty file", "# nothing here\n", "1: no glyphs in this file"},
    };
    for (const FaultCase& c : cases) {
        const std::string path = write("faulty.txt", c.source);
        const Result result = run({"--program-table", (folder / "out.cpp").string(), path});
        EXPECT_EQ(result.status, 1) << c.what;
        // The message follows the path and colon directly, so a right message at the wrong line
        // fails too.
        EXPECT_NE(result.errors.find(path + ":" + c.message), std::string::npos) << c.what << ": the report was\n"
                                                                                 << result.errors;
        // All input is read and checked before a table is written, so a fault must leave no
        // output.
        EXPECT_FALSE(fs::exists(folder / "out.cpp")) << c.what;
    }
}

TEST_F(MakeFont, NamesTheCodesThatNoFileDraws)
{
    const std::string path = write("one.txt", "# only A\n" + glyph_a);
    const Result result = run({"--program-table", (folder / "out.cpp").string(), path});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("no glyph drawn for 255 code(s)"), std::string::npos) << result.errors;
    // Missing codes are listed in ascending order with one space between, so these two side by
    // side show that 0x41 was left out.
    EXPECT_NE(result.errors.find("0x40 0x42"), std::string::npos) << result.errors;
}

TEST_F(MakeFont, TheRepositorysGlyphsMakeBothTables)
{
    std::vector<std::string> arguments{"--program-table", (folder / "program.cpp").string(), "--standard-table",
                                       (folder / "standard.cpp").string()};
    for (const char* name : {"ascii", "symbols", "accented", "lines_and_blocks", "greek_and_math"})
        arguments.push_back(std::string(ZUK_GLYPH_FOLDER) + "/" + name + ".txt");
    const Result result = run(arguments);
    ASSERT_EQ(result.status, 0) << result.errors;
    std::ifstream program(folder / "program.cpp");
    std::stringstream text;
    text << program.rdbuf();
    // The program's table holds the rows as drawn, leftmost pixel in the high bit: "....#..."
    // gives 0x08. The bolder standard table would have 0x0C there.
    EXPECT_NE(text.str().find("    // 0x41 (A)\n    0x00, 0x00, 0x00, 0x08, 0x08, 0x14, 0x14, 0xFE,"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "standard.cpp"));
}

// A table named as a device is written into it, and a failure there is reported: the node is
// never replaced by a file.
TEST_F(MakeFont, ATableNamedAsADeviceIsWrittenInPlace)
{
    // On Linux these numbers are the null and full devices. Making nodes takes privilege, hence
    // the skip; using own nodes keeps the system's out of reach if one were replaced.
    if (::mknod((folder / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
        ::mknod((folder / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "no right to make a device node here";
    std::vector<std::string> glyphs;
    for (const char* name : {"ascii", "symbols", "accented", "lines_and_blocks", "greek_and_math"})
        glyphs.push_back(std::string(ZUK_GLYPH_FOLDER) + "/" + name + ".txt");
    struct Case {
        const char* device;
        int status;
        const char* says;
    };
    // The null device accepts the table, while the full device fails each write with ENOSPC, which
    // must come back as status 1 and the system's error text.
    for (const Case& c : {Case{"null", 0, ""}, Case{"full", 1, "No space left on device"}}) {
        std::vector<std::string> arguments{"--program-table", (folder / c.device).string()};
        arguments.insert(arguments.end(), glyphs.begin(), glyphs.end());
        const Result result = run(arguments);
        EXPECT_EQ(result.status, c.status) << c.device << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
        EXPECT_TRUE(fs::is_character_file(folder / c.device)) << c.device;
    }
}

TEST_F(MakeFont, WithoutAnOutputItExplainsItsUse)
{
    // The glyph file is well formed, but with neither table named the command line is refused
    // before it is opened; status 2 sets this apart from the 1 of a glyph fault.
    const Result result = run({write("a.txt", glyph_a)});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find("usage: zuk-make-font"), std::string::npos);
}

}  // namespace
