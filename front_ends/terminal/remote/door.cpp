#include "front_ends/terminal/remote/door.hpp"

#include "front_ends/terminal/remote/drop_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace terminal {
namespace {

bool is_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

bool is_socket(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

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
    call.link.charset = request.utf8 ? Charset::Utf8 : Charset::CodePage437;
    call.node = request.node.value_or(dropped.node);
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
    return true;
}

}  // namespace terminal
