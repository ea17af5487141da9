// Shared by the applications' tests: a fresh machine, a scratch directory to write files in.
#pragma once

#include "platform/console.hpp"
#include "platform/replay/replay.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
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

// A file-size limit of `bytes` while the object lives: a write past it stores what fits and then
// fails with EFBIG, a full disk in miniature. SIGXFSZ is ignored meanwhile so the write fails
// rather than the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

// The characters of `count` cells of `row` from `column`, as their codes.
inline std::string cells(int column, int row, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>(video::cell_at(column + i, row).character);
    return text;
}

}  // namespace test_support
