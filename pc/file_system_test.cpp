// The file layer on real files: the error numbers of Linux errors, the names it hands on, and the
// 128-byte blocks in which output reaches the disk.
#include "pc/file_system.hpp"

#include "applications/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using test_support::file_bytes;

TEST(ErrorNumbers, EachLinuxErrorHasItsNumber)
{
    struct Case {
        int linux_error;
        int number;
    };
    // The cases stand grouped by the number they map to.
    // clang-format off
    const Case cases[] = {
        {0, 0},
        // The path: a missing or non-directory component, a name too long or refused.
        {ENOENT, 3}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3}, {EINVAL, 3}, {EILSEQ, 3},
        {EMFILE, 4}, {ENFILE, 4},
        // Access denied: permissions, a directory of that name, a file in use.
        {EACCES, 5}, {EPERM, 5}, {EISDIR, 5}, {EEXIST, 5}, {EBUSY, 5}, {ETXTBSY, 5},
        {EBADF, 6},
        {ENOMEM, 8},
        // The disk takes fewer bytes than asked.
        {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},
        // 150 plus the critical-error code: write-protected, not ready, unknown media, write fault.
        {EROFS, 150},
        {ENXIO, 152}, {ENODEV, 152}, {ENOMEDIUM, 152}, {ESTALE, 152},
        {EMEDIUMTYPE, 157},
        {EIO, 160},
        // Anything else is a general failure.
        {EAGAIN, 162}, {EOVERFLOW, 162}, {ENOTSUP, 162}, {ECONNRESET, 162}, {EXDEV, 162}, {9999, 162},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(file_system::error_number_of(c.linux_error), c.number) << std::strerror(c.linux_error);
}

std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

TEST(HostNames, StopAtTheFirstZeroAndSpellCodesFrom128InUtf8)
{
    struct Case {
        std::string name;
        std::string host;
    };
    const Case cases[] = {
        {"ABC.ZUK", "ABC.ZUK"},
        {std::string("ab\0H.ZUK", 8), "ab"},
        {std::string("\0", 1), ""},
        {"\x80\x82\x9A.ZUK", "\xC3\x87\xC3\xA9\xC3\x9C.ZUK"},              // Ç é Ü
        {"\xB0\xDB\xE0\xFF", "\xE2\x96\x91\xE2\x96\x88\xCE\xB1\xC2\xA0"},  // ░ █ α NBSP
        {"\x01\x1B\x7F/x", "\x01\x1B\x7F/x"},                              // below 128 as it is
        {std::string(12, '\xC4'), repeated("\xE2\x94\x80", 12)},           // 12 times ─
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(file_system::host_name(c.name).data()), c.host) << c.host;
}

class FileSystemTest : public ::testing::Test {
protected:
    test_support::ScratchDirectory directory;
    file_system::OutputFile file;
};

TEST_F(FileSystemTest, OutputReachesTheDiskInWholeBuffersAndTheRestAtTheClose)
{
    ASSERT_EQ(file_system::create(file, "BLOCKS.ZUK"), 0);
    const std::string bytes(300, 'b');
    struct Step {
        std::size_t written_so_far;
        std::size_t on_disk;
    };
    const Step steps[] = {{1, 0}, {127, 0}, {128, 128}, {129, 128}, {255, 128}, {256, 256}, {300, 256}};
    std::size_t written = 0;
    for (const Step& step : steps) {
        ASSERT_EQ(file_system::write(file, std::string_view(bytes).substr(written, step.written_so_far - written)), 0);
        written = step.written_so_far;
        EXPECT_EQ(std::filesystem::file_size("BLOCKS.ZUK"), step.on_disk) << written;
    }
    EXPECT_EQ(file_system::close(file), 0);
    EXPECT_EQ(file_bytes("BLOCKS.ZUK"), bytes);
}

TEST_F(FileSystemTest, CreateTruncatesAnExistingFile)
{
    std::ofstream("OLD.ZUK") << "old contents";
    ASSERT_EQ(file_system::create(file, "OLD.ZUK"), 0);
    EXPECT_EQ(std::filesystem::file_size("OLD.ZUK"), 0u);
    ASSERT_EQ(file_system::write(file, "new"), 0);
    ASSERT_EQ(file_system::close(file), 0);
    EXPECT_EQ(file_bytes("OLD.ZUK"), "new");
}

TEST_F(FileSystemTest, AFullDiskFailsAtTheWriteThatFillsTheBufferOrAtTheClose)
{
    const test_support::FileSizeLimit no_room(0);
    ASSERT_EQ(file_system::create(file, "FULL.ZUK"), 0);
    EXPECT_EQ(file_system::write(file, std::string(127, 'f')), 0);
    EXPECT_EQ(file_system::write(file, "f"), 101);
    ASSERT_EQ(file_system::create(file, "FULL.ZUK"), 0);
    EXPECT_EQ(file_system::write(file, "short"), 0);
    EXPECT_EQ(file_system::close(file), 101);
    EXPECT_EQ(file.descriptor, -1);
}

TEST_F(FileSystemTest, StepsOnAFileThatIsNotOpenFail)
{
    EXPECT_EQ(file_system::write(file, "x"), 6);
    EXPECT_EQ(file_system::close(file), 6);
    EXPECT_EQ(file_system::create(file, "missing/x.ZUK"), 3);
    EXPECT_EQ(file.descriptor, -1);
}

// Only a regular file of that name is written; anything else is refused at once and left as it
// was: a link is not followed, whether its target exists or not, and nothing waits for a reader.
TEST_F(FileSystemTest, OnlyARegularFileIsWrittenAndNothingElseIsFollowedOrWaitedOn)
{
    namespace fs = std::filesystem;
    std::ofstream("TARGET") << "kept";
    fs::create_symlink("TARGET", "LINK.ZUK");
    fs::create_symlink("NOWHERE", "DANGLING.ZUK");
    fs::create_directory("DIR.ZUK");
    ASSERT_EQ(::mkfifo("LONELY.ZUK", 0666), 0);
    ASSERT_EQ(::mkfifo("READ.ZUK", 0666), 0);
    const int reader = ::open("READ.ZUK", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "SOCKET.ZUK");
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A device node needs the right to make one; where it is missing the case is left out.
    const bool device = ::mknod("NULL.ZUK", S_IFCHR | 0666, ::makedev(1, 3)) == 0;

    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {
        {"LINK.ZUK", 3},      // ELOOP
        {"DANGLING.ZUK", 3},  // ELOOP, and NOWHERE is not made
        {"DIR.ZUK", 5},       // EISDIR
        {"LONELY.ZUK", 152},  // a FIFO without a reader: ENXIO
        {"READ.ZUK", 152},    // a FIFO with one: opens, and is refused as no file
        {"SOCKET.ZUK", 152},  // ENXIO
        {"NULL.ZUK", 152},    // a character device: refused as no file
    };
    for (const Case& c : cases) {
        if (!device && std::string_view(c.name) == "NULL.ZUK")
            continue;
        EXPECT_EQ(file_system::create(file, c.name), c.number) << c.name;
        EXPECT_EQ(file.descriptor, -1) << c.name;
    }
    EXPECT_EQ(file_bytes("TARGET"), "kept");
    EXPECT_FALSE(fs::exists("NOWHERE"));
    EXPECT_TRUE(fs::is_symlink("LINK.ZUK"));
    EXPECT_TRUE(fs::is_fifo("READ.ZUK"));
    if (device) {
        EXPECT_TRUE(fs::is_character_file("NULL.ZUK"));
    }
    ::close(reader);
    ::close(server);
}

// A destination that notes what it is told, with the file made in the current directory so that
// what had reached it by then shows.
std::vector<std::string> told;
int refused_create = 0;
int refused_commit = 0;

int noting_create(std::string_view name)
{
    told.push_back("create " + std::string(name));
    if (refused_create != 0) {
        errno = refused_create;
        return -1;
    }
    return file_system::current_directory.create(name);
}

int noting_commit(int descriptor)
{
    told.push_back("commit, " + std::to_string(::lseek(descriptor, 0, SEEK_CUR)) + " bytes written");
    return refused_commit;
}

void noting_discard(int) { told.push_back("discard"); }

class DestinationTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        told.clear();
        refused_create = refused_commit = 0;
        file_system::set_destination({noting_create, noting_commit, noting_discard});
    }
    void TearDown() override { file_system::set_destination(file_system::current_directory); }
};

TEST_F(DestinationTest, IsToldWhenTheFileIsWholeAndOnlyThen)
{
    ASSERT_EQ(file_system::create(file, "WHOLE.ZUK"), 0);
    ASSERT_EQ(file_system::write(file, std::string(300, 'w')), 0);
    EXPECT_EQ(told, (std::vector<std::string>{"create WHOLE.ZUK"}));
    EXPECT_EQ(file_system::close(file), 0);
    EXPECT_EQ(told, (std::vector<std::string>{"create WHOLE.ZUK", "commit, 300 bytes written"}));
    EXPECT_EQ(file_bytes("WHOLE.ZUK"), std::string(300, 'w'));
}

TEST_F(DestinationTest, IsToldThatAFileWillNeverBeWhole)
{
    {
        const test_support::FileSizeLimit no_room(0);
        ASSERT_EQ(file_system::create(file, "FULL.ZUK"), 0);
        EXPECT_EQ(file_system::write(file, std::string(128, 'f')), 101);
        EXPECT_EQ(told, (std::vector<std::string>{"create FULL.ZUK", "discard"})) << "at the failed write";
    }
    file_system::abandon(file);
    told.clear();
    ASSERT_EQ(file_system::create(file, "LEFT.ZUK"), 0);
    ASSERT_EQ(file_system::write(file, "half"), 0);
    file_system::abandon(file);
    EXPECT_EQ(told, (std::vector<std::string>{"create LEFT.ZUK", "discard"}));
}

TEST_F(DestinationTest, ItsRefusalsAreTheStepsErrors)
{
    refused_create = EROFS;
    EXPECT_EQ(file_system::create(file, "LOCKED.ZUK"), 150);
    EXPECT_EQ(file.descriptor, -1);
    refused_create = 0;
    refused_commit = EEXIST;
    ASSERT_EQ(file_system::create(file, "TAKEN.ZUK"), 0);
    EXPECT_EQ(file_system::close(file), 5);
    EXPECT_EQ(file.descriptor, -1);
}

}  // namespace
