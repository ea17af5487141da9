/*
 * Checks how prepare_remote_call puts a call together from a drop file, the command line's request
 * and the environment. The tests use real descriptors, since the code asks the system whether one
 * is open, is a socket and has a peer: a Unix socket pair for a connection without a network
 * address, and loopback TCP connections for one with an address. The call, error and notes are
 * shared by successive calls within a test; the call is reset each time, but the notes are added
 * to.
 */
#include "front_ends/terminal/remote/door.hpp"

#include "tests/support/drop_files.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace terminal {
namespace {

// All four are plain integers, so a swapped pair would still compile: type, handle, minutes, node.
std::string door32(int type, int handle, int minutes, int node)
{
    return test_support::door32(std::to_string(type), std::to_string(handle), std::to_string(minutes),
                                std::to_string(node));
}

class RemoteCallTest : public testing::Test {
protected:
    void SetUp() override
    {
        // What says where a caller came from, whatever the tests run under (an SSH login).
        for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT", "REMOTE_ADDR"})
            ::unsetenv(name);
        // Two connected sockets that pass the checks for an open descriptor and for a socket, yet
        // have no IP address.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    }
    void TearDown() override
    {
        ::close(sockets[0]);
        ::close(sockets[1]);
    }

    // The temporary stream is closed at the end of its statement, so the contents are written
    // before the request is used. Binary mode keeps the line ends as given, and a second call in a
    // test replaces the first file.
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
    // No --fd is given, so the handle in the file is used for both directions once it proves to be
    // an open socket.
    ASSERT_TRUE(prepare_remote_call(with_drop_file(door32(2, sockets[0], 20, 4)), call, error, notes)) << error;
    EXPECT_EQ(call.link.input, sockets[0]);
    EXPECT_EQ(call.link.output, sockets[0]);
    EXPECT_EQ(call.node, "4");
    EXPECT_EQ(call.alias, "ada");
    EXPECT_EQ(call.real_name, "Ada Lovelace");
    EXPECT_EQ(call.limits.time_left_ms, 20u * 60'000);
    EXPECT_EQ(call.limits.idle_ms, default_idle_ms);
    EXPECT_EQ(call.link.charset, Charset::CodePage437);
    EXPECT_EQ(call.address, "") << "a Unix socket has no address";
    // A usable socket and a plausible number of minutes leave nothing to say.
    EXPECT_EQ(notes, "");
}

TEST_F(RemoteCallTest, AHandleThatIsNoSocketHereMeansStandardInputAndOutput)
{
    struct Case {
        int handle;
        const char* said;
    };
    // Relies on 987 not being open in the test process, and on its standard input being open and
    // not a socket.
    for (const Case c : {Case{987, "987 is not open here;"}, Case{0, "0 is open here but not a socket;"}}) {
        // Notes are appended, so without this the second case would also search the first one's
        // text.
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
    // The request contradicts the file throughout. Handle 999 is not even looked at, because --fd
    // comes first, but the file is still read in full, and its 5000 minutes still leave a note.
    RemoteRequest request = with_drop_file(door32(2, 999, 5000, 4));
    request.node = 9;
    request.minutes = 3;
    request.fd = sockets[1];
    request.idle_seconds = 45;
    request.charset = Charset::Utf8;
    request.kind = RemoteKind::Telnet;
    ASSERT_TRUE(prepare_remote_call(request, call, error, notes)) << error;
    EXPECT_EQ(call.node, "9");
    EXPECT_EQ(call.limits.time_left_ms, 3u * 60'000);
    EXPECT_EQ(call.limits.idle_ms, 45'000u);
    EXPECT_EQ(call.link.input, sockets[1]);
    EXPECT_EQ(call.link.charset, Charset::Utf8);
    EXPECT_EQ(call.link.protocol, Protocol::Telnet);
    EXPECT_NE(notes.find("taken as seconds"), std::string::npos) << "the drop file's fault is still said";
}

TEST_F(RemoteCallTest, WithoutADropFileNodeOneAndNoLimit)
{
    // An empty request is a door without a drop file, so the node stays 1 just because SetUp
    // removed the SSH variables; with one set it would be "ssh".
    ASSERT_TRUE(prepare_remote_call({}, call, error, notes)) << error;
    EXPECT_EQ(call.node, "1");
    EXPECT_FALSE(call.limits.time_left_ms);
    EXPECT_EQ(call.link.input, 0);
}

TEST_F(RemoteCallTest, ATelnetCallerIsNodeTelnetUnlessTheCommandLineSaysANode)
{
    RemoteRequest request;
    request.kind = RemoteKind::Telnet;
    ASSERT_TRUE(prepare_remote_call(request, call, error, notes)) << error;
    EXPECT_EQ(call.node, "telnet");
    // The same call object is used again, so this also shows that the earlier "telnet" does not
    // linger.
    request.node = 5;
    ASSERT_TRUE(prepare_remote_call(request, call, error, notes)) << error;
    EXPECT_EQ(call.node, "5");
}

// A connected TCP socket (`family` with `loopback`) as a service manager hands it over: the
// accepted end, and the connecting end in `other`; -1 where the family is missing.
int accepted_socket(int family, const char* loopback, int& other)
{
    const int listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
        // The port stays 0, which lets the system choose a free one, so tests running side by side
        // do not collide.
        ipv4.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &ipv4.sin_addr);
        length = sizeof ipv4;
    } else {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
        ipv6.sin6_family = AF_INET6;
        // The any address, not ::1, lets an IPv4 caller reach this listener too where the system
        // allows both families on one socket.
        ipv6.sin6_addr = in6addr_any;
        length = sizeof ipv6;
    }
    // getsockname overwrites the address with the one actually bound, which is how the chosen port
    // becomes known.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        // `other` has not been set yet here, so the caller must have given it a value of its own
        // before the call.
        return -1;
    }
    // Kept in network byte order and copied as it is into the target below, so no conversion is
    // needed on either side.
    const int port = family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                       : reinterpret_cast<sockaddr_in6&>(address).sin6_port;
    // The caller connects to the loopback address of its own family.
    const int caller_family = std::string_view(loopback).find(':') == std::string_view::npos ? AF_INET : AF_INET6;
    other = ::socket(caller_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage target{};
    socklen_t target_length = 0;
    if (caller_family == AF_INET) {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(target);
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = static_cast<in_port_t>(port);
        ::inet_pton(AF_INET, loopback, &ipv4.sin_addr);
        target_length = sizeof ipv4;
    } else {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(target);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = static_cast<in_port_t>(port);
        ::inet_pton(AF_INET6, loopback, &ipv6.sin6_addr);
        target_length = sizeof ipv6;
    }
    // The system completes the connection through the listener's queue, so one thread can connect
    // first and accept afterwards. If connecting fails, `other` stays open and is the caller's to
    // close; closing the listener does not affect an accepted socket.
    const int accepted = ::connect(other, reinterpret_cast<sockaddr*>(&target), target_length) == 0
                             ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)
                             : -1;
    ::close(listener);
    return accepted;
}

TEST_F(RemoteCallTest, TheCallersAddressIsTheConnectedSocketsPeer)
{
    struct Case {
        int family;
        const char* caller;
        const char* address;
    };
    // An IPv4 caller of a listener on IPv6's any address is an IPv4 address all the same.
    for (const Case c : {Case{AF_INET, "127.0.0.1", "127.0.0.1"}, Case{AF_INET6, "127.0.0.1", "127.0.0.1"},
                         Case{AF_INET6, "::1", "::1"}}) {
        // Stays -1 when no listener could be made; the close below then just fails with EBADF.
        int other = -1;
        const int accepted = accepted_socket(c.family, c.caller, other);
        // A machine without IPv6, or one that keeps IPv4 callers off IPv6 listeners, skips the
        // case instead of failing.
        if (accepted < 0) {
            ::close(other);
            continue;  // no such loopback here
        }
        RemoteRequest request;
        request.fd = accepted;
        ASSERT_TRUE(prepare_remote_call(request, call, error, notes)) << error;
        EXPECT_EQ(call.address, c.address) << c.caller;
        ::close(accepted);
        ::close(other);
    }
}

// Where the connection has no address of its own, a telnet caller's is what socket activation
// says; a door's never is, since a BBS's environment is not about its caller.
TEST_F(RemoteCallTest, ATelnetCallersAddressMayComeFromTheServiceManager)
{
    ::setenv("REMOTE_ADDR", "198.51.100.7", 1);
    RemoteRequest request;
    // The Unix socket gives no address, so REMOTE_ADDR would be the one source left, and a door
    // must still ignore it.
    request.fd = sockets[0];
    ASSERT_TRUE(prepare_remote_call(request, call, error, notes)) << error;
    EXPECT_EQ(call.address, "");
    request.kind = RemoteKind::Telnet;
    // The link falls back to standard input, which must have no network peer of its own here, as
    // that would come before the variable.
    request.fd.reset();
    ASSERT_TRUE(prepare_remote_call(request, call, error, notes)) << error;
    EXPECT_EQ(call.address, "198.51.100.7");
    ::unsetenv("REMOTE_ADDR");
}

// A door with no drop file, as an SSH server's ForceCommand starts it, is an SSH caller; a BBS's
// door, started with one, is not, whoever started the BBS.
TEST_F(RemoteCallTest, ADoorStartedForAnSshLoginIsAnSshCaller)
{
    ::setenv("SSH_CONNECTION", "203.0.113.9 50122 192.0.2.1 22", 1);
    // Kind door with no drop file, no descriptor and no node: all four are needed for the SSH
    // rule. The address is the variable's first word.
    ASSERT_TRUE(prepare_remote_call({}, call, error, notes)) << error;
    EXPECT_EQ(call.node, "ssh");
    EXPECT_EQ(call.address, "203.0.113.9");
    // The variable is still set; the drop file alone is enough to keep the BBS's node and leave
    // the address empty.
    ASSERT_TRUE(prepare_remote_call(with_drop_file(door32(0, 0, 20, 4)), call, error, notes)) << error;
    EXPECT_EQ(call.node, "4");
    EXPECT_EQ(call.address, "");
    RemoteRequest numbered;
    // A node from the command line turns the SSH rule off as well, so it is not replaced by "ssh".
    numbered.node = 2;
    ASSERT_TRUE(prepare_remote_call(numbered, call, error, notes)) << error;
    EXPECT_EQ(call.node, "2");
    ::unsetenv("SSH_CONNECTION");
}

TEST_F(RemoteCallTest, RefusesWhatCannotBeUsed)
{
    RemoteRequest request;
    // Relies on this number not being open in the test process.
    request.fd = 876;
    EXPECT_FALSE(prepare_remote_call(request, call, error, notes));
    EXPECT_EQ(error, "zuk: --fd 876: no such descriptor is open");
    // Starts from an empty request, so that the drop file is the one thing that can be refused.
    request = {};
    request.drop_file = "CHAIN.TXT";
    EXPECT_FALSE(prepare_remote_call(request, call, error, notes));
    EXPECT_NE(error.find("is not a drop file"), std::string::npos) << error;
}

// A caller the drop file calls ASCII, or one --lines asks for, gets the line mode; the rest a
// screen.
TEST_F(RemoteCallTest, ACallerWithoutAScreenIsSaidTheProgramAsLines)
{
    const std::string ansi = door32(0, 0, 20, 4);
    std::string ascii = ansi;
    // The emulation is the line just before the node, so this finds the 1 followed by node 4 and
    // makes it 0, for ASCII. Searching from the end avoids an earlier match.
    ascii.replace(ascii.rfind("1\r\n4\r\n"), 1, "0");
    ASSERT_TRUE(prepare_remote_call(with_drop_file(ascii), call, error, notes)) << error;
    EXPECT_EQ(call.display, Display::Lines);
    ASSERT_TRUE(prepare_remote_call(with_drop_file(ansi), call, error, notes)) << error;
    EXPECT_EQ(call.display, Display::Screen);
    RemoteRequest asked = with_drop_file(ansi);
    // The file still says ANSI: the command line can turn lines on against it.
    asked.display = Display::Lines;
    ASSERT_TRUE(prepare_remote_call(asked, call, error, notes)) << error;
    EXPECT_EQ(call.display, Display::Lines);
    ASSERT_TRUE(prepare_remote_call({}, call, error, notes)) << error;
    EXPECT_EQ(call.display, Display::Screen);
}

}  // namespace
}  // namespace terminal
