// zuk-inbox over inboxes of 1,000, 10,000 and 100,000 applications, half of writers and half of
// sites with every field full, stored by the program's own application file and inbox (so each
// has its line in received.log): for list, show (every file, named as the shell names *.ZUK) and
// the exports, the time of the whole program with its output thrown away and its peak memory.
//
//   reader_bench [--sizes 1000,10000,100000] [--runs 5]
#include "applications/answers.hpp"
#include "applications/application_file.hpp"
#include "inbox/inbox.hpp"
#include "pc/file_system.hpp"
#include "tests/support/scratch_directory.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;  // for the size of a command line

namespace {

using applications::ApplicationKind;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "reader_bench: %s\n", message.c_str());
    std::exit(1);
}

// Stores applications `from` to `to` - 1 in the inbox open for the run.
void fill_inbox(int from, int to)
{
    for (int n = from; n < to; ++n) {
        const ApplicationKind kind = n % 2 == 0 ? ApplicationKind::Writer : ApplicationKind::Site;
        auto answers = applications::answers_of(kind);
        const auto fields = applications::form_of(kind).fields;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            // As long as the field takes: every answer full, the largest files there are.
            std::string answer = std::to_string(n) + " \x82" + std::string(60, static_cast<char>('a' + i));
            answer.resize(static_cast<std::size_t>(fields[i].capacity - 1));
            answers[i].assign(answer);
        }
        // Two applications under each name, as a writer and a site who chose the same one.
        std::string base_name = "A";
        base_name += std::to_string(n / 2);
        applications::base_name_of(kind).assign(base_name);
        applications::write_application_file(kind);
    }
}

// The names of the inbox's applications in the order the shell sorts *.ZUK.
std::vector<std::string> application_names(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* entries = ::opendir(directory.c_str());
    if (entries == nullptr)
        fail("cannot read " + directory);
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".ZUK")
            names.emplace_back(name);
    }
    ::closedir(entries);
    std::sort(names.begin(), names.end());
    return names;
}

struct Run {
    double milliseconds = 0;
    long peak_kilobytes = 0;
};

// Every run is started by a process forked while the bench was still small: a process started by
// a larger one counts that one's memory in its own peak (the kernel keeps the largest resident set
// across execve). The launcher reads a run's directory and arguments from one pipe, each ended by
// a NUL and the run by an empty one, and answers with its status and Run on the other.
struct Launcher {
    pid_t pid = -1;
    int requests = -1;
    int answers = -1;
};

bool read_whole(int descriptor, void* into, std::size_t length)
{
    auto* bytes = static_cast<char*>(into);
    while (length > 0) {
        const ssize_t got = ::read(descriptor, bytes, length);
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_whole(int descriptor, const void* from, std::size_t length)
{
    const auto* bytes = static_cast<const char*>(from);
    while (length > 0) {
        const ssize_t put = ::write(descriptor, bytes, length);
        if (put <= 0)
            return false;
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

[[noreturn]] void launch_runs(int requests, int answers)
{
    for (;;) {
        std::vector<std::string> words;
        std::string word;
        char byte;
        for (;;) {
            if (!read_whole(requests, &byte, 1))
                std::_Exit(0);
            if (byte != '\0') {
                word += byte;
                continue;
            }
            if (word.empty())
                break;
            words.push_back(std::move(word));
            word.clear();
        }
        // words: the directory, then the arguments.
        std::vector<char*> argv;
        std::string program = ZUK_INBOX_PROGRAM;
        argv.push_back(program.data());
        for (std::size_t i = 1; i < words.size(); ++i)
            argv.push_back(words[i].data());
        argv.push_back(nullptr);
        const auto start = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const int output = ::open("/dev/null", O_WRONLY);
            if (output < 0 || ::dup2(output, 1) < 0 || ::chdir(words[0].c_str()) != 0)
                std::_Exit(126);
            ::execv(argv[0], argv.data());
            std::_Exit(127);
        }
        int status = -1;
        rusage usage{};
        if (child > 0)
            ::wait4(child, &status, 0, &usage);
        const Run run{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), usage.ru_maxrss};
        if (!write_whole(answers, &status, sizeof status) || !write_whole(answers, &run, sizeof run))
            std::_Exit(1);
    }
}

Launcher start_launcher()
{
    int requests[2];
    int answers[2];
    if (::pipe(requests) != 0 || ::pipe(answers) != 0)
        fail("cannot make pipes");
    const pid_t pid = ::fork();
    if (pid < 0)
        fail("cannot fork");
    if (pid == 0) {
        ::close(requests[1]);
        ::close(answers[0]);
        launch_runs(requests[0], answers[1]);
    }
    ::close(requests[0]);
    ::close(answers[1]);
    return {pid, requests[1], answers[0]};
}

Launcher launcher;

// zuk-inbox once with `arguments`, in `directory`, its output to /dev/null.
Run program_run(const std::vector<std::string>& arguments, const std::string& directory)
{
    std::string request = directory + '\0';
    for (const std::string& argument : arguments)
        request += argument + '\0';
    request += '\0';
    int status = -1;
    Run run;
    if (!write_whole(launcher.requests, request.data(), request.size()) ||
        !read_whole(launcher.answers, &status, sizeof status) || !read_whole(launcher.answers, &run, sizeof run))
        fail("the launcher of the runs is gone");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("zuk-inbox " + arguments.front() + " ended with status " + std::to_string(status));
    return run;
}

// `zuk-inbox show -- NAME...` over every application, in as few runs as the system's limit on a
// command line allows, as xargs would split it: the times added up, the largest peak.
Run show_all(const std::vector<std::string>& names, const std::string& directory)
{
    const long limit = std::min(::sysconf(_SC_ARG_MAX), 1L << 21);
    std::size_t environment = 0;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment += std::strlen(*variable) + 1 + sizeof(char*);
    const std::size_t room = static_cast<std::size_t>(limit) / 2 - environment;
    Run total;
    std::size_t next = 0;
    while (next < names.size()) {
        std::vector<std::string> arguments = {"show", "--"};
        std::size_t used = 0;
        while (next < names.size() && used + names[next].size() + 1 + sizeof(char*) < room) {
            used += names[next].size() + 1 + sizeof(char*);
            arguments.push_back(names[next++]);
        }
        const Run run = program_run(arguments, directory);
        total.milliseconds += run.milliseconds;
        total.peak_kilobytes = std::max(total.peak_kilobytes, run.peak_kilobytes);
    }
    return total;
}

std::vector<int> numbers_in(const char* text)
{
    std::vector<int> numbers;
    for (const char* at = text; *at != '\0';) {
        char* end = nullptr;
        const long number = std::strtol(at, &end, 10);
        if (end == at || number < 1 || number > 1000000)
            fail(std::string("not a list of sizes: ") + text);
        numbers.push_back(static_cast<int>(number));
        at = *end == ',' ? end + 1 : end;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace

int main(int argc, char** argv)
{
    launcher = start_launcher();
    std::vector<int> sizes = {1000, 10000, 100000};
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--sizes") == 0)
            sizes = numbers_in(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else
            fail(std::string("unknown option ") + argv[i] + "; reader_bench [--sizes 1000,10000] [--runs 5]");
    }

    test_support::ScratchDirectory scratch;
    const std::string directory = (scratch.path() / "inbox").string();
    ::mkdir(directory.c_str(), 0700);
    std::string error;
    if (!inbox::open(directory.c_str(), {"1", "bench", "Bench Mark", "192.0.2.1"}, error))
        fail(error);
    file_system::set_destination(inbox::destination);

    std::printf("zuk-inbox, the whole program with its output thrown away: median time of %d runs, and the peak\n"
                "resident memory of the largest (show: every file named as the shell names *.ZUK, split as\n"
                "xargs would where the command line would be too long)\n",
                runs);
    std::printf("  %12s  %-14s %10s %10s\n", "applications", "command", "time", "memory");
    int stored = 0;
    for (const int size : sizes) {
        const auto filling = Clock::now();
        fill_inbox(stored, size);
        stored = size;
        const double fill_seconds = std::chrono::duration<double>(Clock::now() - filling).count();
        const std::vector<std::string> names = application_names(directory);
        if (names.size() != static_cast<std::size_t>(size))
            fail(std::to_string(names.size()) + " files in the inbox, not " + std::to_string(size));

        struct Command {
            const char* name;
            std::vector<std::string> arguments;  // none: show
        };
        const Command commands[] = {{"list", {"list"}},
                                    {"show", {}},
                                    {"export --csv", {"export", "--csv"}},
                                    {"export --json", {"export", "--json"}}};
        double list_time = 0;
        for (const Command& command : commands) {
            std::vector<Run> done;
            for (int run = 0; run < runs; ++run)
                done.push_back(command.arguments.empty() ? show_all(names, directory)
                                                         : program_run(command.arguments, directory));
            std::sort(done.begin(), done.end(),
                      [](const Run& a, const Run& b) { return a.milliseconds < b.milliseconds; });
            long peak = 0;
            for (const Run& run : done)
                peak = std::max(peak, run.peak_kilobytes);
            const double time = done[done.size() / 2].milliseconds;
            if (command.arguments == std::vector<std::string>{"list"})
                list_time = time;
            std::printf("  %12d  %-14s %7.0f ms %7.1f MB", size, command.name, time, static_cast<double>(peak) / 1024);
            if (command.arguments.empty())
                std::printf("  (%.1fx list)", time / list_time);
            std::printf("\n");
        }
        std::printf("  %12s  (%d stored in %.1f s)\n", "", size, fill_seconds);
    }
    file_system::set_destination(file_system::current_directory);
    ::close(launcher.requests);
    ::waitpid(launcher.pid, nullptr, 0);
    return 0;
}
