// The real zuk on a pseudo-terminal, read back through libvterm: what the user sees, the keys,
// and the terminal given back after every way out.
#include "tests/terminal/pty_terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using pty_test::Options;
using pty_test::PtyTerminal;

constexpr int label_column = 31;
constexpr int first_label_row = 11;

std::string where(const PtyTerminal& terminal) { return "screen:\n" + terminal.screen_text(); }

// The title prompt is up and the program waits for a key: keys typed from now on count.
void wait_for_title(PtyTerminal& zuk) { ASSERT_TRUE(zuk.wait_for_text(3, 1, "Press a Key To Continue")) << where(zuk); }

// The highlighted item, 1-3, or 0 when none is.
int highlighted_item(const PtyTerminal& zuk)
{
    for (int item = 1; item <= 3; ++item) {
        const auto cell = zuk.cell(label_column, first_label_row + item - 1);
        if (cell.foreground == 15 && cell.background == 0)
            return item;
    }
    return 0;
}

void wait_for_menu(PtyTerminal& zuk, int item = 1)
{
    ASSERT_TRUE(zuk.wait_until([&] {
        return zuk.row_text(first_label_row).find("Apply As Writer..") != std::string::npos &&
               highlighted_item(zuk) == item;
    })) << "item "
        << item << " highlighted; " << where(zuk);
}

void go_to_menu(PtyTerminal& zuk)
{
    wait_for_title(zuk);
    zuk.type("x");
    wait_for_menu(zuk);
}

// The terminal as the shell had it: modes, main screen, visible cursor, nothing left unread.
void expect_given_back(const PtyTerminal& zuk)
{
    EXPECT_TRUE(pty_test::same_modes(zuk.modes(), zuk.modes_at_start()))
        << "now " << pty_test::describe_modes(zuk.modes()) << "\nbefore "
        << pty_test::describe_modes(zuk.modes_at_start());
    EXPECT_FALSE(zuk.alternate_screen());
    EXPECT_TRUE(zuk.cursor_visible());
    EXPECT_EQ(zuk.unread_input(), 0);
    // The user's cursor style as the terminal reported it, cursor colour, modes and autowrap
    // come back.
    const std::string& output = zuk.output();
    const std::size_t taken_over = output.rfind("\x1b[?1049h");
    const std::string given_back = output.substr(taken_over == std::string::npos ? 0 : taken_over);
    const std::size_t reported = zuk.answers().find("\x1bP1$r");
    ASSERT_NE(reported, std::string::npos) << "libvterm reports its cursor style";
    const std::string user_style = "\x1b[" + zuk.answers().substr(reported + 5, 1) + " q";
    // An end before the answer was read (a signal at once) has changed nothing to give back.
    if (output.find("\x1b[3 q") != std::string::npos)
        EXPECT_NE(given_back.rfind(user_style), std::string::npos) << user_style;
    else
        EXPECT_EQ(given_back.find(user_style), std::string::npos) << user_style;
    for (const char* mode : {"\x1b[?7h", "\x1b[?1007r", "\x1b[?1036r"})
        EXPECT_NE(given_back.rfind(mode), std::string::npos) << mode;
    // The cursor's colour is set once the terminal's answers are in; a colour set is given back.
    if (output.find("\x1b]12;#AAAAAA") != std::string::npos)
        EXPECT_NE(given_back.rfind("\x1b]112\x1b\\"), std::string::npos);
    else
        EXPECT_EQ(given_back.find("\x1b]112"), std::string::npos);
    EXPECT_NE(given_back.rfind("\x1b[0m"), std::string::npos);
}

// ---- What the user sees -----------------------------------------------------------------------

TEST(Screen, TitlePromptThenTheMenuInItsColours)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    wait_for_title(zuk);
    EXPECT_TRUE(zuk.alternate_screen());
    EXPECT_FALSE(zuk.cursor_visible());
    zuk.type("x");
    wait_for_menu(zuk);
    EXPECT_NE(zuk.row_text(12).find("Apply As Sist...."), std::string::npos) << where(zuk);
    EXPECT_NE(zuk.row_text(13).find("Quit To DOS......"), std::string::npos) << where(zuk);
    for (int column = label_column; column < label_column + 17; ++column) {
        EXPECT_EQ(zuk.cell(column, 11).foreground, 15) << "column " << column;
        EXPECT_EQ(zuk.cell(column, 12).foreground, 1) << "column " << column;  // blue, not ANSI 1 (red)
        EXPECT_EQ(zuk.cell(column, 13).foreground, 1) << "column " << column;
        EXPECT_EQ(zuk.cell(column, 12).background, 0) << "column " << column;
    }
    EXPECT_FALSE(zuk.cursor_visible());
}

TEST(Screen, ColoursAsTheTerminalSaysItHasThemAndAsAsked)
{
    enum class Depth { Sixteen, Palette256, Direct };
    struct Case {
        std::vector<std::string> environment;
        std::string option;
        Depth depth;
    };
    const Case cases[] = {
        {{"TERM=xterm"}, "", Depth::Sixteen},
        {{}, "", Depth::Palette256},  // xterm-256color
        {{"COLORTERM=truecolor"}, "", Depth::Direct},
        {{"COLORTERM=24bit"}, "", Depth::Direct},
        {{"COLORTERM=truecolor"}, "--colours=16", Depth::Sixteen},
        {{"TERM=xterm"}, "--colours=256", Depth::Palette256},
        {{"TERM=xterm"}, "--colours=truecolor", Depth::Direct},
    };
    for (const Case& c : cases) {
        Options options;
        options.environment = c.environment;
        if (!c.option.empty())
            options.arguments.push_back(c.option);
        PtyTerminal zuk(ZUK_PROGRAM, options);
        go_to_menu(zuk);
        const std::string context = (c.environment.empty() ? "" : c.environment[0]) + " " + c.option;
        // Blue on black, and light grey: both come within a few units wherever they are not exact.
        const auto blue_label = zuk.cell(label_column, 12);
        EXPECT_EQ(blue_label.foreground, 1) << context;
        EXPECT_EQ(blue_label.background, 0) << context;
        EXPECT_EQ(blue_label.direct, c.depth == Depth::Direct) << context;
        EXPECT_EQ(blue_label.palette_256, c.depth == Depth::Palette256) << context;
    }
}

TEST(Screen, ALargerTerminalShowsTheScreenTopLeftAndTheRestBlank)
{
    Options options;
    options.columns = 100;
    options.rows = 30;
    PtyTerminal zuk(ZUK_PROGRAM, options);
    go_to_menu(zuk);
    for (int row = 1; row <= 30; ++row)
        for (int column = 81; column <= 100; ++column)
            ASSERT_EQ(zuk.cell(column, row).text, " ") << column << "," << row;
    for (int column = 1; column <= 100; ++column)
        ASSERT_EQ(zuk.cell(column, 28).text, " ") << column;
}

TEST(Screen, ASmallerTerminalShowsANoticeUntilItIsLargeEnough)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.resize(60, 20);
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.row_text(1).find("80x22") != std::string::npos; })) << where(zuk);
    EXPECT_NE(zuk.row_text(1).find("60x20"), std::string::npos) << where(zuk);
    EXPECT_NE(zuk.row_text(2).find("Keys do nothing until it is larger."), std::string::npos) << where(zuk);
    for (int row = 3; row <= 20; ++row)
        EXPECT_EQ(zuk.row_text(row), std::string(60, ' ')) << "row " << row;
    // The program goes on waiting, and a key typed at the notice does not reach it: the
    // highlight has not moved.
    zuk.type("\x1b[B");
    zuk.settle(100);
    zuk.resize(80, 25);
    wait_for_menu(zuk, 1);
}

TEST(Screen, EveryResizeRedrawsInFull)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    const std::size_t before = zuk.output().size();
    zuk.resize(90, 30);
    wait_for_menu(zuk);
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.output().find("\x1b[2J", before) != std::string::npos; }));
}

// ---- Keys -------------------------------------------------------------------------------------

struct MenuKeyCase {
    const char* what;
    std::string bytes;
    int item;  // highlighted afterwards
};

std::ostream& operator<<(std::ostream& out, const MenuKeyCase& c) { return out << c.what; }

class MenuKeys : public testing::TestWithParam<MenuKeyCase> {};

// Each key is followed by Down, so a key that must do nothing is seen doing nothing.
TEST_P(MenuKeys, MoveTheHighlightAsOnThePC)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.type(GetParam().bytes + "\x1b[B");
    wait_for_menu(zuk, GetParam().item % 3 + 1);
}

const MenuKeyCase menu_keys[] = {
    {"Down", "\x1b[B", 2},
    {"Down, application mode", "\x1bOB", 2},
    {"Up wraps", "\x1b[A", 3},
    {"Up, application mode", "\x1bOA", 3},
    {"capital P is Down", "P", 2},
    {"capital H is Up", "H", 3},
    {"small p does nothing", "p", 1},
    {"Ctrl-Down is another key", "\x1b[1;5B", 1},
    {"F1 does nothing", "\x1bOP", 1},
    {"Left does nothing", "\x1b[D", 1},
    {"unknown sequence typed nowhere", "\x1b[99X", 1},
    {"lone Esc", "\x1b", 1},
    {"typed ahead, in order", "\x1b[B\x1b[B\x1b[B\x1b[B", 2},
    {"split in two reads", "\x1b[", 1},  // with the Down that follows: ESC [ ESC [ B
};
INSTANTIATE_TEST_SUITE_P(Keys, MenuKeys, testing::ValuesIn(menu_keys));

TEST(Keys, HeldDownAutoRepeatIsNotLost)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    std::string repeated;
    for (int i = 0; i < 301; ++i)
        repeated += "\x1b[B";
    zuk.type(repeated);
    wait_for_menu(zuk, 301 % 3 + 1);
}

TEST(Keys, ASequenceSplitAcrossReadsIsStillOneKey)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.type("\x1b");
    zuk.settle(10);
    zuk.type("[");
    zuk.settle(10);
    zuk.type("B");
    wait_for_menu(zuk, 2);
    zuk.settle(100);
    EXPECT_EQ(highlighted_item(zuk), 2);
}

TEST(Keys, AnExtendedKeyEndingThePromptLeavesItsScanCodeForTheMenu)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    wait_for_title(zuk);
    zuk.type("\x1b[A");
    wait_for_menu(zuk, 3);
}

// ---- Ways out ---------------------------------------------------------------------------------

TEST(Ending, QuitEndsWithStatusZeroAndTheTerminalGivenBack)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.type("\x1b[A\r");
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.row_text(16).find("Written By:") != std::string::npos; }))
        << where(zuk);
    zuk.type("x");
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value());
    EXPECT_TRUE(ending->exited);
    EXPECT_EQ(ending->status, 0);
    expect_given_back(zuk);
}

// A terminal that reports its cursor (colour and style) gets the program's and its own back at
// the end; one that does not is told nothing about its cursor at all, so that it keeps its own,
// hidden, and the PC's cursor is drawn in the cells: the cell under it underlined, blinking. The
// reports are never typed.
TEST(Ending, TheCursorStyleIsGivenBackAsReportedAndLeftAloneUnreported)
{
    for (const bool answers : {true, false}) {
        Options options;
        options.answers_queries = answers;
        PtyTerminal zuk(ZUK_PROGRAM, options);
        go_to_menu(zuk);
        zuk.type("\r");
        if (answers)
            ASSERT_TRUE(zuk.wait_until([&] { return zuk.cursor_visible() && zuk.cursor_row() == 6; })) << where(zuk);
        else
            ASSERT_TRUE(zuk.wait_until([&] { return zuk.cell(17, 6).underline; })) << where(zuk);
        // The field is empty: nothing of the answer was typed into it.
        // Whatever was typed shows before the Z.
        zuk.type("Z");
        EXPECT_TRUE(zuk.wait_until([&] {
            return zuk.screen_text().find("Handle [Z..................]") != std::string::npos;
        })) << answers
            << "\n"
            << where(zuk);
        if (answers) {
            EXPECT_EQ(zuk.cursor_shape(), 2) << "underline";
        } else {
            // It moved on with the typing, and blinks: shown, then not.
            EXPECT_TRUE(zuk.wait_until([&] { return zuk.cell(18, 6).underline; })) << where(zuk);
            EXPECT_TRUE(zuk.wait_until([&] { return !zuk.cell(18, 6).underline; })) << where(zuk);
            EXPECT_FALSE(zuk.cell(17, 6).underline);
            EXPECT_FALSE(zuk.cursor_visible());
        }
        zuk.type("\x03");
        ASSERT_TRUE(zuk.wait_for_end().has_value());
        const std::string& output = zuk.output();
        const std::size_t reported = zuk.answers().find("\x1bP1$r");
        ASSERT_NE(reported, std::string::npos);
        const std::string user_style = "\x1b[" + zuk.answers().substr(reported + 5, 1) + " q";
        if (answers) {
            EXPECT_NE(output.find("\x1b[3 q"), std::string::npos);
            EXPECT_GT(output.rfind(user_style), output.rfind("\x1b[3 q"));
        } else {
            for (char style = '0'; style <= '6'; ++style)
                EXPECT_EQ(output.find(std::string("\x1b[") + style + " q"), std::string::npos) << style;
            EXPECT_EQ(output.find("\x1b]12;#"), std::string::npos) << "the cursor's colour is set";
            EXPECT_EQ(output.find("\x1b]112"), std::string::npos) << "the cursor's colour is reset";
        }
    }
}

// While the screen is ours: the wheel scrolls nothing into a field (alternate scroll off, mouse
// reports on), Alt sends ESC (metaSendsEscape), and the cursor is light grey; each saved first
// and given back.
TEST(Ending, TheModesTakenOverAreSavedFirstAndRestoredAtTheEnd)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.type("\x03");
    ASSERT_TRUE(zuk.wait_for_end().has_value());
    const std::string& output = zuk.output();
    const std::size_t alternate = output.find("\x1b[?1049h");
    for (const char* saved : {"\x1b[?1007s", "\x1b[?1036s"})
        EXPECT_LT(output.find(saved), alternate) << saved;
    for (const char* set : {"\x1b[?1007l", "\x1b[?1036h", "\x1b]12;#AAAAAA\x1b\\", "\x1b[?1000h\x1b[?1006h"})
        EXPECT_GT(output.find(set), alternate) << set;
    const std::size_t main_screen = output.rfind("\x1b[?1049l");
    EXPECT_LT(output.rfind("\x1b[?1006l\x1b[?1000l"), main_screen);
    for (const char* restored : {"\x1b[?1007r", "\x1b[?1036r"})
        EXPECT_GT(output.rfind(restored), main_screen) << restored;
    EXPECT_LT(output.rfind("\x1b]112\x1b\\"), main_screen);
}

TEST(Ending, KeysTypedPastTheEndAreNotLeftForTheShell)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.type("\x1b[A\r");
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.row_text(16).find("Written By:") != std::string::npos; }));
    zuk.type("xyz");
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->status, 0);
    EXPECT_EQ(zuk.unread_input(), 0);
}

TEST(Ending, CtrlCIsCtrlBreak)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.type("\x03");
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value());
    EXPECT_TRUE(ending->exited);
    EXPECT_EQ(ending->status, 255);
    expect_given_back(zuk);
    EXPECT_EQ(zuk.row_text(zuk.cursor_row() - 1).substr(0, 2), "^C") << where(zuk);
}

TEST(Ending, CtrlCAtTheTitlePrompt)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    wait_for_title(zuk);
    zuk.type("\x03");
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->status, 255);
    expect_given_back(zuk);
}

TEST(Ending, SigintFromOutsideIsCtrlBreak)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.send_signal(SIGINT);
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value());
    EXPECT_TRUE(ending->exited);
    EXPECT_EQ(ending->status, 255);
    expect_given_back(zuk);
}

class DeadlySignals : public testing::TestWithParam<int> {};

// Terminating signals and crashes: the terminal is given back and the program dies by the same
// signal, at the menu (blocked in a key read) and at the title (animating).
TEST_P(DeadlySignals, GiveTheTerminalBackThenKill)
{
    for (bool at_menu : {true, false}) {
        PtyTerminal zuk(ZUK_PROGRAM);
        if (at_menu)
            go_to_menu(zuk);
        else
            wait_for_title(zuk);
        zuk.send_signal(GetParam());
        const auto ending = zuk.wait_for_end();
        ASSERT_TRUE(ending.has_value()) << strsignal(GetParam());
        EXPECT_FALSE(ending->exited) << strsignal(GetParam());
        EXPECT_EQ(ending->status, GetParam()) << strsignal(GetParam());
        expect_given_back(zuk);
    }
}

std::string signal_name(int signal_number)
{
    if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX)
        return "RTMIN" + std::to_string(signal_number - SIGRTMIN);
    return sigabbrev_np(signal_number);
}

// Every signal whose default action ends the process, the real-time ones included.
INSTANTIATE_TEST_SUITE_P(Ending, DeadlySignals,
                         testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL,
                                         SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGTRAP, SIGSYS,
                                         SIGSTKFLT, SIGPWR, SIGIO, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
                         [](const testing::TestParamInfo<int>& param) { return signal_name(param.param); });

// Signals that end nothing: the program goes on and answers keys.
TEST(Ending, SignalsThatEndNothingLeaveTheProgramRunning)
{
    for (int signal_number : {SIGXFSZ, SIGWINCH, SIGCHLD, SIGURG}) {
        PtyTerminal zuk(ZUK_PROGRAM);
        go_to_menu(zuk);
        zuk.send_signal(signal_number);
        zuk.type("\x1b[B");
        wait_for_menu(zuk, 2);
        EXPECT_FALSE(zuk.has_ended()) << signal_name(signal_number);
    }
}

TEST(Ending, AHangUpEndsTheProgramAsAHangUpWould)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.hang_up();
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value()) << "still running after the terminal went away";
    EXPECT_FALSE(ending->exited);
    EXPECT_EQ(ending->status, SIGHUP);
}

// ---- Signals at any moment, terminals that do not read ------------------------------------------

// The terminal given back whole and once, however the run ended: the modes as the shell had
// them, the main screen, the cursor shown. A run killed before it took the terminal over has
// nothing to give back.
void expect_given_back_once(const PtyTerminal& zuk, const std::string& what)
{
    EXPECT_TRUE(pty_test::same_modes(zuk.modes(), zuk.modes_at_start()))
        << what << "\nnow " << pty_test::describe_modes(zuk.modes()) << "\nbefore "
        << pty_test::describe_modes(zuk.modes_at_start());
    EXPECT_FALSE(zuk.alternate_screen()) << what;
    EXPECT_TRUE(zuk.cursor_visible()) << what;
    const std::string& output = zuk.output();
    std::size_t give_backs = 0;
    for (std::size_t at = output.find("\x1b[?1049l"); at != std::string::npos; at = output.find("\x1b[?1049l", at + 1))
        ++give_backs;
    EXPECT_EQ(give_backs, output.find("\x1b[?1049h") == std::string::npos ? 0u : 1u) << what;
}

struct Storm {
    const char* name;
    std::vector<int> signals;
};

std::ostream& operator<<(std::ostream& out, const Storm& storm) { return out << storm.name; }

class Storms : public testing::TestWithParam<Storm> {};

// Signals sent as fast as they can be, at the title (animating) and at the menu (waiting): the
// first that ends the program does so with the terminal given back once, or Ctrl-Break does.
TEST_P(Storms, GiveTheTerminalBackOnce)
{
    const Storm& storm = GetParam();
    for (int run = 0; run < 12; ++run) {
        PtyTerminal zuk(ZUK_PROGRAM);
        if (run % 2 == 0)
            go_to_menu(zuk);
        else
            wait_for_title(zuk);
        for (int signal_number : storm.signals)
            zuk.send_signal(signal_number);
        const auto ending = zuk.wait_for_end();
        ASSERT_TRUE(ending.has_value()) << storm.name << " run " << run;
        const std::string what = std::string(storm.name) + " run " + std::to_string(run);
        if (ending->exited) {
            EXPECT_EQ(ending->status, 255) << what;  // a SIGINT was taken as Ctrl-Break first
        } else {
            EXPECT_NE(std::find(storm.signals.begin(), storm.signals.end(), ending->status), storm.signals.end())
                << what << " died by " << ending->status;
        }
        expect_given_back_once(zuk, what);
    }
}

std::vector<int> repeated(const std::vector<int>& signals, int times)
{
    std::vector<int> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), signals.begin(), signals.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(Signals, Storms,
                         testing::Values(Storm{"HundredTerm", repeated({SIGTERM}, 100)},
                                         Storm{"Mixed", repeated({SIGTERM, SIGWINCH, SIGHUP, SIGINT, SIGQUIT, SIGCONT,
                                                                  SIGUSR1, SIGALRM, SIGRTMIN + 2, SIGPIPE},
                                                                 10)},
                                         Storm{"BreakThenTerm",
                                               repeated({SIGINT, SIGINT, SIGTERM, SIGTERM, SIGHUP}, 20)}),
                         [](const testing::TestParamInfo<Storm>& param) { return std::string(param.param.name); });

// One signal at a random moment from the start on: while the program starts, takes the terminal
// over, animates the title or waits at the menu.
TEST(Signals, AtARandomMomentTheTerminalIsGivenBack)
{
    const int signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGUSR1, SIGALRM, SIGPIPE};
    std::mt19937 random(20261222);
    for (int run = 0; run < 40; ++run) {
        const int delay_ms = static_cast<int>(random() % 250);
        const int signal_number = signals[random() % std::size(signals)];
        const std::string what = signal_name(signal_number) + " after " + std::to_string(delay_ms) + " ms";
        PtyTerminal zuk(ZUK_PROGRAM);
        if (run % 4 == 3) {
            wait_for_title(zuk);
            zuk.type("x");
        }
        zuk.settle(delay_ms);
        zuk.send_signal(signal_number);
        const auto ending = zuk.wait_for_end();
        ASSERT_TRUE(ending.has_value()) << what;
        expect_given_back_once(zuk, what);
    }
}

struct Injection {
    const char* call;
    int when;  // the how-manieth call of it
};

std::ostream& operator<<(std::ostream& out, const Injection& injection)
{
    return out << injection.call << " " << injection.when;
}

class InjectedSignals : public testing::TestWithParam<Injection> {};

// strace raises SIGTERM right after the given system call returns: each moment of taking the
// terminal over and of giving it back (the run ends by Ctrl-C), one at a time.
TEST_P(InjectedSignals, TheTerminalIsGivenBackWhateverTheMoment)
{
    const char* strace = "/usr/bin/strace";
    if (::access(strace, X_OK) != 0)
        GTEST_SKIP() << "no strace";
    const Injection& injection = GetParam();
    Options options;
    options.arguments = {"-qq",
                         "-o",
                         "/dev/null",
                         "-e",
                         std::string("trace=") + injection.call,
                         "-e",
                         std::string("inject=") + injection.call +
                             ":signal=SIGTERM:when=" + std::to_string(injection.when),
                         ZUK_PROGRAM};
    PtyTerminal zuk(strace, options);
    const bool at_title = zuk.wait_until(
        [&] { return zuk.row_text(1).find("Press a Key To Continue") != std::string::npos || zuk.has_ended(); });
    ASSERT_TRUE(at_title) << where(zuk);
    if (!zuk.has_ended())
        zuk.type("\x03");
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value()) << where(zuk);
    std::ostringstream what;
    what << injection;
    expect_given_back_once(zuk, what.str());
}

INSTANTIATE_TEST_SUITE_P(Signals, InjectedSignals,
                         testing::Values(Injection{"ioctl", 1}, Injection{"ioctl", 2}, Injection{"ioctl", 3},
                                         Injection{"ioctl", 4}, Injection{"ioctl", 5}, Injection{"ioctl", 6},
                                         Injection{"ioctl", 7}, Injection{"ioctl", 8}, Injection{"rt_sigprocmask", 1},
                                         Injection{"rt_sigprocmask", 2}, Injection{"rt_sigprocmask", 3},
                                         Injection{"rt_sigprocmask", 4}, Injection{"write", 1}, Injection{"write", 2}),
                         [](const testing::TestParamInfo<Injection>& param) {
                             return std::string(param.param.call) + std::to_string(param.param.when);
                         });

class StoppedReader : public testing::TestWithParam<bool> {};

// The terminal takes no output (a paused terminal, a stalled link) while the program has a
// frame to write: Ctrl-Break, typed or sent as SIGINT, still ends the run at once, and the
// terminal is given back once it reads again.
TEST_P(StoppedReader, CtrlBreakStillEndsTheRun)
{
    const bool typed = GetParam();
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    zuk.set_reading(false);
    zuk.fill_output_buffer();
    // A key whose frame finds no room.
    zuk.type("\x1b[B");
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.unread_input() == 0; }));
    if (typed)
        zuk.type("\x03");
    else
        zuk.send_signal(SIGINT);
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value()) << "still running while the terminal does not read";
    EXPECT_TRUE(ending->exited);
    EXPECT_EQ(ending->status, 255);
    zuk.set_reading(true);
    zuk.drain();
    expect_given_back(zuk);
    expect_given_back_once(zuk, typed ? "typed" : "SIGINT");
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedReader, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "TypedCtrlC" : "Sigint");
                         });

// Another program reading the same terminal takes some of the keys: poll says readable, the
// read finds nothing. That is no hang-up; the program goes on.
TEST(Signals, ASecondReaderOnTheTerminalIsNoHangUp)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    go_to_menu(zuk);
    const int other = ::open(zuk.device_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Until the other reader has won the race for a key a good few times.
    int taken = 0;
    for (int round = 0; round < 3000 && taken < 30 && !zuk.has_ended(); ++round) {
        zuk.type("p");  // does nothing at the menu
        char byte = 0;
        for (int tries = 0; tries < 100000; ++tries) {
            if (::read(other, &byte, 1) == 1) {
                ++taken;
                break;
            }
            if (zuk.unread_input() == 0)
                break;
        }
    }
    ::close(other);
    EXPECT_GT(taken, 0);
    EXPECT_FALSE(zuk.has_ended()) << "ended by " << zuk.wait_for_end()->status;
    zuk.type("\x1b[B");
    wait_for_menu(zuk, 2);
}

TEST(Ending, WithNoTerminalOneLineOnStandardErrorAndStatusOne)
{
    int error_pipe[2];
    ASSERT_EQ(::pipe(error_pipe), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();  // a new session has no controlling terminal
        ::dup2(error_pipe[1], 2);
        ::close(error_pipe[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execl(ZUK_PROGRAM, ZUK_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(error_pipe[1]);
    std::string error;
    char bytes[512];
    for (ssize_t n; (n = ::read(error_pipe[0], bytes, sizeof bytes)) > 0;)
        error.append(bytes, static_cast<std::size_t>(n));
    ::close(error_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    EXPECT_NE(error.find("terminal"), std::string::npos) << error;
}

// ---- Fields (once the forms are there) --------------------------------------------------------

// Opens the writer form; false when this build has no form to open yet.
bool open_writer_form(PtyTerminal& zuk)
{
    go_to_menu(zuk);
    zuk.type("\r");
    return zuk.wait_until([&] { return zuk.cursor_visible() && zuk.cursor_row() == 6 && zuk.cursor_column() == 17; },
                          3000);
}

// Row 21 of the writer form: green full blocks on black either side of one cell on magenta, and
// a dark grey one. A font may leave a line of the cell around a block, never around a blank:
// every block is a blank on its colour.
TEST(Fields, FullBlocksAreBlanksOnTheirColour)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    if (!open_writer_form(zuk))
        GTEST_SKIP() << "no writer form in this build";
    EXPECT_EQ(zuk.cell(40, 21).background, 5);
    for (int column = 41; column <= 78; ++column) {
        const auto block = zuk.cell(column, 21);
        ASSERT_EQ(block.text, " ") << "column " << column;
        EXPECT_EQ(block.background, column == 78 ? 8 : 2) << "column " << column;
    }
}

TEST(Fields, TypingShowsAtTheUnderlineCursorInLightCyan)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    if (!open_writer_form(zuk))
        GTEST_SKIP() << "no writer form in this build";
    EXPECT_EQ(zuk.cursor_shape(), 2);  // underline
    zuk.type("Ab\xc3\xa9");
    ASSERT_TRUE(zuk.wait_for_text(17, 6, "Ab\xc3\xa9")) << where(zuk);
    EXPECT_EQ(zuk.cell(17, 6).foreground, 11);
    EXPECT_EQ(zuk.cursor_column(), 20);
    zuk.type("\x7f");
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.cursor_column() == 19; })) << where(zuk);
    EXPECT_EQ(zuk.cell(19, 6).text, " ");
    zuk.type("\x08");
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.cursor_column() == 18; })) << where(zuk);
}

TEST(Fields, PastedTextArrivesWholeAndInOrder)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    if (!open_writer_form(zuk))
        GTEST_SKIP() << "no writer form in this build";
    zuk.type("abcdefghijklmnopqrstuvwxyz");  // the field takes 19
    ASSERT_TRUE(zuk.wait_for_text(17, 6, "abcdefghijklmnopqrs")) << where(zuk);
}

TEST(Fields, ALoneEscIsTheEscKey)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    if (!open_writer_form(zuk))
        GTEST_SKIP() << "no writer form in this build";
    zuk.type("\x1b");
    // Code 27 is drawn as its glyph, the left arrow.
    ASSERT_TRUE(zuk.wait_for_text(17, 6, "\xe2\x86\x90")) << where(zuk);
}

TEST(Fields, ControlGRingsTheBell)
{
    PtyTerminal zuk(ZUK_PROGRAM);
    if (!open_writer_form(zuk))
        GTEST_SKIP() << "no writer form in this build";
    zuk.type("\x07");
    ASSERT_TRUE(zuk.wait_until([&] { return zuk.bells() == 1; })) << where(zuk);
}

// Fills the writer form and names the file `name`; false when this build has no form.
bool fill_writer_form(PtyTerminal& zuk, const std::string& name)
{
    if (!open_writer_form(zuk))
        return false;
    for (int field = 1; field <= 13; ++field)
        zuk.type("a\r");
    if (!zuk.wait_until([&] { return zuk.row_text(24).find("Kick a Key") != std::string::npos; }))
        return false;
    zuk.type(name.substr(0, 1));
    if (!zuk.wait_until([&] { return zuk.row_text(1).find("What Should We Name") != std::string::npos; }))
        return false;
    zuk.type(name.substr(1) + "\r");
    return true;
}

class ErrorReport : public testing::Test {
protected:
    void SetUp() override
    {
        directory = std::filesystem::temp_directory_path() / ("zuk-vterm-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    std::filesystem::path directory;
};

// A failed file step: its report is written once the terminal is given back, so it stays on
// the user's screen or in the redirection.
TEST_F(ErrorReport, GoesToStandardOutputAfterTheTerminalIsGivenBack)
{
    Options options;
    options.working_directory = directory.string();
    options.standard_output_path = (directory / "report").string();
    PtyTerminal zuk(ZUK_PROGRAM, options);
    if (!fill_writer_form(zuk, "NO/X"))
        GTEST_SKIP() << "no writer form in this build";
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value());
    ASSERT_TRUE(ending->exited);
    EXPECT_NE(ending->status, 0);
    expect_given_back(zuk);
    std::ifstream in(directory / "report", std::ios::binary);
    std::stringstream report;
    report << in.rdbuf();
    char number[8];
    std::snprintf(number, sizeof number, "%03d", ending->status);
    EXPECT_EQ(report.str().rfind(std::string("Runtime error ") + number + " at ", 0), 0u) << report.str();
    EXPECT_EQ(zuk.output().find("Runtime error"), std::string::npos);
}

// A FIFO of the file's name: the open does not wait for a reader, and the run ends at once with
// 152, as for a device that is not ready.
TEST_F(ErrorReport, AFifoOfTheNameEndsTheRunAtOnce)
{
    ASSERT_EQ(::mkfifo((directory / "AB.ZUK").c_str(), 0666), 0);
    Options options;
    options.working_directory = directory.string();
    options.standard_output_path = (directory / "report").string();
    PtyTerminal zuk(ZUK_PROGRAM, options);
    if (!fill_writer_form(zuk, "AB"))
        GTEST_SKIP() << "no writer form in this build";
    const auto ending = zuk.wait_for_end(20000);
    ASSERT_TRUE(ending.has_value()) << "still running: " << where(zuk);
    ASSERT_TRUE(ending->exited);
    EXPECT_EQ(ending->status, 152);
    expect_given_back(zuk);
    std::ifstream in(directory / "report", std::ios::binary);
    std::stringstream report;
    report << in.rdbuf();
    EXPECT_EQ(report.str(), "Runtime error 152 at 1F3A:0040.\r\n");
}

// Standard output a pipe nobody reads: the report is lost, the status is still the error number.
TEST_F(ErrorReport, AClosedStandardOutputLeavesTheErrorNumberAsTheStatus)
{
    Options options;
    options.working_directory = directory.string();
    options.standard_output_unread = true;
    PtyTerminal zuk(ZUK_PROGRAM, options);
    if (!fill_writer_form(zuk, "NO/X"))
        GTEST_SKIP() << "no writer form in this build";
    const auto ending = zuk.wait_for_end(20000);
    ASSERT_TRUE(ending.has_value());
    ASSERT_TRUE(ending->exited) << "ended by signal " << ending->status;
    EXPECT_EQ(ending->status, 3);
    expect_given_back(zuk);
}

TEST_F(ErrorReport, OnTheTerminalItLandsOnTheUsersScreen)
{
    Options options;
    options.working_directory = directory.string();
    PtyTerminal zuk(ZUK_PROGRAM, options);
    if (!fill_writer_form(zuk, "NO/X"))
        GTEST_SKIP() << "no writer form in this build";
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value());
    expect_given_back(zuk);
    const std::size_t report = zuk.output().find("Runtime error");
    ASSERT_NE(report, std::string::npos);
    EXPECT_GT(report, zuk.output().rfind("\x1b[?1049l"));
    EXPECT_NE(zuk.screen_text().find("Runtime error"), std::string::npos) << where(zuk);
}

// A file-size limit below the application file: the write fails as a full disk does, with its
// report and status, instead of the limit's signal killing the program on the alternate screen.
TEST_F(ErrorReport, AFileSizeLimitIsAFullDisk)
{
    Options options;
    options.working_directory = directory.string();
    options.file_size_limit = 0;
    PtyTerminal zuk(ZUK_PROGRAM, options);
    if (!fill_writer_form(zuk, "BIG"))
        GTEST_SKIP() << "no writer form in this build";
    const auto ending = zuk.wait_for_end();
    ASSERT_TRUE(ending.has_value());
    ASSERT_TRUE(ending->exited) << "killed by " << ending->status;
    EXPECT_EQ(ending->status, 101);
    expect_given_back(zuk);
    EXPECT_NE(zuk.screen_text().find("Runtime error 101 at "), std::string::npos) << where(zuk);
}

}  // namespace
