// The receiver of applications sent by the web page: one CGI/1.1 request in, one response out,
// over the inbox the server's configuration names. It takes only a POST of an application file
// exactly as the program writes it, under a name of 2 to 8 characters that the inbox keeps as
// typed, and stores it through the same inbox as the door, node "web", under the same hourly
// limits. Everything it is sent is checked; nothing of a refused request reaches the inbox.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace receive {

// What the server puts in the environment (the request's meta-variables and the receiver's own
// settings): the value of a name, or none when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// Reads exactly `length` bytes of the request's body; none when the body ends sooner.
using BodyReader = std::function<std::optional<std::string>(std::size_t length)>;

// The settings: those of the settings file (inbox/settings.hpp; the one ZUK_CONFIG names, else
// /etc/zuk/zuk.conf), and over them, for this receiver alone, what the server's configuration
// puts in the environment:
inline constexpr const char* inbox_variable = "ZUK_INBOX";                // the inbox directory
inline constexpr const char* allow_origin_variable = "ZUK_ALLOW_ORIGIN";  // a page's origin for CORS
inline constexpr const char* hourly_limit_variable = "ZUK_HOURLY_LIMIT";  // the inbox's hourly_limit
inline constexpr const char* log_address_variable = "ZUK_LOG_ADDRESS";    // log_address: 1 or 0

// A body this long is refused before it is read; any application is far shorter.
inline constexpr std::size_t largest_body = 4096;
// What the log calls the sender of every file that comes through here.
inline constexpr std::string_view node = "web";

struct Response {
    int status = 500;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Status
    std::string body;
    std::string cause;  // for the server's log when the fault is on this side; empty otherwise
};

// The answer to the request the environment describes. `now` is when it came.
Response handle(const Environment& environment, const BodyReader& read_body, std::time_t now);

// The response as a CGI program writes it on standard output.
std::string cgi_text(const Response& response);

}  // namespace receive
