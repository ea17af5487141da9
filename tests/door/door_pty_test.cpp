// zuk --door as a BBS runs a stdio door on Linux: on a pseudo-terminal of its own (forkpty), read
// back through libvterm. The caller's terminal gets the ANSI-BBS screen with no alternate screen,
// the pseudo-terminal's modes are raw while it runs and as they were afterwards, and a hang-up
// (the far end closed, or SIGHUP) ends the run at once with the hang-up status.
#include "tests/support/scratch_directory.hpp"
#include "tests/terminal/pty_terminal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace {

using pty_test::Options;
using pty_test::PtyTerminal;

constexpr int hang_up_status = 122;

Options door_options(const test_support::ScratchDirectory& inbox)
{
    Options options;
    // libvterm reads UTF-8 here; the BBS would convert code page 437 for such a caller.
    options.arguments = {"--door", "--utf8", "--inbox", inbox.path().string()};
    return options;
}

void to_the_menu(PtyTerminal& zuk)
{
    ASSERT_TRUE(zuk.wait_for_text(3, 1, "Press a Key To Continue", 8000)) << zuk.screen_text();
    zuk.type("x");
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.row_text(11).find("Apply As Writer") != std::string::npos; }))
        << zuk.screen_text();
}

TEST(DoorOnAPseudoTerminal, RunsRawAndGivesTheModesBack)
{
    const test_support::ScratchDirectory inbox;
    PtyTerminal zuk(ZUK_PROGRAM, door_options(inbox));
    to_the_menu(zuk);
    EXPECT_FALSE(zuk.alternate_screen()) << "the caller's screen is the BBS's";
    EXPECT_FALSE(pty_test::same_modes(zuk.modes(), zuk.modes_at_start())) << "raw while it runs";
    zuk.type("\x1b[A\r");
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.row_text(16).find("Written By:") != std::string::npos; }))
        << zuk.screen_text();
    zuk.type("x");
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending && ending->exited);
    EXPECT_EQ(ending->status, 0);
    EXPECT_TRUE(pty_test::same_modes(zuk.modes(), zuk.modes_at_start()))
        << pty_test::describe_modes(zuk.modes()) << "\nwas\n"
        << pty_test::describe_modes(zuk.modes_at_start());
    EXPECT_TRUE(zuk.cursor_visible());
    const std::string& output = zuk.output();
    EXPECT_EQ(output.substr(output.size() - 2), "\r\n") << "a line end last, for what the BBS writes next";
    EXPECT_EQ(output.find("\x1b[?1049h"), std::string::npos);
}

TEST(DoorOnAPseudoTerminal, AHangUpEndsTheRunAtOnce)
{
    for (const bool by_signal : {false, true}) {
        const test_support::ScratchDirectory inbox;
        PtyTerminal zuk(ZUK_PROGRAM, door_options(inbox));
        to_the_menu(zuk);
        const auto dropped = std::chrono::steady_clock::now();
        if (by_signal)
            zuk.send_signal(SIGHUP);
        else
            zuk.hang_up();
        // The bound only tells a run that ends from one that goes on (the idle end is minutes
        // away); how fast it ends is printed, not tested.
        const auto ending = zuk.wait_for_end(20000);
        const auto took = std::chrono::steady_clock::now() - dropped;
        ASSERT_TRUE(ending) << (by_signal ? "SIGHUP" : "closed");
        std::printf("%s: ended %.3f s after the hang-up\n", by_signal ? "SIGHUP" : "closed",
                    std::chrono::duration<double>(took).count());
        EXPECT_TRUE(ending->exited) << "quietly, not killed by the signal";
        EXPECT_EQ(ending->status, hang_up_status);
    }
}

}  // namespace
