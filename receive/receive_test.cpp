// The receiver's request handling over real inbox directories, without a server: what is stored
// and logged, every refusal with the inbox left as it was, the settings and which of them wins,
// the hourly limits held by processes running together, and CORS.
#include "receive/receive.hpp"

#include "inbox/hourly_count.hpp"
#include "inbox/log_time.hpp"
#include "pc/code_page_437.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Variables = std::map<std::string, std::string>;

// Must stay defined above writer_file and site_file: globals of one source file are initialized in
// the order of their definitions, and application() reads this one while those two are being made.
// refusals() also searches for these four bytes to find an answer.
const std::string prefix = "\xC0\xC4\xC4\xFE";

// Builds a file in the layout the receiver accepts: the header, a rule of 80 hyphens, then one
// line per answer, each ended by CR LF. Answer n therefore stands on line n + 2, which is where
// the line numbers in the expected faults come from. All answers are alike, and a wrong header or
// count is built as readily as a right one.
std::string application(const std::string& header, int answers, const std::string& answer = "x")
{
    std::string file = header + "\r\n" + std::string(80, '-') + "\r\n";
    for (int n = 0; n < answers; ++n)
        file += prefix + answer + "\r\n";
    return file;
}

// 190 bytes: 15 + 2 for the header line, 80 + 2 for the rule, and 13 answers of 4 + 1 + 2. Tests
// that set a CONTENT_LENGTH of their own or limit the size of files depend on that length.
const std::string writer_file = application("     Writer App", 13);
// The answers are bytes of the high half, so comparing the stored file with this one also shows
// that the body is kept byte for byte and not converted as the name is.
const std::string site_file = application("     Site App", 15, "\xDB\xB0\xB1");

// The line feed that ends the last line starts no further line, so the size of the result is the
// number of log lines. An empty text gives none.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The fields of a log line after its time: node, alias, real name, file and address. Whatever
// the inbox logs after them is not the receiver's to say.
std::vector<std::string> fields_of(const std::string& line)
{
    // Empty fields are kept, since the alias, the real name and the address may all be empty: two
    // tabs in a row give an empty string. The last field has no tab after it and is added once the
    // loop ends.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1)
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    // A line with fewer than six fields comes back whole, time included, so that a comparison with
    // the five expected fields fails and shows the line, where the slice below would run past the
    // end.
    if (fields.size() < 6)
        return fields;
    return {fields.begin() + 1, fields.begin() + 6};
}

// What the inbox holds besides its hourly counts.
std::set<std::string> listing(const fs::path& directory)
{
    // A set, because a directory is read in no particular order. Only the top level is listed: a
    // folder such as .zuk-ids counts as one name, whatever it holds.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename() != inbox::hourly_count::file_name)
            names.insert(entry.path().filename().string());
    return names;
}

// The value of the first header with exactly this name, case included. A missing header gives
// "(none)", which can be told from a header that is there with an empty value.
std::string header(const receive::Response& response, const std::string& name)
{
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return "(none)";
}

// Calls receive::handle() in the test's own process, with a map for the server's environment and a
// string for standard input. SetUp makes a new inbox and describes a request that would be stored;
// each test passes post() only what differs from it. GoogleTest makes a new object for every test,
// so no inbox is shared between tests.
class Receive : public ::testing::Test {
protected:
    void SetUp() override
    {
        inbox_ = scratch_.path() / "inbox";
        fs::create_directory(inbox_);
        variables_ = {{"GATEWAY_INTERFACE", "CGI/1.1"},
                      {"REQUEST_METHOD", "POST"},
                      {"CONTENT_TYPE", "application/octet-stream"},
                      {"QUERY_STRING", "name=ACE"},
                      {"REMOTE_ADDR", "192.0.2.7"},
                      {"ZUK_INBOX", inbox_.string()},
                      // The settings file's defaults, whatever this machine's says.
                      {"ZUK_CONFIG", "/dev/null"}};
    }

    // Returns the path, for ZUK_CONFIG. There is one such file per test: a second call replaces
    // the text of the first, so a path taken earlier then leads to the new settings. The stream is
    // a temporary, closed at the end of its statement, so the text is written before the path is
    // handed out.
    std::string settings_file(const std::string& text) const
    {
        const fs::path path = scratch_.path() / "zuk.conf";
        std::ofstream(path) << text;
        return path.string();
    }

    // Sends one request and returns its answer. CONTENT_LENGTH is set from the body first and
    // `changes` are laid over it, so a test can state a false length. The value "(unset)" removes
    // a variable, while an empty value leaves it set but empty; the receiver tells the two apart
    // for some variables. `now` defaults to the time of each call, so a test about limits passes
    // one of its own.
    receive::Response post(const std::string& body, Variables changes = {}, std::time_t now = std::time(nullptr))
    {
        Variables variables = variables_;
        variables["CONTENT_LENGTH"] = std::to_string(body.size());
        for (const auto& [name, value] : changes)
            variables[name] = value;
        // erase() returns the iterator after the removed entry; advancing the removed one would be
        // undefined.
        for (auto it = variables.begin(); it != variables.end();)
            it = it->second == "(unset)" ? variables.erase(it) : std::next(it);
        const receive::Environment environment = [variables](const char* name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end())
                return std::nullopt;
            return found->second;
        };
        asked_.clear();
        const receive::BodyReader reader = [this, body](std::size_t length) -> std::optional<std::string> {
            // Noted before the length is judged, so a read that fails because the body is too
            // short is listed in asked_ as well.
            asked_.push_back(length);
            if (length > body.size())
                return std::nullopt;
            return body.substr(0, length);
        };
        return receive::handle(environment, reader, now);
    }

    // Reads the log anew at each call, so a test can keep the text from before a request and
    // compare it with the text after.
    std::string log() const { return test_support::file_bytes(inbox_ / "received.log"); }

    // Replaces the whole log, and adds no line end: `text` brings its own, or the next line logged
    // would run on from its last one.
    void write_log(const std::string& text) const { std::ofstream(inbox_ / "received.log", std::ios::binary) << text; }

    test_support::ScratchDirectory scratch_;
    fs::path inbox_;
    Variables variables_;
    // Emptied by post() before each request; more than one entry would mean that the body was
    // asked for twice.
    std::vector<std::size_t> asked_;  // the lengths the last request's body was read with
};

TEST_F(Receive, StoresAWriterAndASiteFileAsSentAndLogsThemAsTheWebs)
{
    const auto first = post(writer_file);
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(header(first, "Content-Type"), "application/json");
    EXPECT_EQ(first.body, "{\"stored\":\"ACE.ZUK\",\"message\":\"Stored as ACE.ZUK.\"}\n");
    EXPECT_EQ(first.cause, "");
    // The same name without an id is another application, not a repeat: it gets a numbered name
    // and the first file stays as it was.
    const auto second = post(site_file);
    EXPECT_EQ(second.body, "{\"stored\":\"ACE-2.ZUK\",\"message\":\"Stored as ACE-2.ZUK.\"}\n");

    EXPECT_EQ(test_support::file_bytes(inbox_ / "ACE.ZUK"), writer_file);
    EXPECT_EQ(test_support::file_bytes(inbox_ / "ACE-2.ZUK"), site_file);
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(fields_of(lines[0]), (std::vector<std::string>{"web", "", "", "ACE.ZUK", "192.0.2.7"}));
    EXPECT_EQ(fields_of(lines[1]), (std::vector<std::string>{"web", "", "", "ACE-2.ZUK", "192.0.2.7"}));
    // The exact set also shows that no unfinished file is left beside the stored ones.
    EXPECT_EQ(listing(inbox_), (std::set<std::string>{"ACE.ZUK", "ACE-2.ZUK", "received.log"}));
}

// The settings file says whether the address is logged; the server's ZUK_LOG_ADDRESS, for this
// receiver, wins over it.
TEST_F(Receive, LogsTheCallersAddressAsTheSettingsSay)
{
    const std::string not_logged = settings_file("log_address = no\n");
    struct Case {
        Variables changes;
        std::string logged;
    };
    // The first row has the file's default and no variable. "0" and "1" are mapped by the receiver
    // itself, "no" and "yes" go through the inbox's own reading of the setting, so both spellings
    // are tried. Six requests from one address stay below the default of ten an hour.
    const std::vector<Case> cases = {
        {{}, "192.0.2.7"},
        {{{"ZUK_LOG_ADDRESS", "0"}}, ""},
        {{{"ZUK_LOG_ADDRESS", "no"}}, ""},
        {{{"ZUK_CONFIG", not_logged}}, ""},
        {{{"ZUK_CONFIG", not_logged}, {"ZUK_LOG_ADDRESS", "1"}}, "192.0.2.7"},
        {{{"ZUK_CONFIG", not_logged}, {"ZUK_LOG_ADDRESS", "yes"}}, "192.0.2.7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(post(writer_file, c.changes).status, 201);
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), cases.size());
    // Each request adds one line at the end of the log, so line n belongs to case n. Index 4 is
    // the address, the last of the five fields.
    for (std::size_t n = 0; n < cases.size(); ++n)
        EXPECT_EQ(fields_of(lines[n])[4], cases[n].logged) << "case " << n;
}

// The inbox the settings file names, unless the server's ZUK_INBOX names another.
TEST_F(Receive, StoresIntoTheInboxTheSettingsName)
{
    const fs::path other = scratch_.path() / "other";
    fs::create_directory(other);
    const std::string names_other = settings_file("inbox = " + other.string() + "\n");
    // The fixture's ZUK_INBOX must be removed here, since it would win over the file's inbox. The
    // next request keeps it, and the file goes to inbox_ although the same settings name the other
    // directory.
    EXPECT_EQ(post(writer_file, {{"ZUK_CONFIG", names_other}, {"ZUK_INBOX", "(unset)"}}).status, 201);
    EXPECT_TRUE(fs::exists(other / "ACE.ZUK"));
    EXPECT_EQ(post(writer_file, {{"ZUK_CONFIG", names_other}}).status, 201);
    EXPECT_TRUE(fs::exists(inbox_ / "ACE.ZUK"));
}

TEST_F(Receive, ANameOfTheCodePagesHighHalfIsStoredAndAnsweredInUtf8)
{
    // "é" (0x82) in UTF-8; "+" a space; "%2b" a "+"; the quote is kept and escaped in the answer.
    const auto response = post(writer_file, {{"QUERY_STRING", "x=1&name=%C3%A9a+b%2b%22"}});
    EXPECT_EQ(response.status, 201) << response.body;
    // The literals are split after the last hexadecimal escape because such an escape takes in
    // every hexadecimal digit that follows, and the "a" of the name is one. The name has six
    // characters, within the 2 to 8 allowed, though its first takes two bytes in UTF-8.
    EXPECT_EQ(response.body, "{\"stored\":\"\xC3\xA9"
                             "a b+\\\".ZUK\",\"message\":\"Stored as \xC3\xA9"
                             "a b+\\\".ZUK.\"}\n");
    EXPECT_EQ(test_support::file_bytes(inbox_ / "\xC3\xA9"
                                                "a b+\".ZUK"),
              writer_file);
}

// Encodes every byte, letters too ("A" becomes %41), so that "&", "=", "+" and "%" reach the
// receiver as part of the name and not as marks of the query string.
std::string percent_encoded(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // Room for "%", two digits and the terminating zero. The cast to unsigned char keeps a
        // byte of the high half from being widened to a negative int, which would print more than
        // two digits.
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
        out += escaped;
    }
    return out;
}

// Each of the 256 codes as the page sends it, the character the code page shows for it in UTF-8:
// the name is the code's byte, stored under its character, or refused as a byte the inbox would
// change.
TEST_F(Receive, EveryCodeComesAsItsCharacterInUtf8AndIsTakenAsThatByte)
{
    // Far more than ten files are stored here from one address, and more than sixty in all, so
    // either default limit would turn later codes into 429.
    const std::string no_limits = settings_file("hourly_limit = none\nhourly_limit_per_address = none\n");
    for (int code = 0; code < 256; ++code) {
        // Filled without a terminating zero; the string is made from the length that encode_utf8
        // returns.
        char utf8[4];
        const std::string character(
            utf8, code_page_437::encode_utf8(code_page_437::to_unicode(static_cast<std::uint8_t>(code)), utf8));
        // The leading "A" brings the name to the two characters it needs and keeps "." and "-"
        // from standing first, where they would be refused. Those two codes are thus expected to
        // be stored.
        const std::string name = "A" + character;
        const auto response =
            post(writer_file, {{"QUERY_STRING", "name=" + percent_encoded(name)}, {"ZUK_CONFIG", no_limits}});
        // These codes come as the characters the code page shows for them, and are turned back
        // into the control bytes before name_of() looks for such bytes.
        if (code < 0x20 || code == 0x7F) {
            EXPECT_EQ(response.body, "{\"error\":\"the name holds a control character\"}\n") << code;
        } else if (code == '/' || code == '\\') {
            EXPECT_EQ(response.status, 400) << code;
        } else {
            EXPECT_EQ(response.status, 201) << code << " " << response.body;
            EXPECT_EQ(test_support::file_bytes(inbox_ / (name + ".ZUK")), writer_file) << code;
        }
    }
}

// One row of the table of refusals: post(body, changes) must give `status` and `error`. The error
// is compared with the text of the answer, not with a parsed value, so a quote or a backslash in
// it is written here as JSON escapes it.
struct Refused {
    std::string what;
    Variables changes;
    std::string body;
    int status;
    std::string error;  // the reason's words, within the JSON
};

// GoogleTest finds this function by the type of its argument, so it must stay in the namespace of
// Refused. Without it a failing row would be shown by its raw bytes and not by its description.
void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.what; }

// Every row starts from the fixture's good request and spoils it. Where a row has several faults,
// the expected words are those of the check that comes first in handle(): the megabyte of "x" is
// no application either, but its length is judged before its body is read.
std::vector<Refused> refusals()
{
    const std::string not_the_code_page = "the name is not UTF-8 of the code page's characters";
    std::string past_field = writer_file;
    past_field.replace(past_field.find(prefix + "x"), 5, prefix + std::string(20, 'h'));
    return {
        {"a GET", {{"REQUEST_METHOD", "GET"}}, "", 405, "only a POST of an application is taken here"},
        {"a PUT", {{"REQUEST_METHOD", "PUT"}}, writer_file, 405, "only a POST of an application is taken here"},
        {"a preflight nobody allowed",
         {{"REQUEST_METHOD", "OPTIONS"}, {"HTTP_ORIGIN", "https://elsewhere.example"}},
         "",
         405,
         "only a POST of an application is taken here"},
        {"no Content-Length",
         {{"CONTENT_LENGTH", "(unset)"}},
         writer_file,
         411,
         "the application must come with a Content-Length"},
        {"an empty Content-Length",
         {{"CONTENT_LENGTH", ""}},
         writer_file,
         411,
         "the application must come with a Content-Length"},
        {"a chunked body",
         {{"HTTP_TRANSFER_ENCODING", "chunked"}},
         writer_file,
         411,
         "the application must come with a Content-Length, not in chunks"},
        {"a chunked body through lighttpd",
         {{"SERVER_SOFTWARE", "lighttpd/1.4.69"}},
         writer_file,
         411,
         "the application must come with a Content-Length, not in chunks"},
        {"a Content-Length of words",
         {{"CONTENT_LENGTH", "190 bytes"}},
         writer_file,
         400,
         "the Content-Length is not a number"},
        {"a negative Content-Length",
         {{"CONTENT_LENGTH", "-1"}},
         writer_file,
         400,
         "the Content-Length is not a number"},
        {"a megabyte",
         {},
         std::string(1 << 20, 'x'),
         413,
         "the body has 1048576 bytes; an application has at most 4096"},
        {"4097 bytes", {}, std::string(4097, 'x'), 413, "the body has 4097 bytes; an application has at most 4096"},
        {"4096 bytes of no application",
         {},
         std::string(4096, 'x'),
         400,
         "not an application file: the file has 4096 bytes, more than the longest application (577)"},
        {"a body shorter than its length",
         {{"CONTENT_LENGTH", "300"}},
         writer_file,
         400,
         "the body ended before its Content-Length"},
        {"a form's body",
         {{"CONTENT_TYPE", "application/x-www-form-urlencoded"}},
         writer_file,
         400,
         "the application must be sent as application/octet-stream"},
        {"no Content-Type",
         {{"CONTENT_TYPE", "(unset)"}},
         writer_file,
         400,
         "the application must be sent as application/octet-stream"},
        {"no name", {{"QUERY_STRING", ""}}, writer_file, 400, "the request names no application (?name=NAME)"},
        {"an empty name",
         {{"QUERY_STRING", "name="}},
         writer_file,
         400,
         "the request names no application (?name=NAME)"},
        {"two names",
         {{"QUERY_STRING", "name=AB&name=CD"}},
         writer_file,
         400,
         "the request names the application twice"},
        {"a broken escape", {{"QUERY_STRING", "name=AB%8"}}, writer_file, 400, "the name's percent-encoding is broken"},
        {"a name of one character",
         {{"QUERY_STRING", "name=A"}},
         writer_file,
         400,
         "the name has 1 character; a name takes 2 to 8"},
        {"a name of nine",
         {{"QUERY_STRING", "name=ABCDEFGHI"}},
         writer_file,
         400,
         "the name has 9 characters; a name takes 2 to 8"},
        {"the name ../x", {{"QUERY_STRING", "name=..%2Fx"}}, writer_file, 400, "the name starts with \\\".\\\""},
        {"the name .x", {{"QUERY_STRING", "name=.x"}}, writer_file, 400, "the name starts with \\\".\\\""},
        // Names a shell would take for an option: the inbox would change them.
        {"the name -rf", {{"QUERY_STRING", "name=-rf"}}, writer_file, 400, "the name starts with \\\"-\\\""},
        {"the name --json", {{"QUERY_STRING", "name=--json"}}, writer_file, 400, "the name starts with \\\"-\\\""},
        {"the name -h", {{"QUERY_STRING", "name=-h"}}, writer_file, 400, "the name starts with \\\"-\\\""},
        {"a / in the name",
         {{"QUERY_STRING", "name=a%2Fb"}},
         writer_file,
         400,
         "the name holds a \\\"/\\\" or a \\\"\\\\\\\""},
        {"a \\ in the name",
         {{"QUERY_STRING", "name=a%5Cb"}},
         writer_file,
         400,
         "the name holds a \\\"/\\\" or a \\\"\\\\\\\""},
        {"a 0 in the name", {{"QUERY_STRING", "name=a%00b"}}, writer_file, 400, "the name holds a control character"},
        {"a tab in the name", {{"QUERY_STRING", "name=a%09b"}}, writer_file, 400, "the name holds a control character"},
        // The graphic symbols of the control codes are those codes.
        {"the symbol of 1 in the name",
         {{"QUERY_STRING", "name=a%E2%98%BAb"}},
         writer_file,
         400,
         "the name holds a control character"},
        {"the symbol of 127 in the name",
         {{"QUERY_STRING", "name=a%E2%8C%82b"}},
         writer_file,
         400,
         "the name holds a control character"},
        // The code page's own bytes are not taken: 0x82 is not UTF-8 (and C3 A9 would read as one
        // character, not two).
        {"a code page byte", {{"QUERY_STRING", "name=%82AB"}}, writer_file, 400, not_the_code_page},
        {"an overlong space", {{"QUERY_STRING", "name=A%C0%A0B"}}, writer_file, 400, not_the_code_page},
        {"a sequence cut short", {{"QUERY_STRING", "name=AB%C3"}}, writer_file, 400, not_the_code_page},
        {"a surrogate", {{"QUERY_STRING", "name=A%ED%A0%80B"}}, writer_file, 400, not_the_code_page},
        {"a character the code page lacks",
         {{"QUERY_STRING", "name=A%E2%82%ACB"}},
         writer_file,
         400,
         not_the_code_page},
        {"a wrong header",
         {},
         "    Writer App" + writer_file.substr(15),
         400,
         "not an application file: line 1: the first line is the header of neither a writer nor a site application"},
        {"a site file with 13 answers",
         {},
         application("     Site App", 13),
         400,
         "not an application file: line 16: the file ends after 13 answers of the site application's 15"},
        {"an answer past its field",
         {},
         past_field,
         400,
         "not an application file: line 3: answer 1 has 20 characters; its field takes 19"},
        {"a byte after the last CR LF",
         {},
         writer_file + "\x1A",
         400,
         "not an application file: line 16: more follows the last of the writer application's 13 answers"},
        {"an empty body", {}, "", 400, "not an application file: the file is empty"},
        {"an id too short",
         {{"QUERY_STRING", "name=ACE&id=0123456789abcde"}},
         writer_file,
         400,
         "the id is not 16 to 64 letters, digits, hyphens or underscores"},
        {"an id with a dot",
         {{"QUERY_STRING", "name=ACE&id=0123456789abcdef.x"}},
         writer_file,
         400,
         "the id is not 16 to 64 letters, digits, hyphens or underscores"},
        {"two ids",
         {{"QUERY_STRING", "name=ACE&id=0123456789abcdef&id=0123456789abcdef"}},
         writer_file,
         400,
         "the request gives the application two ids"},
    };
}

// Receive is already a test fixture, so only the parameter's interface is added; TestWithParam
// would bring in ::testing::Test a second time.
class RefusedRequest : public Receive, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedRequest, IsAnsweredInJsonAndLeavesTheInboxAsItWas)
{
    const Refused& refused = GetParam();
    // The file has the very name the requests ask for, and the log already has a line, so a
    // refused request that overwrote, added or logged anything would be seen. Listings compare
    // names only, which is why the contents are compared separately below.
    std::ofstream(inbox_ / "ACE.ZUK", std::ios::binary) << "earlier";
    write_log("2026-12-25T10:00:00Z\t3\tAce\tAl\tACE.ZUK\t\n");
    const auto before = listing(inbox_);

    const auto response = post(refused.body, refused.changes);
    EXPECT_EQ(response.status, refused.status);
    EXPECT_EQ(header(response, "Content-Type"), "application/json");
    EXPECT_EQ(response.body, "{\"error\":\"" + refused.error + "\"}\n");
    // A refusal is the caller's fault, so nothing goes to the server's log; a cause is for faults
    // on the receiver's side.
    EXPECT_EQ(response.cause, "");
    if (refused.status == 405) {
        EXPECT_EQ(header(response, "Allow"), "POST");
    }
    EXPECT_EQ(listing(inbox_), before);
    EXPECT_EQ(test_support::file_bytes(inbox_ / "ACE.ZUK"), "earlier");
    EXPECT_EQ(log(), "2026-12-25T10:00:00Z\t3\tAce\tAl\tACE.ZUK\t\n");
}

// Each row becomes a test with its own fixture and inbox, so no row depends on what another left
// behind.
INSTANTIATE_TEST_SUITE_P(Table, RefusedRequest, ::testing::ValuesIn(refusals()));

// A refused request's body is read all the same, up to its Content-Length and never past one byte
// more than the largest body, so that the server has sent it whole before it is answered.
TEST_F(Receive, TheBodyOfARefusalIsReadBeforeItIsAnswered)
{
    struct Case {
        std::string what;
        Variables changes;
        std::vector<std::size_t> asked;
    };
    // 4097: a Content-Length of 1048576 is cut down to this, and one of exactly 4097 passes
    // unchanged.
    const std::size_t most = receive::largest_body + 1;
    // `asked` holds the lengths of all reads, so one entry also means that handle() did not read
    // again a body it had read already. That covers the length of 400, whose read fails on the 190
    // bytes there are. Nothing is read where the length is missing, is no number or is 0, since
    // the late read takes only numbers from 1 up.
    const std::vector<Case> cases = {
        {"stored", {}, {writer_file.size()}},
        {"a name refused", {{"QUERY_STRING", "name=A"}}, {writer_file.size()}},
        {"not an application", {{"QUERY_STRING", "name=ACE"}, {"CONTENT_LENGTH", "20"}}, {20}},
        {"a form's body", {{"CONTENT_TYPE", "text/plain"}}, {writer_file.size()}},
        {"a GET", {{"REQUEST_METHOD", "GET"}}, {writer_file.size()}},
        {"in chunks", {{"HTTP_TRANSFER_ENCODING", "chunked"}}, {writer_file.size()}},
        {"a body past the largest", {{"CONTENT_LENGTH", "1048576"}}, {most}},
        {"one byte past the largest", {{"CONTENT_LENGTH", std::to_string(most)}}, {most}},
        {"a body shorter than its length", {{"CONTENT_LENGTH", "400"}}, {400}},
        {"no Content-Length", {{"CONTENT_LENGTH", "(unset)"}}, {}},
        {"a Content-Length that is no number", {{"CONTENT_LENGTH", "12x"}}, {}},
        {"a GET without a body", {{"REQUEST_METHOD", "GET"}, {"CONTENT_LENGTH", "0"}}, {}},
    };
    for (const Case& c : cases) {
        post(writer_file, c.changes);
        EXPECT_EQ(asked_, c.asked) << c.what;
    }
}

TEST_F(Receive, AnInboxThatCannotTakeTheFileOrAWrongSettingIs503WithTheCauseForTheServersLog)
{
    const std::string refused = "{\"error\":\"the group's inbox cannot take applications now; try again later\"}\n";
    struct Case {
        Variables changes;
        std::string cause;
    };
    std::ofstream(scratch_.path() / "plain", std::ios::binary) << "x";
    // Never created. It serves both as an inbox that cannot be opened and as a settings file that
    // ZUK_CONFIG names, whose absence is a fault and not a reason to use the defaults.
    const std::string missing = (scratch_.path() / "missing").string();
    // The wrong value stands on the second line, which the expected cause names as ":2:".
    const std::string wrong = settings_file("inbox = " + inbox_.string() + "\nhourly_limit = lots\n");
    const std::vector<Case> cases = {
        {{{"ZUK_INBOX", missing}}, "cannot use " + missing + " as the inbox: No such file or directory"},
        {{{"ZUK_INBOX", (scratch_.path() / "plain").string()}},
         "cannot use " + (scratch_.path() / "plain").string() + " as the inbox: Not a directory"},
        {{{"ZUK_HOURLY_LIMIT", "lots"}}, "ZUK_HOURLY_LIMIT takes a number from 0 to 1000000 or none, not \"lots\""},
        {{{"ZUK_HOURLY_LIMIT", "-5"}}, "ZUK_HOURLY_LIMIT takes a number from 0 to 1000000 or none, not \"-5\""},
        {{{"ZUK_LOG_ADDRESS", "maybe"}}, "ZUK_LOG_ADDRESS takes yes or no, not \"maybe\""},
        {{{"ZUK_CONFIG", missing}}, missing + ": No such file or directory"},
        {{{"ZUK_CONFIG", wrong}}, wrong + ":2: hourly_limit takes a number from 0 to 1000000 or none, not \"lots\""},
    };
    for (const Case& c : cases) {
        const auto response = post(writer_file, c.changes);
        EXPECT_EQ(response.status, 503) << c.cause;
        // The answer is the same for every fault: the paths and settings appear only in the cause,
        // which the caller is not sent.
        EXPECT_EQ(response.body, refused);
        EXPECT_EQ(response.cause, c.cause);
    }
    // Stricter than listing(), which passes over the file of hourly counts: not even that may have
    // been made here.
    EXPECT_TRUE(fs::is_empty(inbox_));
}

TEST_F(Receive, AFullInboxIs503AndKeepsNothingOfTheFile)
{
    ASSERT_EQ(post(writer_file).status, 201);
    // Taken after one stored application, so that the comparison covers an inbox that already has
    // a file and a log.
    const auto before = listing(inbox_);
    const std::string log_before = log();
    receive::Response response;
    {
        // The limit is below the 190 bytes of the application, so the write itself fails and
        // store() discards the file. It holds only inside the braces: the last request of the test
        // must find room again.
        test_support::FileSizeLimit full(100);
        response = post(writer_file);
    }
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.cause, "cannot write a file in the inbox " + inbox_.string() + ": File too large");
    EXPECT_EQ(listing(inbox_), before);
    EXPECT_EQ(log(), log_before);
    EXPECT_EQ(post(writer_file).status, 201);
}

// A disk with room for the file but not for its whole line: 503, and neither the file nor a part
// of the line is kept.
TEST_F(Receive, AFileWhoseLineDoesNotFitIs503AndNotStored)
{
    // A long filler line, so that a limit set just above the log's size is still well above the
    // 190 bytes of the application. With a short log the application itself would fail to fit,
    // which is the case of the test before.
    write_log(std::string(1000, '#') + "\n");
    ASSERT_EQ(post(writer_file).status, 201);
    const auto before = listing(inbox_);
    const std::string log_before = log();
    receive::Response response;
    {
        // 30 bytes are too few for the new line: the time takes 20, and with the node, the tabs
        // and "ACE-2.ZUK" it has 36 before the address. The file is thus written whole, and the
        // failure comes in commit(), which must take back both the file and the part of the line.
        test_support::FileSizeLimit full(log_before.size() + 30);
        response = post(writer_file);
    }
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.cause, "cannot store a file in the inbox " + inbox_.string() +
                                  " with its line in received.log: No space left on device");
    EXPECT_EQ(listing(inbox_), before);
    EXPECT_EQ(log(), log_before);
}

TEST_F(Receive, TheHourlyLimitCountsEveryWayInOfTheLastHour)
{
    // A fixed time at the start of a minute, because the seconds expected below depend on where in
    // its minute each file was logged.
    const std::time_t now = 1798200000;  // 2026-12-25T12:00:00Z, a minute's start
    std::string lines;
    // Older than the hour and its minute: not counted.
    for (int n = 0; n < 100; ++n)
        lines += inbox::utc_time_text(now - 3660 - 100 + n) + "\tweb\t\t\tOLD.ZUK\t\n";
    // The door's and the telnet service's count with the web's, the oldest 3000 s ago.
    lines += inbox::utc_time_text(now - 3000) + "\t7\tAce\tAl\tDOOR.ZUK\t\n";
    lines += inbox::utc_time_text(now - 2000) + "\ttelnet\t\t\tTEL.ZUK\t198.51.100.1\t\n";
    lines += inbox::utc_time_text(now - 10) + "\tweb\t\t\tNEW.ZUK\t\n";
    // Only the lines are written, not the files they name: what counts toward the limit is the log
    // and not the files present.
    write_log(lines);

    // The three recent lines and this file make four, so the limit of 4 is met exactly and the
    // next request is refused.
    EXPECT_EQ(post(writer_file, {{"ZUK_HOURLY_LIMIT", "4"}}, now).status, 201);
    const std::string full_log = log();
    const auto refused = post(writer_file, {{"ZUK_HOURLY_LIMIT", "4"}}, now);
    EXPECT_EQ(refused.status, 429);
    // The oldest's place frees 61 minutes after its minute began.
    EXPECT_EQ(header(refused, "Retry-After"), "660");
    EXPECT_EQ(refused.body,
              "{\"error\":\"the group has taken 4 applications in the last hour, its limit; try again later\"}\n");
    EXPECT_EQ(log(), full_log);
    EXPECT_EQ(listing(inbox_), (std::set<std::string>{"ACE.ZUK", "received.log"}));

    // Under a lower limit, three of the four must age out first: the third oldest came 10 s ago,
    // in the minute before this one.
    EXPECT_EQ(header(post(writer_file, {{"ZUK_HOURLY_LIMIT", "2"}}, now), "Retry-After"), "3600");
    // A limit of 0 takes nothing at all, and is not another way of writing "none".
    EXPECT_EQ(post(writer_file, {{"ZUK_HOURLY_LIMIT", "0"}}, now).status, 429);
    // One second before the 660 announced above the place is still taken, and at 660 it is free.
    // The file stored then brings the count back to four, so the last request gets in only because
    // "none" lifts the limit.
    EXPECT_EQ(post(writer_file, {{"ZUK_HOURLY_LIMIT", "4"}}, now + 659).status, 429);
    EXPECT_EQ(post(writer_file, {{"ZUK_HOURLY_LIMIT", "4"}}, now + 660).status, 201);
    EXPECT_EQ(post(writer_file, {{"ZUK_HOURLY_LIMIT", "none"}}, now + 660).status, 201);
}

TEST_F(Receive, TheLimitPerAddressIsTheSettingsFiles)
{
    // One time for all the requests, so the result does not depend on how long they take.
    const std::time_t now = std::time(nullptr);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(post(writer_file, {}, now).status, 201);
    const auto refused = post(writer_file, {}, now);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, "{\"error\":\"the group has taken 10 applications from this address in the last hour, "
                            "its limit; try again later\"}\n");
    // Only its presence is checked: the number depends on the second of the minute at which the
    // test runs.
    EXPECT_NE(header(refused, "Retry-After"), "(none)");
    EXPECT_EQ(post(writer_file, {{"REMOTE_ADDR", "192.0.2.8"}}, now).status, 201);
    // The second address has one file from the request above, so two more reach the limit of 3 and
    // the next is refused.
    const std::string three = settings_file("hourly_limit_per_address = 3\n");
    EXPECT_EQ(post(writer_file, {{"ZUK_CONFIG", three}, {"REMOTE_ADDR", "192.0.2.8"}}, now).status, 201);
    EXPECT_EQ(post(writer_file, {{"ZUK_CONFIG", three}, {"REMOTE_ADDR", "192.0.2.8"}}, now).status, 201);
    EXPECT_EQ(post(writer_file, {{"ZUK_CONFIG", three}, {"REMOTE_ADDR", "192.0.2.8"}}, now).status, 429);
    // Ten files of the first address and three of the second; the refused requests logged nothing.
    EXPECT_EQ(lines_of(log()).size(), 13u);
}

TEST_F(Receive, TheDefaultLimitIsSixtyAnHour)
{
    const std::time_t now = std::time(nullptr);
    std::string lines;
    // The lines carry no address, so they count toward the inbox's limit alone. The file stored
    // below is the 60th, and the refusal after it cannot come from the limit per address, which
    // allows ten.
    for (int n = 0; n < 59; ++n)
        lines += inbox::utc_time_text(now - 60) + "\tweb\t\t\tX.ZUK\t\n";
    write_log(lines);
    EXPECT_EQ(post(writer_file, {}, now).status, 201);
    EXPECT_EQ(post(writer_file, {}, now).status, 429);
}

TEST_F(Receive, AReceiverReadsOnlyTheLogsLastHourHoweverLongItIs)
{
    const std::time_t now = std::time(nullptr);
    // 4 MB of old lines, then a line cut by a window's edge would still count once.
    std::string lines;
    // Two hours old, so none of these lines may count.
    const std::string old_line = inbox::utc_time_text(now - 7200) + "\tweb\t\t\tOLD.ZUK\t192.0.2.1\n";
    while (lines.size() < (4u << 20))
        lines += old_line;
    for (int n = 0; n < 500; ++n)
        lines += inbox::utc_time_text(now - 100) + "\tweb\t\t\tNEW.ZUK\t192.0.2.1\n";
    write_log(lines);
    // 500 recent lines and this file make 501. The pair of requests pins the count from both
    // sides: a line counted twice would refuse the first, and a line lost would let the second in.
    EXPECT_EQ(post(writer_file, {{"ZUK_HOURLY_LIMIT", "501"}}, now).status, 201);
    EXPECT_EQ(post(writer_file, {{"ZUK_HOURLY_LIMIT", "501"}}, now).status, 429);
}

// Receivers running together (a process each, as a server runs them) never store past a limit,
// and none of them loses a file under the same name: the inbox's, from addresses of their own,
// and one address's.
TEST_F(Receive, ReceiversRunningTogetherNeverPassALimit)
{
    // More than either limit, so that some must be refused: 14 of the 24 in the first case and 20
    // in the second.
    constexpr int receivers = 24;
    struct Case {
        std::string settings;
        bool one_address;
        int stored;
    };
    // Each case sets the limit it is not about out of reach, none or 100, so that only the other
    // can refuse.
    for (const Case& c : {Case{"hourly_limit = 10\nhourly_limit_per_address = none\n", false, 10},
                          Case{"hourly_limit = 100\nhourly_limit_per_address = 4\n", true, 4}}) {
        const fs::path inbox = scratch_.path() / ("inbox-" + std::to_string(c.stored));
        fs::create_directory(inbox);
        // Overwrites the settings of the case before, which is possible only because all of that
        // case's children have been waited for by then.
        const std::string settings = settings_file(c.settings);
        std::vector<pid_t> children;
        for (int n = 0; n < receivers; ++n) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child reports through its exit status: 0 for stored, 1 for limited, 2 for
            // anything else. It leaves by _exit, which runs no destructors and no exit handlers,
            // so it neither touches the scratch directory it shares with the parent nor goes on
            // with the parent's tests.
            if (child == 0) {
                const auto response =
                    post(writer_file, {{"ZUK_CONFIG", settings},
                                       {"ZUK_INBOX", inbox.string()},
                                       {"REMOTE_ADDR", c.one_address ? "192.0.2.1" : "192.0.2." + std::to_string(n)}});
                ::_exit(response.status == 201 ? 0 : response.status == 429 ? 1 : 2);
            }
            children.push_back(child);
        }
        int stored = 0, limited = 0;
        for (const pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            stored += WEXITSTATUS(status) == 0;
            limited += WEXITSTATUS(status) == 1;
        }
        EXPECT_EQ(stored, c.stored);
        // With the count of those stored this accounts for every child, so none can have ended
        // with status 2.
        EXPECT_EQ(limited, receivers - c.stored);
        EXPECT_EQ(lines_of(test_support::file_bytes(inbox / "received.log")).size(),
                  static_cast<std::size_t>(c.stored));
        // One name per stored file and one for the log. All asked for the same name, so a file
        // that replaced another would leave the listing short.
        EXPECT_EQ(listing(inbox).size(), static_cast<std::size_t>(c.stored) + 1);
    }
}

// The page tries again after a timeout or a lost answer, with the application's id: the receiver
// answers as it did the first time and stores nothing more, even past the hourly limit.
TEST_F(Receive, AnApplicationSentAgainWithItsIdIsStoredOnceAndAnsweredAsBefore)
{
    const Variables first_id = {{"QUERY_STRING", "name=ACE&id=0123456789abcdef0123456789abcdef"}};
    const Variables other_id = {{"QUERY_STRING", "name=ACE&id=fedcba9876543210"}};
    const auto first = post(writer_file, first_id);
    ASSERT_EQ(first.status, 201) << first.body;
    const auto again = post(writer_file, first_id);
    EXPECT_EQ(again.status, 201);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.body, "{\"stored\":\"ACE.ZUK\",\"message\":\"Stored as ACE.ZUK.\"}\n");
    // The limit is already met by the one file stored. The answer must still be the first one,
    // since the id is looked up before the inbox is asked for a place.
    Variables first_id_past_the_limit = first_id;
    first_id_past_the_limit["ZUK_HOURLY_LIMIT"] = "1";
    EXPECT_EQ(post(writer_file, first_id_past_the_limit).body, first.body);
    // Another id, or none, is another application.
    EXPECT_EQ(post(writer_file, {{"QUERY_STRING", "name=ACE&id=fedcba9876543210"}, {"ZUK_HOURLY_LIMIT", "1"}}).status,
              429);
    // This id was refused just above for the limit. A refusal notes nothing under the id, so the
    // same request is now stored as a new file.
    const auto other = post(writer_file, other_id);
    EXPECT_NE(other.body.find("ACE-2.ZUK"), std::string::npos) << other.body;
    // The bytes are the same as before, but without an id nothing marks them as a repeat.
    EXPECT_NE(post(writer_file).body.find("ACE-3.ZUK"), std::string::npos);
    EXPECT_EQ(post(writer_file, other_id).body, other.body);
    EXPECT_EQ(listing(inbox_),
              (std::set<std::string>{"ACE.ZUK", "ACE-2.ZUK", "ACE-3.ZUK", ".zuk-ids", "received.log"}));
    // Six of the requests were answered with 201, but a repeat adds no line.
    EXPECT_EQ(lines_of(log()).size(), 3u);
}

TEST_F(Receive, AnApplicationRefusedWithItsIdIsStoredWhenItComesAgain)
{
    const Variables id = {{"QUERY_STRING", "name=ACE&id=0123456789abcdef"}};
    Variables limited = id;
    // A limit of 0 refuses the request after its id has been claimed, which is the state this test
    // is about: claimed, but with no stored name recorded.
    limited["ZUK_HOURLY_LIMIT"] = "0";
    EXPECT_EQ(post(writer_file, limited).status, 429);
    EXPECT_EQ(post(writer_file, id).status, 201);
    EXPECT_EQ(listing(inbox_), (std::set<std::string>{"ACE.ZUK", ".zuk-ids", "received.log"}));
}

TEST_F(Receive, ReceiversGivenOneIdTogetherStoreItOnce)
{
    constexpr int receivers = 12;
    std::vector<pid_t> children;
    std::vector<int> answers;
    for (int n = 0; n < receivers; ++n) {
        // One pipe per child brings its answer back, since an exit status cannot hold the body.
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_ends[0]);
            // The addresses differ, so the limit of ten per address cannot be what keeps twelve
            // receivers from storing more than one file.
            const auto response = post(writer_file, {{"QUERY_STRING", "name=ACE&id=0123456789abcdef"},
                                                     {"REMOTE_ADDR", "192.0.2." + std::to_string(n)}});
            const ssize_t written = ::write(pipe_ends[1], response.body.data(), response.body.size());
            ::_exit(response.status == 201 && written == static_cast<ssize_t>(response.body.size()) ? 0 : 1);
        }
        ::close(pipe_ends[1]);
        // The parent has closed its writing end by now, before the next fork, so later children do
        // not inherit it.
        children.push_back(child);
        answers.push_back(pipe_ends[0]);
    }
    // Waiting before reading is possible because an answer has only 52 bytes: it fits in the pipe,
    // so the child can write it and end with nobody reading. For the same reason one read gets it
    // whole.
    for (std::size_t n = 0; n < children.size(); ++n) {
        int status = 0;
        ::waitpid(children[n], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "receiver " << n;
        char body[256];
        const ssize_t got = ::read(answers[n], body, sizeof body);
        ::close(answers[n]);
        EXPECT_EQ(std::string(body, got > 0 ? static_cast<std::size_t>(got) : 0),
                  "{\"stored\":\"ACE.ZUK\",\"message\":\"Stored as ACE.ZUK.\"}\n");
    }
    // A second store would show here as ACE-2.ZUK.
    EXPECT_EQ(listing(inbox_), (std::set<std::string>{"ACE.ZUK", ".zuk-ids", "received.log"}));
    EXPECT_EQ(lines_of(log()).size(), 1u);
}

TEST_F(Receive, AllowsThePageOfTheConfiguredOriginAndNoOther)
{
    const Variables allowed = {{"ZUK_ALLOW_ORIGIN", "https://page.example"}, {"HTTP_ORIGIN", "https://page.example"}};

    Variables preflight = allowed;
    preflight["REQUEST_METHOD"] = "OPTIONS";
    const auto answer = post("", preflight);
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "https://page.example");
    // Tells caches that the answer depends on the request's Origin, so that one made for this page
    // is not given to another.
    EXPECT_EQ(header(answer, "Vary"), "Origin");
    EXPECT_EQ(header(answer, "Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(header(answer, "Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(header(answer, "Access-Control-Max-Age"), "600");

    const auto stored = post(writer_file, allowed);
    EXPECT_EQ(stored.status, 201);
    EXPECT_EQ(header(stored, "Access-Control-Allow-Origin"), "https://page.example");
    // A refusal is readable by the page too.
    const auto refused = post("x", allowed);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), "https://page.example");

    // Another origin, or none configured: no CORS headers, and no preflight.
    for (const Variables& other :
         {Variables{{"ZUK_ALLOW_ORIGIN", "https://page.example"}, {"HTTP_ORIGIN", "https://other.example"}},
          Variables{{"HTTP_ORIGIN", "https://page.example"}}}) {
        Variables other_preflight = other;
        other_preflight["REQUEST_METHOD"] = "OPTIONS";
        EXPECT_EQ(post("", other_preflight).status, 405);
        // The origin decides only the preflight and the headers: the POST itself is handled as
        // usual, and it is the browser that keeps the answer from the page.
        const auto response = post(writer_file, other);
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "(none)");
        EXPECT_EQ(header(response, "Vary"), "(none)");
    }
}

// Needs no inbox, so it is a plain test without the fixture. Comparing the whole text fixes the
// order of the headers, the CR LF line ends, the empty line before the body and the body passed on
// unchanged.
TEST(CgiText, IsTheStatusLineTheHeadersAndTheBody)
{
    receive::Response response;
    response.status = 429;
    response.headers = {{"Content-Type", "application/json"}, {"Retry-After", "12"}};
    response.body = "{}\n";
    EXPECT_EQ(receive::cgi_text(response),
              "Status: 429 Too Many Requests\r\nContent-Type: application/json\r\nRetry-After: 12\r\n\r\n{}\n");
}

}  // namespace
