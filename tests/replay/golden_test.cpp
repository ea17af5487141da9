// Golden replays: each golden/NAME.script runs in zuk-replay, and its final screen (the text dump,
// a screen source with every cell's colour) and report must match golden/NAME.expected. On a
// mismatch both are printed side by side, and the observed dump is left beside the build as
// NAME.observed. ZUK_UPDATE_GOLDEN=1 writes the expected files anew.
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a missing dump or expected
// file shows up later as a difference in the comparison.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A final newline adds no extra entry: "a\nb\n" and "a\nb" both give two lines, so a difference in
// that newline alone gets no star in the side-by-side view.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts UTF-8 characters, so the columns line up on a terminal.
std::size_t width(const std::string& line)
{
    // Continuation bytes have the form 10xxxxxx and are skipped: the three bytes E2 94 80 count as
    // one character.
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string side_by_side(const std::string& expected, const std::string& observed)
{
    const auto left = lines_of(expected);
    const auto right = lines_of(observed);
    std::string out = "expected | observed (lines that differ marked with *)\n";
    // Runs to the end of the longer text; the shorter one is filled up with empty lines.
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::string a = i < left.size() ? left[i] : "";
        const std::string b = i < right.size() ? right[i] : "";
        // The test for 80 comes before the subtraction because the widths are unsigned: 80 - 83
        // would wrap to a huge padding length.
        out += (a == b ? "  " : "* ") + a + std::string(width(a) < 80 ? 80 - width(a) : 0, ' ') + " | " + b + "\n";
    }
    return out;
}

struct Golden {
    std::string name;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Golden.
void PrintTo(const Golden& golden, std::ostream* out) { *out << golden.name; }

std::vector<Golden> goldens()
{
    std::vector<Golden> found;
    for (const auto& entry : fs::directory_iterator(ZUK_GOLDEN_DIR))
        if (entry.path().extension() == ".script")
            found.push_back({entry.path().stem().string()});
    // Directory iteration has no specified order; sorting keeps the order of the tests stable.
    std::sort(found.begin(), found.end(), [](const Golden& a, const Golden& b) { return a.name < b.name; });
    return found;
}

class GoldenReplay : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenReplay, MatchesTheExpectedScreenAndReport)
{
    const std::string name = GetParam().name;
    const fs::path golden = fs::path(ZUK_GOLDEN_DIR);
    // Taken before the scratch directory exists, so that NAME.observed outlives it.
    const fs::path build_directory = fs::current_path();
    std::string observed;
    {
        const test_support::ScratchDirectory scratch;
        const std::string command = "'" ZUK_REPLAY "' --text screen.txt --report report '" +
                                    (golden / (name + ".script")).string() + "' > stdout 2>&1";
        const int raw = std::system(command.c_str());
        // WEXITSTATUS means something only after a normal exit, so this check precedes its use.
        ASSERT_TRUE(WIFEXITED(raw));
        // Read inside this block, while the scratch directory still holds the dumps.
        observed = slurp("screen.txt") + "----\n" + slurp("report") + "----\nexit status " +
                   std::to_string(WEXITSTATUS(raw)) + "\n";
    }

    const fs::path expected_path = golden / (name + ".expected");
    if (const char* update = std::getenv("ZUK_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        std::ofstream(expected_path, std::ios::binary) << observed;
        GTEST_SKIP() << "wrote " << expected_path;
    }
    const std::string expected = slurp(expected_path);
    if (expected != observed) {
        // Written before FAIL, which returns from the test at once.
        std::ofstream(build_directory / (name + ".observed"), std::ios::binary) << observed;
        FAIL() << name << " differs from its expected dump:\n" << side_by_side(expected, observed);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenReplay, ::testing::ValuesIn(goldens()),
                         [](const ::testing::TestParamInfo<Golden>& golden) {
                             // GoogleTest allows only letters, digits and underscores here, and
                             // names must be unique: scripts a-b and a_b would collide.
                             std::string name = golden.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
