// The named files of the tools and the harness, on real files, links and devices: a failed
// write never removes or replaces what was named, and a read never goes on without bound.
#include "common/host_files.hpp"

#include "tests/support/file_size_limit.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_support::file_bytes;

class HostFiles : public ::testing::Test {
protected:
    test_support::ScratchDirectory directory;
};

// The names in the current directory, sorted: no temporary may be left behind.
std::set<std::string> listing()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.insert(entry.path().filename().string());
    return names;
}

TEST_F(HostFiles, AFileIsReplacedWholeKeepingItsModeAndALinkStaysALink)
{
    std::ofstream("old") << "old contents";
    ::chmod("old", 0640);
    std::ofstream("target") << "target";
    fs::create_symlink("target", "link");

    EXPECT_EQ(host_files::write_file("new", "fresh"), 0);
    EXPECT_EQ(host_files::write_file("old", "replaced"), 0);
    EXPECT_EQ(host_files::write_file("link", "through the link"), 0);
    EXPECT_EQ(host_files::write_file(directory.path() / "absolute", "absolute"), 0);

    EXPECT_EQ(file_bytes("new"), "fresh");
    EXPECT_EQ(file_bytes("old"), "replaced");
    EXPECT_EQ(fs::status("old").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink("link"));
    EXPECT_EQ(file_bytes("target"), "through the link");
    EXPECT_EQ(file_bytes("absolute"), "absolute");
    EXPECT_EQ(listing(), (std::set<std::string>{"absolute", "link", "new", "old", "target"}));
}

TEST_F(HostFiles, AFailedWriteLeavesWhatWasThere)
{
    std::ofstream("kept") << "the old picture";
    fs::create_directory("dir");
    {
        const test_support::FileSizeLimit limit(4);
        EXPECT_EQ(host_files::write_file("kept", "a picture longer than four bytes"), EFBIG);
        EXPECT_EQ(host_files::write_file("never", "a file longer than four bytes"), EFBIG);
    }
    EXPECT_EQ(host_files::write_file("dir", "x"), EISDIR);
    EXPECT_EQ(host_files::write_file("missing/x", "x"), ENOENT);
    EXPECT_EQ(file_bytes("kept"), "the old picture");
    EXPECT_FALSE(fs::exists("never"));
    EXPECT_TRUE(fs::is_directory("dir"));
    EXPECT_EQ(listing(), (std::set<std::string>{"dir", "kept"}));
}

// A device is written in place: a full one reports its error, and the node stays.
TEST_F(HostFiles, ADeviceIsWrittenInPlaceAndNeverRemoved)
{
    EXPECT_EQ(host_files::write_file("/dev/full", "x"), ENOSPC);
    EXPECT_EQ(host_files::write_file("/dev/null", "x"), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    if (::mknod("full", S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "no right to make a device node here: " << std::strerror(errno);
    EXPECT_EQ(host_files::write_file("full", "x"), ENOSPC);
    EXPECT_TRUE(fs::is_character_file("full"));
}

// A name that leads to an open descriptor of the process writes on from where that file stands,
// as the program's own output would: the file that a shell's redirection opened is neither
// replaced nor cut, and what the shell writes after it comes after it.
TEST_F(HostFiles, AnOpenDescriptorsNameWritesOnTheFileThatIsOpen)
{
    fs::create_symlink("/proc/self/fd", "descriptors");
    fs::create_symlink("/dev/stdout", "to-stdout");
    // N stands for the open file's descriptor; the others reach it as standard output.
    const struct {
        std::string_view name;
        bool standard_output;
    } names[] = {
        {"/dev/stdout", true},      {"to-stdout", true},      {"/dev/fd/N", false},
        {"/proc/self/fd/N", false}, {"descriptors/N", false},
    };
    for (const auto& [pattern, through_standard_output] : names) {
        const int descriptor = ::open("out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, "before\n", 7), 7);
        std::string name(pattern);
        if (name.ends_with("/N"))
            name.replace(name.size() - 1, 1, std::to_string(descriptor));
        // Standard output is the open file while it is written (and back before anything checks).
        std::fflush(stdout);
        const int saved_output = through_standard_output ? ::dup(STDOUT_FILENO) : -1;
        if (through_standard_output)
            ::dup2(descriptor, STDOUT_FILENO);
        const int error = host_files::write_file(name, "report\n");
        if (through_standard_output) {
            ::dup2(saved_output, STDOUT_FILENO);
            ::close(saved_output);
        }
        EXPECT_EQ(::write(descriptor, "after\n", 6), 6);
        ::close(descriptor);
        EXPECT_EQ(error, 0) << name;
        EXPECT_EQ(file_bytes("out"), "before\nreport\nafter\n") << name;
        EXPECT_EQ(listing(), (std::set<std::string>{"descriptors", "out", "to-stdout"})) << name;
    }
    // A descriptor that is not open is no file to make.
    EXPECT_EQ(host_files::write_file("/dev/fd/999", "x"), ENOENT);
}

TEST_F(HostFiles, AReadStopsOneBytePastItsLimitAndRefusesADirectory)
{
    std::ofstream("ten") << "0123456789";
    fs::create_directory("dir");
    struct Case {
        const char* path;
        std::size_t limit;
        int error;
        bool too_long;
        std::size_t size;
    };
    const Case cases[] = {
        {"ten", 10, 0, false, 10},
        {"ten", 9, 0, true, 10},
        {"ten", host_files::no_limit, 0, false, 10},
        {"/dev/zero", 65535, 0, true, 65536},
        {"dir", 100, EISDIR, false, 0},
        {"missing", 100, ENOENT, false, 0},
    };
    for (const Case& c : cases) {
        const host_files::ReadResult read = host_files::read_file(c.path, c.limit);
        EXPECT_EQ(read.error, c.error) << c.path << " " << c.limit;
        EXPECT_EQ(read.too_long, c.too_long) << c.path << " " << c.limit;
        EXPECT_EQ(read.bytes.size(), c.size) << c.path << " " << c.limit;
    }
}

}  // namespace
