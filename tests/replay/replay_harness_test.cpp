// zuk-replay as a user runs it: a script in, dumps and a report out, the program's exit status.
#include "pc/cells.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How the shell starts zuk-replay: commands run first in its subshell, and its standard input.
struct Shell {
    std::string before;
    std::string input = "script";
};

// The rows of the character layer of a text dump, "NN|" left off and each filled out to 80
// columns with spaces.
std::vector<std::string> character_rows(const std::string& dump)
{
    std::vector<std::string> rows;
    std::istringstream lines(dump);
    bool in_layer = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "characters" || line == "colours") {
            in_layer = line == "characters";
        } else if (in_layer && line.size() >= 3 && line[2] == '|') {
            std::string row = line.substr(3);
            std::size_t width = 0;
            for (const char c : row)
                width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            rows.push_back(row + std::string(width < 80 ? 80 - width : 0, ' '));
        }
    }
    return rows;
}

class ReplayHarness : public ::testing::Test {
protected:
    test_support::ScratchDirectory scratch;
    const fs::path dir = scratch.path();

    // Runs zuk-replay in the test's directory with `script` on standard input.
    Result replay(const std::string& arguments, const std::string& script, const Shell& shell = Shell())
    {
        std::ofstream(dir / "script") << script;
        const std::string command = "cd '" + dir.string() + "' && (" + shell.before + " exec '" ZUK_REPLAY "' " +
                                    arguments + " < " + shell.input + " > out 2> err)";
        Result result;
        const int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = slurp(dir / "out");
        result.err = slurp(dir / "err");
        return result;
    }

    // Runs zuk-replay as `replay` does, its standard output a pipe that nobody reads any more.
    // Returns the raw wait status, so that a death by signal shows as one.
    int replay_into_closed_pipe(const std::string& arguments, const std::string& script)
    {
        std::ofstream(dir / "script") << script;
        int ends[2];
        if (::pipe(ends) != 0)
            return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            std::signal(SIGPIPE, SIG_DFL);
            const std::string command = "cd '" + dir.string() + "' && exec '" ZUK_REPLAY "' " + arguments +
                                        " < script 2> err";
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[0]);
        ::close(ends[1]);
        int raw = -1;
        ::waitpid(child, &raw, 0);
        return raw;
    }

    std::map<std::string, std::string> report(const std::string& text)
    {
        std::map<std::string, std::string> values;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const auto colon = line.find(": ");
            if (colon != std::string::npos)
                values[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return values;
    }
};

TEST_F(ReplayHarness, QuitEndsWithStatus0AndTheReportSaysSo)
{
    const Result result = replay("-", "\"x\" Up Enter \"y\"");
    EXPECT_EQ(result.status, 0);
    auto values = report(result.err);
    EXPECT_EQ(values["ended"], "yes");
    EXPECT_EQ(values["exit-status"], "0");
    EXPECT_EQ(values["video-mode"], "3");
    EXPECT_EQ(values["font"], "standard");
    EXPECT_EQ(values["cursor-shape"], "standard");
    EXPECT_EQ(values["cursor-visible"], "yes");
}

TEST_F(ReplayHarness, LeftWaitingExitsWith0AndReportsTheMachine)
{
    const Result result = replay("--report rep --text screen.txt --cells cells.bin --font font.bin -", "\"x\" Down");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string text = slurp(dir / "rep");
    auto values = report(text);
    EXPECT_EQ(values["ended"], "no");
    EXPECT_EQ(values.count("exit-status"), 0u);
    EXPECT_EQ(values["cursor-shape"], "1 0");
    EXPECT_EQ(values["cursor-visible"], "no");
    EXPECT_EQ(values["font"], "loaded");
    EXPECT_EQ(values["display-page"], "0");
    EXPECT_EQ(values["keys-waiting"], "0");
    EXPECT_EQ(values["bells"], "0");
    // Every key in the report, in order.
    std::string keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        keys += line.substr(0, line.find(':')) + " ";
    EXPECT_EQ(keys, "ended clock-ms cursor cursor-shape cursor-visible attribute video-mode display-page font bells "
                    "keys-waiting ");

    EXPECT_EQ(fs::file_size(dir / "cells.bin"), 4000u);
    EXPECT_EQ(fs::file_size(dir / "font.bin"), 4096u);
    const std::vector<std::string> rows = character_rows(slurp(dir / "screen.txt"));
    int count = 0;
    for (const std::string& row : rows) {
        if (count == 11) {
            EXPECT_NE(row.find("Apply As Site...."), std::string::npos) << row;
        }
        ++count;
    }
    EXPECT_EQ(count, 25);
}

// The letters of one row of the colour layer of a text dump, and what the legend says of each.
struct ColourLayer {
    std::map<char, std::string> legend;  // letter -> "FG on BG"
    std::vector<std::string> rows;
};

ColourLayer colour_layer(const std::string& dump)
{
    ColourLayer layer;
    std::istringstream lines(dump);
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        if (line == "legend" || line == "characters" || line == "colours") {
            section = line;
        } else if (section == "legend" && line.size() > 6 && line.substr(3, 3) == " = ") {
            layer.legend[line[2]] = line.substr(6, line.find("  ", 6) - 6);
        } else if (section == "colours" && line.size() >= 3 && line[2] == '|') {
            layer.rows.push_back(line.substr(3));
        }
    }
    return layer;
}

TEST_F(ReplayHarness, TheTextDumpShowsTheColourOfEveryCell)
{
    const Result result = replay("--text screen.txt -", "\"x\" Down");
    EXPECT_EQ(result.status, 0);
    const ColourLayer layer = colour_layer(slurp(dir / "screen.txt"));
    ASSERT_EQ(layer.rows.size(), 25u);
    // Columns 31-47 of rows 11 and 12: item 1 in blue, the highlighted item 2 in white.
    for (const auto& [row, colours] : {std::pair{11, "1 on 0"}, std::pair{12, "15 on 0"}}) {
        const std::string& letters = layer.rows[static_cast<std::size_t>(row - 1)];
        ASSERT_EQ(letters.size(), 80u);
        for (int column = 31; column <= 47; ++column) {
            const auto entry = layer.legend.find(letters[static_cast<std::size_t>(column - 1)]);
            ASSERT_NE(entry, layer.legend.end()) << "row " << row << " column " << column;
            EXPECT_EQ(entry->second, colours) << "row " << row << " column " << column;
        }
    }
}

TEST_F(ReplayHarness, ZukCrunchReadsTheTextDumpBackIntoTheSameScreen)
{
    const Result result = replay("--text screen.txt --cells cells.bin -", "\"x\" Down Enter");
    ASSERT_EQ(result.status, 0);
    // Drawn onto a cleared screen: the stream leaves out the blank cells at the end of a row.
    std::string cleared;
    for (int cell = 0; cell < 2000; ++cell)
        cleared += " \x07";
    std::ofstream(dir / "cleared.bin", std::ios::binary) << cleared;
    const std::string crunch = "'" ZUK_CRUNCH "' ";
    const std::string command = "cd '" + dir.string() + "' && " + crunch + "encode screen.txt -o screen.stream && " +
                                crunch + "decode screen.stream --onto cleared.bin -o back.bin";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string cells = slurp(dir / "cells.bin");
    const std::string back = slurp(dir / "back.bin");
    ASSERT_EQ(cells.size(), 4000u);
    ASSERT_EQ(back.size(), 4000u);
    for (int row = 1; row <= video::screen_rows; ++row)
        for (int column = 1; column <= video::screen_columns; ++column) {
            const std::size_t cell = video::cell_index(column, row);
            const auto character = static_cast<unsigned char>(cells[2 * cell]);
            const auto attribute = static_cast<video::TextAttribute>(cells[2 * cell + 1]);
            const auto back_attribute = static_cast<video::TextAttribute>(back[2 * cell + 1]);
            const std::string where = "row " + std::to_string(row) + " column " + std::to_string(column);
            // A space on black shows no foreground, and the stream keeps none for it.
            const bool blank = (character == ' ' || character == 0 || character == 255) &&
                               video::background_of(attribute) == 0;
            if (blank) {
                EXPECT_EQ(back[2 * cell], ' ') << where;
                EXPECT_EQ(video::background_of(back_attribute), 0) << where;
            } else {
                EXPECT_EQ(back[2 * cell], cells[2 * cell]) << where;
                EXPECT_EQ(back_attribute, attribute) << where;
            }
        }
}

TEST_F(ReplayHarness, BreakEndsWith255)
{
    const Result result = replay("--text screen.txt -", "\"x\" Break");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(report(result.err)["exit-status"], "255");
    EXPECT_NE(slurp(dir / "screen.txt").find("^C"), std::string::npos);
}

TEST_F(ReplayHarness, DumpsInTheScriptAreWrittenAtThatMoment)
{
    const Result result = replay("-", "text:before.txt \"x\" Down text:after.txt report:r1 Up Enter \"y\"");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(slurp(dir / "before.txt").find("Apply"), std::string::npos);
    EXPECT_NE(slurp(dir / "after.txt").find("Apply As Site...."), std::string::npos);
    EXPECT_EQ(report(slurp(dir / "r1"))["ended"], "no");
}

TEST_F(ReplayHarness, StartAttributeAndModeOptions)
{
    const Result result = replay("--start-attribute 9E --start-mode 19 --cells c.bin -", "wait");
    EXPECT_EQ(result.status, 0);
    // Mode 19 is not a text mode, so start-up sets mode 3; the screen is then light grey on black.
    EXPECT_EQ(report(result.err)["video-mode"], "3");
    const std::string cells = slurp(dir / "c.bin");
    ASSERT_EQ(cells.size(), 4000u);
    EXPECT_EQ(static_cast<unsigned char>(cells[3999]), 0x07);

    const Result kept = replay("--start-attribute 1E --cells c.bin -", "wait");
    EXPECT_EQ(slurp(dir / "c.bin")[3999], 0x17) << "the first clear keeps the background found at start-up";
    EXPECT_EQ(kept.status, 0);
}

TEST_F(ReplayHarness, SleepMovesTheVirtualClock)
{
    const Result result = replay("-", "sleep:1000 \"x\"");
    EXPECT_EQ(result.status, 0);
    const long clock = std::stol(report(result.err)["clock-ms"]);
    EXPECT_GE(clock, 1000);
    EXPECT_LT(clock, 1500);
}

TEST_F(ReplayHarness, BadOptionsAndTokensExitWith125NamingTheFault)
{
    struct Case {
        const char* arguments;
        const char* script;
        const char* says;
        bool usage;  // a fault of the command line: the usage follows
    };
    for (const Case& c :
         {Case{"-", "Enter\n  Frobnicate", "line 2", false}, Case{"-", "code:300", "code:300", false},
          Case{"--bogus -", "", "--bogus", true}, Case{"--start-attribute zz -", "", "zz", true},
          Case{"--start-attribute 0x1E -", "", "0x1E", true}, Case{"--start-attribute 123 -", "", "123", true},
          Case{"--start-mode", "", "--start-mode", true}, Case{"", "", "script", true},
          Case{"- -", "", "one script", true}, Case{"missing-file", "", "missing-file", false},
          Case{"-", "sleep:4294967295", "sleep:4294967295", false},
          Case{"-", "\"\xC1\x81\"", "standard input: line 1", false},
          Case{"script", "Enter\n\"A\xC1\x81\"", "script: line 2", false}}) {
        const Result result = replay(c.arguments, c.script);
        EXPECT_EQ(result.status, 125) << c.arguments << " " << c.script;
        const std::string first_line = result.err.substr(0, result.err.find('\n'));
        EXPECT_NE(first_line.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("usage: zuk-replay") != std::string::npos, c.usage) << result.err;
        if (!c.usage) {
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

TEST_F(ReplayHarness, OptionsMayFollowTheScript)
{
    const Result result = replay("- --text s.txt", "wait");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(slurp(dir / "s.txt").find("Press a Key"), std::string::npos);
}

TEST_F(ReplayHarness, AnUnterminatedLongTextIsReportedInOneShortLine)
{
    const Result result = replay("-", "Enter \"" + std::string(10'000'000, 'a'));
    EXPECT_EQ(result.status, 125);
    EXPECT_NE(result.err.find("standard input: line 1: token '\"aaa"), std::string::npos) << result.err.substr(0, 200);
    EXPECT_NE(result.err.find("no closing quote"), std::string::npos) << result.err.substr(0, 200);
    EXPECT_LT(result.err.size(), 200u);
}

TEST_F(ReplayHarness, NowTypesBeforeTheProgramStarts)
{
    // Up typed ahead of the title prompt: the prompt's read takes its 0, the menu its 72.
    const Result result = replay("--text s.txt -", "now [Up] wait");
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> rows = character_rows(slurp(dir / "s.txt"));
    ASSERT_EQ(rows.size(), 25u);
    const std::string& row = rows[12];
    EXPECT_NE(row.find("Quit To DOS......"), std::string::npos);
}

// A picture that cannot be written, on the command line or in the script, leaves what the path
// named: an older picture under a file-size limit, a device node.
TEST_F(ReplayHarness, APictureThatCannotBeWrittenLeavesWhatThePathNamed)
{
    struct Case {
        const char* arguments;
        const char* script;
    };
    const Case cases[] = {{"--png picture.png -", "wait"}, {"-", "png:picture.png"}};
    for (const Case& c : cases) {
        std::ofstream(dir / "picture.png") << "the older picture";
        // 1 block of the shell's ulimit is at most 1024 bytes; a picture takes about 3000.
        const Result result = replay(c.arguments, c.script, {"trap '' XFSZ; ulimit -f 1;"});
        EXPECT_EQ(result.status, 125) << c.arguments << c.script;
        EXPECT_NE(result.err.find("cannot write picture.png: File too large"), std::string::npos) << result.err;
        EXPECT_EQ(slurp(dir / "picture.png"), "the older picture") << c.arguments << c.script;
    }
    if (::mknod((dir / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "no right to make a device node here";
    const Result result = replay("--png full -", "wait");
    EXPECT_EQ(result.status, 125);
    EXPECT_NE(result.err.find("cannot write full: No space left on device"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_character_file(dir / "full"));
}

// A script that is a directory is refused, named or on standard input.
TEST_F(ReplayHarness, AScriptThatIsADirectoryIsRefused)
{
    fs::create_directory(dir / "folder");
    struct Case {
        const char* arguments;
        const char* input;
    };
    for (const Case& c : {Case{"folder", "script"}, Case{"-", "folder"}}) {
        const std::string arguments = c.arguments;
        const Result result = replay(arguments, "", {"", c.input});
        EXPECT_EQ(result.status, 125) << arguments;
        EXPECT_NE(result.err.find("cannot read the script"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Is a directory"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

// The keys of a writer application of one-letter answers named AB, as far as its file.
std::string application_named_ab()
{
    std::string script = "\" \" Enter";
    for (int answer = 0; answer < 13; ++answer)
        script += " \"x\" Enter";
    return script + " \"AB\" Enter";
}

// Whatever is in the way of the file, the run ends at once with the error number, the report on
// standard output: no wait on a FIFO's reader, no link followed.
TEST_F(ReplayHarness, AFileStepThatFailsEndsAtOnceWithItsNumber)
{
    struct Case {
        const char* in_the_way;
        void (*make)(const fs::path& file);
        int status;
        const char* report;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); }, 152,
         "Runtime error 152 at 1F3A:0040.\r\n"},
        {"a link to a file",
         [](const fs::path& file) {
             std::ofstream(file.parent_path() / "elsewhere") << "kept";
             fs::create_symlink("elsewhere", file);
         },
         3, "Runtime error 003 at 1F3A:0040.\r\n"},
        {"a dangling link", [](const fs::path& file) { fs::create_symlink("nowhere", file); }, 3,
         "Runtime error 003 at 1F3A:0040.\r\n"},
        {"a directory", [](const fs::path& file) { fs::create_directory(file); }, 5,
         "Runtime error 005 at 1F3A:0040.\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make(dir / "AB.ZUK");
        const Result result = replay("-", application_named_ab());
        EXPECT_EQ(result.status, c.status) << c.in_the_way;
        EXPECT_EQ(result.out, c.report) << c.in_the_way;
        // No link was followed.
        EXPECT_FALSE(fs::exists(dir / "nowhere")) << c.in_the_way;
        if (fs::exists(dir / "elsewhere")) {
            EXPECT_EQ(slurp(dir / "elsewhere"), "kept") << c.in_the_way;
        }
    }
}

// The report cannot reach a reader that has gone, but the status is still the error number.
TEST_F(ReplayHarness, AClosedStandardOutputLeavesTheErrorNumberAsTheStatus)
{
    fs::create_directory(dir / "AB.ZUK");
    const int raw = replay_into_closed_pipe("-", application_named_ab());
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    EXPECT_EQ(WEXITSTATUS(raw), 5);
    EXPECT_EQ(report(slurp(dir / "err"))["exit-status"], "5");
}

// A file-size limit below the application file: the write fails as a full disk does, with the
// report and the status, instead of the limit's signal killing zuk-replay.
TEST_F(ReplayHarness, AFileSizeLimitIsAFullDisk)
{
    std::ofstream(dir / "script") << application_named_ab();
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Standard output and the report go to a pipe, which no file-size limit touches.
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        ::close(output[0]);
        if (::chdir(dir.c_str()) != 0 || !std::freopen("script", "r", stdin))
            ::_exit(126);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        ::execl(ZUK_REPLAY, ZUK_REPLAY, "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string text;
    char bytes[4096];
    for (ssize_t n; (n = ::read(output[0], bytes, sizeof bytes)) > 0;)
        text.append(bytes, static_cast<std::size_t>(n));
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 101) << text;
    EXPECT_NE(text.find("Runtime error 101 at "), std::string::npos) << text;
    EXPECT_EQ(report(text)["exit-status"], "101") << text;
    EXPECT_TRUE(fs::exists(dir / "AB.ZUK"));
}

}  // namespace
