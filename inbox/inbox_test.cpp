/*
 * Runs the inbox against real files in scratch directories and checks what is left on disk: names,
 * contents, modes, log lines, and nothing at all after a failure. The Inbox fixture opens a fresh
 * directory, makes it the application file's destination and gives helpers to store a file and
 * read the results back; the fixtures for log texts, planted logs, modes, limits and signals
 * derive from it. The inbox keeps its caller, cap, handler, clock and terminal hook for the whole
 * process, so a test that changes one relies on TearDown, a later open or its own last lines to
 * undo it. Tests that need rival writers, a death by signal or another user fork a child, which
 * leaves through _exit so that the parent alone runs gtest's and the fixture's cleanup.
 */
#include "inbox/inbox.hpp"

#include "inbox/hourly_count.hpp"
#include "inbox/log_time.hpp"
#include "pc/file_system.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Strings, not char pointers, because a typed name may hold a 0 byte: std::string("AB\0CD.ZUK", 9)
// keeps all nine characters where a plain literal would end after "AB".
struct NameCase {
    std::string typed;
    std::string stored;
};

// Text with its control and high bytes as \xHH, so that a case's name shows every byte.
std::string shown(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Without the cast a byte such as 0x82 is negative where char is signed: it would pass for
        // a control byte and print as FFFFFF82, cut off by the eight-byte buffer.
        const auto byte = static_cast<unsigned char>(c);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        out += byte < 0x20 || byte >= 0x7F ? std::string(hex) : std::string(1, c);
    }
    return out + '"';
}

// gtest prints a failing case through this operator, so escape sequences in a typed name reach the
// terminal as text and do not act on it.
std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << shown(c.typed); }

class StoredName : public testing::TestWithParam<NameCase> {};

TEST_P(StoredName, KeepsTheFileInTheInbox)
{
    // The returned array is read up to its first 0, so a 0 byte kept from the typed name would
    // show as a name cut short and fail the comparison.
    EXPECT_EQ(std::string(inbox::stored_name(GetParam().typed).data()), GetParam().stored);
}

// Traced by hand, "../X.ZUK" gives "_._X.ZUK": the first "." leads and becomes "_", the second
// stays, and "/" becomes "_". Only the first character is held to the rule for leading ones, which
// is why "--json.ZUK" keeps its second "-". The two bytes 0x80 and 0xE1 come out as four, two of
// UTF-8 for each.
INSTANTIATE_TEST_SUITE_P(Names, StoredName,
                         testing::Values(NameCase{"ACE.ZUK", "ACE.ZUK"}, NameCase{"../X.ZUK", "_._X.ZUK"},
                                         NameCase{"a/b.ZUK", "a_b.ZUK"}, NameCase{"..\\..\\x", "_._.._x"},
                                         NameCase{".hid.ZUK", "_hid.ZUK"}, NameCase{"a.b.ZUK", "a.b.ZUK"},
                                         NameCase{std::string("AB\0CD.ZUK", 9), "AB_CD.ZUK"},
                                         // Up and Left, as a key code's 0 and scan code land in a typed name.
                                         NameCase{std::string("AB\0H.ZUK", 8), "AB_H.ZUK"},
                                         NameCase{std::string("AB\0K.ZUK", 8), "AB_K.ZUK"},
                                         NameCase{std::string("\0X.ZUK", 6), "_X.ZUK"}, NameCase{"", "_"},
                                         NameCase{"\x1b[2J\n.ZUK", "_[2J_.ZUK"},
                                         NameCase{"\x80\xE1.ZUK", "\xC3\x87\xC3\x9F.ZUK"}, NameCase{"/", "_"},
                                         // A leading "-": no shell's command takes a stored name for an option.
                                         NameCase{"-rf.ZUK", "_rf.ZUK"}, NameCase{"--json.ZUK", "_-json.ZUK"},
                                         NameCase{"-h.ZUK", "_h.ZUK"}, NameCase{"a-b.ZUK", "a-b.ZUK"}));

// Whatever byte a caller types, the stored name keeps ".ZUK" and holds no control byte or "/".
TEST(StoredNameOfEveryByte, KeepsTheExtension)
{
    for (int byte = 0; byte < 256; ++byte) {
        // The byte stands second, between "A" and the rest, so the rules for a leading character
        // do not come into it. It is added as a char, which keeps byte 0 as a character of the
        // string.
        const std::string typed = std::string("A") + static_cast<char>(byte) + "BCDEFG.ZUK";
        const std::string stored = inbox::stored_name(typed).data();
        EXPECT_TRUE(stored.ends_with(".ZUK")) << shown(typed) << " is stored as " << shown(stored);
        // Bytes of UTF-8 are 0x80 and up, negative in a signed char; the cast keeps them from
        // counting as control bytes.
        for (const char c : stored)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/')
                << shown(typed) << " is stored as " << shown(stored);
    }
}

// Base of the tests that need an open inbox. SetUp has already opened it once as node 3, so a test
// that calls open again is changing the caller or the rules in the same run, over files and counts
// that stay.
class Inbox : public testing::Test {
protected:
    void SetUp() override
    {
        // create_directory returns false for a directory that is already there, so this also
        // proves that the test starts with an empty one.
        ASSERT_TRUE(std::filesystem::create_directory(directory));
        std::string error;
        ASSERT_TRUE(inbox::open(directory.c_str(), {"3", "ada", "Ada Lovelace", "192.0.2.7"}, error)) << error;
        // Set after open has succeeded, as the destination requires; the ASSERT above leaves SetUp
        // before this line otherwise. From here file_system::create, write and close go through
        // the inbox.
        file_system::set_destination(inbox::destination);
    }

    void TearDown() override
    {
        // These settings belong to the process, not to the fixture, and would reach the next test.
        // The hook for the terminal's name is not among them, so a test that sets it clears it
        // itself. The rules are not reset here either; the next SetUp opens with the default ones.
        inbox::set_most(-1);
        inbox::set_refusal_handler(nullptr);
        inbox::set_clock(nullptr);
        file_system::set_destination(file_system::current_directory);
    }

    std::string path(std::string_view name) const { return directory + "/" + std::string(name); }

    // What the inbox holds besides its log and its counts, which are there from the start.
    std::set<std::string> entries() const
    {
        // Hidden part files are not filtered out, so a test that expects an empty set also catches
        // one left behind. The set makes the result independent of the order in which readdir
        // gives the names.
        std::set<std::string> names;
        DIR* listing = ::opendir(directory.c_str());
        // The name is copied into the set because the entry that readdir returns may be
        // overwritten by the next call.
        while (const dirent* entry = ::readdir(listing))
            if (const std::string_view name = entry->d_name;
                name != "." && name != ".." && name != inbox::log_name && name != inbox::hourly_count::file_name)
                names.insert(entry->d_name);
        ::closedir(listing);
        return names;
    }

    // The log's lines, each cut into its tab-separated fields.
    std::vector<std::vector<std::string>> log_lines() const
    {
        std::istringstream log(contents(inbox::log_name));
        std::vector<std::vector<std::string>> lines;
        // getline also gives a last line that has no line end, so the number of lines does not
        // prove that the last one was ended; a test that cares looks for the "\n" in contents.
        for (std::string text; std::getline(log, text);) {
            // Starts with one empty field, and each tab opens another, so six tabs give seven
            // fields even when the last is empty. Splitting with getline would lose that last one.
            std::vector<std::string> fields(1);
            for (const char c : text)
                if (c == '\t')
                    fields.emplace_back();
                else
                    fields.back() += c;
            lines.push_back(fields);
        }
        return lines;
    }

    std::string contents(std::string_view name) const
    {
        // A file that is missing reads as an empty string, the same as an empty file; a test that
        // must tell them apart asks entries as well.
        std::ifstream file(path(name), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Writes one application through the inbox; returns commit's result.
    static int store(std::string_view name, std::string_view text)
    {
        // The whole path of one application in one call. It returns 0 or an errno value whichever
        // step failed, so a refusal by create and one by commit look the same to the test.
        const int descriptor = inbox::create(name);
        if (descriptor < 0)
            return errno;
        if (::write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return errno;
        // The result is commit's return value, not errno, so the close that follows cannot change
        // it. No discard is needed when commit fails, since it takes the file back itself.
        const int error = inbox::commit(descriptor);
        ::close(descriptor);
        return error;
    }

    // Must stay declared before `directory`, whose initialiser calls scratch.path(): members are
    // initialised in the order of their declaration.
    test_support::ScratchDirectory scratch;
    std::string directory = (scratch.path() / "inbox").string();
};

TEST_F(Inbox, NeverReplacesAFile)
{
    ASSERT_EQ(store("ACE.ZUK", "first"), 0);
    ASSERT_EQ(store("ACE.ZUK", "second"), 0);
    EXPECT_EQ(inbox::last_stored_name(), "ACE-2.ZUK");
    ASSERT_EQ(store("ACE.ZUK", "third"), 0);
    // With no extension the number goes at the end, "NOEXT-2", where "ACE.ZUK" has it before the
    // dot. Both forms are needed here, as each is built differently from the typed name.
    ASSERT_EQ(store("NOEXT", "fourth"), 0);
    ASSERT_EQ(store("NOEXT", "fifth"), 0);
    EXPECT_EQ(entries(), (std::set<std::string>{"ACE.ZUK", "ACE-2.ZUK", "ACE-3.ZUK", "NOEXT", "NOEXT-2"}));
    EXPECT_EQ(contents("ACE.ZUK"), "first");
    EXPECT_EQ(contents("ACE-2.ZUK"), "second");
    EXPECT_EQ(contents("ACE-3.ZUK"), "third");
    EXPECT_EQ(contents("NOEXT-2"), "fifth");
}

TEST_F(Inbox, NothingShowsUntilTheFileIsWhole)
{
    const int descriptor = inbox::create("HALF.ZUK");
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "half", 4), 4);
    // Passes both when no entry exists yet and when there is a part file whose name starts with
    // ".zuk-". rfind with position 0 can match only at the very start, which makes it a test for a
    // prefix.
    for (const std::string& name : entries())
        EXPECT_EQ(name.rfind(".zuk-", 0), 0u) << name << " is seen before the file is whole";
    inbox::discard(descriptor);
    ::close(descriptor);
    // Checked without a filter for hidden names: the discard has to remove the part file itself,
    // not just leave it unseen.
    EXPECT_TRUE(entries().empty());
}

TEST_F(Inbox, FollowsNoSymbolicLink)
{
    const std::string outside = (scratch.path() / "outside").string();
    std::ofstream(outside) << "keep";
    // The link takes the name "ACE.ZUK" as a file would, so the new file must become "ACE-2.ZUK".
    // Had the inbox written through the link, "outside" would hold "new" in place of "keep".
    ASSERT_EQ(::symlink(outside.c_str(), path("ACE.ZUK").c_str()), 0);
    ASSERT_EQ(store("ACE.ZUK", "new"), 0);
    EXPECT_EQ(inbox::last_stored_name(), "ACE-2.ZUK");
    EXPECT_EQ(contents("ACE-2.ZUK"), "new");
    EXPECT_EQ(test_support::file_bytes(outside), "keep");
}

// The copies of a name are counted on from the last, however many there are.
TEST_F(Inbox, FindsANamesNextNumberAfterThousands)
{
    std::ofstream(path("ACE.ZUK")) << "1";
    for (int copy = 2; copy <= 3000; ++copy)
        std::ofstream(path("ACE-" + std::to_string(copy) + ".ZUK")) << copy;
    // "ACE.ZUK" counts as the first copy and the loop made 2 to 3000, so with no gap in between
    // the first free number is 3001.
    ASSERT_EQ(store("ACE.ZUK", "next"), 0);
    EXPECT_EQ(inbox::last_stored_name(), "ACE-3001.ZUK");
    EXPECT_EQ(contents("ACE-3001.ZUK"), "next");
    // A name with no copies still gets no number: the thousands of ACE files must not be counted
    // for another name.
    ASSERT_EQ(store("BEE.ZUK", "first"), 0);
    EXPECT_EQ(inbox::last_stored_name(), "BEE.ZUK");
}

// YYYY-MM-DDTHH:MM:SSZ. Checked by hand: std::regex trips GCC's uninitialised-use warning under
// the sanitizers.
bool is_utc_time(const std::string& text)
{
    // A "d" stands for any digit and every other character for itself. Only the shape is checked,
    // 20 characters long, so a month of 99 would pass.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    // Comes before the loop, which reads text[i] for each position of the shape and would run past
    // a shorter text.
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    return true;
}

// What the host says the caller's terminal is, asked at each line.
std::string terminal_said;
// set_terminal_name takes a plain function pointer, which can carry no state, so the answer has to
// come from a variable outside it.
std::string caller_terminal() { return terminal_said; }

TEST_F(Inbox, LogsWhoSentWhat)
{
    inbox::set_terminal_name(caller_terminal);
    terminal_said = "CTerm 1.318";
    ASSERT_EQ(store("ACE.ZUK", "x"), 0);
    // Changed between two files of the same run, which shows that the hook is asked for each line
    // and its answer not kept from the first.
    terminal_said = "";
    ASSERT_EQ(store("ACE.ZUK", "y"), 0);
    // TearDown does not clear this hook, so without this line later tests would have a terminal in
    // their log lines.
    inbox::set_terminal_name(nullptr);
    std::istringstream log(contents(inbox::log_name));
    std::vector<std::string> lines;
    for (std::string text; std::getline(log, text);)
        lines.push_back(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(is_utc_time(lines[0].substr(0, 20))) << lines[0];
    EXPECT_TRUE(is_utc_time(lines[1].substr(0, 20))) << lines[1];
    // The time takes the first 20 characters, and the rest starts with the tab after it. In the
    // second line the terminal is empty but its tab stays, so a reader finds seven fields in both.
    EXPECT_EQ(lines[0].substr(20), "\t3\tada\tAda Lovelace\tACE.ZUK\t192.0.2.7\tCTerm 1.318");
    EXPECT_EQ(lines[1].substr(20), "\t3\tada\tAda Lovelace\tACE-2.ZUK\t192.0.2.7\t");
}

TEST_F(Inbox, CallersFinishingTogetherAllKeepTheirFiles)
{
    constexpr int callers = 24;
    // Long enough that a file cut short shows, and each child adds its number at the end, so the
    // contents tell whose file it is even though all ask for the same name.
    const std::string text(3000, 'z');
    std::vector<pid_t> children;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    for (int caller = 0; caller < callers; ++caller) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // All start together when the pipe closes.
            ::close(ready[1]);
            char byte;
            // Nothing is ever written to the pipe. The read returns once every copy of the write
            // end is closed, which happens when the parent, done with forking, closes its own. A
            // child that kept its copy open would wait for itself for ever.
            [[maybe_unused]] const ssize_t ignored = ::read(ready[0], &byte, 1);
            std::string error;
            // Opened again in the child so that it has its own node and its own view of the inbox,
            // as separate programs would.
            inbox::open(directory.c_str(), {std::to_string(caller), "same", "Same Name", {}}, error);
            ::_exit(store("SAME.ZUK", text + std::to_string(caller)) == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> seen;
    for (const std::string& name : entries()) {
        if (name == inbox::log_name)
            continue;
        // The body must start with the 3000 characters, and what follows is the writer's number.
        // 24 different numbers mean that no file replaced another; 24 entries in all mean that no
        // part file and no double was left.
        const std::string body = contents(name);
        ASSERT_EQ(body.substr(0, text.size()), text) << name << " is not whole";
        seen.insert(body.substr(text.size()));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(callers)) << "every caller's file is there once";
    EXPECT_EQ(entries().size(), static_cast<std::size_t>(callers));
    // Lines lost or run together by writers appending at once would make this count less than 24.
    std::istringstream log(contents(inbox::log_name));
    int lines = 0;
    for (std::string line; std::getline(log, line);)
        ++lines;
    EXPECT_EQ(lines, callers);
}

TEST_F(Inbox, TakesTheApplicationFileWhileOpen)
{
    ASSERT_EQ(store("ACE.ZUK", "old"), 0);
    file_system::OutputFile file;
    // Goes through the destination that SetUp installed, so this checks the joint between the file
    // services and the inbox: close is what leads to commit, and the name "ACE-2.ZUK" must not be
    // there before it.
    ASSERT_EQ(file_system::create(file, "ACE.ZUK"), 0);
    ASSERT_EQ(file_system::write(file, std::string(300, 'a')), 0);
    EXPECT_EQ(entries().count("ACE-2.ZUK"), 0u) << "not before the close";
    ASSERT_EQ(file_system::close(file), 0);
    EXPECT_EQ(contents("ACE-2.ZUK"), std::string(300, 'a'));
    EXPECT_EQ(contents("ACE.ZUK"), "old");
}

TEST_F(Inbox, KeepsNothingOfAFileThatFailed)
{
    file_system::OutputFile file;
    {
        const test_support::FileSizeLimit limit(200);
        ASSERT_EQ(file_system::create(file, "BIG.ZUK"), 0);
        // 300 bytes go past the limit of 200, but a buffered write may report it only when the
        // file is closed. Whichever error comes first is the one compared.
        const int write_error = file_system::write(file, std::string(300, 'b'));
        const int close_error = file_system::close(file);
        EXPECT_EQ(write_error != 0 ? write_error : close_error, file_system::disk_write_error);
    }
    // The second way to fail: a caller who goes away before anything is written. Outside the block
    // above, so that the size limit plays no part.
    ASSERT_EQ(file_system::create(file, "GONE.ZUK"), 0);
    file_system::abandon(file);
    EXPECT_TRUE(entries().empty()) << "no part of a file";
    // Both failures leave the log as open made it, there but without a line.
    EXPECT_EQ(contents(inbox::log_name), "") << "no log line";
}

TEST(InboxDirectory, MustBeADirectory)
{
    std::string error;
    EXPECT_FALSE(inbox::open("/nonexistent/inbox", {}, error));
    EXPECT_NE(error.find("cannot use /nonexistent/inbox as the inbox"), std::string::npos) << error;
    // This one exists, so a check that merely looked for the path would accept it.
    EXPECT_FALSE(inbox::open("/etc/passwd", {}, error));
}

// ---- The log's text --------------------------------------------------------------------------------

struct FieldCase {
    std::string given;   // as the drop file (or the host) has it
    std::string logged;  // UTF-8
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c) { return out << shown(c.given); }

// WithParamInterface rather than TestWithParam, because Inbox is already a testing::Test and
// TestWithParam would bring in a second one. The other parameterised fixtures built on Inbox do
// the same.
class LogField : public Inbox, public testing::WithParamInterface<FieldCase> {};

TEST_P(LogField, IsUtf8WithoutControlCharacters)
{
    const std::string& given = GetParam().given;
    std::string error;
    // Replaces the caller SetUp gave, with the same text in three fields; the terminal makes a
    // fourth. All of them must be cleaned alike, wherever the text came from.
    ASSERT_TRUE(inbox::open(directory.c_str(), {"4", given, given, given}, error)) << error;
    inbox::set_terminal_name(caller_terminal);
    terminal_said = given;
    ASSERT_EQ(store("ACE.ZUK", "x"), 0);
    inbox::set_terminal_name(nullptr);
    const auto lines = log_lines();
    // The text may hold a line end or a tab, as "a\tb\nc\r" does. Let through, the first would
    // make two lines and the second an eighth field, so the two sizes are checked before any field
    // is read.
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 7u) << "time, node, alias, real name, file, address, terminal";
    EXPECT_EQ(lines[0][2], GetParam().logged) << "the alias";
    EXPECT_EQ(lines[0][3], GetParam().logged) << "the real name";
    EXPECT_EQ(lines[0][5], GetParam().logged) << "the address";
    EXPECT_EQ(lines[0][6], GetParam().logged) << "the terminal";
}

// In "\xC3\xA9\x82" the last byte breaks the UTF-8, so the first two are not kept as one e acute:
// the three bytes become three characters of code page 437, eight bytes in UTF-8. "\xC2\x9B" is
// one character of UTF-8 and becomes one "_", not two. The literals split before "2J" because a
// hex escape takes every hex digit after it, and "\x9B2" would be one escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogField,
    testing::Values(FieldCase{"Ada", "Ada"},
                    // Code page 437 from the drop file: 0x82 e acute, 0x9B the cent sign (CSI on an 8-bit
                    // terminal, were it passed as it is), 0xFF the no-break space.
                    FieldCase{"Al\x82ias", "Al\xC3\xA9ias"},
                    FieldCase{"\x9B"
                              "2J",
                              "\xC2\xA2"
                              "2J"},
                    FieldCase{"\xFF", "\xC2\xA0"},
                    // UTF-8 is kept, but for its C1 characters.
                    FieldCase{"Zo\xC3\xAB", "Zo\xC3\xAB"},
                    FieldCase{"\xC2\x9B"
                              "2J",
                              "_2J"},
                    FieldCase{"\xC2\x85", "_"},
                    // Text that is not UTF-8 throughout is code page 437 throughout: a valid e acute before a
                    // stray byte, an overlong space.
                    FieldCase{"\xC3\xA9\x82", "\xE2\x94\x9C\xE2\x8C\x90\xC3\xA9"},
                    FieldCase{"\xC0\xA0", "\xE2\x94\x94\xC3\xA1"},
                    // C0 (the tab and the line end too) and DEL.
                    FieldCase{"\x1B[2J", "_[2J"}, FieldCase{"a\tb\nc\r", "a_b_c_"}, FieldCase{"del\x7F", "del_"},
                    FieldCase{std::string("nul\0", 4), "nul_"}, FieldCase{"\x82\x1B\x7F", "\xC3\xA9__"}));

// ---- What stands at received.log -----------------------------------------------------------------

struct LogPlaceCase {
    // Names the thing to plant and, through the generator below, the test itself, so a new kind
    // needs a branch in plant and a text of its own. `reason` is the part of open's message after
    // the log's name.
    std::string planted;
    std::string reason;
};

std::ostream& operator<<(std::ostream& out, const LogPlaceCase& c) { return out << c.planted; }

class LogPlace : public Inbox, public testing::WithParamInterface<LogPlaceCase> {
protected:
    // Plants the case's thing at received.log; a FIFO's reader comes back in `reader`.
    void plant(int& reader) const
    {
        const std::string log = path(inbox::log_name);
        const std::string outside = (scratch.path() / "outside").string();
        // SetUp's open has already made a regular received.log; while it stands, mkfifo, mkdir and
        // symlink would fail because the name is taken.
        std::filesystem::remove(log);
        const std::string& planted = GetParam().planted;
        // The two FIFO cases meet different answers from the system. Opened for writing without
        // blocking, a FIFO fails when nobody reads it, but opens when someone does, and then only
        // a check of the file's type keeps the line out of it.
        if (planted == "FIFO" || planted == "FIFO with a reader") {
            ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
            if (planted == "FIFO with a reader")
                reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
        } else if (planted == "directory") {
            ASSERT_EQ(::mkdir(log.c_str(), 0755), 0);
        } else if (planted == "link") {
            ASSERT_EQ(::symlink(outside.c_str(), log.c_str()), 0);
        } else if (planted == "dangling link") {
            // Nothing stands at the link's end, so an open that follows links and may create files
            // would make "nowhere" outside the inbox; expect_nothing_written looks for it there.
            ASSERT_EQ(::symlink((scratch.path() / "nowhere").c_str(), log.c_str()), 0);
        }
    }

    void expect_nothing_written(int reader) const
    {
        EXPECT_EQ(test_support::file_bytes(scratch.path() / "outside"), "keep");
        EXPECT_FALSE(std::filesystem::exists(scratch.path() / "nowhere"));
        if (reader >= 0) {
            char byte;
            // 0 means that no writer has the FIFO open, and -1 that there is nothing to read yet;
            // a positive result means that a byte of the line went into it.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO got the line";
            ::close(reader);
        }
    }
};

// An inbox whose log cannot take a line is refused at the start, before a caller writes anything.
TEST_P(LogPlace, RefusesTheInboxAtTheStart)
{
    // Made for every case, not just for the link, since expect_nothing_written compares its
    // contents whichever thing was planted.
    std::ofstream(scratch.path() / "outside") << "keep";
    int reader = -1;
    plant(reader);
    std::string error;
    EXPECT_FALSE(inbox::open(directory.c_str(), {}, error));
    EXPECT_EQ(error,
              "cannot use " + directory + " as the inbox: cannot add lines to its received.log: " + GetParam().reason);
    expect_nothing_written(reader);
}

// One planted after the start: the application is not stored, since it would lack its line.
TEST_P(LogPlace, TakesNoFileWithoutItsLine)
{
    std::ofstream(scratch.path() / "outside") << "keep";
    int reader = -1;
    plant(reader);
    // The inbox was opened while its log was still good, so open's check cannot help here. The
    // test accepts a refusal from either create or commit.
    EXPECT_NE(store("ACE.ZUK", "whole"), 0);
    // entries leaves out received.log by name, so the planted thing itself does not count and an
    // empty set means no application and no part file.
    EXPECT_TRUE(entries().empty());
    expect_nothing_written(reader);
}

INSTANTIATE_TEST_SUITE_P(Planted, LogPlace,
                         testing::Values(LogPlaceCase{"FIFO", "it is not a regular file"},
                                         LogPlaceCase{"FIFO with a reader", "it is not a regular file"},
                                         LogPlaceCase{"directory", "it is a directory"},
                                         LogPlaceCase{"link", "it is a symbolic link"},
                                         LogPlaceCase{"dangling link", "it is a symbolic link"}),
                         [](const testing::TestParamInfo<LogPlaceCase>& param_info) {
                             // gtest takes only letters, digits and underscores in a test's name,
                             // so "FIFO with a reader" becomes "FIFO_with_a_reader". The results
                             // must also differ from each other.
                             std::string name = param_info.param.planted;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// ---- A line is always whole -----------------------------------------------------------------------

// A disk that takes only part of the line: the part is cut off again, the file is taken back and
// the error is the full disk's; once there is room the next line is whole.
TEST_F(Inbox, AShortLineIsCutBackAndItsFileTakenBack)
{
    ASSERT_EQ(store("ONE.ZUK", "1"), 0);
    const std::string before = contents(inbox::log_name);
    {
        // The time at the start of a line is 20 characters, so the log can take that much of the
        // new line and no more: a part is written and has to be cut off again. The application's
        // single byte is well within the limit.
        const test_support::FileSizeLimit limit(before.size() + 20);
        EXPECT_EQ(store("TWO.ZUK", "2"), ENOSPC);
    }
    EXPECT_EQ(contents(inbox::log_name), before);
    EXPECT_EQ(entries(), std::set<std::string>{"ONE.ZUK"});
    // The same file goes in once the limit is gone, under its plain name: the failed attempt
    // neither used up "TWO.ZUK" nor left anything in the log that would spoil this line.
    ASSERT_EQ(store("TWO.ZUK", "2"), 0);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1][4], "TWO.ZUK");
}

// Through the file services, a line that does not fit is the program's own disk error.
TEST_F(Inbox, ALineThatDoesNotFitIsTheApplicationsDiskError)
{
    const std::string before = contents(inbox::log_name);
    file_system::OutputFile file;
    ASSERT_EQ(file_system::create(file, "ACE.ZUK"), 0);
    ASSERT_EQ(file_system::write(file, "whole"), 0);
    // Set after the five bytes are written, so that the log line alone fails: for this caller it
    // is 59 bytes, 20 of them the time, while the application fits in 30. The error then has to
    // travel from commit through close.
    const test_support::FileSizeLimit limit(30);
    EXPECT_EQ(file_system::close(file), file_system::disk_write_error);
    EXPECT_TRUE(entries().empty());
}

// A line that another writer left without its end (one that died before it could cut it back)
// is ended first, never joined to the next.
TEST_F(Inbox, NeverJoinsALineToOneLeftUnended)
{
    // Written past the inbox, straight into the log, as a writer that died halfway would leave it.
    std::ofstream(path(inbox::log_name), std::ios::app) << "2026-12-25T16:01:16Z\t7\tcut sh";
    ASSERT_EQ(store("ACE.ZUK", "x"), 0);
    const std::string log = contents(inbox::log_name);
    ASSERT_NE(log.find("cut sh\n"), std::string::npos) << log;
    const auto lines = log_lines();
    // Joined to the cut one, the new line would leave a count of one. The cut line stays in the
    // log as a line of its own, ended but not completed.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1][4], "ACE.ZUK");
}

// ---- One inbox for a group --------------------------------------------------------------------------

mode_t mode_of(const std::string& path)
{
    // Zeroed first, so a file that is not there gives mode 0, which no case expects. The mask
    // keeps the permission and set-ID bits and drops the file's type.
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// `directory_mode` with its 02000 bit set makes the inbox a shared one; the last two fields are
// the modes expected under the given umask.
struct ModeCase {
    mode_t directory_mode;
    mode_t umask;
    mode_t application;
    mode_t log_and_counts;
};

std::ostream& operator<<(std::ostream& out, const ModeCase& c)
{
    // Back to decimal at the end, since std::oct stays in force on the stream and would change the
    // numbers gtest prints after it.
    return out << "directory " << std::oct << c.directory_mode << ", umask " << c.umask << std::dec;
}

class FileModes : public Inbox, public testing::WithParamInterface<ModeCase> {};

// In a set-group-ID inbox every file is the group's whatever the writer's umask; in one user's
// inbox the umask decides.
TEST_P(FileModes, AreTheGroupsInASharedInbox)
{
    // SetUp's inbox already has a log and counts made under the umask of the test run. Starting
    // from nothing makes the files be created under the case's own umask.
    std::filesystem::remove_all(directory);
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    // mkdir's mode is narrowed by the umask, and chmod's is not, so the case's bits, set-group-ID
    // among them, are put on here.
    ASSERT_EQ(::chmod(directory.c_str(), GetParam().directory_mode), 0);
    // The umask belongs to the whole process. It is put back before the first ASSERT that could
    // leave the test, and the results are kept in variables until then.
    const mode_t umask_before = ::umask(GetParam().umask);
    std::string error;
    const bool opened = inbox::open(directory.c_str(), {}, error);
    const int stored = store("ACE.ZUK", "x");
    ::umask(umask_before);
    ASSERT_TRUE(opened) << error;
    ASSERT_EQ(stored, 0);
    EXPECT_EQ(mode_of(path("ACE.ZUK")), GetParam().application);
    EXPECT_EQ(mode_of(path(inbox::log_name)), GetParam().log_and_counts);
    EXPECT_EQ(mode_of(path(inbox::hourly_count::file_name)), GetParam().log_and_counts);
}

// In one user's inbox the mode is 0666 less the umask: 022 gives 0644 and 077 gives 0600. In the
// shared one 077 takes nothing from 0640 and 0 adds nothing to it.
INSTANTIATE_TEST_SUITE_P(Umasks, FileModes,
                         testing::Values(ModeCase{02770, 022, 0640, 0660}, ModeCase{02770, 077, 0640, 0660},
                                         ModeCase{02770, 0, 0640, 0660}, ModeCase{0700, 022, 0644, 0644},
                                         ModeCase{0700, 077, 0600, 0600}));

// A log of this writer's own that another mode left becomes the group's once the inbox is shared.
TEST_F(Inbox, MakesItsOwnLogTheGroupsInASharedInbox)
{
    // The log was made by SetUp's open, so it belongs to this user, who may change its mode. The
    // second open finds the directory shared and has to widen the existing file, not just create
    // new ones rightly.
    ASSERT_EQ(::chmod(path(inbox::log_name).c_str(), 0644), 0);
    ASSERT_EQ(::chmod(directory.c_str(), 02770), 0);
    std::string error;
    ASSERT_TRUE(inbox::open(directory.c_str(), {}, error)) << error;
    EXPECT_EQ(mode_of(path(inbox::log_name)), 0660);
}

// ---- Hourly limits --------------------------------------------------------------------------------

std::time_t test_now = 1'800'000'000;
// Time stands still unless a test moves test_now, so files stored in one test fall into the same
// minute however slowly it runs.
std::time_t test_clock() { return test_now; }

std::vector<inbox::Refusal> refusals;
// Returns to the inbox, so the refused call goes on to fail with its errno and a test can check
// both. Children made by fork add to their own copy of the list.
void note_refusal(const inbox::Refusal& refusal) { refusals.push_back(refusal); }

class HourlyLimits : public Inbox {
protected:
    void SetUp() override
    {
        // gtest calls only the most derived SetUp, so the base's has to be called here. TearDown
        // is inherited and takes the clock and the handler away again.
        Inbox::SetUp();
        // Set again for every test, because a test may move it forward and the variable outlives
        // the fixture.
        test_now = 1'800'000'000;
        inbox::set_clock(test_clock);
        refusals.clear();
        inbox::set_refusal_handler(note_refusal);
    }

    // Changes the caller and the rules within one run. The counts lie in the directory, so what
    // earlier callers stored still counts against the new one.
    void open_as(const std::string& address, const inbox::Rules& rules)
    {
        std::string error;
        ASSERT_TRUE(inbox::open(directory.c_str(), {"telnet", "", "", address}, error, rules)) << error;
    }
};

TEST_F(HourlyLimits, HoldForTheInboxAndForEachAddress)
{
    // Three an hour for the inbox and two for one address. The first address is refused at its
    // third file with the inbox at two of three; the second address gets one in, which makes
    // three, and is then refused with its own count at one of two.
    const inbox::Rules rules{3, 2, inbox::AddressInLog::Logged};
    open_as("192.0.2.1", rules);
    ASSERT_EQ(store("A.ZUK", "1"), 0);
    ASSERT_EQ(store("A.ZUK", "2"), 0);
    EXPECT_EQ(store("A.ZUK", "3"), inbox::most_stored_error);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].limit, inbox::Limit::AddressHour);
    EXPECT_EQ(refusals[0].most, 2);
    EXPECT_EQ(inbox::last_refusal().limit, inbox::Limit::AddressHour);
    open_as("192.0.2.2", rules);
    ASSERT_EQ(store("A.ZUK", "4"), 0);
    EXPECT_EQ(store("A.ZUK", "5"), inbox::most_stored_error) << "the inbox's limit, whatever the address";
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[1].limit, inbox::Limit::InboxHour);
    EXPECT_EQ(refusals[1].most, 3);
    // The counts go by the minute, and room comes at the start of the 61st minute after this one.
    // At second 0 that is 3660 seconds away and at second 59 it is 3601, so a file always counts
    // for at least its full hour.
    EXPECT_EQ(refusals[1].seconds_until_free, 3660 - test_now % 60);
    // The refused files used up no number: the fourth attempt, the third to be stored, is
    // "A-3.ZUK".
    EXPECT_EQ(entries(), (std::set<std::string>{"A.ZUK", "A-2.ZUK", "A-3.ZUK"}));
    EXPECT_EQ(log_lines().size(), 3u) << "a refused file has no line";
    // An hour and a minute later there is room again.
    test_now += 3660;
    ASSERT_EQ(store("A.ZUK", "6"), 0);
}

// Two files started while there was room for one: the count at the commit decides, and the
// second is refused there, its file dropped.
TEST_F(HourlyLimits, AreCountedAgainWhenTheFileIsStored)
{
    open_as("192.0.2.1", {1, std::nullopt, inbox::AddressInLog::Logged});
    const int first = inbox::create("A.ZUK");
    const int second = inbox::create("B.ZUK");
    ASSERT_GE(first, 0);
    // create counts what is stored, not what is being written, so with a limit of one both may
    // start.
    ASSERT_GE(second, 0) << "nothing is stored yet";
    for (const int descriptor : {first, second})
        ASSERT_EQ(::write(descriptor, "x", 1), 1);
    EXPECT_EQ(inbox::commit(first), 0);
    EXPECT_EQ(inbox::commit(second), inbox::most_stored_error);
    for (const int descriptor : {first, second})
        ::close(descriptor);
    // Neither create was refused, so this one call came from commit: the handler has to expect
    // calls from there too.
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].limit, inbox::Limit::InboxHour);
    EXPECT_EQ(entries(), std::set<std::string>{"A.ZUK"});
    EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(HourlyLimits, HoldACallerWithoutAnAddressOnlyToTheInboxs)
{
    // If callers without an address shared one count, the limit of 1 would stop the second file.
    // Three go in, and the inbox's own limit of 3 refuses the fourth.
    open_as("", {3, 1, inbox::AddressInLog::Logged});
    ASSERT_EQ(store("A.ZUK", "1"), 0);
    ASSERT_EQ(store("A.ZUK", "2"), 0);
    ASSERT_EQ(store("A.ZUK", "3"), 0);
    EXPECT_EQ(store("A.ZUK", "4"), inbox::most_stored_error);
}

TEST_F(HourlyLimits, CountAnAddressThatIsNotLogged)
{
    open_as("192.0.2.1", {std::nullopt, 1, inbox::AddressInLog::LeftOut});
    ASSERT_EQ(store("A.ZUK", "1"), 0);
    // The log line carries no address, so this refusal can only come from a count kept apart from
    // the log.
    EXPECT_EQ(store("A.ZUK", "2"), inbox::most_stored_error);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][5], "") << "no address in the log";
}

// The lines of the last hour count, whoever wrote them, even from before the counts were kept.
TEST_F(HourlyLimits, CountTheLogsLinesOfTheLastHour)
{
    // With the counts gone, the next open has nothing but the log to learn from.
    std::filesystem::remove(path(inbox::hourly_count::file_name));
    std::ofstream log(path(inbox::log_name), std::ios::app);
    log << inbox::utc_time_text(test_now - 4000) << "\t7\t\t\tOLD.ZUK\t\t\n";
    log << inbox::utc_time_text(test_now - 600) << "\tweb\t\t\tW.ZUK\t192.0.2.1\t\n";
    log << inbox::utc_time_text(test_now - 60) << "\t7\t\t\tD.ZUK\t\t\n";
    // Closed before the inbox is opened, so that the three lines are in the file and not still in
    // the stream's buffer.
    log.close();
    open_as("192.0.2.1", {3, 1, inbox::AddressInLog::Logged});
    EXPECT_EQ(store("A.ZUK", "1"), inbox::most_stored_error) << "192.0.2.1 has sent one";
    open_as("192.0.2.2", {3, 1, inbox::AddressInLog::Logged});
    // The lines from 600 and 60 seconds ago make two, and this is the third of three. Were the one
    // from 4000 seconds ago counted as well, the inbox would be full and this file refused.
    ASSERT_EQ(store("A.ZUK", "1"), 0);
    EXPECT_EQ(store("A.ZUK", "2"), inbox::most_stored_error) << "the inbox has taken three";
}

// Writers running together (a process each, as callers are) never pass the limit between them.
TEST_F(HourlyLimits, HoldForWritersRunningTogether)
{
    // Far more writers than room, each with an address of its own and no limit per address, so the
    // inbox's limit alone decides. They inherit the fixed clock, which keeps them all in one hour.
    constexpr int writers = 16;
    constexpr long limit = 5;
    std::vector<pid_t> children;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    for (int writer = 0; writer < writers; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[1]);
            char byte;
            [[maybe_unused]] const ssize_t ignored = ::read(ready[0], &byte, 1);
            std::string error;
            if (!inbox::open(directory.c_str(), {"telnet", "", "", "192.0.2." + std::to_string(writer)}, error,
                             {limit, std::nullopt, inbox::AddressInLog::Logged}))
                ::_exit(2);
            // A refusal is a proper outcome here and has its own exit status, 1. Status 2 stands
            // for any other failure and is added to neither count below, so one such child makes
            // the sums fall short.
            const int result = store("SAME.ZUK", "x");
            ::_exit(result == 0 ? 0 : result == inbox::most_stored_error ? 1 : 2);
        }
        children.push_back(child);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    int stored = 0;
    int refused = 0;
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        (WEXITSTATUS(status) == 0 ? stored : refused) += WEXITSTATUS(status) <= 1 ? 1 : 0;
    }
    EXPECT_EQ(stored, limit);
    // 16 writers and room for 5 leave 11 refused. With the check above, every child is accounted
    // for.
    EXPECT_EQ(refused, writers - limit);
    EXPECT_EQ(entries().size(), static_cast<std::size_t>(limit));
    EXPECT_EQ(log_lines().size(), static_cast<std::size_t>(limit));
}

// ---- The most one run stores -----------------------------------------------------------------------

int most_reached_calls = 0;
long most_reached_with = 0;

void note_most_reached(const inbox::Refusal& refusal)
{
    ++most_reached_calls;
    // Gives -1 when another limit was the cause, so comparing with the expected number also checks
    // the kind of limit.
    most_reached_with = refusal.limit == inbox::Limit::MostOfTheRun ? refusal.most : -1;
}

TEST_F(Inbox, StoresNoMoreThanTheMost)
{
    inbox::set_most(2);
    inbox::set_refusal_handler(note_most_reached);
    // A file dropped is not one stored.
    const int dropped = inbox::create("GONE.ZUK");
    // The cap counts files that are stored: after this one is dropped there must still be room for
    // two.
    ASSERT_GE(dropped, 0);
    inbox::discard(dropped);
    ::close(dropped);
    ASSERT_EQ(store("ONE.ZUK", "1"), 0);
    ASSERT_EQ(store("TWO.ZUK", "2"), 0);
    EXPECT_EQ(most_reached_calls, 0);
    // Cleared so that a value left over from an earlier call cannot pass for the one create should
    // set.
    errno = 0;
    EXPECT_EQ(inbox::create("THREE.ZUK"), -1);
    EXPECT_EQ(errno, inbox::most_stored_error);
    EXPECT_EQ(most_reached_calls, 1);
    EXPECT_EQ(most_reached_with, 2);
    // Without a hook the refusal is the errno alone; the application file reports it as a full disk.
    inbox::set_most(0);
    inbox::set_refusal_handler(nullptr);
    file_system::OutputFile file;
    // The file services turn the inbox's errno into the program's own disk error, which is what
    // the application sees of a limit.
    EXPECT_EQ(file_system::create(file, "FOUR.ZUK"), file_system::disk_write_error);
    EXPECT_EQ(most_reached_calls, 1);
    EXPECT_EQ(entries(), (std::set<std::string>{"ONE.ZUK", "TWO.ZUK"}));
}

// ---- Signals while a file is written ----------------------------------------------------------------

struct SignalCase {
    // Whether the writer goes on to store its file or drops it after the signal has come; both
    // have to leave a finished state.
    int signal_number;
    enum class End { Commit, Discard } end;
};

std::ostream& operator<<(std::ostream& out, const SignalCase& c)
{
    // sigabbrev_np, a GNU extension, gives the name without its "SIG": "TERM", "HUP".
    return out << sigabbrev_np(c.signal_number)
               << (c.end == SignalCase::End::Commit ? " then commit" : " then discard");
}

class SignalWhileWriting : public Inbox, public testing::WithParamInterface<SignalCase> {};

// A signal that comes while the file is written ends the process only once the file is stored
// with its line, or dropped without a trace.
TEST_P(SignalWhileWriting, EndsTheRunOnceTheFileIsDoneWith)
{
    const auto [signal_number, end] = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGQUIT's default action writes a core file; a limit of 0 keeps the test from leaving
        // one.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // An ignored signal stays ignored across fork, and the child would then outlive it. The
        // default action makes each of these signals end the process.
        std::signal(signal_number, SIG_DFL);
        const int descriptor = inbox::create("SIG.ZUK");
        if (descriptor < 0)
            ::_exit(1);
        ::kill(::getpid(), signal_number);
        // The signal is pending by now. If create did not hold it, the child would have died in
        // the kill above, with the file neither stored nor dropped, and the parent's checks would
        // find that out.
        if (::write(descriptor, "whole", 5) != 5)
            ::_exit(2);
        // Either call gives the old mask back when its work is done, and the pending signal ends
        // the child there. The exit with 3 is reached only if the signal was lost.
        if (end == SignalCase::End::Commit)
            inbox::commit(descriptor);
        else
            inbox::discard(descriptor);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit tells where it went wrong: 1 for create, 2 for the write, 3 for a child that
    // outlived its signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    if (end == SignalCase::End::Commit) {
        EXPECT_EQ(entries(), std::set<std::string>{"SIG.ZUK"});
        EXPECT_EQ(contents("SIG.ZUK"), "whole");
        const auto lines = log_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0][4], "SIG.ZUK");
    } else {
        EXPECT_TRUE(entries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalWhileWriting,
    testing::Values(SignalCase{SIGTERM, SignalCase::End::Commit}, SignalCase{SIGTERM, SignalCase::End::Discard},
                    SignalCase{SIGHUP, SignalCase::End::Commit}, SignalCase{SIGHUP, SignalCase::End::Discard},
                    SignalCase{SIGINT, SignalCase::End::Commit}, SignalCase{SIGQUIT, SignalCase::End::Discard},
                    SignalCase{SIGPIPE, SignalCase::End::Commit}, SignalCase{SIGALRM, SignalCase::End::Discard}),
    [](const testing::TestParamInfo<SignalCase>& param_info) {
        // The underscore joins the two halves because gtest takes no other separator in a name:
        // "TERM_commit".
        return std::string(sigabbrev_np(param_info.param.signal_number)) +
               (param_info.param.end == SignalCase::End::Commit ? "_commit" : "_discard");
    });

std::vector<int> blocked_signals()
{
    // With no new set given, sigprocmask only reports the current mask and changes nothing.
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    // sigset_t has no comparison of its own, so the mask is turned into a list of numbers that can
    // be compared and printed.
    std::vector<int> blocked;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (sigismember(&mask, signal_number) == 1)
            blocked.push_back(signal_number);
    return blocked;
}

TEST_F(Inbox, GivesTheSignalMaskBackWhateverBecomesOfTheFile)
{
    // Compared with the mask found at the start, not with an empty one, since whatever runs the
    // tests may have signals blocked already.
    const std::vector<int> before = blocked_signals();
    ASSERT_EQ(store("ACE.ZUK", "x"), 0);
    EXPECT_EQ(blocked_signals(), before) << "after a commit";
    const int dropped = inbox::create("GONE.ZUK");
    EXPECT_NE(blocked_signals(), before) << "while a file is written";
    inbox::discard(dropped);
    ::close(dropped);
    EXPECT_EQ(blocked_signals(), before) << "after a discard";
    // Makes the next create fail inside the inbox. No descriptor comes back, so the caller has
    // nothing to commit or discard, and create has to restore the mask itself.
    std::filesystem::remove_all(directory);
    EXPECT_EQ(inbox::create("LOST.ZUK"), -1) << "the inbox is gone";
    EXPECT_EQ(blocked_signals(), before) << "after a create that failed";
}

// ---- Refused at the start ---------------------------------------------------------------------------

// Opens `directory` in a child, as nobody when this is root (who writes anywhere): whether it was
// taken, and what was said.
std::pair<bool, std::string> open_as_nobody(const std::string& directory)
{
    // The answer comes back in two ways: the text through this pipe, the result as the child's
    // exit status, 1 for taken and 0 for refused.
    int said[2];
    if (::pipe(said) != 0)
        return {false, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        // The groups and the group ID go first, because after setuid the child no longer has the
        // right to change them. If any step fails it exits with 2, so that root's rights are never
        // what is tested.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(2);
        std::string error;
        const bool opened = inbox::open(directory.c_str(), {}, error);
        [[maybe_unused]] const ssize_t ignored = ::write(said[1], error.data(), error.size());
        ::_exit(opened ? 1 : 0);
    }
    ::close(said[1]);
    std::string error;
    char buffer[256];
    // Ends when the child exits, as the parent has closed its own write end. Reading comes before
    // waitpid, so a long message could not fill the pipe and leave both waiting.
    for (ssize_t got; (got = ::read(said[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<std::size_t>(got));
    ::close(said[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that crashed or could not change its user also counts as not taken, so the tests
    // compare the message too, which would then be empty.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 1, error};
}

TEST(InboxDirectory, IsRefusedWhenThisUserCannotWriteIt)
{
    test_support::ScratchDirectory scratch;
    // The other user has to be able to pass through the parent directory; otherwise the inbox
    // would be refused for being out of reach, not for its own mode.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string directory = (scratch.path() / "inbox").string();
    // No write bit for anyone, so the refusal holds for the owner as well when the tests run as an
    // ordinary user.
    ASSERT_EQ(::mkdir(directory.c_str(), 0555), 0);
    const auto [opened, error] = open_as_nobody(directory);
    EXPECT_FALSE(opened) << "the inbox was taken";
    EXPECT_EQ(error, "cannot use " + directory + " as the inbox: it is not writable by this user");
}

// Whoever made received.log so that this user cannot append: refused at the start, as an inbox
// that cannot be written, and never a file without its line.
TEST(InboxDirectory, IsRefusedWhenThisUserCannotAppendToTheLog)
{
    test_support::ScratchDirectory scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string directory = (scratch.path() / "inbox").string();
    ASSERT_EQ(::mkdir(directory.c_str(), 0777), 0);
    // Repeated with chmod because the umask narrows what mkdir makes. With the directory open to
    // all, the log's mode is the one thing left to refuse.
    ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
    const std::string log = directory + "/" + std::string(inbox::log_name);
    std::ofstream(log) << "";
    // Run as root, the log is root's and 0644 leaves the other user only reading. Otherwise the
    // child is the same user that owns the log, and 0444 has to take the owner's write bit away.
    ASSERT_EQ(::chmod(log.c_str(), ::geteuid() == 0 ? 0644 : 0444), 0);
    const auto [opened, error] = open_as_nobody(directory);
    EXPECT_FALSE(opened) << "the inbox was taken";
    EXPECT_EQ(error,
              "cannot use " + directory + " as the inbox: cannot add lines to its received.log: Permission denied");
}

}  // namespace
