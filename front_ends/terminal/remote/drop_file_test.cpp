/*
 * Checks the drop-file reader from its name rule through parsing to reading from disk.
 * Table-driven suites feed rows of file name and contents to `parse_drop_file`, with the form
 * chosen by `kind_of_drop_file` from the row's name, so most checks need no disk. Separate tables
 * cover accepted files, implausible times, refused files and the emulation field; each row builds
 * its text with small helpers that place values on known lines. The last fixture writes real files
 * into a scratch directory and goes through `read_drop_file`, which adds the open, file-type and
 * size checks.
 */
#include "front_ends/terminal/remote/drop_file.hpp"

#include "tests/support/drop_files.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace terminal {
namespace {

// A DOOR.SYS of the 52-line form with the given node, user name, minutes and alias.
std::string door_sys(std::string_view node, std::string_view user, std::string_view minutes, std::string_view alias)
{
    std::string text;
    for (int line = 1; line <= 52; ++line) {
        std::string_view value = "0";
        if (line == 1)
            value = "COM0:";
        else if (line == 4)
            value = node;
        else if (line == 10)
            value = user;
        else if (line == 19)
            value = minutes;
        else if (line == 36)
            value = alias;
        text += value;
        text += "\r\n";
    }
    return text;
}

using test_support::door32;
using test_support::lines;

// One accepted file and what it must parse to. The row owns its contents because helpers build
// them at run time, while the views point at string literals.
struct Good {
    std::string_view name;
    std::string contents;
    int node;
    // Compared with an optional, so a file that ends up with no time limit can never match here;
    // those have their own table.
    long seconds;
    // -1 when the file hands over no descriptor. Only the DOOR32.SYS parser sets one; the other
    // two forms leave the default.
    int fd;
    std::string_view alias;
    std::string_view real_name;
    // Only whether a note exists, not its wording: true where the minutes exceed 1440 and are
    // taken as seconds.
    bool noted;
};

// GoogleTest prints a parameter with this operator, so a failing row shows its name and the file's
// text instead of a dump of the object's bytes.
std::ostream& operator<<(std::ostream& out, const Good& c) { return out << c.name << ":\n" << c.contents; }

class GoodDropFile : public testing::TestWithParam<Good> {};

TEST_P(GoodDropFile, GivesTheCaller)
{
    const Good& c = GetParam();
    const auto kind = kind_of_drop_file(c.name);
    // The assertion stops the test here, since the next step dereferences `kind`.
    ASSERT_TRUE(kind);
    DropFile file;
    std::string error;
    ASSERT_TRUE(parse_drop_file(*kind, c.name, c.contents, file, error)) << error;
    EXPECT_EQ(file.node, c.node);
    EXPECT_EQ(file.seconds_left, c.seconds);
    EXPECT_EQ(file.connection_fd, c.fd);
    EXPECT_EQ(file.alias, c.alias);
    EXPECT_EQ(file.real_name, c.real_name);
    EXPECT_EQ(file.note.has_value(), c.noted);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, GoodDropFile,
    testing::Values(
        // Telnet with a socket handle: that descriptor is the connection.
        Good{"DOOR32.SYS", door32("2", "5", "45", "3"), 3, 45 * 60, 5, "ada", "Ada Lovelace", false},
        // Local and serial connections use standard input and output; so does a telnet -1.
        Good{"/bbs/node1/door32.sys", door32("0", "0", "10", "1"), 1, 600, -1, "ada", "Ada Lovelace", false},
        Good{"door32.sys", door32("1", "4", "10", "1"), 1, 600, -1, "ada", "Ada Lovelace", false},
        Good{"door32.sys", door32("2", "-1", "10", "1"), 1, 600, -1, "ada", "Ada Lovelace", false},
        // LF line ends, and a day of minutes exactly: still minutes.
        Good{"DOOR32.SYS", door32("2", "7", "1440", "2", "\n"), 2, 1440 * 60, 7, "ada", "Ada Lovelace", false},
        // More than a day: seconds, and said so; a day of seconds exactly is still seconds.
        Good{"DOOR32.SYS", door32("2", "7", "5400", "2"), 2, 5400, 7, "ada", "Ada Lovelace", true},
        Good{"DOOR32.SYS", door32("2", "7", "86400", "2"), 2, 86400, 7, "ada", "Ada Lovelace", true},
        Good{"DOOR.SYS", door_sys("4", "GRACE HOPPER", "30", "amazing"), 4, 1800, -1, "amazing", "GRACE HOPPER", false},
        // The short form has no alias: the user name stands for it.
        Good{"door.sys",
             lines({"COM0:", "0", "0", "2", "0", "0", "0", "0", "0", "ALAN TURING", "0", "0", "0", "0", "0", "0", "0",
                    "0", "12"}),
             2, 720, -1, "ALAN TURING", "ALAN TURING", false},
        Good{"DORINFO1.DEF",
             lines({"BBS", "SYS", "OP", "COM0", "0 BAUD", "0", "Linus", "Torvalds", "Helsinki", "1", "10", "25", "-1"}),
             1, 1500, -1, "Linus Torvalds", "Linus Torvalds", false},
        Good{"dorinfo3.def", lines({"BBS", "SYS", "OP", "COM0", "0 BAUD", "0", "Ken", "", "x", "1", "10", "5"}), 3, 300,
             -1, "Ken", "Ken", false},
        // A name with a line end or an escape in it cannot break a log line.
        Good{"DOOR32.SYS", lines({"2", "5", "0", "x", "1", "Eve\x1b[2J", "e\tve", "1", "9", "1", "1"}), 1, 540, 5,
             "e_ve", "Eve_[2J", false}));

// More than a day even as seconds is no time left that a BBS gives: the caller gets no limit,
// and standard error says what the file gave.
struct Implausible {
    std::string_view name;
    std::string contents;
    // The time as the file spells it, kept as text because one row's value does not fit a long.
    std::string_view given;
};

std::ostream& operator<<(std::ostream& out, const Implausible& c) { return out << c.name << ":\n" << c.contents; }

class ImplausibleTimeLeft : public testing::TestWithParam<Implausible> {};

TEST_P(ImplausibleTimeLeft, IsNoLimitAndSaidSo)
{
    const Implausible& c = GetParam();
    DropFile file;
    std::string error;
    ASSERT_TRUE(parse_drop_file(*kind_of_drop_file(c.name), c.name, c.contents, file, error)) << error;
    // The dereference in the message runs only when the check fails, which is exactly when there
    // is a value to print.
    EXPECT_FALSE(file.seconds_left.has_value()) << *file.seconds_left;
    ASSERT_TRUE(file.note.has_value());
    // The note must quote the file's own digits, not the parsed number: for the twenty-digit row
    // the parser works with the largest long, which would read differently.
    EXPECT_NE(file.note->find(std::string(c.name) + " gives " + std::string(c.given) + " minutes left"),
              std::string::npos)
        << *file.note;
    EXPECT_NE(file.note->find("no time limit"), std::string::npos) << *file.note;
}

// 86401 is the first value past a day of seconds. The twenty nines overflow `from_chars`, are
// replaced by the largest long and so take the same branch as 1000000. Together the rows send all
// three parsers through the shared time rule.
INSTANTIATE_TEST_SUITE_P(Forms, ImplausibleTimeLeft,
                         testing::Values(Implausible{"DOOR32.SYS", door32("2", "5", "86401", "3"), "86401"},
                                         Implausible{"DOOR.SYS", door_sys("4", "GRACE HOPPER", "1000000", "amazing"),
                                                     "1000000"},
                                         Implausible{"DORINFO1.DEF",
                                                     lines({"BBS", "SYS", "OP", "COM0", "0 BAUD", "0", "Linus",
                                                            "Torvalds", "Helsinki", "1", "10", "99999999999999999999"}),
                                                     "99999999999999999999"}));

// One refused file. `parse_door32` reads all its numbers before it gives up, and a later fault
// overwrites the error of an earlier one, so a row should hold a single fault for its message to
// be predictable.
struct Bad {
    std::string_view name;
    std::string contents;
    std::string_view message;  // a part of the error line
};

std::ostream& operator<<(std::ostream& out, const Bad& c) { return out << c.name << ":\n" << c.contents; }

class BadDropFile : public testing::TestWithParam<Bad> {};

TEST_P(BadDropFile, IsRefusedWithALineSayingWhy)
{
    const Bad& c = GetParam();
    const auto kind = kind_of_drop_file(c.name);
    ASSERT_TRUE(kind);
    DropFile file;
    // A marker unlike the default node 1 and unlike the nodes in the rows, so that any write to
    // the output shows up below.
    file.node = 99;
    std::string error;
    EXPECT_FALSE(parse_drop_file(*kind, c.name, c.contents, file, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // The error quotes text from the file, so this also guards the escaping that keeps it to one
    // line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Holds because parsing fills a local `DropFile` that is moved to the output only on success.
    EXPECT_EQ(file.node, 99) << "a refused file changes nothing";
}

// "-4" and "+45" fail because minutes must be digits alone, checked before any conversion. In the
// garbled node, byte ff becomes \xff, the escape byte \x1b, and the single backslash is doubled.
// The last row gives its length explicitly because its first byte is NUL, which would otherwise
// end the string at once; with no LF in it, it counts as one line.
INSTANTIATE_TEST_SUITE_P(Faults, BadDropFile,
                         testing::Values(Bad{"DOOR32.SYS", "", "has 0 lines, fewer than 11"},
                                         Bad{"DOOR32.SYS", door32("2", "5", "45", "3").substr(0, 20), "fewer than 11"},
                                         Bad{"DOOR32.SYS", door32("telnet", "5", "45", "3"),
                                             "line 1: comm type \"telnet\""},
                                         Bad{"DOOR32.SYS", door32("3", "5", "45", "3"),
                                             "line 1: comm type \"3\" is not a number from 0 to 2"},
                                         Bad{"DOOR32.SYS", door32("2", "5", "-4", "3"), "line 9: minutes left"},
                                         Bad{"DOOR32.SYS", door32("2", "5", "+45", "3"), "line 9: minutes left"},
                                         Bad{"DOOR32.SYS", door32("2", "5", "", "3"), "line 9: minutes left"},
                                         Bad{"DOOR32.SYS", door32("2", "5", "45", "x1"), "line 11: node"},
                                         Bad{"DOOR32.SYS", door32("2", "5", "45", "S\xffS\x1b[2J\\"),
                                             "line 11: node \"S\\xffS\\x1b[2J\\\\\""},
                                         Bad{"DOOR.SYS", door_sys("1", "A", "lots", "a"), "line 19: minutes left"},
                                         Bad{"DOOR.SYS", lines({"COM0:", "0"}), "DOOR.SYS has 2 lines"},
                                         Bad{"DORINFO1.DEF", std::string("\x00\xff\x01", 3), "fewer than 12"}));

// `text`, CR LF lines, with line `number` (1-based) replaced by `value`.
std::string with_line(const std::string& text, int number, std::string_view value)
{
    // Relies on `text` ending in CR LF, since the step past each line assumes a line end was
    // found. A `number` beyond the last line changes nothing.
    std::string result;
    std::size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
        const std::size_t end = text.find("\r\n", at);
        result += line == number ? std::string(value) : text.substr(at, end - at);
        // Written for the replaced line too, so an empty `value` leaves an empty line and the
        // later lines keep their numbers.
        result += "\r\n";
        at = end + 2;
    }
    return result;
}

// One file and the emulation it must give; rows differ mainly in the one line that holds the
// field.
struct Emulation {
    std::string_view name;
    std::string contents;
    CallerEmulation emulation;
};

std::ostream& operator<<(std::ostream& out, const Emulation& c) { return out << c.name << ":\n" << c.contents; }

class DropFileEmulation : public testing::TestWithParam<Emulation> {};

// Whether the caller has a screen, where the file says; a value no form defines says nothing
// and refuses nothing.
TEST_P(DropFileEmulation, SaysWhetherTheCallerHasAScreen)
{
    const Emulation& c = GetParam();
    DropFile file;
    std::string error;
    // Parsing must succeed even for an undefined emulation value, because that field alone never
    // refuses a file. The kind is dereferenced directly, so row names must be ones the name rule
    // accepts.
    ASSERT_TRUE(parse_drop_file(*kind_of_drop_file(c.name), c.name, c.contents, file, error)) << error;
    EXPECT_EQ(file.emulation, c.emulation);
}

const std::string dorinfo =
    lines({"BBS", "SYS", "OP", "COM0", "0 BAUD", "0", "Linus", "Torvalds", "Helsinki", "1", "10", "25", "-1"});

// The bounds are what matter: 4 is the highest value DOOR32.SYS defines, so 5 is `Unsaid`, as are
// an empty line and -1. The lower-case "gr" shows that the letters are matched without regard to
// case.
INSTANTIATE_TEST_SUITE_P(
    Forms, DropFileEmulation,
    testing::Values(Emulation{"DOOR32.SYS", with_line(door32("2", "5", "45", "3"), 10, "0"), CallerEmulation::Ascii},
                    Emulation{"DOOR32.SYS", door32("2", "5", "45", "3"), CallerEmulation::Ansi},
                    Emulation{"DOOR32.SYS", with_line(door32("2", "5", "45", "3"), 10, "4"), CallerEmulation::Ansi},
                    Emulation{"DOOR32.SYS", with_line(door32("2", "5", "45", "3"), 10, "5"), CallerEmulation::Unsaid},
                    Emulation{"DOOR32.SYS", with_line(door32("2", "5", "45", "3"), 10, ""), CallerEmulation::Unsaid},
                    Emulation{"DOOR.SYS", with_line(door_sys("4", "G", "30", "g"), 20, "NG"), CallerEmulation::Ascii},
                    Emulation{"DOOR.SYS", with_line(door_sys("4", "G", "30", "g"), 20, "7E"), CallerEmulation::Ascii},
                    Emulation{"DOOR.SYS", with_line(door_sys("4", "G", "30", "g"), 20, "gr"), CallerEmulation::Ansi},
                    Emulation{"DOOR.SYS", door_sys("4", "G", "30", "g"), CallerEmulation::Unsaid},
                    Emulation{"DORINFO1.DEF", with_line(dorinfo, 10, "0"), CallerEmulation::Ascii},
                    Emulation{"DORINFO1.DEF", dorinfo, CallerEmulation::Ansi},
                    Emulation{"DORINFO1.DEF", with_line(dorinfo, 10, "-1"), CallerEmulation::Unsaid}));

TEST(DropFileName, ChoosesTheForm)
{
    EXPECT_EQ(kind_of_drop_file("DOOR32.SYS"), DropFileKind::Door32);
    EXPECT_EQ(kind_of_drop_file("x/Door32.Sys"), DropFileKind::Door32);
    EXPECT_EQ(kind_of_drop_file("DOOR.SYS"), DropFileKind::DoorSys);
    EXPECT_EQ(kind_of_drop_file("DORINFO.DEF"), DropFileKind::DorInfo);
    EXPECT_EQ(kind_of_drop_file("dorinfoa.def"), DropFileKind::DorInfo);
    // Only the last path component counts, and here that is "x".
    EXPECT_EQ(kind_of_drop_file("door32.sys/x"), std::nullopt);
    EXPECT_EQ(kind_of_drop_file("CHAIN.TXT"), std::nullopt);
    // Thirteen characters, while the rule takes eleven, or twelve with one node character.
    EXPECT_EQ(kind_of_drop_file("DORINFO12.DEF"), std::nullopt);
    // Nodes are 1-9 and A-Z.
    EXPECT_EQ(kind_of_drop_file("DORINFO9.DEF"), DropFileKind::DorInfo);
    EXPECT_EQ(kind_of_drop_file("DORINFO0.DEF"), std::nullopt);
    EXPECT_EQ(kind_of_drop_file("DORINFO_.DEF"), std::nullopt);
    // The length test comes first, so the `substr` calls behind it are not reached for a short
    // name.
    EXPECT_EQ(kind_of_drop_file(""), std::nullopt);
}

class DropFileOnDisk : public testing::Test {
protected:
    // The temporary stream closes at the end of its statement, so the contents are on disk before
    // the path is returned. Binary mode keeps the line ends as given.
    std::string write(std::string_view name, std::string_view contents)
    {
        const std::string path = directory + "/" + std::string(name);
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    test_support::ScratchDirectory scratch;
    // Must stay declared after `scratch`: members are initialised in declaration order, and this
    // one reads the directory's path.
    std::string directory = scratch.path().string();
};

TEST_F(DropFileOnDisk, IsReadByItsName)
{
    const std::string path =
        write("DORINFO2.DEF", lines({"B", "S", "O", "C", "0", "0", "Joan", "Clarke", "x", "1", "1", "7"}));
    DropFile file;
    std::string error;
    ASSERT_TRUE(read_drop_file(path.c_str(), file, error)) << error;
    EXPECT_EQ(file.node, 2);
    EXPECT_EQ(file.seconds_left, 420);
    EXPECT_EQ(file.alias, "Joan Clarke");
}

TEST_F(DropFileOnDisk, RefusesWhatIsNoDropFile)
{
    DropFile file;
    std::string error;
    // The file exists and is readable, so the refusal comes from its name alone, before any open.
    EXPECT_FALSE(read_drop_file(write("CALLINFO.BBS", "x\n").c_str(), file, error));
    EXPECT_NE(error.find("is not a drop file: the name must be DOOR32.SYS, DOOR.SYS or DORINFO*.DEF"),
              std::string::npos)
        << error;
    // Must run before DOOR.SYS is written further down: this case needs the file to be absent.
    EXPECT_FALSE(read_drop_file((directory + "/DOOR.SYS").c_str(), file, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // A directory can be opened read-only, so it gets past `open` and is turned away by the
    // file-type check.
    ASSERT_EQ(::mkdir((directory + "/door32.sys").c_str(), 0700), 0);
    EXPECT_FALSE(read_drop_file((directory + "/door32.sys").c_str(), file, error));
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    // 70000 bytes exceed the limit of 65536. The reader stops after 65537 bytes, one more than
    // allowed, which is enough to tell that the file is too large.
    EXPECT_FALSE(read_drop_file(write("DOOR.SYS", std::string(70000, '1')).c_str(), file, error));
    EXPECT_NE(error.find("larger than a drop file"), std::string::npos) << error;
}

}  // namespace
}  // namespace terminal
