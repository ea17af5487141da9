// Golden sessions of the line mode: each golden/NAME.script runs in zuk-replay --lines, and what
// it says, as a terminal shows it (a character taken back with backspace, blank, backspace is
// gone), must match golden/NAME.lines, followed by the run's exit status. The same script without
// --lines must write the same application files and standard output, byte for byte: the line mode
// only watches. ZUK_UPDATE_GOLDEN=1 writes the expected files anew.
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text as a terminal without cursor addressing shows it: a backspace steps back one character
// on its line, and what follows is written over it.
std::string as_shown(const std::string& text)
{
    std::string shown;
    std::vector<std::string> line;  // one UTF-8 character a cell
    std::size_t column = 0;
    const auto end_line = [&] {
        while (!line.empty() && line.back() == " ")
            line.pop_back();
        for (const std::string& cell : line)
            shown += cell;
        shown += '\n';
        line.clear();
        column = 0;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\n') {
            end_line();
        } else if (c == '\b') {
            column -= column > 0 ? 1 : 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && column > 0) {
            line[column - 1] += c;  // the rest of a UTF-8 character
        } else {
            if (column == line.size())
                line.emplace_back();
            line[column++] = std::string(1, c);
        }
    }
    if (!line.empty())
        end_line();
    return shown;
}

struct Outcome {
    int status = -1;
    std::string said;
    std::string standard_output;
    std::map<std::string, std::string> files;  // every file the run left, by name
};

// Runs the script in a scratch directory; `lines` adds --lines.
Outcome run(const fs::path& script, bool lines)
{
    const test_support::ScratchDirectory scratch;
    const std::string command = "'" ZUK_REPLAY "' --report /dev/null " + std::string(lines ? "--lines ../said " : "") +
                                "'" + script.string() + "' > ../stdout 2>&1";
    fs::create_directory("run");
    fs::current_path("run");
    const int raw = std::system(command.c_str());
    fs::current_path("..");
    Outcome result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.said = slurp("said");
    result.standard_output = slurp("stdout");
    for (const auto& entry : fs::directory_iterator("run"))
        result.files[entry.path().filename().string()] = slurp(entry.path());
    return result;
}

class LinesGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(LinesGolden, ReadsAsTheSessionAndStoresWhatTheScreenStores)
{
    const fs::path golden(ZUK_GOLDEN_DIR);
    const fs::path script = golden / (GetParam() + ".script");
    const Outcome lines = run(script, true);
    const Outcome screen = run(script, false);
    const std::string observed = as_shown(lines.said) + "----\nexit status " + std::to_string(lines.status) + "\n";

    EXPECT_EQ(lines.status, screen.status);
    EXPECT_EQ(lines.standard_output, screen.standard_output);
    EXPECT_EQ(lines.files, screen.files);
    EXPECT_FALSE(screen.files.empty() && screen.status == 0) << "the script stores nothing";

    const fs::path expected_path = golden / (GetParam() + ".lines");
    if (const char* update = std::getenv("ZUK_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        std::ofstream(expected_path, std::ios::binary) << observed;
        GTEST_SKIP() << "wrote " << expected_path;
    }
    const std::string expected = slurp(expected_path);
    if (expected != observed) {
        std::ofstream(GetParam() + ".observed", std::ios::binary) << observed;
        EXPECT_EQ(expected, observed) << GetParam() << ": the observed text is beside the build as " << GetParam()
                                      << ".observed";
    }
}

std::vector<std::string> goldens()
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(ZUK_GOLDEN_DIR))
        if (entry.path().extension() == ".script")
            found.push_back(entry.path().stem().string());
    std::sort(found.begin(), found.end());
    return found;
}

INSTANTIATE_TEST_SUITE_P(Scripts, LinesGolden, ::testing::ValuesIn(goldens()),
                         [](const ::testing::TestParamInfo<std::string>& name) {
                             std::string id = name.param;
                             std::replace(id.begin(), id.end(), '-', '_');
                             return id;
                         });

}  // namespace
