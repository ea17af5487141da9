/*
 * Tests the inbox reader from its smallest parts up: byte-to-text conversion, received.log lines,
 * the forms' questions, bounded file reads, whole inboxes, the three report writers and the
 * command line. Reports are given either an InboxIndex over real files or a Held with applications
 * in memory, and the helpers gather what they write into one string to search. The inbox tests
 * store files through the program's own inbox code, or lay out files and log lines with chosen
 * times, then check which line each file was paired with. Much of the file work uses names
 * relative to the current directory, so a ScratchDirectory is made before any file.
 */
#include "applications/answers.hpp"
#include "applications/application_file.hpp"
#include "inbox/inbox.hpp"
#include "pc/file_system.hpp"
#include "reader/bounded_file.hpp"
#include "reader/command.hpp"
#include "reader/inbox_contents.hpp"
#include "reader/received_log.hpp"
#include "reader/reports.hpp"
#include "reader/text_forms.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using applications::ApplicationKind;
using namespace inbox_reader;

// Keeps raw bytes legible in failure messages: bytes below 0x20 and from 0x7F up become a
// four-character escape, the rest pass unchanged. An escape byte followed by "[2J" therefore
// prints as \x1B[2J and does not act on the terminal running the tests.
std::string printable(std::string_view bytes)
{
    std::string out;
    for (const char character : bytes) {
        // Without this cast a byte such as 0x82 could be negative where char is signed, and %02X
        // would then print it sign-extended instead of as two digits.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// Applications held in memory, given to a report as an inbox's index gives them.
struct Held : ApplicationSource {
    // Filled directly by the tests and walked in the order they were pushed; nothing here sorts by
    // time.
    std::vector<Application> applications;
    std::vector<Stranger> held_strangers;

    // The Reading argument is ignored because the answers are already in memory. The result tells
    // the two endings apart: false when take asked to stop, true when the applications ran out,
    // even if none was selected.
    bool each(const Selection& selection, Reading, const std::function<bool(const Application&)>& take) override
    {
        // The selection is tested before take is called, so an application left out by kind or
        // time never reaches the report and cannot stop the walk.
        for (const Application& application : applications)
            if (selected(application.arrived, application.form->kind, selection) && !take(application))
                return false;
        return true;
    }
    const std::vector<Stranger>& strangers() const override { return held_strangers; }
};

// A report's output, all of it.
template <typename Write>
std::string written(const Write& write)
{
    // The sink answers true to each piece, so the writer is never told to stop and has to report
    // success itself. EXPECT is used because gtest's ASSERT macros return without a value and do
    // not compile in a function that returns a string.
    std::string out;
    EXPECT_TRUE(write([&](std::string_view piece) {
        out += piece;
        return true;
    }));
    return out;
}

// Source&& binds to a named source and to a temporary alike, so a test can pass
// one_application(...) straight in as well as an index or a Held it keeps. The same holds for the
// two helpers below.
template <typename Source>
std::string list_text(Source&& source, const Selection& selection)
{
    return written([&](const Output& out) { return write_list(source, selection, out); });
}

template <typename Source>
std::string csv_text(Source&& source, const Selection& selection, CsvFlavour flavour)
{
    return written([&](const Output& out) { return write_csv(source, selection, flavour, out); });
}

template <typename Source>
std::string json_text(Source&& source, const Selection& selection)
{
    return written([&](const Output& out) { return write_json(source, selection, out); });
}

// Every application of an index, read whole.
std::vector<Application> applications_of(InboxIndex& index)
{
    // An empty selection takes both kinds and any time. Each application is copied out, so tests
    // can look at them together after the walk has ended.
    std::vector<Application> applications;
    EXPECT_TRUE(index.each({}, Reading::Whole, [&](const Application& application) {
        applications.push_back(application);
        return true;
    }));
    return applications;
}

// A writer's application file as the program writes it, every answer "x".
std::string writer_file()
{
    // The file is the header line, a line of 80 dashes and one line per answer, each ended by CR
    // LF. The answer count comes from the form's own constant, so the file stays complete if a
    // question is added.
    std::string bytes = std::string(applications::writer_file_header) + "\r\n" + std::string(80, '-') + "\r\n";
    for (std::size_t i = 0; i < applications::writer_answer_count; ++i)
        bytes += std::string(applications::answer_prefix) + "x\r\n";
    return bytes;
}

// ---- Text ---------------------------------------------------------------------------------------

struct TextCase {
    // The two expectations differ only where a glyph is blank: a screen shows a plain space, while
    // an export must keep the bytes distinguishable.
    std::string bytes;
    std::string shown;     // shown_answer
    std::string exported;  // exported_answer
};

// gtest prints a failing parameter through this operator, so the case is named by its escaped
// bytes.
std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << printable(c.bytes); }

class AnswerText : public testing::TestWithParam<TextCase> {};

TEST_P(AnswerText, IsTheProgramsGlyphs)
{
    // Both conversions get the same bytes, so a change to the shared glyphs shows up in both, and
    // a change to the blanks in one of them only.
    EXPECT_EQ(shown_answer(GetParam().bytes), GetParam().shown);
    EXPECT_EQ(exported_answer(GetParam().bytes), GetParam().exported);
}

// Control codes become glyphs: 0x1B is a left arrow and 0x7F a house. 0xFF is a space when shown
// and U+00A0 when exported, and 0 is a space when shown and U+0000 when exported. The strings with
// a 0 in them are built with an explicit length, since a plain literal would end at the 0 and the
// case would test nothing.
INSTANTIATE_TEST_SUITE_P(
    Codes, AnswerText,
    testing::Values(TextCase{"Ace", "Ace", "Ace"},
                    // Up is 0 and "H": the 0 is blank on the screen, U+0000 in an export.
                    TextCase{std::string("\0H", 2), " H", std::string("\0H", 2)},
                    TextCase{"\x1B\x09\x0A\x7F", "\u2190\u25CB\u25D9\u2302", "\u2190\u25CB\u25D9\u2302"},
                    TextCase{"\x82t\xE9\xFF", "\u00E9t\u0398 ", "\u00E9t\u0398\u00A0"},
                    TextCase{"\xC0\xC4\xC4\xFE", "\u2514\u2500\u2500\u25A0", "\u2514\u2500\u2500\u25A0"}));

struct OutsideCase {
    // Text from outside the program, such as a file name or an alias, with what is expected when
    // it goes to a terminal and when its control characters are kept.
    std::string bytes;
    std::string for_terminal;
    std::string kept;
};

std::ostream& operator<<(std::ostream& out, const OutsideCase& c) { return out << printable(c.bytes); }

class OutsideText : public testing::TestWithParam<OutsideCase> {};

TEST_P(OutsideText, NeverReachesATerminalAsAControl)
{
    // The two modes differ in control characters alone. Text without any must come out the same
    // from both, as the first two cases and the last two show.
    EXPECT_EQ(outside_text(GetParam().bytes, Controls::AsGlyphs), GetParam().for_terminal);
    EXPECT_EQ(outside_text(GetParam().bytes, Controls::Kept), GetParam().kept);
}

// U+0085 is valid UTF-8 but a control with no code page 437 glyph of its own, so a terminal gets
// U+FFFD. The bytes C0 A0 look like a two-byte sequence but would be an overlong form of a space,
// which UTF-8 forbids; they are therefore read as two separate code page bytes.
INSTANTIATE_TEST_SUITE_P(Bytes, OutsideText,
                         testing::Values(OutsideCase{"Grace Hopper", "Grace Hopper", "Grace Hopper"},
                                         OutsideCase{"\u00C9T\u00C9.ZUK", "\u00C9T\u00C9.ZUK", "\u00C9T\u00C9.ZUK"},
                                         // An escape sequence in a name or an alias is shown, never sent.
                                         OutsideCase{"\x1B[2J\n", "\u2190[2J\u25D9", "\x1B[2J\n"},
                                         OutsideCase{"\u0085x", "\uFFFDx", "\u0085x"},
                                         // Bytes that are not UTF-8 are code page 437, as the program reads bytes.
                                         OutsideCase{"\x82\xFF", "\u00E9\u00A0", "\u00E9\u00A0"},
                                         OutsideCase{"\xC0\xA0", "\u2514\u00E1", "\u2514\u00E1"}));

// The first text is 5 bytes for 3 characters and the second 12 bytes for 4. Counting bytes would
// throw off any column padded by this number.
TEST(CharacterCount, CountsCharactersNotBytes)
{
    EXPECT_EQ(character_count("\u00C9T\u00C9"), 3u);
    EXPECT_EQ(character_count("\u2514\u2500\u2500\u25A0"), 4u);
}

// ---- received.log -------------------------------------------------------------------------------

struct TimeCase {
    // An empty optional as the expectation means that the text must be refused, not read as some
    // nearby time.
    std::string text;
    std::optional<std::time_t> when;
};

std::ostream& operator<<(std::ostream& out, const TimeCase& c) { return out << c.text; }

class UtcTime : public testing::TestWithParam<TimeCase> {};

TEST_P(UtcTime, IsReadInUtc) { EXPECT_EQ(parse_utc_time(GetParam().text), GetParam().when); }

// Seconds, the whole time and the final Z may each be left out: midnight is 1798156800, and adding
// 57676 seconds for 16:01:16 gives 1798214476. Refused are days the calendar lacks (29 February is
// accepted in 2024 and not in 2026), hour 24, an hour without minutes, a two-digit year and
// anything after the Z.
INSTANTIATE_TEST_SUITE_P(Texts, UtcTime,
                         testing::Values(TimeCase{"2026-12-25T16:01:16Z", 1798214476},
                                         TimeCase{"2026-12-25T16:01:16", 1798214476},
                                         TimeCase{"2026-12-25 16:01", 1798214460}, TimeCase{"2026-12-25", 1798156800},
                                         TimeCase{"2026-12-25Z", 1798156800}, TimeCase{"2024-02-29", 1709164800},
                                         TimeCase{"2026-02-29", std::nullopt}, TimeCase{"2026-13-01", std::nullopt},
                                         TimeCase{"2026-12-25T24:00", std::nullopt},
                                         TimeCase{"2026-12-25T16", std::nullopt}, TimeCase{"26-12-25", std::nullopt},
                                         TimeCase{"2026-12-25T16:01:16Zx", std::nullopt},
                                         TimeCase{"yesterday", std::nullopt}, TimeCase{"", std::nullopt}));

// The reverse direction, with the same instant as the first case above, so the two functions agree
// on one spelling. The parameterised tests run under the suite name Texts/UtcTime, so this plain
// TEST can share the name.
TEST(UtcTime, IsWrittenAsTheLogWritesIt) { EXPECT_EQ(utc_time_text(1798214476), "2026-12-25T16:01:16Z"); }

struct LogLineCase {
    // One log line without its newline. Whether that newline was there is carried separately in
    // end, because it decides how far the last field can be relied on.
    std::string line;
    LineEnd end;
    std::string fields;  // "node|alias|real name|file|address|terminal", "-" for a field the line lacks; empty: none
};

std::ostream& operator<<(std::ostream& out, const LogLineCase& c)
{
    return out << printable(c.line) << (c.end == LineEnd::Cut ? " (cut)" : "");
}

class LogLines : public testing::TestWithParam<LogLineCase> {};

TEST_P(LogLines, AreReadByPosition)
{
    // A refused line leaves fields empty, which no accepted line can do: even one with empty
    // fields yields the separating bars. An expected "" therefore always means that the line was
    // refused.
    const std::optional<LogLine> line = parse_log_line(GetParam().line, GetParam().end);
    std::string fields;
    if (line) {
        EXPECT_EQ(line->when, 1798214476);
        fields = std::string(line->node) + "|" + std::string(line->alias) + "|" + std::string(line->real_name) + "|" +
                 std::string(line->file);
        // Absent and empty are kept apart here: "-" means that the line had no such field, while
        // nothing between the bars means that the field was there and blank.
        for (const auto& later : {line->address, line->terminal})
            fields += "|" + (later ? std::string(*later) : "-");
    }
    EXPECT_EQ(fields, GetParam().fields);
}

// A line needs a readable time and a file name that is not empty; four fields, or a fifth that is
// blank, are refused. A final CR is dropped, so the web line's terminal is "" and not a CR. In a
// cut line a field counts only if a tab follows it: "CUT.ZUK" at the very end is refused although
// it looks complete, while "CUT.ZUK", a tab and "192.0" gives the file and no address.
INSTANTIATE_TEST_SUITE_P(
    Lines, LogLines,
    testing::Values(
        // An older line: no address, no terminal.
        LogLineCase{"2026-12-25T16:01:16Z\t7\tamazing\tGrace Hopper\tGH.ZUK", LineEnd::Whole,
                    "7|amazing|Grace Hopper|GH.ZUK|-|-"},
        LogLineCase{"2026-12-25T16:01:16Z\tweb\t\t\tACE.ZUK\t192.0.2.7\t\r", LineEnd::Whole,
                    "web|||ACE.ZUK|192.0.2.7|"},
        // A newer one, with fields after those known.
        LogLineCase{"2026-12-25T16:01:16Z\ttelnet\t\t\tT.ZUK\t198.51.100.4\txterm\tlater\tfields", LineEnd::Whole,
                    "telnet|||T.ZUK|198.51.100.4|xterm"},
        LogLineCase{"2026-12-25T16:01:16Z\t1\tx\ty", LineEnd::Whole, ""},
        LogLineCase{"2026-12-25T16:01:16Z\t1\tx\ty\t", LineEnd::Whole, ""},
        LogLineCase{"not a time\t1\tx\ty\tBAD.ZUK", LineEnd::Whole, ""}, LogLineCase{"", LineEnd::Whole, ""},
        // Cut short: what follows the last tab may be cut anywhere and is not taken.
        LogLineCase{"2026-12-25T16:01:16Z\t1\tamy\t\tCUT.ZUK\t192.0", LineEnd::Cut, "1|amy||CUT.ZUK|-|-"},
        LogLineCase{"2026-12-25T16:01:16Z\t1\tamy\t\tCUT.ZUK\t192.0.2.9\tvt", LineEnd::Cut,
                    "1|amy||CUT.ZUK|192.0.2.9|-"},
        LogLineCase{"2026-12-25T16:01:16Z\t1\tamy\t\tCUT.Z", LineEnd::Cut, ""},
        LogLineCase{"2026-12-25T16:01:16Z\t1\tamy\t\tCUT.ZUK", LineEnd::Cut, ""}));

// A log written as the test says, read through LogFile.
LogFile log_of(const std::string& bytes)
{
    // The unnamed stream is destroyed at the end of this statement, so the bytes are in the file
    // before it is opened for reading. A second call in the same test truncates and rewrites that
    // same file, so a LogFile from an earlier call must not be used afterwards.
    std::ofstream("received.log", std::ios::binary) << bytes;
    return LogFile(::open("received.log", O_RDONLY | O_CLOEXEC));
}

std::string scanned(LogFile& log)
{
    // Gives the file names in scan order, each followed by a space, with "(cut)" after a name
    // whose line had no newline. A line that scan passes over leaves no mark at all.
    std::string files;
    EXPECT_TRUE(log.scan([&](const LogLine& line, const LinePlace& place) {
        files += std::string(line.file) + (place.end == LineEnd::Cut ? "(cut)" : "") + " ";
    }));
    return files;
}

TEST(LogFile, TakesALastLineWithoutItsEndAloneAndNeverJoinsIt)
{
    test_support::ScratchDirectory scratch;
    const std::string whole = "2026-12-25T16:01:16Z\t1\t\t\tA.ZUK\t\t\n";
    // The first line is complete; the second stops inside its address, after the tab that closes
    // its file name, so its file and alias can be used and its address cannot.
    LogFile log = log_of(whole + "2026-12-25T16:02:00Z\t2\tamy\t\tB.ZUK\t192.0");
    std::vector<LinePlace> places;
    ASSERT_TRUE(log.scan([&](const LogLine&, const LinePlace& place) { places.push_back(place); }));
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[1].end, LineEnd::Cut);
    // The write goes on, or another is put after the cut one: the line found is read as it was.
    std::ofstream("received.log", std::ios::binary | std::ios::app) << "2026-12-25T16:03:00Z\t3\t\t\tC.ZUK\t\t\n";
    // After the append, the bytes at this place run on as "192.0" followed directly by
    // "2026-12-25T16:03:00Z". Reading up to the next newline would give an address made of both,
    // so the entry has to be read by the place as scan found it, cut end included.
    const std::optional<LogEntry> cut = log.entry_at(places[1]);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->file, "B.ZUK");
    EXPECT_EQ(cut->alias, "amy");
    EXPECT_FALSE(cut->address);
    ASSERT_TRUE(log.entry_at(places[0]));
    EXPECT_EQ(log.entry_at(places[0])->file, "A.ZUK");
    // Empty, not absent: the whole line has its tabs for address and terminal with nothing between
    // them.
    EXPECT_EQ(log.entry_at(places[0])->address, "");

    // Cut within its file's name, a last line names no file; nor is it joined to the next.
    LogFile cut_in_a_name = log_of(whole + "2026-12-25T16:02:00Z\t2\tamy\t\tB.Z");
    EXPECT_EQ(scanned(cut_in_a_name), "A.ZUK ");
}

TEST(LogFile, ReadsAnyLengthInPiecesAndPassesOverLinesTooLongToBeOnes)
{
    test_support::ScratchDirectory scratch;
    // Each of the 5000 lines is 92 to 95 bytes long, about 470,000 bytes together, so lines are
    // likely to straddle whatever pieces the log is read in. The numbered names show at once if
    // one is lost, doubled or put together wrongly.
    std::string bytes;
    for (int n = 0; n < 5000; ++n)
        bytes += "2026-12-25T16:01:16Z\t1\talias of some length\tand a real name\tN" + std::to_string(n) +
                 ".ZUK\t192.0.2.1\txterm-256color\n";
    // An alias of 200,000 characters makes a line with every field in place, so only its length
    // can be the reason to pass over it. The line after it proves that reading picks up again at
    // the right newline.
    bytes += "2026-12-25T16:01:16Z\t1\t" + std::string(200000, 'x') + "\t\tLONG.ZUK\t\t\n";
    bytes += "2026-12-25T16:01:16Z\t1\t\t\tLAST.ZUK\t\t\r\n";
    LogFile log = log_of(bytes);
    std::vector<std::string> files;
    std::vector<LinePlace> places;
    ASSERT_TRUE(log.scan([&](const LogLine& line, const LinePlace& place) {
        files.emplace_back(line.file);
        places.push_back(place);
    }));
    // 5000 numbered lines and the last one; LONG.ZUK is not among them, and leaving it out does
    // not make scan report failure.
    ASSERT_EQ(files.size(), 5001u);
    EXPECT_EQ(files[4999], "N4999.ZUK");
    EXPECT_EQ(files.back(), "LAST.ZUK");
    // Read again from where they stand, out of order too.
    EXPECT_EQ(log.entry_at(places[4321])->file, "N4321.ZUK");
    EXPECT_EQ(log.entry_at(places[7])->file, "N7.ZUK");
    // The line ended in CR LF, so this also checks that the CR is dropped when a line is read
    // again by its place, not only during a scan.
    EXPECT_EQ(log.entry_at(places.back())->terminal, "");
}

// ---- The questions --------------------------------------------------------------------------------

const Question& question_named(std::string_view label)
{
    // The reference returned points into the list that all_questions gives, so that list has to
    // outlive this call. An unknown label throws, which gtest reports as a failure of the calling
    // test, because there is no question to return in its place.
    for (const Question& question : all_questions())
        if (question.label == label)
            return question;
    throw std::runtime_error("no question " + std::string(label));
}

TEST(Questions, AreTheFormsLabelsOnceEach)
{
    // The two sums are compared with the forms' own counts: a lower total would mean an answer
    // with no column in the reports, a higher one an answer that appears twice.
    std::vector<std::string> labels;
    std::size_t writer_answers = 0;
    std::size_t site_answers = 0;
    for (const Question& question : all_questions()) {
        labels.push_back(question.label);
        writer_answers += question.writer_answers.size();
        site_answers += question.site_answers.size();
    }
    EXPECT_EQ(writer_answers, applications::writer_answer_count);
    EXPECT_EQ(site_answers, applications::site_answer_count);
    EXPECT_EQ(labels.front(), "Handle");
    // A label of two rows is one question; three lines of one question are one column.
    EXPECT_EQ(question_named("How Much Do You Think You Could Spew Out In a Month").writer_answers,
              std::vector<std::size_t>{10});
    // The numbers are zero-based positions among a form's answers. Three positions in one question
    // are what the exports later join into a single value with line feeds.
    EXPECT_EQ(question_named("People You Know").writer_answers, (std::vector<std::size_t>{7, 8, 9}));
    EXPECT_EQ(question_named("People You Know").site_answers, (std::vector<std::size_t>{7, 8, 9}));
    // Asked by both forms in other places, it is one column all the same.
    EXPECT_EQ(question_named("Groups Affiliated With").writer_answers, std::vector<std::size_t>{4});
    EXPECT_EQ(question_named("Groups Affiliated With").site_answers, std::vector<std::size_t>{11});
    // An empty list marks a question that the form does not ask. The JSON report turns this into
    // null, and the CSV report into an empty value.
    EXPECT_TRUE(question_named("Networks").writer_answers.empty());
    EXPECT_EQ(question_named("BBS Name").site_answers, std::vector<std::size_t>{site_name_answer});
    // A set drops repeats, so equal sizes mean that no label occurs twice. Labels serve as CSV
    // column names and JSON keys, where a repeat would be ambiguous.
    EXPECT_EQ(labels.size(), std::set<std::string>(labels.begin(), labels.end()).size());
}

// ---- Reading files --------------------------------------------------------------------------------

TEST(BoundedRead, ReadsOnlyRegularFilesAndNeverWaits)
{
    test_support::ScratchDirectory scratch;
    std::ofstream("small") << "bytes";
    // The limit used below is 100 bytes, so 101 and 100 test both sides of it: a file of exactly
    // the limit is still read.
    std::ofstream("large") << std::string(101, 'x');
    std::ofstream("exact") << std::string(100, 'x');
    std::filesystem::create_directory("folder");
    std::filesystem::create_symlink("small", "link");
    std::filesystem::create_symlink("nowhere", "dangling");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);  // nobody ever writes to it: a wait would never end

    using Why = Unreadable::Why;
    struct Case {
        // One field holds either the expected contents or the expected reason, depending on how
        // the read ends. For the two files that are read, why is never compared, so its value in
        // those rows has no meaning.
        const char* name;
        std::string bytes_or_reason;
        Why why;
    };
    // The kinds of failure are kept apart because callers treat them differently from a plain
    // refusal: a directory, and a file that is gone. Both links are refused for being links, so it
    // makes no difference whether the target exists.
    const Case cases[] = {
        {"small", "bytes", Why::Refused},
        {"exact", std::string(100, 'x'), Why::Refused},
        {"large", "larger than 100 bytes", Why::Refused},
        {"folder", "a directory", Why::Directory},
        {"link", "a symbolic link (not followed)", Why::Refused},
        {"dangling", "a symbolic link (not followed)", Why::Refused},
        {"fifo", "a FIFO", Why::Refused},
        {"missing", "cannot be read: No such file or directory", Why::Gone},
    };
    for (const Case& c : cases) {
        // Opening a FIFO for reading normally blocks until a writer comes, so a wait here would
        // hang the whole test program instead of failing one case.
        const auto read = read_bounded(AT_FDCWD, c.name, 100);
        if (const auto* file = std::get_if<FileBytes>(&read)) {
            EXPECT_EQ(file->bytes, c.bytes_or_reason) << c.name;
        } else {
            EXPECT_EQ(std::get<Unreadable>(read).reason, c.bytes_or_reason) << c.name;
            EXPECT_EQ(std::get<Unreadable>(read).why, c.why) << c.name;
        }
    }
}

// ---- Inboxes written by the program's own inbox ----------------------------------------------------

class WrittenInbox : public testing::Test {
protected:
    // Only the inbox directory itself is made here; its files come from apply or from the test.
    void SetUp() override { std::filesystem::create_directory(directory); }
    // The destination is state of the whole process, set by apply. Left alone, it would send later
    // tests' files to an inbox whose scratch directory is gone.
    void TearDown() override { file_system::set_destination(file_system::current_directory); }

    // One application through the application file and the inbox, as a caller's is stored.
    void apply(const inbox::Caller& caller, ApplicationKind kind, std::string_view name, std::string_view first)
    {
        // The steps depend on each other: the inbox is opened for this caller first, then made the
        // destination, and only when answers and base name are filled in is the file written. A
        // failed ASSERT returns from apply alone, not from the test that called it.
        std::string error;
        ASSERT_TRUE(inbox::open(directory.c_str(), caller, error)) << error;
        file_system::set_destination(inbox::destination);
        auto answers = applications::answers_of(kind);
        // The first answer is the caller's and the others are told apart by position, so answer 3
        // is "a3". The temporary string lives to the end of the statement, long enough for assign
        // to read through the view.
        for (std::size_t i = 0; i < answers.size(); ++i)
            answers[i].assign(i == 0 ? first : std::string_view("a" + std::to_string(i)));
        applications::base_name_of(kind).assign(name);
        applications::write_application_file(kind);
    }

    // Must stay declared before directory, whose initialiser calls scratch.path(): members are
    // constructed in the order of declaration. It also outlives directory on the way out.
    test_support::ScratchDirectory scratch;
    std::string directory = (scratch.path() / "inbox").string();
};

TEST_F(WrittenInbox, ListsApplicationsWithTheirLogLines)
{
    // Both callers use the base name GH. The first gets GH.ZUK and the second GH-2.ZUK, so each
    // log line must carry the name actually given, not the one asked for.
    apply({"7", "amazing", "Grace Hopper", ""}, ApplicationKind::Writer, "GH", "Grace");
    apply({"web", "", "", "192.0.2.7"}, ApplicationKind::Site, "GH", "Sysop");
    // Three things that are not applications, each with its own treatment: a visible file becomes
    // a stranger, while the hidden .part file and the folder are passed over in silence.
    std::ofstream(directory + "/NOTES.TXT") << "not one";
    std::ofstream(directory + "/.zuk-1-1.part") << "half";
    std::filesystem::create_directory(directory + "/reviewed");
    const std::string directories[] = {directory};
    InboxIndex index(directories, Indexing::Checked);
    EXPECT_TRUE(index.troubles().empty());
    const std::vector<Application> read = applications_of(index);
    ASSERT_EQ(read.size(), 2u);
    // Both files are stored within moments of each other, so their order is not relied on: the
    // writer is found by its kind, and the other entry is then the site.
    const Application& writer = read[0].form->kind == ApplicationKind::Writer ? read[0] : read[1];
    const Application& site = &writer == &read[0] ? read[1] : read[0];
    EXPECT_EQ(writer.path, "GH.ZUK");
    ASSERT_TRUE(writer.logged);
    EXPECT_EQ(writer.logged->alias, "amazing");
    // The caller had no address, yet the field is present and empty, since the inbox writes all
    // the fields. An absent address would mean an older line.
    EXPECT_EQ(writer.logged->address, "");
    EXPECT_EQ(writer.answers.front(), "Grace");
    EXPECT_EQ(site.path, "GH-2.ZUK");
    ASSERT_TRUE(site.logged);
    EXPECT_EQ(site.logged->node, "web");
    EXPECT_EQ(site.logged->address, "192.0.2.7");
    EXPECT_EQ(site.answers.size(), applications::site_answer_count);
    // The folder is the group's, not a file that failed to be an application.
    ASSERT_EQ(index.strangers().size(), 1u);
    EXPECT_EQ(index.strangers()[0].path, "NOTES.TXT");
    EXPECT_EQ(index.strangers()[0].reason.rfind("line 1: ", 0), 0u) << index.strangers()[0].reason;

    // Indexed by the files' times alone, as for an export: each file is checked as it is read,
    // the kind chosen then.
    InboxIndex by_times(directories, Indexing::TimesOnly);
    EXPECT_EQ(applications_of(by_times).size(), 2u);
    // NOTES.TXT is still in the directory. Checked after the walk, this shows that an index by
    // times alone passes over such a file while reading and does not list it as a stranger.
    EXPECT_TRUE(by_times.strangers().empty());
    std::vector<std::string> sites;
    EXPECT_TRUE(
        by_times.each({std::nullopt, ApplicationKind::Site}, Reading::Whole, [&](const Application& application) {
            sites.push_back(application.path);
            return true;
        }));
    EXPECT_EQ(sites, std::vector<std::string>{"GH-2.ZUK"});
}

TEST_F(WrittenInbox, AFileMovedIntoAFolderKeepsItsLineWhenItsNameIsUsedAgain)
{
    constexpr std::time_t morning = 1798189200;  // 2026-12-25T09:00:00Z
    // Sets the file's times after the unnamed stream has been closed, since writing would
    // otherwise stamp it with the present time. Both access and modification time are set to the
    // same whole second.
    const auto store = [&](const std::string& path, std::time_t when) {
        std::ofstream(path, std::ios::binary) << writer_file();
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // Builds a log line of seven fields at node 7, with real name, address and terminal left
    // blank, so only time, alias and file tell the lines apart.
    const auto line = [](std::time_t when, const char* alias, const char* file) {
        return utc_time_text(when) + "\t7\t" + alias + "\t\t" + file + "\t\t\n";
    };
    // ACE.ZUK came in the morning and was moved two folders down; a second ACE.ZUK came an hour
    // later. TOUCHED.ZUK was changed after its line was written.
    std::filesystem::create_directories(directory + "/reviewed/2026");
    // File times are 09:00:00 for the moved ACE.ZUK, 10:00:00 for the new one and 11:00:00 for
    // TOUCHED.ZUK. Their log lines say 09:00:01, 10:00:01 and 09:01:40. Two lines therefore share
    // one name, and only the time can say which belongs to which file.
    store(directory + "/reviewed/2026/ACE.ZUK", morning);
    store(directory + "/ACE.ZUK", morning + 3600);
    store(directory + "/TOUCHED.ZUK", morning + 7200);
    std::ofstream(directory + "/received.log", std::ios::binary)
        << line(morning + 1, "first", "ACE.ZUK") << line(morning + 100, "touched", "TOUCHED.ZUK")
        << line(morning + 3601, "second", "ACE.ZUK");

    const std::string inbox[] = {directory};
    InboxIndex index(inbox, Indexing::Checked);
    const std::vector<Application> read = applications_of(index);
    // The ACE.ZUK in reviewed/2026 is not counted: an index takes the files of the directory it is
    // given and does not go down into its folders.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(index.strangers().empty());
    // Order follows the time in the log. TOUCHED.ZUK arrived at 09:01:40 by its line and so comes
    // first; by its file time of 11:00:00 it would come after ACE.ZUK.
    EXPECT_EQ(read[0].path, "TOUCHED.ZUK");
    EXPECT_EQ(read[0].logged->alias, "touched");
    EXPECT_EQ(read[0].arrived, morning + 100);
    EXPECT_EQ(read[1].path, "ACE.ZUK");
    EXPECT_EQ(read[1].logged->alias, "second");

    // This folder has no received.log of its own. The line is found in the log two levels up, and
    // the missing nearer log is not reported as trouble.
    const std::string folder[] = {directory + "/reviewed/2026"};
    InboxIndex reviewed(folder, Indexing::TimesOnly);
    EXPECT_TRUE(reviewed.troubles().empty());
    const std::vector<Application> moved = applications_of(reviewed);
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_TRUE(moved[0].logged);
    // The moved file's time, 09:00:00, is one second from the first ACE.ZUK line and an hour from
    // the second, so it keeps "first" although the newer line has the same name.
    EXPECT_EQ(moved[0].logged->alias, "first");
    EXPECT_EQ(moved[0].arrived, morning + 1);

    // Named one by one, in the order named, each directory's log read once for its files.
    const std::string paths[] = {directory + "/reviewed/2026/ACE.ZUK", directory + "/ACE.ZUK", directory + "/NONE.ZUK",
                                 directory + "/reviewed", directory + "/TOUCHED.ZUK"};
    std::vector<std::string> given;
    // What is wrong with a single path arrives as a Stranger in that path's turn, so the output
    // lines up with the input. The trouble callback is for something else, and any call to it
    // fails the test.
    read_applications(
        paths, [](const std::string& trouble) { ADD_FAILURE() << trouble; },
        [&](const std::variant<Application, Stranger>& file) {
            if (const auto* application = std::get_if<Application>(&file))
                given.push_back(application->logged ? application->logged->alias : "no line");
            else
                given.push_back(std::get<Stranger>(file).reason);
            return true;
        });
    EXPECT_EQ(given, (std::vector<std::string>{"first", "second", "cannot be read: No such file or directory",
                                               "a directory", "touched"}));
}

TEST_F(WrittenInbox, SeesAFileArrivingWholeOrNotAtAll)
{
    std::string error;
    ASSERT_TRUE(inbox::open(directory.c_str(), {"1", "", "", ""}, error)) << error;
    // Shared by the two threads, hence atomic: the storing thread sets it once and the listing
    // loop polls it.
    std::atomic<bool> done = false;
    // The inbox's own store, as a caller finishing meanwhile makes it: written where nobody sees
    // it, then linked into place.
    std::thread caller([&] {
        const std::string bytes = writer_file();
        // All 300 rounds ask for the same name, so each must be given a free one while a reader is
        // listing the directory, and none may replace an earlier file.
        for (int i = 0; i < 300; ++i) {
            const int descriptor = inbox::create("RACE.ZUK");
            if (descriptor < 0)
                break;
            // Two writes, so that a reader that could see the file half written would.
            const std::size_t half = bytes.size() / 2;
            if (::write(descriptor, bytes.data(), half) != static_cast<ssize_t>(half) ||
                ::write(descriptor, bytes.data() + half, bytes.size() - half) !=
                    static_cast<ssize_t>(bytes.size() - half))
                break;
            // The file is committed while its descriptor is still open; commit is what makes it
            // visible under its name and must come after both writes.
            inbox::commit(descriptor);
            ::close(descriptor);
        }
        // Reached after a break as well, so a failed store cannot leave the listing loop running
        // for ever. The shortened run is then caught by the count of 300 below.
        done = true;
    });
    const std::string directories[] = {directory};
    std::size_t listings = 0;
    std::size_t last_count = 0;
    // Failures in this loop are recorded without returning. Leaving the test while the thread is
    // still joinable would destroy it in that state, which ends the whole program through
    // std::terminate.
    while (!done) {
        InboxIndex index(directories, Indexing::Checked);
        ++listings;
        for (const Stranger& stranger : index.strangers())
            ADD_FAILURE() << stranger.path << " was listed unfinished: " << stranger.reason;
        // Files are only added, so a listing smaller than the one before would mean that a file
        // already seen had been missed.
        EXPECT_GE(index.size(), last_count);
        last_count = index.size();
    }
    // Joined before the last index is made, so that the exact count and the check for log lines
    // run on a directory that no longer changes.
    caller.join();
    InboxIndex index(directories, Indexing::Checked);
    const std::vector<Application> read = applications_of(index);
    EXPECT_EQ(read.size(), 300u);
    EXPECT_TRUE(
        std::all_of(read.begin(), read.end(), [](const Application& application) { return application.logged; }));
    EXPECT_TRUE(index.strangers().empty());
    // Shows how much of a race there really was, which depends on the machine. No minimum is
    // required.
    std::printf("%zu listings while 300 files arrived\n", listings);
}

// ---- Exports --------------------------------------------------------------------------------------

Held one_application(ApplicationKind kind, std::vector<std::string> answers)
{
    // The name holds a quote and a comma, so each CSV test also has to quote its first column. No
    // log entry is set, so the node, alias and other log columns are empty in CSV and null in
    // JSON.
    Held held;
    Application application;
    application.path = "A\"B,C.ZUK";
    application.name = application.path;
    application.form = &applications::form_of(kind);
    application.answers = std::move(answers);
    application.arrived = 1798214476;
    held.applications.push_back(std::move(application));
    return held;
}

std::vector<std::string> writer_answers(std::string first)
{
    // The first answer is the handle, the column right after Kind in a CSV record, so what a test
    // passes in is easy to find in the output.
    std::vector<std::string> answers(applications::writer_answer_count, "x");
    answers[0] = std::move(first);
    return answers;
}

TEST(Csv, QuotesWhatNeedsItAndKeepsEveryByte)
{
    const std::string csv = csv_text(
        one_application(ApplicationKind::Writer, writer_answers(std::string("=1+\0\"", 5))), {}, CsvFlavour::Plain);
    const std::string header_start = "File,Time,Node,Alias,Real Name,Address,Terminal,Kind,Handle,First Name,";
    ASSERT_EQ(csv.substr(0, header_start.size()), header_start);
    // Skips the header line and its CR LF. The values of this record use bare line feeds, so the
    // first CR LF in the text is the header's.
    const std::string record = csv.substr(csv.find("\r\n") + 2);
    const std::string record_start =
        std::string("\"A\"\"B,C.ZUK\",2026-12-25T16:01:16Z,,,,,,writer,\"=1+\0\"\"\",x,", 51);
    EXPECT_EQ(record.substr(0, record_start.size()), record_start) << printable(record);
    // The three lines of a question in one value; the site's questions empty.
    EXPECT_NE(record.find(",\"x\nx\nx\","), std::string::npos) << printable(record);
    // The seven bytes are five commas and the closing CR LF: the last columns belong to questions
    // that only the site form asks, and they stay in place, empty, so that each record has the
    // header's number of columns.
    EXPECT_EQ(record.substr(record.size() - 7), ",,,,,\r\n") << printable(record);
}

TEST(Csv, ForASpreadsheetHasAByteOrderMarkAndNoFormulas)
{
    // A spreadsheet may run a cell that starts with one of these four characters as a formula. An
    // apostrophe inside the quotes makes it text, so -1 is written as "'-1" with the quotes.
    for (const std::string first : {"=HYPERLINK(\"x\")", "+1", "-1", "@SUM(A1)"}) {
        const std::string csv =
            csv_text(one_application(ApplicationKind::Writer, writer_answers(first)), {}, CsvFlavour::Spreadsheet);
        // The literal is split after the mark because a hex escape takes in every hex digit that
        // follows: joined, the F of File would become part of \xBF.
        EXPECT_EQ(csv.rfind("\xEF\xBB\xBF"
                            "File,",
                            0),
                  0u);
        EXPECT_NE(csv.find(",writer,\"'" + first.substr(0, 1)), std::string::npos) << first << ": " << csv;
    }
    // The plain flavour is for programs that want the data as it stands, so the same -1 has
    // neither apostrophe nor quotes.
    const std::string plain =
        csv_text(one_application(ApplicationKind::Writer, writer_answers("-1")), {}, CsvFlavour::Plain);
    EXPECT_NE(plain.find(",writer,-1,"), std::string::npos) << plain;
}

TEST(Json, EscapesControlsAndSaysNullForWhatDoesNotApply)
{
    const std::string json =
        json_text(one_application(ApplicationKind::Writer, writer_answers(std::string("a\0\\\"", 4))), {});
    EXPECT_NE(json.find("\"Handle\": \"a\\u0000\\\\\\\"\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"Node\": null"), std::string::npos) << json;
    // The writer form does not ask this, so it is null. A question that was asked and left blank
    // would be an empty string, a difference that CSV cannot show.
    EXPECT_NE(json.find("\"Networks\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"People You Know\": \"x\\nx\\nx\""), std::string::npos) << json;
    // With nothing to report the output is still a valid document, an empty array, and not an
    // empty file.
    EXPECT_EQ(json_text(Held{}, {}), "[]\n");
}

// Three callers as the log names them: an older line without the later fields, a telnet caller
// with an address and no terminal name, the web page's receiver.
Held logged_three()
{
    Held held;
    const struct {
        const char* node;
        const char* alias;
        std::optional<std::string> address;
        std::optional<std::string> terminal;
    } callers[] = {{"7", "amazing", std::nullopt, std::nullopt},
                   {"telnet", "", "198.51.100.4", ""},
                   {"web", "", "192.0.2.7", "ansi"}};
    // Each round takes a fresh application, so the three differ in their log entries alone. The
    // entry's text time and number time are both derived from arrived, to keep them in agreement.
    for (const auto& caller : callers) {
        Application application = one_application(ApplicationKind::Writer, writer_answers("W")).applications[0];
        LogEntry entry;
        entry.time = utc_time_text(application.arrived);
        entry.when = application.arrived;
        entry.node = caller.node;
        entry.alias = caller.alias;
        entry.file = application.name;
        entry.address = caller.address;
        entry.terminal = caller.terminal;
        application.logged = entry;
        held.applications.push_back(std::move(application));
    }
    return held;
}

TEST(Exports, HaveTheLogsLaterFieldsNullWhereTheLineLacksThem)
{
    const std::string json = json_text(logged_three(), {});
    EXPECT_NE(
        json.find(
            "\"Node\": \"7\", \"Alias\": \"amazing\", \"Real Name\": \"\", \"Address\": null, \"Terminal\": null, "
            "\"Kind\": \"writer\""),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"Node\": \"telnet\", \"Alias\": \"\", \"Real Name\": \"\", \"Address\": \"198.51.100.4\", "
                        "\"Terminal\": \"\", \"Kind\""),
              std::string::npos)
        << json;
    // In CSV an absent field and an empty one look the same: for node 7 the real name, address and
    // terminal are all just empty. Only the JSON above tells them apart.
    const std::string csv = csv_text(logged_three(), {}, CsvFlavour::Plain);
    EXPECT_NE(csv.find(",7,amazing,,,,writer,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",web,,,192.0.2.7,ansi,writer,"), std::string::npos) << csv;
}

TEST(List, NamesEachCallerByNodeAndAddress)
{
    // A numbered node is shown as "node 7" and a named one by its name alone. The caller is padded
    // so that the next column lines up: 15, 19 and 13 characters are followed by 6, 2 and 8
    // spaces, which puts the kind 21 characters on each time.
    const std::string list = list_text(logged_three(), {});
    EXPECT_NE(list.find("  node 7, amazing      writer  "), std::string::npos) << list;
    EXPECT_NE(list.find("  telnet 198.51.100.4  writer  "), std::string::npos) << list;
    EXPECT_NE(list.find("  web 192.0.2.7        writer  "), std::string::npos) << list;
}

TEST(Selection, TakesTheKindAndTheTime)
{
    Held contents = one_application(ApplicationKind::Writer, writer_answers("W"));
    contents.applications.push_back(
        one_application(ApplicationKind::Site, std::vector<std::string>(15, "S")).applications[0]);
    // The site application comes a minute after the writer's, so a time between the two can
    // separate them.
    contents.applications.back().arrived += 60;
    // The list has one line per application and no heading, so counting newlines counts the
    // applications selected.
    const auto count = [&](const Selection& selection) {
        const std::string list = list_text(contents, selection);
        return std::count(list.begin(), list.end(), '\n');
    };
    EXPECT_EQ(count({}), 2);
    EXPECT_EQ(count({std::nullopt, ApplicationKind::Site}), 1);
    // One second after the first arrival leaves only the second, at +60. From +61 on there is
    // nothing, and the list is then empty text.
    EXPECT_EQ(count({1798214476 + 1, std::nullopt}), 1);
    EXPECT_EQ(count({1798214476 + 61, std::nullopt}), 0);
}

// ---- The command line -----------------------------------------------------------------------------

struct CommandCase {
    std::vector<std::string> arguments;
    std::string outcome;  // "list 2 operands", or the first line said on standard error
};

std::ostream& operator<<(std::ostream& out, const CommandCase& c)
{
    // Puts a space after each argument and adds no quoting; it only names the case in a failure
    // message.
    for (const std::string& argument : c.arguments)
        out << argument << ' ';
    return out;
}

std::string outcome_of(std::vector<std::string> arguments)
{
    // read_command expects a main-style argument list, with the program's name first.
    arguments.insert(arguments.begin(), "zuk-inbox");
    std::vector<char*> pointers;
    // The pointers lead into the strings' own buffers, so the vector of strings must not grow or
    // change from here on. data() gives writable, null-terminated text, as argv requires.
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    // argv ends with a null pointer that argc does not count, which is why the count below is
    // taken from arguments and not from pointers.
    pointers.push_back(nullptr);
    const auto read = read_command(static_cast<int>(arguments.size()), pointers.data());
    // An Ending means that the program should stop at once. Its status and the first line of its
    // text are kept: "2 zuk-inbox: show needs a FILE" for a mistake, or a text beginning with 0
    // for help that was asked for.
    if (const auto* ending = std::get_if<command_line::Ending>(&read))
        return std::to_string(ending->status) + " " + ending->text.substr(0, ending->text.find('\n'));
    const Command& command = std::get<Command>(read);
    // These names are indexed by the enum values, so they have to stay in the order in which
    // Action and the formats are declared. A value added in the middle would make the cases fail
    // under the wrong names.
    constexpr const char* actions[] = {"list", "show", "export", "check"};
    constexpr const char* formats[] = {"csv", "excel", "json"};
    std::string text = actions[static_cast<int>(command.action)];
    // The format is told only for an export, since the other actions have no use for it. Plain
    // "export" gives "export csv", which shows the default.
    if (command.action == Action::Export)
        text += std::string(" ") + formats[static_cast<int>(command.format)];
    if (command.selection.kind)
        text += std::string(" ") + kind_name(*command.selection.kind);
    if (command.selection.since)
        text += " since " + utc_time_text(*command.selection.since);
    for (const std::string& operand : command.operands)
        text += " [" + operand + "]";
    return text;
}

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, IsReadInOnePlace) { EXPECT_EQ(outcome_of(GetParam().arguments), GetParam().outcome); }

TEST(CommandLine, TakesOptionsAfterTheOperandsWhatever_POSIXLY_CORRECT_Says)
{
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // With this variable set, GNU getopt normally stops at the first operand, which would leave
    // --kind and site as two more names after inbox. The outcome is kept and compared only after
    // the variable is cleared, so it does not carry over into other tests.
    const std::string outcome = outcome_of({"list", "inbox", "--kind", "site"});
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(outcome, "list site [inbox]");
}

// The first number of an ending is the exit status: 0 when help or the version was asked for, 2
// for a mistake, even where both print the usage text, as --help and no arguments do. Only the
// first bare word is the command, so "list list" lists a directory named list. An option that the
// chosen command does not take is refused by name, not ignored.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    testing::Values(
        CommandCase{{"list"}, "list"}, CommandCase{{"list", "a", "b"}, "list [a] [b]"},
        CommandCase{{"--kind", "site", "list", "a"}, "list site [a]"},
        CommandCase{{"list", "--since", "2026-12-25", "a"}, "list since 2026-12-25T00:00:00Z [a]"},
        CommandCase{{"export", "inbox"}, "export csv [inbox]"}, CommandCase{{"export", "--json"}, "export json"},
        CommandCase{{"export", "--excel", "--kind", "writer"}, "export excel writer"},
        CommandCase{{"show", "A.ZUK", "B.ZUK"}, "show [A.ZUK] [B.ZUK]"},
        CommandCase{{"check", "--", "-x"}, "check [-x]"},
        // After "--", a name that starts with "-" and one that is an option are files.
        CommandCase{{"show", "--", "-rf.ZUK", "--json", "-h", "list"}, "show [-rf.ZUK] [--json] [-h] [list]"},
        CommandCase{{"--kind", "site", "export", "--", "-inbox"}, "export csv site [-inbox]"},
        CommandCase{{"--", "show", "A.ZUK"}, "2 zuk-inbox: the command comes before --"},
        CommandCase{{"show", "-rf.ZUK"}, "2 zuk-inbox: unknown option -r"},
        CommandCase{{"list", "list"}, "list [list]"},
        CommandCase{{"--help"}, "0 usage: zuk-inbox list [--since DATE] [--kind writer|site] [DIR...]"},
        CommandCase{{"show", "--version"}, "0 zuk-inbox 1.0.0"},
        CommandCase{{}, "2 usage: zuk-inbox list [--since DATE] [--kind writer|site] [DIR...]"},
        CommandCase{{"read"}, "2 zuk-inbox: no command read: list, show, export or check"},
        CommandCase{{"show"}, "2 zuk-inbox: show needs a FILE"},
        CommandCase{{"check", "--kind", "site", "A.ZUK"}, "2 zuk-inbox: check takes no --kind"},
        CommandCase{{"list", "--json"}, "2 zuk-inbox: list takes no --json"},
        CommandCase{{"export", "--csv", "--json"}, "2 zuk-inbox: --csv, --excel and --json go one at a time"},
        CommandCase{{"list", "--kind", "sites"}, "2 zuk-inbox: --kind is writer or site, not sites"},
        CommandCase{{"list", "--since", "2026-02-30"},
                    "2 zuk-inbox: --since needs a date in UTC such as 2026-12-25 or 2026-12-25T16:30, not 2026-02-30"},
        CommandCase{{"list", "--since"}, "2 zuk-inbox: --since needs a value"},
        CommandCase{{"list", "--all"}, "2 zuk-inbox: unknown option --all"}));

}  // namespace
