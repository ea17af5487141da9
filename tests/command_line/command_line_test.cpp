// Every program as a Linux user tries it first: --help and --version answer and do nothing else,
// an unknown option is refused with the usage.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program {
    std::string name;
    std::string path;
};

// Splits ZUK_PROGRAMS at the commas and each entry at its first '=': "a=/x/a,b=/y/b" gives a with
// /x/a and b with /y/b. An entry with no '=' becomes both name and path, since npos + 1 wraps to
// 0.
std::vector<Program> programs()
{
    std::vector<Program> found;
    std::stringstream list(ZUK_PROGRAMS);
    for (std::string entry; std::getline(list, entry, ',');) {
        const std::size_t equals = entry.find('=');
        found.push_back({entry.substr(0, equals), entry.substr(equals + 1)});
    }
    return found;
}

// googletest finds this by argument-dependent lookup and prints the name for a parameter instead
// of its raw bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

struct Result {
    // Stays -1 unless the command exited normally, so it matches no expected status.
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CommandLine : public testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        // The process id and the program's name keep tests running in parallel out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("command_line_test_" + std::to_string(getpid()) + "_" + GetParam().name);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // In an empty folder, with no terminal and no display: anything the program did besides
    // answering would show as a file, a refusal or another status.
    Result run(const std::string& arguments)
    {
        // setsid: no controlling terminal either.
        const std::string command = "cd '" + folder.string() + "' && setsid -w env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                    GetParam().path + "' " + arguments + " </dev/null >'../" +
                                    folder.filename().string() + ".out' 2>'../" + folder.filename().string() + ".err'";
        const int raw = std::system(command.c_str());
        Result result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = slurp(folder.string() + ".out");
        result.err = slurp(folder.string() + ".err");
        fs::remove(folder.string() + ".out");
        fs::remove(folder.string() + ".err");
        return result;
    }

    bool folder_is_empty() const { return fs::is_empty(folder); }

    fs::path folder;
};

TEST_P(CommandLine, HelpPrintsTheUsageAndDoesNothingElse)
{
    for (const char* option : {"--help", "-h"}) {
        const Result result = run(option);
        EXPECT_EQ(result.status, 0) << option << ": " << result.err;
        // rfind with position 0 matches only at the very start, so nothing may be printed before
        // the usage.
        EXPECT_EQ(result.out.rfind("usage: " + GetParam().name + " ", 0), 0u) << result.out;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(folder_is_empty());
    }
}

TEST_P(CommandLine, VersionPrintsTheNameTheVersionAndTheLicenceAndDoesNothingElse)
{
    const Result result = run("--version");
    EXPECT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string first, copyright;
    std::getline(lines, first);
    std::getline(lines, copyright);
    EXPECT_EQ(first, GetParam().name + " " ZUK_VERSION);
    // The holder and the years as the licence itself names them, and the licence by its name.
    std::istringstream licence(slurp(ZUK_LICENSE));
    std::string licence_copyright;
    std::getline(licence, licence_copyright);
    EXPECT_EQ(copyright, licence_copyright);
    EXPECT_NE(result.out.find("Expat (MIT) licence"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("NO WARRANTY"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(folder_is_empty());
}

TEST_P(CommandLine, AnUnknownOptionIsRefusedWithTheUsage)
{
    // zuk-replay's own status is the program's; its refusals have one no run can end with.
    const int usage_status = GetParam().name == "zuk-replay" ? 125 : 2;
    // An unknown long option, an unknown short one, and a known option given a value it does not
    // take.
    for (const char* option : {"--no-such-option", "-Q", "--version=3"}) {
        const Result result = run(option);
        EXPECT_EQ(result.status, usage_status) << option;
        EXPECT_EQ(result.out, "") << option;
        // With no line end in the text, find gives npos and the whole text counts as the first
        // line.
        const std::string first_line = result.err.substr(0, result.err.find('\n'));
        EXPECT_EQ(first_line.rfind(GetParam().name + ": ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("usage: " + GetParam().name + " "), std::string::npos) << result.err;
        EXPECT_TRUE(folder_is_empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, testing::ValuesIn(programs()),
                         [](const testing::TestParamInfo<Program>& program) {
                             // googletest allows no '-' in a parameter's name, so zuk-replay
                             // becomes zuk_replay.
                             std::string name = program.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
