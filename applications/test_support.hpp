// Shared by the applications' tests: a fresh machine and a scratch directory to write files in.
#pragma once

#include "platform/console.hpp"
#include "platform/replay/replay.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// The machine as the menu leaves it: light grey on black, the screen cleared.
inline void start_machine()
{
    replay::power_on();
    console::start_console();
    console::set_background(0);
    console::set_foreground(7);
    console::clear_screen();
}

// A new directory that is the current one while the object lives; removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        previous_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "zuk-applications-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch directory");
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The characters of `count` cells of `row` from `column`, as their codes.
inline std::string cells(int column, int row, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>(video::cell_at(column + i, row).character);
    return text;
}

}  // namespace test_support
