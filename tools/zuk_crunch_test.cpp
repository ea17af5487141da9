// zuk-crunch as a program: it crunches the repository's art and .BIN dumps, decodes any stream
// of up to 65535 bytes onto zero bytes or onto a given screen, and stops at the file and line of
// a faulty source.
#include "pc/cells.hpp"
#include "screens/crunch_encoder.hpp"
#include "screens/crunch_layout.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Only the exit status and standard error are kept here. Standard output stays in a file of the
// test's folder, and a test fetches it with read().
struct Result {
    int status;
    std::string errors;
};

// Each test gets a folder of its own, made before it and deleted after it, so no file passes from
// one test to another. Within a test, run() overwrites the errors file and the named output file
// each time, so results must be read before the next run with the same names.
class ZukCrunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folders.
        folder = fs::temp_directory_path() / ("zuk_crunch_test_" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Binary mode keeps each byte as given, which streams and cell dumps need. The returned full
    // path can go straight into the arguments of run().
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    // A file that cannot be opened reads as an empty string, so an empty result alone does not
    // prove that the file exists.
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs zuk-crunch with standard output into `output` (in the folder).
    Result run(const std::vector<std::string>& arguments, const std::string& output = "out")
    {
        // Each argument is put in single quotes, so the shell leaves spaces and other special
        // characters alone. An argument must therefore not contain a single quote itself.
        std::string command = ZUK_CRUNCH;
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        command += " >'" + path(output) + "' 2>'" + path("errors") + "'";
        const int status = std::system(command.c_str());
        // A program ended by a signal shows up as -1 or as the shell's status above 128, so a
        // crash cannot pass for the 0, 1 or 2 that the tests expect.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read("errors")};
    }

    fs::path folder;
};

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(ZukCrunch, CrunchesEachScreenOfTheRepositoryInTheLayout)
{
    for (const char* name : {"title", "menu", "writer_form", "site_form"}) {
        const Result result = run({"encode", std::string(ZUK_ART_FOLDER) + "/" + name + ".screen"});
        ASSERT_EQ(result.status, 0) << result.errors;
        // An empty string from layout_fault means that no fault was found; otherwise the text
        // appears in the failure output.
        EXPECT_EQ(crunch::layout_fault(bytes_of(read("out"))), "") << name;
    }
}

TEST_F(ZukCrunch, DecodesWhatItEncodedFromABinDump)
{
    // Two rows: a coloured bar and a short text whose blank end is left out.
    std::string cells(320, '\0');
    for (std::size_t i = 0; i < 80; ++i) {
        cells[2 * i] = ' ';
        cells[2 * i + 1] = 0x17;
    }
    const std::string text = "Hello";
    for (int column = 1; column <= video::screen_columns; ++column) {
        const std::size_t at = 2 * video::cell_index(column, 2);
        const auto i = static_cast<std::size_t>(column - 1);
        cells[at] = i < text.size() ? text[i] : ' ';
        cells[at + 1] = 0x0E;
    }
    write("screen.BIN", cells);
    ASSERT_EQ(run({"encode", path("screen.BIN")}, "stream").status, 0);
    const Result decoded = run({"decode", path("stream")}, "cells");
    ASSERT_EQ(decoded.status, 0) << decoded.errors;
    const std::string out = read("cells");
    ASSERT_EQ(out.size(), 4000u);
    // Row 1 and the five letters of row 2 come back; the rest was never written.
    const std::size_t written = 2 * video::cell_index(6, 2);
    EXPECT_EQ(out.substr(0, written), cells.substr(0, written));
    EXPECT_EQ(out.substr(written), std::string(4000 - written, '\0'));
}

TEST_F(ZukCrunch, DecodesOntoAGivenScreenAndWritesToAFile)
{
    std::string under(4000, '\0');
    // The screen is 2000 cells, 80 columns by 25 rows, filled with a visible character and colour
    // so that any cell the decoder touches wrongly shows up.
    for (std::size_t i = 0; i < 2000; ++i) {
        under[2 * i] = '.';
        under[2 * i + 1] = 0x01;
    }
    write("under.bin", under);
    // The braces make a string of exactly these three bytes. 15 becomes the colour 0x0F, 24 moves
    // to the start of the next row, and 'A' lands there, at bytes 160 and 161. Everything else
    // must remain as it was in the given screen.
    write("stream", std::string{15, 24, 'A'});
    std::string expected = under;
    expected[160] = 'A';
    expected[161] = 0x0F;
    // The options may come before, between or after the command and its input.
    const std::vector<std::vector<std::string>> orders = {
        {"decode", path("stream"), "--onto", path("under.bin"), "-o", path("cells")},
        {"decode", "--onto", path("under.bin"), path("stream"), "-o", path("cells")},
        {"--onto=" + path("under.bin"), "-o", path("cells"), "decode", path("stream")},
    };
    for (const auto& arguments : orders) {
        // Without this, an order of options that wrote nothing would pass on the file left by the
        // order before it.
        std::filesystem::remove(path("cells"));
        const Result result = run(arguments, "stdout");
        ASSERT_EQ(result.status, 0) << arguments[1] << ": " << result.errors;
        // With -o the cells go to the named file alone, so standard output stays empty.
        EXPECT_EQ(read("stdout"), "");
        EXPECT_EQ(read("cells"), expected) << arguments[1];
    }
}

TEST_F(ZukCrunch, DecodesStreamsOfAnyLengthUpTo65535)
{
    // The lengths are both ends of the range and the shortest stream that is not empty. Whatever
    // the length, the output is one whole screen of 4000 bytes.
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{65535}}) {
        write("stream", std::string(length, '\x19'));
        const Result result = run({"decode", path("stream")});
        EXPECT_EQ(result.status, 0) << length << ": " << result.errors;
        EXPECT_EQ(read("out").size(), 4000u) << length;
    }
}

TEST_F(ZukCrunch, RefusesAStreamLongerThan65535Bytes)
{
    write("stream", std::string(65536, 'a'));
    const Result result = run({"decode", path("stream")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "zuk-crunch: " + path("stream") + ": longer than a stream can be (65535 bytes)\n");
    // The refusal comes before any cell is written, so a caller never receives part of a screen.
    EXPECT_EQ(read("out"), "");
}

// Inputs that are no stream or screen: a message naming them and status 1, never a crash, and
// an endless input is read no further than the longest it may be.
TEST_F(ZukCrunch, InputsThatCannotBeUsedEndWithAMessageNamingThem)
{
    fs::create_directory(path("dir"));
    // An empty stream is valid input, so in the cases with --onto only the given screen can be at
    // fault.
    write("stream", "");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // /dev/zero never ends, so these cases finish only if the program stops reading once the limit
    // is passed. The wording differs by command: encode puts the path first, as in its messages
    // about faulty sources.
    const Case cases[] = {
        {{"decode", path("dir")}, "cannot read " + path("dir") + ": Is a directory"},
        {{"decode", path("stream"), "--onto", path("dir")}, "cannot read " + path("dir") + ": Is a directory"},
        {{"encode", path("dir")}, path("dir") + ": cannot be read: Is a directory"},
        {{"decode", "/dev/zero"}, "/dev/zero: longer than a stream can be (65535 bytes)"},
        {{"decode", path("stream"), "--onto", "/dev/zero"},
         "/dev/zero: more than 4000 bytes; --onto needs the 4000 bytes of a whole screen"},
    };
    for (const Case& c : cases) {
        const Result result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.errors, "zuk-crunch: " + c.message + "\n");
    }
}

TEST_F(ZukCrunch, StopsAtTheFileAndLineOfAFault)
{
    write("wide.screen",
          "legend\n  w = 7 on 0\ncharacters\n01|a\n02|" + std::string(81, 'b') + "\ncolours\n01|w\n02|w\n");
    Result result = run({"encode", path("wide.screen")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "zuk-crunch: " + path("wide.screen") + ":5: the row runs past column 80 (81 columns)\n");

    write("colour.screen", "legend\n  w = 7 on 0\ncharacters\n01|a\ncolours\n01|q\n");
    result = run({"encode", path("colour.screen")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "zuk-crunch: " + path("colour.screen") + ":6: unknown colour 'q' in column 1\n");

    write("short.bin", std::string(100, 'a'));
    result = run({"encode", path("short.bin")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("short.bin:1: 100 bytes are not whole rows of 160 bytes"), std::string::npos)
        << result.errors;
}

TEST_F(ZukCrunch, WritesTheStreamAsACppArray)
{
    write("tiny.screen", "legend\n  w = 7 on 0\ncharacters\n01|a\ncolours\n01|w\n");
    ASSERT_EQ(run({"encode", path("tiny.screen"), "--cpp", "tiny_stream"}).status, 0);
    const std::string text = read("out");
    EXPECT_NE(text.find("inline constexpr std::uint8_t tiny_stream[] = {\n    7, 16, 97, 24,"), std::string::npos)
        << text;
    EXPECT_EQ(run({"encode", path("tiny.screen"), "--cpp", "9lives"}).status, 2);
}

TEST_F(ZukCrunch, UsageFaultsGiveStatus2)
{
    // Status 2 is for a faulty command line: no command, an unknown one, an option of the other
    // command, a second input or an option without its value. A well-formed command whose input is
    // missing gives 1, as the last line checks, so the two must stay distinct.
    EXPECT_EQ(run({}).status, 2);
    EXPECT_EQ(run({"squash", "x"}).status, 2);
    EXPECT_EQ(run({"decode", "x", "--cpp", "name"}).status, 2);
    EXPECT_EQ(run({"encode", "x", "--onto", "cells"}).status, 2);
    EXPECT_EQ(run({"encode", "x", "y"}).status, 2);
    EXPECT_EQ(run({"encode", "x", "-o"}).status, 2);
    EXPECT_EQ(run({"--help"}).status, 0);
    EXPECT_EQ(run({"encode", path("missing.screen")}).status, 1);
}

}  // namespace
