#include "inbox/inbox.hpp"

#include "applications/file_system.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct NameCase {
    std::string typed;
    std::string stored;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    out << '"';
    for (unsigned char byte : c.typed)
        out << (byte < 0x20 || byte >= 0x7F ? "\\x" + std::to_string(byte) : std::string(1, static_cast<char>(byte)));
    return out << '"';
}

class StoredName : public testing::TestWithParam<NameCase> {};

TEST_P(StoredName, KeepsTheFileInTheInbox)
{
    EXPECT_EQ(std::string(inbox::stored_name(GetParam().typed).data()), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Names, StoredName,
    testing::Values(NameCase{"ACE.ZUK", "ACE.ZUK"}, NameCase{"../X.ZUK", "_._X.ZUK"}, NameCase{"a/b.ZUK", "a_b.ZUK"},
                    NameCase{"..\\..\\x", "_._.._x"}, NameCase{".hid.ZUK", "_hid.ZUK"},
                    NameCase{"a.b.ZUK", "a.b.ZUK"}, NameCase{std::string("AB\0CD.ZUK", 9), "AB"},
                    NameCase{std::string("\0X.ZUK", 6), "_"}, NameCase{"", "_"},
                    NameCase{"\x1b[2J\n.ZUK", "_[2J_.ZUK"}, NameCase{"\x80\xE1.ZUK", "\xC3\x87\xC3\x9F.ZUK"},
                    NameCase{"/", "_"}));

class Inbox : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::create_directory(directory));
        std::string error;
        ASSERT_TRUE(inbox::open(directory.c_str(), {"3", "ada", "Ada Lovelace", "192.0.2.7"}, error)) << error;
        file_system::set_destination(inbox::destination);
    }

    void TearDown() override { file_system::set_destination(file_system::current_directory); }

    std::string path(std::string_view name) const { return directory + "/" + std::string(name); }

    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        DIR* listing = ::opendir(directory.c_str());
        while (const dirent* entry = ::readdir(listing))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(listing);
        return names;
    }

    std::string contents(std::string_view name) const
    {
        std::ifstream file(path(name), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Writes one application through the inbox; returns commit's result.
    static int store(std::string_view name, std::string_view text)
    {
        const int descriptor = inbox::create(name);
        if (descriptor < 0)
            return errno;
        if (::write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return errno;
        const int error = inbox::commit(descriptor);
        ::close(descriptor);
        return error;
    }

    test_support::ScratchDirectory scratch;
    std::string directory = (scratch.path() / "inbox").string();
};

TEST_F(Inbox, NeverReplacesAFile)
{
    ASSERT_EQ(store("ACE.ZUK", "first"), 0);
    ASSERT_EQ(store("ACE.ZUK", "second"), 0);
    EXPECT_EQ(inbox::last_stored_name(), "ACE-2.ZUK");
    ASSERT_EQ(store("ACE.ZUK", "third"), 0);
    ASSERT_EQ(store("NOEXT", "fourth"), 0);
    ASSERT_EQ(store("NOEXT", "fifth"), 0);
    EXPECT_EQ(entries(), (std::set<std::string>{"ACE.ZUK", "ACE-2.ZUK", "ACE-3.ZUK", "NOEXT", "NOEXT-2",
                                                std::string(inbox::log_name)}));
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
    for (const std::string& name : entries())
        EXPECT_EQ(name.rfind(".zuk-", 0), 0u) << name << " is seen before the file is whole";
    inbox::discard(descriptor);
    ::close(descriptor);
    EXPECT_TRUE(entries().empty());
}

TEST_F(Inbox, FollowsNoSymbolicLink)
{
    const std::string outside = (scratch.path() / "outside").string();
    std::ofstream(outside) << "keep";
    ASSERT_EQ(::symlink(outside.c_str(), path("ACE.ZUK").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), path(inbox::log_name).c_str()), 0);
    ASSERT_EQ(store("ACE.ZUK", "new"), 0) << "the application is kept even when its log line cannot be";
    EXPECT_EQ(inbox::last_stored_name(), "ACE-2.ZUK");
    EXPECT_EQ(contents("ACE-2.ZUK"), "new");
    std::ifstream kept(outside);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
}

// YYYY-MM-DDTHH:MM:SSZ. Checked by hand: std::regex trips GCC's uninitialised-use warning under
// the sanitizers.
bool is_utc_time(const std::string& text)
{
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    return true;
}

TEST_F(Inbox, LogsWhoSentWhat)
{
    ASSERT_EQ(store("ACE.ZUK", "x"), 0);
    ASSERT_EQ(store("ACE.ZUK", "y"), 0);
    std::istringstream log(contents(inbox::log_name));
    std::vector<std::string> lines;
    for (std::string text; std::getline(log, text);)
        lines.push_back(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(is_utc_time(lines[0].substr(0, 20))) << lines[0];
    EXPECT_TRUE(is_utc_time(lines[1].substr(0, 20))) << lines[1];
    EXPECT_EQ(lines[0].substr(20), "\t3\tada\tAda Lovelace\tACE.ZUK\t192.0.2.7");
    EXPECT_EQ(lines[1].substr(20), "\t3\tada\tAda Lovelace\tACE-2.ZUK\t192.0.2.7");
}

TEST_F(Inbox, CallersFinishingTogetherAllKeepTheirFiles)
{
    constexpr int callers = 24;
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
            [[maybe_unused]] const ssize_t ignored = ::read(ready[0], &byte, 1);
            std::string error;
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
        const std::string body = contents(name);
        ASSERT_EQ(body.substr(0, text.size()), text) << name << " is not whole";
        seen.insert(body.substr(text.size()));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(callers)) << "every caller's file is there once";
    EXPECT_EQ(entries().size(), static_cast<std::size_t>(callers) + 1);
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
        const int write_error = file_system::write(file, std::string(300, 'b'));
        const int close_error = file_system::close(file);
        EXPECT_EQ(write_error != 0 ? write_error : close_error, file_system::disk_write_error);
    }
    ASSERT_EQ(file_system::create(file, "GONE.ZUK"), 0);
    file_system::abandon(file);
    EXPECT_TRUE(entries().empty()) << "neither a part of a file nor a log line";
}

TEST(InboxDirectory, MustBeADirectory)
{
    std::string error;
    EXPECT_FALSE(inbox::open("/nonexistent/inbox", {}, error));
    EXPECT_NE(error.find("cannot use /nonexistent/inbox as the inbox"), std::string::npos) << error;
    EXPECT_FALSE(inbox::open("/etc/passwd", {}, error));
}

}  // namespace
