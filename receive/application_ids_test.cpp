// The memory of applications' ids over real directories: an id stored once is answered with its
// name afterwards, one let go unstored leaves nothing, receivers racing on one id store it once,
// a receiver stopped between the store and the name is made good by the next, and nothing planted
// in the inbox is followed or waited on.
#include "receive/application_ids.hpp"

#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ids = receive::application_ids;

const std::string id = "0123456789abcdef0123456789abcdef";
const std::string bytes = "an application's bytes\r\n";

class Ids : public ::testing::Test {
protected:
    void SetUp() override
    {
        inbox_ = (scratch_.path() / "inbox").string();
        fs::create_directory(inbox_);
    }

    fs::path memory(const std::string& of = id) const { return fs::path(inbox_) / ids::folder_name / of; }

    test_support::ScratchDirectory scratch_;
    std::string inbox_;
};

TEST(IsId, TakesOnlyTokensThatAreFileNamesOfTheirOwn)
{
    const struct {
        std::string text;
        bool is_id;
    } cases[] = {
        {"0123456789abcdef", true},
        {std::string(64, 'Z'), true},
        {"A-b_0123456789xyz", true},
        {"0123456789abcde", false},  // 15
        {std::string(65, 'a'), false},
        {"0123456789abcdef.", false},
        {".0123456789abcdef", false},
        {"0123456789/abcdef", false},
        {"0123456789 abcdef", false},
        {"0123456789\xC3\xA9"
         "abcdef",
         false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids::is_id(c.text), c.is_id) << c.text;
}

TEST_F(Ids, AnIdStoredOnceIsAnsweredWithItsNameFromThenOn)
{
    {
        ids::Claim first;
        ASSERT_EQ(ids::claim(inbox_, id, bytes, first), 0);
        EXPECT_EQ(first.stored, "");
        ASSERT_EQ(ids::record(first, "ACE-2.ZUK"), 0);
    }
    for (int again = 0; again < 2; ++again) {
        ids::Claim later;
        ASSERT_EQ(ids::claim(inbox_, id, bytes, later), 0);
        EXPECT_EQ(later.stored, "ACE-2.ZUK");
    }
    ids::Claim other;
    ASSERT_EQ(ids::claim(inbox_, "fedcba9876543210", bytes, other), 0);
    EXPECT_EQ(other.stored, "") << "another id shares nothing";
}

TEST_F(Ids, AnIdLetGoUnstoredLeavesNothing)
{
    {
        ids::Claim refused;
        ASSERT_EQ(ids::claim(inbox_, id, bytes, refused), 0);
    }
    EXPECT_FALSE(fs::exists(memory()));
    ids::Claim again;
    ASSERT_EQ(ids::claim(inbox_, id, bytes, again), 0);
    EXPECT_EQ(again.stored, "");
}

TEST_F(Ids, TheFolderTakesTheInboxsPermissionsWhateverTheUmask)
{
    fs::permissions(inbox_, fs::perms::owner_all | fs::perms::group_all);
    ::chmod(inbox_.c_str(), 02770);
    const mode_t before = ::umask(077);
    {
        ids::Claim claim;
        ASSERT_EQ(ids::claim(inbox_, id, bytes, claim), 0);
        ASSERT_EQ(ids::record(claim, "ACE.ZUK"), 0);
    }
    ::umask(before);
    struct stat folder {};
    struct stat file {};
    ASSERT_EQ(::stat((fs::path(inbox_) / ids::folder_name).c_str(), &folder), 0);
    ASSERT_EQ(::stat(memory().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 07777, 02770u);
    EXPECT_EQ(file.st_mode & 0777, 0660u);
}

// Receivers started together with one id: each stores a file of its own unless the memory says
// the application is stored already, or lets it go unstored (refused, as by a full inbox), which
// removes the memory while others wait for it. Exactly one file, and every receiver that did not
// refuse names it.
TEST_F(Ids, ReceiversRacingOnOneIdStoreItOnce)
{
    constexpr int receivers = 16;
    for (const int refusing : {0, 2}) {
        fs::remove_all(inbox_);
        fs::create_directory(inbox_);
        std::vector<pid_t> children;
        std::vector<int> answers;
        // Every receiver waits for the end of this pipe, so that they start together.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        for (int n = 0; n < receivers; ++n) {
            int pipe_ends[2];
            ASSERT_EQ(::pipe(pipe_ends), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipe_ends[0]);
                ::close(start[1]);
                char nothing;
                while (::read(start[0], &nothing, 1) > 0) {
                }
                // Bytes of its own, so that no receiver takes another's file for its own. The
                // claim is let go before the receiver ends, as the receiver's own does.
                const std::string own = bytes + std::to_string(n);
                const auto handle = [&](std::string& name) {
                    ids::Claim claim;
                    if (ids::claim(inbox_, id, own, claim) != 0)
                        return 2;
                    name = claim.stored;
                    if (name.empty() && refusing > 0 && n % refusing == 0)
                        return 0;
                    if (name.empty()) {
                        name = "ACE-" + std::to_string(n) + ".ZUK";
                        std::ofstream(fs::path(inbox_) / name, std::ios::binary) << own;
                        if (ids::record(claim, name) != 0)
                            return 3;
                    }
                    return 0;
                };
                std::string name;
                const int status = handle(name);
                const ssize_t written = ::write(pipe_ends[1], name.data(), name.size());
                ::_exit(status != 0 ? status : written == static_cast<ssize_t>(name.size()) ? 0 : 4);
            }
            ::close(pipe_ends[1]);
            children.push_back(child);
            answers.push_back(pipe_ends[0]);
        }
        ::close(start[0]);
        ::close(start[1]);
        std::vector<std::string> named;
        for (std::size_t n = 0; n < children.size(); ++n) {
            int status = 0;
            ASSERT_EQ(::waitpid(children[n], &status, 0), children[n]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "receiver " << n << ": " << status;
            char buffer[64];
            const ssize_t got = ::read(answers[n], buffer, sizeof buffer);
            ::close(answers[n]);
            if (got > 0)
                named.emplace_back(buffer, static_cast<std::size_t>(got));
        }
        std::vector<std::string> stored;
        for (const auto& entry : fs::directory_iterator(inbox_))
            if (entry.is_regular_file())
                stored.push_back(entry.path().filename().string());
        ASSERT_EQ(stored.size(), 1u) << "every " << refusing << " refusing";
        for (const std::string& name : named)
            EXPECT_EQ(name, stored.front());
    }
}

// Whether some process waits for a lock: /proc/locks shows a waiter as "->".
bool someone_waits_for_a_lock()
{
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos)
            return true;
    return false;
}

// One receiver waits for the memory that another, refusing, removes: it must not go on with the
// removed file while a third receiver makes the id's file afresh, or both would store.
TEST_F(Ids, AMemoryRemovedWhileAnotherWaitedIsOpenedAgain)
{
    auto first = std::make_unique<ids::Claim>();
    ASSERT_EQ(ids::claim(inbox_, id, bytes + "1", *first), 0);
    const pid_t waiter = ::fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        // The lock belongs to the open file, which the fork shares: the waiter lets go of its copy.
        ::close(first->descriptor);
        const int status = [&] {
            ids::Claim claim;
            if (ids::claim(inbox_, id, bytes + "2", claim) != 0)
                return 2;
            if (claim.stored.empty()) {
                std::ofstream(fs::path(inbox_) / "WAITER.ZUK", std::ios::binary) << bytes << "2";
                return ids::record(claim, "WAITER.ZUK") == 0 ? 0 : 3;
            }
            return 0;
        }();
        ::_exit(status);
    }
    for (int tries = 0; tries < 10000 && !someone_waits_for_a_lock(); ++tries)
        ::usleep(1000);
    first.reset();  // refused: the memory is removed
    {
        ids::Claim third;
        ASSERT_EQ(ids::claim(inbox_, id, bytes + "3", third), 0);
        if (third.stored.empty()) {
            std::ofstream(fs::path(inbox_) / "THIRD.ZUK", std::ios::binary) << bytes << "3";
            ASSERT_EQ(ids::record(third, "THIRD.ZUK"), 0);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> stored;
    for (const auto& entry : fs::directory_iterator(inbox_))
        if (entry.is_regular_file())
            stored.push_back(entry.path().filename().string());
    EXPECT_EQ(stored.size(), 1u);
}

// A receiver stopped after its store, before it wrote the name, left "pending".
TEST_F(Ids, APendingMemoryIsMadeGoodFromTheFileWithTheSameBytes)
{
    const struct {
        const char* what;
        std::string in_the_inbox;  // ACE.ZUK's bytes; empty: no such file
        std::string stored;        // what the next request with the id is told
    } cases[] = {
        {"stored before it stopped", bytes, "ACE.ZUK"},
        {"stopped before the store", "", ""},
        {"another application under the name", "other bytes\r\n", ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(inbox_);
        fs::create_directories(fs::path(inbox_) / ids::folder_name);
        std::ofstream(memory()) << "pending\n";
        if (!c.in_the_inbox.empty())
            std::ofstream(fs::path(inbox_) / "ACE.ZUK", std::ios::binary) << c.in_the_inbox;
        ids::Claim claim;
        ASSERT_EQ(ids::claim(inbox_, id, bytes, claim), 0) << c.what;
        EXPECT_EQ(claim.stored, c.stored) << c.what;
    }
}

TEST_F(Ids, NothingPlantedIsFollowedOrWaitedOn)
{
    const fs::path elsewhere = scratch_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const struct {
        const char* what;
        void (*plant)(const fs::path& inbox, const fs::path& elsewhere);
    } cases[] = {
        {"the folder a link",
         [](const fs::path& inbox, const fs::path& to) { fs::create_directory_symlink(to, inbox / ids::folder_name); }},
        {"the memory a link",
         [](const fs::path& inbox, const fs::path& to) {
             fs::create_directory(inbox / ids::folder_name);
             std::ofstream(to / "target") << "stored ELSEWHERE.ZUK\n";
             fs::create_symlink(to / "target", inbox / ids::folder_name / id);
         }},
        {"the memory a FIFO",
         [](const fs::path& inbox, const fs::path&) {
             fs::create_directory(inbox / ids::folder_name);
             ::mkfifo((inbox / ids::folder_name / id).c_str(), 0600);
         }},
        {"the memory a folder",
         [](const fs::path& inbox, const fs::path&) { fs::create_directories(inbox / ids::folder_name / id); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(inbox_);
        fs::create_directory(inbox_);
        c.plant(inbox_, elsewhere);
        ids::Claim claim;
        EXPECT_NE(ids::claim(inbox_, id, bytes, claim), 0) << c.what;
        EXPECT_EQ(claim.stored, "") << c.what;
    }
    EXPECT_FALSE(fs::exists(elsewhere / id));
}

}  // namespace
