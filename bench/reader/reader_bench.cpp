// zuk-inbox over an inbox of 10,000 applications, half of writers and half of sites, stored by
// the program's own application file and inbox (so each has its line in received.log): the time
// of the whole program for list and for each export, its output thrown away, and of the library
// reading the inbox alone.
#include "applications/answers.hpp"
#include "applications/application_file.hpp"
#include "pc/file_system.hpp"
#include "inbox/inbox.hpp"
#include "reader/inbox_contents.hpp"
#include "reader/reports.hpp"
#include "tests/support/scratch_directory.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using applications::ApplicationKind;
using Clock = std::chrono::steady_clock;

constexpr int application_count = 10000;
constexpr int runs = 5;

void fill_inbox(const std::string& directory)
{
    std::string error;
    if (!inbox::open(directory.c_str(), {"1", "bench", "Bench Mark", ""}, error)) {
        std::fprintf(stderr, "reader_bench: %s\n", error.c_str());
        std::exit(1);
    }
    file_system::set_destination(inbox::destination);
    for (int n = 0; n < application_count; ++n) {
        const ApplicationKind kind = n % 2 == 0 ? ApplicationKind::Writer : ApplicationKind::Site;
        auto answers = applications::answers_of(kind);
        const auto fields = applications::form_of(kind).fields;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            // As long as the field takes: every answer full, the largest files there are.
            std::string answer = std::to_string(n) + " \x82" + std::string(60, static_cast<char>('a' + i));
            answer.resize(static_cast<std::size_t>(fields[i].capacity - 1));
            answers[i].assign(answer);
        }
        applications::base_name_of(kind).assign("A" + std::to_string(n % 1000));
        applications::write_application_file(kind);
    }
    file_system::set_destination(file_system::current_directory);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The program run once over `directory`, its output to /dev/null; milliseconds.
double program_run(const std::vector<std::string>& arguments, const std::string& directory)
{
    std::vector<char*> argv;
    std::string program = ZUK_INBOX_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    copies.push_back(directory);
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "reader_bench: cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto took = Clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "reader_bench: zuk-inbox %s ended with %d\n", arguments.front().c_str(), status);
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(took).count();
}

}  // namespace

int main()
{
    test_support::ScratchDirectory scratch;
    const std::string directory = (scratch.path() / "inbox").string();
    ::mkdir(directory.c_str(), 0700);
    const auto filled = Clock::now();
    fill_inbox(directory);
    std::printf("zuk-inbox over %d applications (stored in %.0f ms), median of %d runs:\n", application_count,
                std::chrono::duration<double, std::milli>(Clock::now() - filled).count(), runs);

    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"export", "--csv"}, {"export", "--json"}};
    for (const auto& command : commands) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run)
            times.push_back(program_run(command, directory));
        std::string name;
        for (const std::string& word : command)
            name += (name.empty() ? "" : " ") + word;
        std::printf("  zuk-inbox %-15s %7.1f ms\n", name.c_str(), median(times));
    }

    std::vector<double> reads;
    std::size_t bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const std::string directories[] = {directory};
        const inbox_reader::InboxContents contents = inbox_reader::read_inboxes(directories);
        reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        bytes = inbox_reader::csv_text(contents, {}, inbox_reader::CsvFlavour::Plain).size();
        if (contents.applications.size() != application_count) {
            std::fprintf(stderr, "reader_bench: %zu applications read, %zu others%s%s\n", contents.applications.size(),
                         contents.strangers.size(), contents.strangers.empty() ? "" : ": ",
                         contents.strangers.empty() ? "" : (contents.strangers[0].path + " " + contents.strangers[0].reason).c_str());
            return 1;
        }
    }
    std::printf("  reading the inbox alone   %7.1f ms (the CSV is %zu bytes)\n", median(reads), bytes);
    return 0;
}
