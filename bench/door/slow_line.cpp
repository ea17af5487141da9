// A line of 9600 baud between the real zuk --door and a terminal played here: every byte either
// way takes its time on the line (960 bytes a second), the terminal answers a question once its
// last byte has reached it, and its answer reaches zuk once the answer's last byte has. The title
// is shown when the last byte of the frame that clears the screen has reached the terminal.
#include "bench/door/slow_line.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace slow_line {
namespace {

// 9600 baud with a start and a stop bit.
constexpr double seconds_per_byte = 1.0 / 960.0;

// Everything: xterm's recorded answers, in an 80x25 window, two rounds of them; a UTF-8 terminal
// whose defaults are its user's, so its frames are larger. The others are terminals of code page
// 437 and the PC's colours, which get the same frames: a BBS terminal that answers all it is asked
// (as a CTerm too old for fonts does), one that answers only the cursor reports, one that answers
// nothing.
enum class Answers { Everything, BbsEverything, CursorOnly, Nothing };

double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// What the terminal answers to each question.
std::optional<std::string> answer_to(std::string_view question, int cursor_reports, Answers answers)
{
    if (answers == Answers::Nothing)
        return std::nullopt;
    // The probe's character as one column, or as its two bytes.
    if (question == "\x1b[6n")
        return cursor_reports == 0 ? "\x1b[25;80R" : answers == Answers::Everything ? "\x1b[2;2R" : "\x1b[2;3R";
    if (answers == Answers::CursorOnly)
        return std::nullopt;
    if (answers == Answers::BbsEverything)
        return question == "\x1b[c" ? std::optional<std::string>("\x1b[=67;84;101;114;109;1;156c") : std::nullopt;
    if (question == "\x1b[>0q")
        return "\x1bP>|XTerm(379)\x1b\\";
    if (question == "\x1b[c")
        return "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
    if (question == "\x1b]10;?\x1b\\")
        return "\x1b]10;rgb:bebe/bebe/bebe\x1b\\";
    if (question == "\x1b]11;?\x1b\\")
        return "\x1b]11;rgb:0000/0000/0000\x1b\\";
    if (question == "\x1b]12;?\x1b\\")
        return "\x1b]12;rgb:bebe/bebe/bebe\x1b\\";
    return std::nullopt;
}

constexpr std::array<std::string_view, 7> questions{"\x1b[6n",         "\x1b[>0q",        "\x1b[c",  "\x1b]10;?\x1b\\",
                                                    "\x1b]11;?\x1b\\", "\x1b]12;?\x1b\\", "\x1b[=1n"};

// One call's seconds from its start: to the first byte of the title's frame reaching the
// terminal, the discovery's part, and to its last, the title shown.
struct Times {
    double discovered;
    double shown;
};

std::optional<Times> time_to_title(const char* zuk, const char* settings_file, Answers answers)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
        return std::nullopt;
    char folder[] = "/tmp/zuk-slow-line-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return std::nullopt;
    const double start = now_s();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(sockets[1], 0);
        ::dup2(sockets[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::setenv("ZUK_CONFIG", settings_file, 1);
        if (::chdir(folder) != 0)
            ::_exit(127);
        ::execl(zuk, zuk, "--door", "--inbox", ".", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(sockets[1]);
    const int line = sockets[0];
    ::fcntl(line, F_SETFL, O_NONBLOCK);

    std::string sent;                                        // every byte zuk sent
    std::vector<double> reached;                             // when each reached the terminal
    double down_free = start;                                // when the line towards the terminal is free again
    double up_free = start;                                  // and the line back
    std::deque<std::pair<double, std::string>> answers_due;  // to be written when they have arrived
    std::size_t looked_at = 0;
    int cursor_reports = 0;
    std::optional<Times> title;
    while (!title && now_s() - start < 10) {
        double wait = 0.005;
        if (!answers_due.empty())
            wait = std::clamp(answers_due.front().first - now_s(), 0.0, wait);
        pollfd readable{line, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(wait * 1000));
        char chunk[65536];
        const ssize_t count = ::read(line, chunk, sizeof chunk);
        if (count == 0)
            break;
        if (count > 0) {
            const double arrived = now_s();
            double at = std::max(arrived, down_free);
            const double first_reached = at + seconds_per_byte;
            const std::string_view bytes(chunk, static_cast<std::size_t>(count));
            for (std::size_t i = 0; i < bytes.size(); ++i)
                reached.push_back(at += seconds_per_byte);
            down_free = at;
            // zuk writes a frame in one write: the first that clears the screen is the title's.
            if (bytes.find("\x1b[2J") != std::string_view::npos)
                title = Times{first_reached - start, at - start};
            sent += bytes;
        }
        // The questions whole so far, each answered once it has reached the terminal.
        for (;;) {
            std::size_t first = std::string::npos;
            std::string_view question;
            for (const std::string_view q : questions)
                if (const std::size_t at = sent.find(q, looked_at); at < first) {
                    first = at;
                    question = q;
                }
            if (first == std::string::npos)
                break;
            looked_at = first + question.size();
            const double heard = reached[looked_at - 1];
            if (const auto answer = answer_to(question, cursor_reports, answers)) {
                up_free = std::max(heard, up_free) + static_cast<double>(answer->size()) * seconds_per_byte;
                answers_due.emplace_back(up_free, *answer);
            }
            if (question == "\x1b[6n")
                ++cursor_reports;
        }
        while (!answers_due.empty() && answers_due.front().first <= now_s()) {
            const std::string& answer = answers_due.front().second;
            if (::write(line, answer.data(), answer.size()) < 0 && errno != EAGAIN)
                break;
            answers_due.pop_front();
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(line);
    std::system((std::string("rm -rf ") + folder).c_str());
    return title;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

void print_title_times(const char* zuk, const char* settings_file)
{
    constexpr int runs = 5;
    const struct {
        Answers answers;
        const char* said;
    } kinds[] = {
        {Answers::Everything, "xterm, answering everything (UTF-8, its own colours)"},
        {Answers::BbsEverything, "a BBS terminal answering everything it is asked"},
        {Answers::CursorOnly, "one answering only the cursor reports"},
        {Answers::Nothing, "one answering nothing"},
    };
    std::printf("  the title over a 9600 baud line, from the call's start to the first byte of its frame and "
                "to the last\n  (zuk --door, median of %d calls; the last three get the same frames):\n",
                runs);
    double bbs = 0;
    for (const auto& kind : kinds) {
        std::vector<double> discovered, shown;
        for (int run = 0; run < runs; ++run)
            if (const auto time = time_to_title(zuk, settings_file, kind.answers)) {
                discovered.push_back(time->discovered);
                shown.push_back(time->shown);
            }
        if (shown.empty()) {
            std::printf("    %-54s no title\n", kind.said);
            continue;
        }
        const double title = median(shown);
        std::printf("    %-54s %.2f s, title %.2f s", kind.said, median(discovered), title);
        if (kind.answers == Answers::BbsEverything)
            bbs = title;
        else if (kind.answers != Answers::Everything)
            std::printf(" (%+.2f s)", title - bbs);
        std::printf("\n");
    }
}

}  // namespace slow_line
