// zuk-receive: run by a web server as a CGI/1.1 program. The request comes in the environment and
// on standard input, the response goes to standard output and a fault of this side's to standard
// error, which the server keeps in its log.
#include "common/command_line.hpp"
#include "common/write_all.hpp"
#include "receive/receive.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

constexpr const char* program = "zuk-receive";
constexpr const char* usage = "Usage: zuk-receive\n"
                              "A CGI program: a web server runs it for each application the web page sends, with the\n"
                              "inbox named in ZUK_INBOX. See zuk-receive(8).\n";

std::optional<std::string> from_environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> read_standard_input(std::size_t length)
{
    std::string body(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(STDIN_FILENO, body.data() + done, length - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return body;
}

}  // namespace

int main(int argc, char** argv)
{
    // A server passes words of a query without "=" as arguments (RFC 3875, 4.4); they mean
    // nothing here. Outside a server, only --help and --version are understood.
    if (std::getenv("GATEWAY_INTERFACE") == nullptr) {
        static const option options[] = {{"help", no_argument, nullptr, command_line::help_option},
                                         {"version", no_argument, nullptr, command_line::version_option},
                                         {nullptr, 0, nullptr, 0}};
        command_line::start_reading();
        for (int choice; (choice = getopt_long(argc, argv, ":h", options, nullptr)) != -1;)
            return command_line::finish(command_line::common_answer(program, choice, argv, usage));
        return command_line::finish(command_line::refusal(
            program, "run by a web server as a CGI program (GATEWAY_INTERFACE is not set)", usage));
    }
    // A server that stops reading must not end the receiver between the store and its log line.
    std::signal(SIGPIPE, SIG_IGN);

    const receive::Response response = receive::handle(from_environment, read_standard_input, std::time(nullptr));
    if (!response.cause.empty()) {
        const std::string line = std::string(program) + ": " + response.cause + "\n";
        file_descriptor::write_all(STDERR_FILENO, line);
    }
    // A response or a cause that cannot be written has nowhere else to go: its error is let be.
    file_descriptor::write_all(STDOUT_FILENO, receive::cgi_text(response));
    return 0;
}
