// The remote call's parts from the command line, the drop file and the connection itself.
#include "front_ends/terminal/remote/door.hpp"

#include "front_ends/terminal/remote/drop_file.hpp"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <utility>

namespace terminal {
namespace {

bool is_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

bool is_socket(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// The client's address an SSH server gives the command of a login: the first word of
// SSH_CONNECTION ("client port server port"), or of the older SSH_CLIENT; empty without either.
std::string ssh_client_address()
{
    for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            const std::string_view words(value);
            return std::string(words.substr(0, words.find(' ')));
        }
    return {};
}

}  // namespace

std::string peer_address(int descriptor)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&address))
            ::inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &address, text, sizeof text);
    }
    return text;
}

bool prepare_remote_call(const RemoteRequest& request, RemoteCall& call, std::string& error, std::string& notes)
{
    DropFile dropped;
    if (request.drop_file) {
        if (!read_drop_file(request.drop_file->c_str(), dropped, error))
            return false;
        if (dropped.note)
            notes += *dropped.note + "\n";
    }
    call = RemoteCall{};
    call.link.protocol = request.kind == RemoteKind::Telnet ? Protocol::Telnet : Protocol::Plain;
    call.forced_charset = request.charset;
    call.link.charset = request.charset.value_or(Charset::CodePage437);
    call.display = request.display == Display::Lines || dropped.emulation == CallerEmulation::Ascii ? Display::Lines
                                                                                                    : Display::Screen;
    call.node = request.node                         ? std::to_string(*request.node)
                : request.kind == RemoteKind::Telnet ? std::string("telnet")
                                                     : std::to_string(dropped.node);
    call.alias = dropped.alias;
    call.real_name = dropped.real_name;

    if (request.minutes)
        call.limits.time_left_ms = static_cast<std::uint64_t>(*request.minutes) * 60'000;
    else if (dropped.seconds_left)
        call.limits.time_left_ms = static_cast<std::uint64_t>(*dropped.seconds_left) * 1000;
    if (request.idle_seconds)
        call.limits.idle_ms = static_cast<std::uint64_t>(*request.idle_seconds) * 1000;

    if (request.fd) {
        if (!is_open(*request.fd)) {
            error = "zuk: --fd " + std::to_string(*request.fd) + ": no such descriptor is open";
            return false;
        }
        call.link.input = call.link.output = *request.fd;
    } else if (dropped.connection_fd >= 0) {
        // Some packages write their own handle there and redirect standard input and output
        // instead: only an open socket of this process is the caller's connection.
        if (is_open(dropped.connection_fd) && is_socket(dropped.connection_fd)) {
            call.link.input = call.link.output = dropped.connection_fd;
        } else {
            notes += "zuk: the drop file's socket " + std::to_string(dropped.connection_fd) +
                     (is_open(dropped.connection_fd) ? " is open here but not a socket" : " is not open here") +
                     "; using standard input and output\n";
        }
    }
    call.address = peer_address(call.link.input);
    // systemd's socket units with Accept=yes say who connected there too.
    if (const char* said = std::getenv("REMOTE_ADDR");
        call.address.empty() && request.kind == RemoteKind::Telnet && said)
        call.address = said;
    // A door that an SSH server starts for a login (its ForceCommand) has no drop file and the
    // login's terminal for its connection: the caller came over SSH, from where the server says.
    // A BBS's door always has a drop file, whatever the BBS's own environment holds.
    if (request.kind == RemoteKind::Door && !request.drop_file && !request.fd && !request.node)
        if (std::string address = ssh_client_address(); !address.empty()) {
            call.node = "ssh";
            call.address = std::move(address);
        }
    return true;
}

}  // namespace terminal
