// Naming and saving on the replay machine, with real files in a scratch directory: the naming
// screen, the refused one-character name, the file's exact bytes, where it lands, and the stops
// with their reports.
#include "applications/application_file.hpp"

#include "applications/answers.hpp"
#include "applications/forms.hpp"
#include "applications/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using applications::ApplicationKind;
using test_support::cells;
using test_support::file_bytes;
namespace fs = std::filesystem;

// Spelled out here instead of taken from answer_prefix, so that a change to that constant fails
// these tests.
const std::string prefix = "\xC0\xC4\xC4\xFE";
const std::string separator = std::string(80, '-') + "\r\n";

// The answers go straight into storage, past the field editor, so a test may use lengths and bytes
// that no form would keep.
void set_answers(ApplicationKind kind, const std::vector<std::string>& answers, const std::string& base_name)
{
    const auto stored = applications::answers_of(kind);
    // On a wrong count this returns from the helper only: the test goes on with the answers and
    // the name stored before.
    ASSERT_EQ(stored.size(), answers.size());
    for (std::size_t n = 0; n < answers.size(); ++n)
        stored[n].assign(answers[n]);
    applications::base_name_of(kind).assign(base_name);
}

// The header comes without its line end. The answers are copied raw, as the writer does no
// escaping or trimming.
std::string expected_file(const std::string& header, const std::vector<std::string>& answers)
{
    std::string file = header + "\r\n" + separator;
    for (const std::string& answer : answers)
        file += prefix + answer + "\r\n";
    return file;
}

class ApplicationFileTest : public ::testing::Test {
protected:
    // Tests with several cases also call this themselves, to start a new machine for each case.
    void SetUp() override { test_support::start_machine(); }

    std::string ask(const std::string& script)
    {
        replay::load_script(script);
        std::string name;
        // The returned text is a temporary and view() only points into it, so it is copied to a
        // string within the same statement.
        const auto outcome = replay::run([&] { name = std::string(applications::ask_file_name().view()); });
        EXPECT_EQ(outcome.stop, replay::Stop::Returned) << script;
        return name;
    }

    // The outcome is handed back unjudged, since some tests expect a return and others an end with
    // an exit status.
    replay::Outcome write(ApplicationKind kind)
    {
        replay::load_script("");
        return replay::run([kind] { applications::write_application_file(kind); });
    }

    // Made once per test and not per SetUp call, so files left by one case are still there for the
    // next.
    test_support::ScratchDirectory directory;
};

// ---- The naming screen ------------------------------------------------------------------------

TEST_F(ApplicationFileTest, TheNamingScreenComesInTheColourTheKeyWaitLeft)
{
    for (const int colour : {7, 8}) {
        SetUp();
        // The naming screen sets no colour of its own, so the one set here is what its question
        // and bracket must show.
        console::set_foreground(colour);
        EXPECT_EQ(ask("\"ab\" Enter"), "ab");
        EXPECT_EQ(cells(1, 1, 53), "What Should We Name The FIle? (Do *NOT* put The .EXT)");
        EXPECT_EQ(cells(1, 2, 11), "[ab......];");
        EXPECT_EQ(video::cell_at(1, 1).attribute, colour);
        EXPECT_EQ(video::cell_at(1, 2).attribute, colour);
        // The typed character has the field's own colour, 0x0B, and not the one set above.
        EXPECT_EQ(video::cell_at(2, 2).attribute, 0x0B);
    }
}

TEST_F(ApplicationFileTest, NamesOfTwoToEightCharactersAreTakenAsTyped)
{
    struct Case {
        const char* keys;
        std::string name;
        std::string row;  // row 2, columns 1-11
    };
    // The field starts at column 2 and keeps 8 codes, so the ninth key of "abcdefghi" is dropped.
    // After a refused "a" the entry begins at column 3, and its eighth code lands in column 10,
    // over the "]". An Enter with nothing typed gives no name and leaves the bracket as it was.
    const Case cases[] = {
        {"Enter \"ab\" Enter", "ab", "[ab......];"},
        {"\"abcdefghi\" Enter", "abcdefgh", "[abcdefgh];"},
        // A refused character stays; the next entry goes on from column 3 and can take 8.
        {"\"a\" Enter \"bc\" Enter", "bc", "[abc.....];"},
        {"\"a\" Enter \"bcdefghij\" Enter", "bcdefghi", "[abcdefghi;"},
        {"\"a\" Enter \"b\" Enter \"cd\" Enter", "cd", "[abcd....];"},
        {"\"a.b\" Enter", "a.b", "[a.b.....];"},
        {"\"x\" Backspace \"yz\" Enter", "yz", "[yz......];"},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(ask(c.keys), c.name) << c.keys;
        EXPECT_EQ(cells(1, 2, 11), c.row) << c.keys;
    }
}

// ---- The file's bytes -------------------------------------------------------------------------

TEST_F(ApplicationFileTest, AWriterFileOfOneCharacterAnswersIs190Bytes)
{
    const std::vector<std::string> answers(13, "x");
    set_answers(ApplicationKind::Writer, answers, "ONE");
    EXPECT_EQ(write(ApplicationKind::Writer).stop, replay::Stop::Returned);
    const std::string bytes = file_bytes("ONE.ZUK");
    // 99 bytes of header and separator lines, then 13 lines of 7.
    EXPECT_EQ(bytes.size(), 190u);
    EXPECT_EQ(bytes, expected_file("     Writer App", answers));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // The writer sets light cyan before it closes the file, and the colour stays in force after it
    // returns.
    EXPECT_EQ(video::foreground_of(console::current_attribute()), 11);
}

TEST_F(ApplicationFileTest, BothKindsWriteTheirHeaderSeparatorAndRawAnswers)
{
    struct Case {
        ApplicationKind kind;
        std::string header;
        std::vector<std::string> answers;
    };
    std::vector<std::string> site(15, "s");
    // The length is given because the first byte is 0. The Ctrl-Z in the middle must not end the
    // file, nor the LF gain a CR.
    site[0] = std::string("\0H\x09\x0A\x1A\x1B\xFF\x80", 8);
    site[14] = std::string(57, 'z');
    std::vector<std::string> writer(13, "w");
    writer[5] = std::string(26, '\xDB');
    const Case cases[] = {
        {ApplicationKind::Writer, "     Writer App", writer},
        {ApplicationKind::Site, "     Site App", site},
    };
    for (const Case& c : cases) {
        SetUp();
        set_answers(c.kind, c.answers, "KIND");
        EXPECT_EQ(write(c.kind).stop, replay::Stop::Returned);
        EXPECT_EQ(file_bytes("KIND.ZUK"), expected_file(c.header, c.answers));
    }
}

TEST_F(ApplicationFileTest, AWholeRunLeavesItsFileAndReturns)
{
    std::string script;
    for (int n = 1; n <= 15; ++n)
        script += "\"" + std::to_string(n) + "\" Enter ";
    // The one-character name is refused and asked for again within the same run, so only the
    // second name may reach the disk.
    replay::load_script(script + "\"a\" Enter \"ns\" Enter");
    EXPECT_EQ(replay::run(applications::run_site_application).stop, replay::Stop::Returned);
    std::vector<std::string> answers;
    for (int n = 1; n <= 15; ++n)
        answers.push_back(std::to_string(n));
    EXPECT_EQ(file_bytes("ns.ZUK"), expected_file("     Site App", answers));
    EXPECT_FALSE(fs::exists("a.ZUK"));
    // Standard output carries only the report of a failed step, so a run that saves leaves it
    // empty.
    EXPECT_EQ(replay::standard_output(), "");
}

// ---- Where the file lands ---------------------------------------------------------------------

TEST_F(ApplicationFileTest, TheNameReachesTheFileSystemAsTypedUpToItsFirstZero)
{
    struct Case {
        std::string base_name;
        std::string file;  // as the directory lists it
    };
    // The extension is added after the base name, so a 0 in the name cuts it off too: "ab", 0, "H"
    // is saved as plain "ab". Codes above 127 are turned from the PC's character set into UTF-8
    // for the host, and a slash leads into a directory.
    const Case cases[] = {
        {"ab.c", "ab.c.ZUK"},
        {"sub/in", "sub/in.ZUK"},
        {std::string("ab\0H", 4), "ab"},
        {"\x82t\xE1", "\xC3\xA9t\xC3\x9F.ZUK"},  // é t ß
        {"a b", "a b.ZUK"},
    };
    // The writer creates no directories; without this one the "sub/in" case would stop with error
    // 3.
    fs::create_directory("sub");
    for (const Case& c : cases) {
        set_answers(ApplicationKind::Writer, std::vector<std::string>(13, "x"), c.base_name);
        EXPECT_EQ(write(ApplicationKind::Writer).stop, replay::Stop::Returned) << c.file;
        EXPECT_EQ(file_bytes(c.file).size(), 190u) << c.file;
    }
}

TEST_F(ApplicationFileTest, AnExistingFileIsReplacedAndBothKindsShareAName)
{
    // Longer than the new file of 190 bytes, so a tail of the old content would show if the file
    // were not emptied first.
    std::ofstream("SAME.ZUK") << std::string(1000, 'o');
    set_answers(ApplicationKind::Writer, std::vector<std::string>(13, "w"), "SAME");
    // Both names are set before either file is written: the kinds keep separate answers, and
    // storing the site's must not disturb the writer's.
    set_answers(ApplicationKind::Site, std::vector<std::string>(15, "s"), "SAME");
    write(ApplicationKind::Writer);
    EXPECT_EQ(file_bytes("SAME.ZUK"), expected_file("     Writer App", std::vector<std::string>(13, "w")));
    write(ApplicationKind::Site);
    EXPECT_EQ(file_bytes("SAME.ZUK"), expected_file("     Site App", std::vector<std::string>(15, "s")));
}

// ---- Failed steps -----------------------------------------------------------------------------

TEST_F(ApplicationFileTest, AFailedStepStopsWithItsReportAndNumber)
{
    fs::create_directory("DIR.ZUK");
    std::ofstream("TARGET") << "kept";
    fs::create_symlink("TARGET", "LINK.ZUK");
    // Opening a FIFO to write normally waits for a reader. None comes here, so a create step that
    // waited would hang the test.
    ASSERT_EQ(::mkfifo("FIFO.ZUK", 0666), 0);
    struct Case {
        std::string base_name;
        int error;
        std::string report;
    };
    const Case cases[] = {
        {"no/such", 3, "Runtime error 003 at 1F3A:0040.\r\n"},
        {"ONE/two", 3, "Runtime error 003 at 1F3A:0040.\r\n"},  // ONE is a file, not a directory
        {"DIR", 5, "Runtime error 005 at 1F3A:0040.\r\n"},
        // A disk with no room: the fifth answer line fills the first 128-byte buffer.
        {"FULL", 101, "Runtime error 101 at 1F3A:0120.\r\n"},
        {std::string("\0H", 2), 3, "Runtime error 003 at 1F3A:0040.\r\n"},
        // Not followed, not waited on.
        {"LINK", 3, "Runtime error 003 at 1F3A:0040.\r\n"},
        {"FIFO", 152, "Runtime error 152 at 1F3A:0040.\r\n"},
    };
    std::ofstream("ONE") << "x";
    // Must come after the files above are written, as under a limit of 0 they could not store a
    // byte.
    const test_support::FileSizeLimit no_room(0);
    for (const Case& c : cases) {
        // The screen and the whole of standard output are compared, so nothing may be left from
        // the case before.
        SetUp();
        // A known cursor place, away from column 1, shows that the report starts where the cursor
        // stands and not on a new row.
        console::go_to(12, 2);
        set_answers(ApplicationKind::Writer, std::vector<std::string>(13, "x"), c.base_name);
        const auto outcome = write(ApplicationKind::Writer);
        EXPECT_EQ(outcome.stop, replay::Stop::Ended) << c.report;
        EXPECT_EQ(outcome.exit_status, c.error) << c.report;
        EXPECT_EQ(replay::standard_output(), c.report);
        // The report lands on the screen at the cursor, as on the PC, and its CR LF ends it on
        // the next row.
        EXPECT_EQ(cells(12, 2, static_cast<int>(c.report.size()) - 2), c.report.substr(0, c.report.size() - 2));
        EXPECT_EQ(console::cursor_column(), 1);
        EXPECT_EQ(console::cursor_row(), 3);
        // Nothing of the report may have run over into the row its line end leads to.
        EXPECT_EQ(cells(1, 3, 7), "       ");
    }
    // The link was refused and not written through, so the file it points to is untouched.
    EXPECT_EQ(file_bytes("TARGET"), "kept");
}

TEST_F(ApplicationFileTest, AReadOnlyFileIsReplacedByRootAndRefusedToOthers)
{
    std::ofstream("RO.ZUK") << "old";
    fs::permissions("RO.ZUK", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    set_answers(ApplicationKind::Writer, std::vector<std::string>(13, "x"), "RO");
    const auto outcome = write(ApplicationKind::Writer);
    // Root is not held back by permission bits, so the expected result depends on who runs the
    // test.
    if (::geteuid() == 0) {
        EXPECT_EQ(outcome.stop, replay::Stop::Returned);
        EXPECT_EQ(file_bytes("RO.ZUK").size(), 190u);
    } else {
        EXPECT_EQ(outcome.exit_status, 5);
        EXPECT_EQ(replay::standard_output(), "Runtime error 005 at 1F3A:0040.\r\n");
    }
}

TEST_F(ApplicationFileTest, ACreatedFileKeepsWhatReachedTheDiskBeforeTheFailure)
{
    // Each answer line is 4 + 20 + 2 = 26 bytes, so the first 128 are reached during answer 2 and
    // are stored whole.
    std::vector<std::string> answers(13, std::string(20, 'a'));
    set_answers(ApplicationKind::Writer, answers, "BIG");
    // Declared outside the block so that it outlives the limit, which holds for the write alone.
    replay::Outcome outcome{};
    {
        // The second buffer is stored in part, the rest is refused.
        const test_support::FileSizeLimit limit(200);
        outcome = write(ApplicationKind::Writer);
    }

    // Six answers make 99 + 6 * 26 = 255 bytes and the seventh passes 256, which forces the second
    // store. Only 200 - 128 = 72 bytes of it fit, and the step fails.
    EXPECT_EQ(outcome.exit_status, 101);
    // Lines of 26 bytes after the first 99: the second buffer fills during the seventh answer.
    EXPECT_EQ(replay::standard_output(), "Runtime error 101 at 1F3A:0160.\r\n");
    EXPECT_EQ(file_bytes("BIG.ZUK"), expected_file("     Writer App", answers).substr(0, 200));
}

TEST(RuntimeErrorReport, HasThreeDigitsAndTwoUpperCaseHexGroups)
{
    struct Case {
        int error;
        applications::CheckLocation location;
        std::string report;
    };
    // The offset of an answer is 0x80 + 0x20 * n: answer 13 gives 0x80 + 0x1A0 = 0x0220. The last
    // case has letters in both groups and leading zeros in the number and the offset.
    const Case cases[] = {
        {3, applications::create_check, "Runtime error 003 at 1F3A:0040.\r\n"},
        {5, applications::header_check, "Runtime error 005 at 1F3A:0060.\r\n"},
        {101, applications::separator_check, "Runtime error 101 at 1F3A:0080.\r\n"},
        {150, applications::answer_check(1), "Runtime error 150 at 1F3A:00A0.\r\n"},
        {152, applications::answer_check(13), "Runtime error 152 at 1F3A:0220.\r\n"},
        {160, applications::answer_check(15), "Runtime error 160 at 1F3A:0260.\r\n"},
        {162, applications::close_check, "Runtime error 162 at 1F3A:0280.\r\n"},
        {4, {0xABCD, 0x00EF}, "Runtime error 004 at ABCD:00EF.\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applications::runtime_error_report(c.error, c.location).view(), c.report);
}

TEST(RuntimeErrorReport, EveryCheckHasItsOwnPlace)
{
    std::vector<std::uint16_t> offsets{applications::create_check.offset, applications::header_check.offset,
                                       applications::separator_check.offset, applications::close_check.offset};
    // Answer 15 ends at 0x0260, just below the close check at 0x0280. A sixteenth answer would
    // land on that offset, and its report could not be told from a failed close.
    for (int n = 1; n <= 15; ++n)
        offsets.push_back(applications::answer_check(n).offset);
    // adjacent_find compares neighbours only, so equal offsets have to be brought together first.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
}

}  // namespace
