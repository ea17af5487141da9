// Shared by the applications' tests: a fresh machine, a scratch directory to write files in.
#pragma once

#include "front_ends/replay/replay.hpp"
#include "pc/console.hpp"
#include "pc/palette.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// The machine as the menu leaves it: light grey on black, the screen cleared.
inline void start_machine()
{
    replay::power_on();
    console::start_console();
    console::set_background(palette::black);
    console::set_foreground(palette::light_grey);
    console::clear_screen();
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
