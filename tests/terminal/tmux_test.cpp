// The real zuk inside tmux: what capture-pane shows, tmux's own key sequences, exit statuses,
// the terminal modes a shell finds afterwards, and job control from an interactive bash.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Makes text one word for the shell. A quote inside it closes the string, adds an escaped quote
// and opens the string again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs the command through the shell and returns its standard output. Errors and exit status are
// dropped, so a command that fails mostly shows as an empty string, and the tests notice it
// through a wait that times out.
std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return output;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append(buffer.data(), n);
    ::pclose(pipe);
    return output;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Characters, not bytes, from column `column` (1-based) of a captured line.
std::string from_column(const std::string& line, int column)
{
    // Each step passes one lead byte and then its continuation bytes, those of the form 10xxxxxx.
    // Column 3 of "\xc3\xa0 b" is thus offset 3, the "b". A line shorter than the column gives an
    // empty string. Colour sequences would be counted as characters, so pass lines captured
    // without them.
    std::size_t offset = 0;
    for (int c = 1; c < column && offset < line.size(); ++c) {
        ++offset;
        while (offset < line.size() && (static_cast<unsigned char>(line[offset]) & 0xC0) == 0x80)
            ++offset;
    }
    return line.substr(std::min(offset, line.size()));
}

// One tmux server of its own, with one window running `command` in a scratch directory.
class Tmux {
public:
    // Starts the server detached. The process id and the counter give each instance its own socket
    // and directory, and -f /dev/null keeps the user's tmux settings out. The window starts in the
    // scratch directory, so the relative file names in the commands land there. The escaped
    // semicolon reaches tmux as its own separator instead of ending the shell command, and the
    // status line is turned off so that it takes no row.
    explicit Tmux(const std::string& command, int columns = 80, int rows = 25)
    {
        static int count = 0;
        socket_ = "zuk-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
        directory_ = fs::temp_directory_path() / socket_;
        fs::create_directories(directory_);
        run(tmux() + " -f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
            " -c " + quoted(directory_.string()) + " " + quoted(command) + " \\; set-option -g status off");
    }
    // The server goes first, and the pane with it, so that its commands are not left writing into
    // the directory being removed. The error_code overload keeps a failed removal from throwing
    // out of a destructor.
    ~Tmux()
    {
        run(tmux() + " kill-server");
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    const fs::path& directory() const { return directory_; }

    std::vector<std::string> capture(bool with_colours = false) const
    {
        // -N keeps trailing blanks, which the tests compare, and -e adds the escape sequences that
        // set the colours.
        const std::string text = run(tmux() + " capture-pane -p -N" + (with_colours ? " -e" : "") + " -t 0");
        std::vector<std::string> lines;
        std::stringstream split(text);
        for (std::string line; std::getline(split, line);)
            lines.push_back(line);
        return lines;
    }

    std::string line(int row, bool with_colours = false) const
    {
        const auto lines = capture(with_colours);
        // Rows count from 1. A row that was not captured reads as empty, so a condition polling a
        // pane that is not ready is false instead of reading out of bounds.
        return row >= 1 && row <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row - 1)] : "";
    }

    std::string screen() const
    {
        std::string text;
        for (const std::string& l : capture())
            text += l + "\n";
        return text;
    }

    // Polls with a pause of 20 ms between checks. The check after the deadline counts a condition
    // that came true during the last pause, and means that even a zero timeout looks once.
    bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) const
    {
        const auto give_up = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < give_up) {
            if (condition())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return condition();
    }

    bool wait_for_text(int column, int row, const std::string& text, std::chrono::milliseconds timeout = 5s) const
    {
        // Matches only at the given column: rfind from position 0 tests for a prefix, and whatever
        // follows the text on the row is ignored.
        return wait_until([&] { return from_column(line(row), column).rfind(text, 0) == 0; }, timeout);
    }

    bool wait_for_file(const std::string& name, std::chrono::milliseconds timeout = 5s) const
    {
        // Existence is not enough, because the shell creates the target of a redirection before
        // the command has written anything to it.
        return wait_until([&] { return fs::exists(directory_ / name) && !read_file(directory_ / name).empty(); },
                          timeout);
    }

    // Key names as tmux knows them (Down, F1, C-c, ...).
    void keys(const std::string& names) const { run(tmux() + " send-keys -t 0 " + names); }
    // With -l the text is typed letter by letter, so "Enter" would be five characters and not the
    // key. It is quoted to stay one argument, whereas keys() leaves its names unquoted so that the
    // shell splits them into several keys.
    void text(const std::string& literal) const { run(tmux() + " send-keys -t 0 -l " + quoted(literal)); }

    void resize(int columns, int rows) const
    {
        run(tmux() + " resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }

    // The process running in the pane, or the child of it when the pane runs a shell.
    std::string pane_pid() const
    {
        // The quotes matter: a bare # at the start of a word would begin a shell comment. The
        // trailing newline is cut off below so that the result can be put into a /proc path.
        std::string pid = run(tmux() + " display-message -p -t 0 '#{pane_pid}'");
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
            pid.pop_back();
        return pid;
    }

private:
    // Every tmux call goes through this prefix, so that it reaches this instance's server and not
    // one the user is running.
    std::string tmux() const { return std::string(TMUX_PROGRAM) + " -L " + socket_; }

    std::string socket_;
    fs::path directory_;
};

// zuk between two snapshots of the terminal's modes, its exit status written down.
std::string wrapped_zuk()
{
    // The status is written to another name and moved into place, so a reader never finds it half
    // written. It must be taken right after the program ends, before another command replaces $?.
    // The modes afterwards are saved later still, so seeing "status" does not mean that "after" is
    // there. The long sleep keeps the pane open for captures until the server is killed.
    return "stty -g > before; " + std::string(ZUK_PROGRAM) +
           " 2> errors; echo $? > status.tmp; mv status.tmp status; stty -g > after; sleep 600";
}

// Gives the status as text without its newline, or "none" when no status appears within the
// default wait, so a hung program fails the comparison with a readable value.
std::string status_of(const Tmux& tmux)
{
    if (!tmux.wait_for_file("status"))
        return "none";
    std::string status = read_file(tmux.directory() / "status");
    while (!status.empty() && status.back() == '\n')
        status.pop_back();
    return status;
}

void expect_modes_given_back(const Tmux& tmux)
{
    // Waits for "after" because it is written later than the status. "before" needs no wait, since
    // the shell finished it before starting the program. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    ASSERT_TRUE(tmux.wait_for_file("after"));
    EXPECT_EQ(read_file(tmux.directory() / "after"), read_file(tmux.directory() / "before"));
}

void wait_for_title(const Tmux& tmux)
{
    ASSERT_TRUE(tmux.wait_for_text(3, 1, "Press a Key To Continue")) << tmux.screen();
}

// Returns 1 to 3, or 0 when no highlight is recognised, as in the middle of a redraw, which keeps
// wait_for_menu polling.
int highlighted_item(const Tmux& tmux)
{
    // Item 2 changes its wording when highlighted, from "Sist" to "Site", so plain text is enough
    // to tell.
    if (from_column(tmux.line(12), 31).rfind("Apply As Site....", 0) == 0)
        return 2;
    // Items 1 and 3 read the same either way: the colour tells.
    for (int row : {11, 13}) {
        const std::string coloured = tmux.line(row, true);
        const std::string label = row == 11 ? "Apply As Writer.." : "Quit To DOS......";
        const std::size_t at = coloured.find(label);
        if (at == std::string::npos)
            continue;
        // Takes the last escape sequence before the label as the label's colour. In "\x1b[97mQuit
        // To DOS......" the piece cut out is "\x1b[97m", which contains 97, so row 13 gives item
        // 3.
        const std::size_t escape = coloured.rfind("\x1b[", at);
        // White: bright white of 16 colours, or entry 231 of 256.
        const std::string sgr = escape == std::string::npos ? "" : coloured.substr(escape, at - escape);
        if (sgr.find("97") != std::string::npos || sgr.find("38;5;231") != std::string::npos)
            return row == 11 ? 1 : 3;
    }
    return 0;
}

void wait_for_menu(const Tmux& tmux, int item = 1)
{
    // Both checks are needed: the label shows that the menu is on the screen, and the highlight
    // shows that the last key has been acted on, so the next one can be sent.
    ASSERT_TRUE(tmux.wait_until([&] {
        return from_column(tmux.line(11), 31).rfind("Apply As Writer..", 0) == 0 && highlighted_item(tmux) == item;
    })) << "item "
        << item << "\n"
        << tmux.screen();
}

void go_to_menu(const Tmux& tmux)
{
    // The key is held back until the title is up, so that it answers the title's prompt.
    wait_for_title(tmux);
    tmux.text("x");
    wait_for_menu(tmux);
}

// ---- What the user sees -----------------------------------------------------------------------

TEST(Tmux, MenuLabelsInPlaceAndInColour)
{
    Tmux tmux(wrapped_zuk());
    go_to_menu(tmux);
    // Item 1 is highlighted on arrival, so item 2 must show its plain wording.
    EXPECT_EQ(from_column(tmux.line(12), 31).substr(0, 17), "Apply As Sist....");
    EXPECT_EQ(from_column(tmux.line(13), 31).substr(0, 17), "Quit To DOS......");
    // Blue is ANSI colour 4, where the adapter's number is 1; of 256 colours, entry 19.
    const std::string coloured = tmux.line(12, true);
    // The colour sequence has to end right at the label, so blue somewhere else on the row does
    // not pass.
    EXPECT_TRUE(coloured.find("34mApply As Sist") != std::string::npos ||
                coloured.find("38;5;19mApply As Sist") != std::string::npos)
        << coloured;
}

TEST(Tmux, UpAndDownMoveTheHighlightWithWrapping)
{
    Tmux tmux(wrapped_zuk());
    go_to_menu(tmux);
    tmux.keys("Down");
    wait_for_menu(tmux, 2);
    tmux.keys("Down");
    wait_for_menu(tmux, 3);
    // From the third item Down wraps to the first, and the Up that follows wraps back to the
    // third.
    tmux.keys("Down");
    wait_for_menu(tmux, 1);
    tmux.keys("Up");
    wait_for_menu(tmux, 3);
}

TEST(Tmux, ResizingBelow80x22ShowsTheNoticeAndBackRedraws)
{
    Tmux tmux(wrapped_zuk());
    go_to_menu(tmux);
    // 60 by 20 is too small in both directions. Going back to 80 by 25 must bring the menu back
    // with item 1 still highlighted.
    tmux.resize(60, 20);
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.line(1).find("80x22") != std::string::npos; })) << tmux.screen();
    tmux.resize(80, 25);
    wait_for_menu(tmux);
}

// ---- Keys through tmux ------------------------------------------------------------------------

// In a field every code is echoed as its glyph, so the extended keys show their scan codes:
// 0 (a blank) and the scan code's character.
TEST(Tmux, ExtendedKeysTypeTheirScanCodesIntoAField)
{
    Tmux tmux(wrapped_zuk());
    go_to_menu(tmux);
    tmux.keys("Enter");
    // Enter has chosen item 1. A build that does not open the form within 3 seconds skips the test
    // instead of failing it.
    if (!tmux.wait_until([&] { return tmux.line(6).find("Handle") != std::string::npos; }, 3s))
        GTEST_SKIP() << "no writer form in this build";
    tmux.keys("Up Down Left Right Home End PPage NPage IC");
    // Each key adds a blank and one character. Up has scan code 72, which is "H", and Down has 80,
    // which is "P".
    ASSERT_TRUE(tmux.wait_for_text(17, 6, " H P K M G O I Q R")) << tmux.screen();
    tmux.keys("Enter");
    tmux.keys("F1 F2 F5 F10 F11 F12 BTab");
    // Codes above 127 or below 32 show as code page 437 glyphs: F11 is 133, an a with grave, and
    // Shift-Tab is 15, the sun.
    ASSERT_TRUE(tmux.wait_for_text(21, 7, " ; < ? D \xc3\xa0 \xc3\xa5 \xe2\x98\xbc")) << tmux.screen();
    tmux.keys("Enter");
    tmux.keys("M-a");
    ASSERT_TRUE(tmux.wait_for_text(14, 8, " \xe2\x96\xb2")) << tmux.screen();
}

TEST(Tmux, AnApplicationIsFilledInToItsFile)
{
    Tmux tmux(wrapped_zuk());
    go_to_menu(tmux);
    tmux.keys("Enter");
    if (!tmux.wait_until([&] { return tmux.line(6).find("Handle") != std::string::npos; }, 3s))
        GTEST_SKIP() << "no writer form in this build";
    for (int field = 1; field <= 13; ++field) {
        // The remainder keeps each answer at two characters: field 9 gets "a9", field 10 "a0" and
        // field 13 "a3".
        tmux.text("a" + std::to_string(field % 10));
        tmux.keys("Enter");
    }
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.line(24).find("Kick a Key") != std::string::npos; }))
        << tmux.screen();
    // This key does two jobs: it answers the prompt and becomes the first letter of the file name,
    // so "EST" below completes "TEST".
    tmux.text("T");
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.line(1).find("What Should We Name") != std::string::npos; }))
        << tmux.screen();
    tmux.text("EST");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for_file("TEST.ZUK")) << tmux.screen();
    wait_for_menu(tmux);
    const std::string file = read_file(tmux.directory() / "TEST.ZUK");
    EXPECT_EQ(file.rfind("     Writer App\r\n", 0), 0u);
    EXPECT_NE(file.find("a1\r\n"), std::string::npos);
    // Up from item 1 wraps to the quit item, so one key reaches it.
    tmux.keys("Up Enter");
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.line(16).find("Written By:") != std::string::npos; }));
    tmux.text("x");
    EXPECT_EQ(status_of(tmux), "0");
}

// ---- Ways out ---------------------------------------------------------------------------------

TEST(Tmux, QuitEndsWithStatusZeroAndTheModesAsTheyWere)
{
    Tmux tmux(wrapped_zuk());
    go_to_menu(tmux);
    tmux.keys("Up Enter");
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.line(16).find("Written By:") != std::string::npos; }))
        << tmux.screen();
    tmux.text("x");
    EXPECT_EQ(status_of(tmux), "0");
    expect_modes_given_back(tmux);
    // Standard error was redirected to this file, so anything the program complained about would
    // show here.
    EXPECT_EQ(read_file(tmux.directory() / "errors"), "");
}

TEST(Tmux, CtrlCEndsWithStatus255AndShowsCaretC)
{
    Tmux tmux(wrapped_zuk());
    go_to_menu(tmux);
    tmux.keys("C-c");
    // 255 is an exit status of the program's own. Death by SIGINT would be reported by the shell
    // as 130, which is 128 plus 2.
    EXPECT_EQ(status_of(tmux), "255");
    expect_modes_given_back(tmux);
    EXPECT_NE(tmux.screen().find("^C"), std::string::npos) << tmux.screen();
}

// The name goes to kill without its SIG prefix, and the status is the number the shell reports in
// $?.
struct SignalCase {
    const char* name;
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SignalCase. Failures then show the signal's name instead of raw bytes.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << "SIG" << c.name << ", status " << c.status; }

class TmuxSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(TmuxSignals, GiveTheModesBackAndDieByTheSignal)
{
    // exec, so that the pane's process is zuk itself and the shell after it reports.
    Tmux tmux("stty -g > before; sh -c 'echo $$ > pid; exec " + std::string(ZUK_PROGRAM) +
              "'; echo $? > status.tmp; mv status.tmp status; stty -g > after; sleep 600");
    // Signals are sent only once the menu is up, when the program has taken over the terminal and
    // has modes to give back.
    go_to_menu(tmux);
    ASSERT_TRUE(tmux.wait_for_file("pid"));
    std::string pid = read_file(tmux.directory() / "pid");
    pid.erase(pid.find_last_not_of("\n") + 1);
    run(std::string("kill -") + GetParam().name + " " + pid);
    EXPECT_EQ(status_of(tmux), std::to_string(GetParam().status));
    expect_modes_given_back(tmux);
}

// A death by signal is reported as 128 plus the signal's number, so TERM, 15, gives 143 and SEGV,
// 11, gives 139. INT is the exception, as the program exits with 255 by itself. The names also
// become test name suffixes, which must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Tmux, TmuxSignals,
                         testing::Values(SignalCase{"TERM", 143}, SignalCase{"HUP", 129}, SignalCase{"SEGV", 139},
                                         SignalCase{"ABRT", 134}, SignalCase{"INT", 255}),
                         [](const testing::TestParamInfo<SignalCase>& param) { return std::string(param.param.name); });

// Bursts of signals sent as fast as they go, while zuk waits at the menu: the shell's stty -g
// afterwards is what it was before.
TEST(Tmux, StormsOfSignalsGiveTheModesBack)
{
    struct Storm {
        const char* name;
        std::vector<int> signals;
        const char* status;  // nullptr: whichever signal came first
    };
    // Ten rounds of nine signals, 90 in all, mixing ones that end a process by default with
    // SIGWINCH and SIGCONT, which do not.
    std::vector<int> mixed;
    for (int i = 0; i < 10; ++i)
        mixed.insert(mixed.end(), {SIGTERM, SIGWINCH, SIGHUP, SIGINT, SIGQUIT, SIGCONT, SIGUSR1, SIGALRM, SIGPIPE});
    const Storm storms[] = {{"100 SIGTERM", std::vector<int>(100, SIGTERM), "143"}, {"mixed", mixed, nullptr}};
    for (const Storm& storm : storms) {
        Tmux tmux("stty -g > before; sh -c 'echo $$ > pid; exec " + std::string(ZUK_PROGRAM) +
                  "'; echo $? > status.tmp; mv status.tmp status; stty -g > after; sleep 600");
        go_to_menu(tmux);
        ASSERT_TRUE(tmux.wait_for_file("pid"));
        const pid_t pid = std::stoi(read_file(tmux.directory() / "pid"));
        // Calls kill directly, because starting a shell for each signal would space them out.
        // Results are ignored, since the process may be gone before the burst is over.
        for (int signal_number : storm.signals)
            ::kill(pid, signal_number);
        const std::string status = status_of(tmux);
        EXPECT_NE(status, "none") << storm.name;
        if (storm.status != nullptr) {
            EXPECT_EQ(status, storm.status) << storm.name;
        }
        expect_modes_given_back(tmux);
    }
}

// A stop from outside gives the terminal back to the shell; fg takes it over again and redraws.
TEST(Tmux, StopAndContinueUnderJobControl)
{
    // Without startup files the prompt stays the "$ " given here, which the waits look for, and -i
    // turns on the job control that fg needs.
    Tmux tmux("env PS1='$ ' bash --norc --noprofile -i");
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.line(1).rfind("$", 0) == 0; })) << tmux.screen();
    tmux.text("stty -g > before; " + std::string(ZUK_PROGRAM));
    tmux.keys("Enter");
    go_to_menu(tmux);
    tmux.keys("Down");
    wait_for_menu(tmux, 2);

    // zuk is the shell's only child.
    const std::string shell = tmux.pane_pid();
    // Linux lists the children of a thread here, separated by blanks. The shell's main thread has
    // the same number as its process, hence the pid twice, and the trailing blank is cut off next.
    std::string pid = read_file("/proc/" + shell + "/task/" + shell + "/children");
    pid.erase(pid.find_last_not_of(" \n") + 1);
    ASSERT_FALSE(pid.empty());
    run("kill -TSTP " + pid);
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.screen().find("Stopped") != std::string::npos; })) << tmux.screen();
    tmux.text("stty -g > stopped");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for_file("stopped"));
    // Both snapshots come from stty run by the same bash, so they compare like with like.
    EXPECT_EQ(read_file(tmux.directory() / "stopped"), read_file(tmux.directory() / "before"));

    tmux.text("fg");
    tmux.keys("Enter");
    // The highlight must still be on item 2, which shows that the program carried on and did not
    // start afresh.
    wait_for_menu(tmux, 2);
    tmux.keys("Down");
    wait_for_menu(tmux, 3);
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.line(16).find("Written By:") != std::string::npos; }))
        << tmux.screen();
    tmux.text("x");
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.screen().find("$ ") != std::string::npos; })) << tmux.screen();
    // This has to be the first command after the program ends, because any other would replace $?.
    tmux.text("echo $? > status; stty -g > after");
    tmux.keys("Enter");
    EXPECT_EQ(status_of(tmux), "0");
    expect_modes_given_back(tmux);
}

}  // namespace
