#include "front_ends/terminal/remote/door.hpp"

#include "tests/support/drop_files.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

namespace terminal {
namespace {

std::string door32(int type, int handle, int minutes, int node)
{
    return test_support::door32(std::to_string(type), std::to_string(handle), std::to_string(minutes),
                                std::to_string(node));
}

class RemoteCallTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0); }
    void TearDown() override
    {
        ::close(sockets[0]);
        ::close(sockets[1]);
    }

    RemoteRequest with_drop_file(const std::string& contents)
    {
        std::ofstream("DOOR32.SYS", std::ios::binary) << contents;
        RemoteRequest request;
        request.drop_file = "DOOR32.SYS";
        return request;
    }

    test_support::ScratchDirectory directory;
    int sockets[2] = {-1, -1};
    RemoteCall call;
    std::string error, notes;
};

TEST_F(RemoteCallTest, TheDropFilesSocketIsTheConnection)
{
    ASSERT_TRUE(prepare_remote_call(with_drop_file(door32(2, sockets[0], 20, 4)), call, error, notes)) << error;
    EXPECT_EQ(call.link.input, sockets[0]);
    EXPECT_EQ(call.link.output, sockets[0]);
    EXPECT_EQ(call.node, 4);
    EXPECT_EQ(call.alias, "ada");
    EXPECT_EQ(call.real_name, "Ada Lovelace");
    EXPECT_EQ(call.limits.time_left_ms, 20u * 60'000);
    EXPECT_EQ(call.limits.idle_ms, default_idle_ms);
    EXPECT_EQ(call.link.charset, Charset::CodePage437);
    EXPECT_EQ(notes, "");
}

TEST_F(RemoteCallTest, AHandleThatIsNoSocketHereMeansStandardInputAndOutput)
{
    struct Case {
        int handle;
        const char* said;
    };
    for (const Case c : {Case{987, "987 is not open here;"}, Case{0, "0 is open here but not a socket;"}}) {
        notes.clear();
        ASSERT_TRUE(prepare_remote_call(with_drop_file(door32(2, c.handle, 20, 4)), call, error, notes)) << error;
        EXPECT_EQ(call.link.input, 0);
        EXPECT_EQ(call.link.output, 1);
        EXPECT_NE(notes.find(c.said), std::string::npos) << notes;
        EXPECT_NE(notes.find("using standard input and output"), std::string::npos) << notes;
    }
}

TEST_F(RemoteCallTest, TheCommandLineOverridesTheDropFile)
{
    RemoteRequest request = with_drop_file(door32(2, 999, 5000, 4));
    request.node = 9;
    request.minutes = 3;
    request.fd = sockets[1];
    request.idle_seconds = 45;
    request.utf8 = true;
    request.kind = RemoteKind::Telnet;
    ASSERT_TRUE(prepare_remote_call(request, call, error, notes)) << error;
    EXPECT_EQ(call.node, 9);
    EXPECT_EQ(call.limits.time_left_ms, 3u * 60'000);
    EXPECT_EQ(call.limits.idle_ms, 45'000u);
    EXPECT_EQ(call.link.input, sockets[1]);
    EXPECT_EQ(call.link.charset, Charset::Utf8);
    EXPECT_EQ(call.link.protocol, Protocol::Telnet);
    EXPECT_NE(notes.find("taken as seconds"), std::string::npos) << "the drop file's fault is still said";
}

TEST_F(RemoteCallTest, WithoutADropFileNodeOneAndNoLimit)
{
    ASSERT_TRUE(prepare_remote_call({}, call, error, notes)) << error;
    EXPECT_EQ(call.node, 1);
    EXPECT_FALSE(call.limits.time_left_ms);
    EXPECT_EQ(call.link.input, 0);
}

TEST_F(RemoteCallTest, RefusesWhatCannotBeUsed)
{
    RemoteRequest request;
    request.fd = 876;
    EXPECT_FALSE(prepare_remote_call(request, call, error, notes));
    EXPECT_EQ(error, "zuk: --fd 876: no such descriptor is open");
    request = {};
    request.drop_file = "CHAIN.TXT";
    EXPECT_FALSE(prepare_remote_call(request, call, error, notes));
    EXPECT_NE(error.find("is not a drop file"), std::string::npos) << error;
}

}  // namespace
}  // namespace terminal
