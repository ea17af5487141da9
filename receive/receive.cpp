// The request is judged from the cheapest question to the dearest: the method, the length, the
// type and the name before a byte of the body is read, the body before the inbox is touched; the
// inbox counts the hour's applications under its lock, which it holds until the file is stored
// and logged.
#include "receive/receive.hpp"

#include "applications/application_check.hpp"
#include "applications/application_name.hpp"
#include "common/ascii.hpp"
#include "common/command_line.hpp"
#include "common/write_all.hpp"
#include "inbox/inbox.hpp"
#include "inbox/settings.hpp"
#include "pc/code_page_437.hpp"
#include "receive/application_ids.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <unistd.h>
#include <variant>
#include <vector>

namespace receive {
namespace {

constexpr std::string_view name_parameter = "name";
constexpr std::string_view id_parameter = "id";
// Kept in lower case, since is_body_type lowers only the request's side before it compares.
constexpr std::string_view body_type = "application/octet-stream";
constexpr std::string_view preflight_max_age = "600";

// Makes an unset variable and an empty one look the same. Where the difference counts, as for
// HTTP_CONTENT_LENGTH in came_in_chunks, the environment is asked directly.
std::string variable(const Environment& environment, const char* name)
{
    return environment(name).value_or(std::string());
}

// ---- JSON ---------------------------------------------------------------------------------------

// A JSON string of UTF-8 text (the reasons and the stored names are that).
std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for
        // control characters below 0x20. As unsigned values they are 0x80 or more and are copied
        // as they are.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The body must already be complete JSON; only the line feed is added. With no-store, no cache
// answers a later request with this one's result.
Response json_response(int status, std::string body)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    response.body = std::move(body) + "\n";
    return response;
}

// Takes the reason as plain text and quotes it here, so it may hold quotes or backslashes. The
// cause stays empty, which keeps a caller's mistake out of the server's log.
Response refusal(int status, std::string_view reason)
{
    return json_response(status, "{\"error\":" + json_string(reason) + "}");
}

// A fault on this side: the caller is told only that the inbox cannot take the file now, the
// server's log gets the cause.
Response unavailable(std::string cause)
{
    Response response = refusal(503, "the group's inbox cannot take applications now; try again later");
    response.cause = std::move(cause);
    return response;
}

// ---- The request ----------------------------------------------------------------------------

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A query string's component, percent-decoded ("+" is a space, as a form encodes it).
std::optional<std::string> decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            // Both digits must be there: in "AB%8" the sign is at 2, and 2 + 2 reaches the size of
            // 4, so the text is refused and not read past its end.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%2b" gives 2 * 16 + 11 = 43, a "+". The result is not decoded again, so "%252b"
            // ends as the text "%2b".
            out += static_cast<char>(high * 16 + low);
            // The loop's own step passes the percent sign, these two its digits.
            i += 2;
        }
    }
    return out;
}

// Why a request's name is not taken.
struct NameRefusal {
    std::string reason;
};

// The name's UTF-8 as code page 437 bytes: ASCII as itself, every other character as the code of
// the character the code page shows for it (the graphic symbols of 1-31, "⌂" for 127, the high
// half); none when the text is not UTF-8 or holds a character the code page lacks. The code
// page's own bytes are not taken as well: a server may refuse those that UTF-8 never holds before
// the receiver runs, and bytes that also read as UTF-8 would name two different names.
std::optional<std::string> code_page_bytes(std::string_view text)
{
    std::string bytes;
    bool whole = true;
    const std::size_t broken = code_page_437::for_each_utf8(text, [&](char32_t character) {
        const std::optional<std::uint8_t> code = character < 0x80 ? std::optional(static_cast<std::uint8_t>(character))
                                                                  : code_page_437::from_unicode(character);
        if (code)
            bytes += static_cast<char>(*code);
        else
            whole = false;
    });
    if (broken != 0 || !whole)
        return std::nullopt;
    return bytes;
}

// The values the query gives `key`, in order, each percent-decoded (none where its encoding is
// broken); the name and the id are read through it alike.
std::vector<std::optional<std::string>> values_of(std::string_view query, std::string_view key)
{
    std::vector<std::optional<std::string>> values;
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const std::size_t equals = pair.find('=');
        if (decoded(pair.substr(0, equals)) == key)
            values.push_back(decoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1)));
    }
    return values;
}

// The application's name as typed (code page 437 bytes, without ".ZUK"), or why there is none.
// It comes as UTF-8 of the code page's characters, percent-encoded.
std::variant<std::string, NameRefusal> name_of(std::string_view query)
{
    const std::vector<std::optional<std::string>> values = values_of(query, name_parameter);
    if (!values.empty() && !values[0])
        return NameRefusal{"the name's percent-encoding is broken"};
    if (values.size() > 1)
        return NameRefusal{"the request names the application twice"};
    if (values.empty() || values[0]->empty())
        return NameRefusal{"the request names no application (?name=NAME)"};
    const std::optional<std::string> bytes = code_page_bytes(*values[0]);
    if (!bytes)
        return NameRefusal{"the name is not UTF-8 of the code page's characters"};
    const std::string& name = *bytes;
    if (auto fault = application_check::name_fault(name))
        return NameRefusal{std::move(*fault)};
    // Only a name that the inbox keeps as it is typed: one it would change is not the applicant's.
    if (name.front() == '.' || name.front() == '-')
        return NameRefusal{std::string("the name starts with \"") + name.front() + "\""};
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\')
            return NameRefusal{"the name holds a \"/\" or a \"\\\""};
        if (byte < 0x20 || byte == 0x7F)
            return NameRefusal{"the name holds a control character"};
    }
    return name;
}

// The application's id (receive/application_ids.hpp) into `id`, empty when the request carries
// none; false, with `reason`, when it is not one.
bool id_of(std::string_view query, std::string& id, std::string& reason)
{
    const std::vector<std::optional<std::string>> values = values_of(query, id_parameter);
    if (values.empty())
        return true;
    if (!values[0] || !application_ids::is_id(*values[0])) {
        reason = "the id is not " + std::to_string(application_ids::shortest_id) + " to " +
                 std::to_string(application_ids::longest_id) + " letters, digits, hyphens or underscores";
        return false;
    }
    if (values.size() > 1) {
        reason = "the request gives the application two ids";
        return false;
    }
    id = *values[0];
    return true;
}

bool is_body_type(std::string_view type)
{
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    return ascii::equals_ignoring_case(type, body_type);
}

// A chunked body has no length of its own. Servers that take one in whole and pass it on with a
// CONTENT_LENGTH of their making still show it: most pass the request's Transfer-Encoding, and
// lighttpd, which does not, passes the request's own Content-Length as HTTP_CONTENT_LENGTH
// whenever there was one.
bool came_in_chunks(const Environment& environment)
{
    if (!variable(environment, "HTTP_TRANSFER_ENCODING").empty())
        return true;
    // For other servers a missing HTTP_CONTENT_LENGTH proves nothing, hence the test of the
    // server's name before it.
    return variable(environment, "SERVER_SOFTWARE").starts_with("lighttpd/") &&
           !environment("HTTP_CONTENT_LENGTH").has_value();
}

// ---- Storing ----------------------------------------------------------------------------------

std::string in_words(int error) { return std::strerror(error); }

// The settings: the file's (ZUK_CONFIG or /etc/zuk/zuk.conf), and over them the server's
// environment's, which name this one receiver. False, with `cause`, when any is wrong.
bool settings_of(const Environment& environment, inbox::Settings& settings, std::string& cause)
{
    const std::optional<std::string> file = environment(inbox::settings_variable);
    const bool named = file && !file->empty();
    if (!inbox::read_settings_file(named ? *file : inbox::settings_file,
                                   named ? inbox::SettingsFile::Named : inbox::SettingsFile::System, settings, cause))
        return false;
    if (const auto directory = environment(inbox_variable); directory && !directory->empty())
        settings.inbox = *directory;
    std::string why;
    if (const auto limit_text = environment(hourly_limit_variable)) {
        const auto limit = inbox::hourly_limit_named(*limit_text, why);
        if (!limit) {
            cause = std::string(hourly_limit_variable) + " " + why;
            return false;
        }
        settings.rules.hourly_limit = *limit;
    }
    if (const auto logged_text = environment(log_address_variable)) {
        // "1" and "0" as the variable has always taken them.
        const auto logged = *logged_text == "1"   ? std::optional(inbox::AddressInLog::Logged)
                            : *logged_text == "0" ? std::optional(inbox::AddressInLog::LeftOut)
                                                  : inbox::address_in_log_named(*logged_text, why);
        if (!logged) {
            cause = std::string(log_address_variable) + " " + why;
            return false;
        }
        settings.rules.log_address = *logged;
    }
    return true;
}

std::time_t request_time = 0;
std::time_t time_of_request() { return request_time; }

Response too_many(const inbox::Refusal& refused)
{
    const std::string count = std::to_string(refused.most) + " application" + (refused.most == 1 ? "" : "s");
    Response response = refusal(
        429, refused.limit == inbox::Limit::AddressHour
                 ? "the group has taken " + count + " from this address in the last hour, its limit; try again later"
                 : "the group has taken " + count + " in the last hour, its limit; try again later");
    response.headers.emplace_back("Retry-After", std::to_string(refused.seconds_until_free));
    return response;
}

// The answer to a stored application, the same when its id comes again.
Response stored_response(const std::string& stored)
{
    return json_response(201, "{\"stored\":" + json_string(stored) +
                                  ",\"message\":" + json_string("Stored as " + stored + ".") + "}");
}

Response store(const Environment& environment, const std::string& name, const std::string& id, std::string_view bytes,
               std::time_t now)
{
    inbox::Settings settings;
    std::string cause;
    if (!settings_of(environment, settings, cause))
        return unavailable(cause);

    inbox::Caller caller;
    caller.node = std::string(node);
    caller.address = variable(environment, "REMOTE_ADDR");
    request_time = now;
    inbox::set_clock(time_of_request);
    std::string error;
    if (!inbox::open(settings.inbox.c_str(), caller, error, settings.rules))
        return unavailable(error);

    // An application sent again (the page tries again after a timeout) is answered as the first
    // time and neither stored nor counted again; its id stays locked until it is stored and noted.
    application_ids::Claim claim;
    if (!id.empty()) {
        if (const int id_error = application_ids::claim(settings.inbox, id, bytes, claim))
            return unavailable("cannot look up the application's id in " + settings.inbox + "/" +
                               std::string(application_ids::folder_name) + ": " + in_words(id_error));
        if (!claim.stored.empty())
            return stored_response(claim.stored);
    }

    const std::string& directory = settings.inbox;
    const std::string file_name = name + std::string(applications::file_extension);
    const int file = inbox::create(file_name);
    if (file < 0 && errno == inbox::most_stored_error)
        return too_many(inbox::last_refusal());
    if (file < 0)
        return unavailable("cannot start a file in the inbox " + directory + ": " + in_words(errno));
    if (const int write_error = file_descriptor::write_all(file, bytes)) {
        inbox::discard(file);
        ::close(file);
        return unavailable("cannot write a file in the inbox " + directory + ": " + in_words(write_error));
    }
    if (const int commit_error = inbox::commit(file)) {
        ::close(file);
        // Another writer took the last place while this one was written.
        if (commit_error == inbox::most_stored_error)
            return too_many(inbox::last_refusal());
        return unavailable("cannot store a file in the inbox " + directory + " with its line in " +
                           std::string(inbox::log_name) + ": " + in_words(commit_error));
    }
    ::close(file);

    const std::string stored(inbox::last_stored_name());
    Response response = stored_response(stored);
    if (!id.empty())
        if (const int id_error = application_ids::record(claim, stored))
            // Stored all the same: the next request with the id finds the file by its bytes.
            response.cause = "stored " + stored + " but could not note its id in " + settings.inbox + "/" +
                             std::string(application_ids::folder_name) + ": " + in_words(id_error);
    return response;
}

}  // namespace

Response handle(const Environment& environment, const BodyReader& read_given_body, std::time_t now)
{
    bool body_read = false;
    const BodyReader read_body = [&](std::size_t length) {
        body_read = true;
        return read_given_body(length);
    };

    const std::string allowed_origin = variable(environment, allow_origin_variable);
    const std::optional<std::string> origin = environment("HTTP_ORIGIN");
    const bool cross_origin_allowed = !allowed_origin.empty() && origin && *origin == allowed_origin;

    const auto answer = [&]() -> Response {
        const std::string method = variable(environment, "REQUEST_METHOD");
        if (method == "OPTIONS" && cross_origin_allowed) {
            Response response;
            response.status = 204;
            response.headers = {{"Access-Control-Allow-Methods", "POST"},
                                {"Access-Control-Allow-Headers", "Content-Type"},
                                {"Access-Control-Max-Age", std::string(preflight_max_age)}};
            return response;
        }
        if (method != "POST") {
            Response response = refusal(405, "only a POST of an application is taken here");
            response.headers.emplace_back("Allow", "POST");
            return response;
        }
        if (came_in_chunks(environment))
            return refusal(411, "the application must come with a Content-Length, not in chunks");
        const std::optional<std::string> length_text = environment("CONTENT_LENGTH");
        if (!length_text || length_text->empty())
            return refusal(411, "the application must come with a Content-Length");
        const auto length = command_line::number_named(*length_text, 0, std::numeric_limits<long>::max());
        if (!length)
            return refusal(400, "the Content-Length is not a number");
        if (static_cast<unsigned long>(*length) > largest_body)
            return refusal(413, "the body has " + std::to_string(*length) + " bytes; an application has at most " +
                                    std::to_string(largest_body));
        if (!is_body_type(variable(environment, "CONTENT_TYPE")))
            return refusal(400, "the application must be sent as " + std::string(body_type));
        const auto name = name_of(variable(environment, "QUERY_STRING"));
        if (const auto* refused = std::get_if<NameRefusal>(&name))
            return refusal(400, refused->reason);
        std::string id;
        if (std::string why; !id_of(variable(environment, "QUERY_STRING"), id, why))
            return refusal(400, why);

        const std::optional<std::string> body = read_body(static_cast<std::size_t>(*length));
        if (!body)
            return refusal(400, "the body ended before its Content-Length");
        const auto checked = application_check::check(*body);
        if (const auto* fault = std::get_if<application_check::Fault>(&checked))
            return refusal(400, "not an application file: " +
                                    (fault->line > 0 ? "line " + std::to_string(fault->line) + ": " : std::string()) +
                                    fault->reason);
        return store(environment, std::get<std::string>(name), id, *body, now);
    };

    Response response = answer();
    // A body left unread may cost the answer: Apache's mod_cgid, still writing it into a receiver
    // that has gone, resets the connection. It is read and dropped, never more than one byte past
    // the largest body.
    if (!body_read)
        if (const auto length = command_line::number_named(variable(environment, "CONTENT_LENGTH"), 1,
                                                           std::numeric_limits<long>::max()))
            read_body(std::min(static_cast<std::size_t>(*length), largest_body + 1));
    if (cross_origin_allowed) {
        response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
        response.headers.emplace_back("Vary", "Origin");
    }
    return response;
}

std::string cgi_text(const Response& response)
{
    static constexpr std::pair<int, const char*> reasons[] = {
        {201, "Created"},
        {204, "No Content"},
        {400, "Bad Request"},
        {405, "Method Not Allowed"},
        {411, "Length Required"},
        {413, "Content Too Large"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {503, "Service Unavailable"},
    };
    const char* reason = "";
    for (const auto& [status, words] : reasons)
        if (status == response.status)
            reason = words;
    std::string text = "Status: " + std::to_string(response.status) + " " + reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        text += name + ": " + value + "\r\n";
    return text + "\r\n" + response.body;
}

}  // namespace receive
