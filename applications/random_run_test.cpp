// Random key streams through both questionnaires: no stream crashes or hangs the program, and
// every file a run leaves has the layout of an application file.
#include "applications/application_file.hpp"
#include "applications/answers.hpp"
#include "pc/file_system.hpp"
#include "applications/forms.hpp"
#include "applications/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using applications::ApplicationKind;

constexpr int runs = 3000;
// Far more waits than any stream of the lengths below can cause: more means a hang.
constexpr int most_waits = 100000;

// A key stream weighted so that most runs reach the file: many Enters, some Backspaces, letters,
// control codes, extended keys and high codes. No "/", so every file lands in the scratch
// directory; now and then a Ctrl-Break.
std::string random_keys(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(1, 400);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string script;
    const int keys = length(random);
    for (int i = 0; i < keys; ++i) {
        const int choice = percent(random);
        int code;
        if (choice < 25) {
            script += "Enter ";
            continue;
        }
        if (choice < 33) {
            script += "Backspace ";
            continue;
        }
        if (choice < 38) {
            do
                code = byte(random);
            while (code == '/');
            script += "code:0 code:" + std::to_string(code) + " ";
            continue;
        }
        if (choice == 38 && percent(random) < 10) {
            script += "Break ";
            continue;
        }
        code = choice < 80 ? letter(random) : byte(random);
        if (code == '/')
            code = '.';
        script += "code:" + std::to_string(code) + " ";
    }
    return script;
}

std::string expected_file(ApplicationKind kind)
{
    std::string file = std::string(kind == ApplicationKind::Writer ? applications::writer_file_header
                                                                    : applications::site_file_header);
    file += "\r\n" + std::string(80, '-') + "\r\n";
    for (const auto& answer : applications::answers_of(kind)) {
        file += applications::answer_prefix;
        file += answer.view();
        file += "\r\n";
    }
    return file;
}

TEST(RandomRuns, NeverCrashNeverHangAndLeaveOnlyWellFormedFiles)
{
    test_support::ScratchDirectory directory;
    const unsigned seed = 20261222;
    std::mt19937 random(seed);
    int returned = 0;
    int ended = 0;
    for (int run = 0; run < runs; ++run) {
        const ApplicationKind kind = run % 2 == 0 ? ApplicationKind::Writer : ApplicationKind::Site;
        const std::string script = random_keys(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": " + script);

        test_support::start_machine();
        replay::load_script(script);
        int waits = 0;
        replay::observe_waits([&](replay::WaitKind, unsigned) {
            if (++waits > most_waits)
                throw std::runtime_error("the program does not stop waiting");
        });
        const auto outcome = replay::run(kind == ApplicationKind::Writer ? applications::run_writer_application
                                                                         : applications::run_site_application);

        const auto& form = applications::form_of(kind);
        const auto answers = applications::answers_of(kind);
        if (outcome.stop == replay::Stop::Returned) {
            ++returned;
            for (std::size_t n = 0; n < answers.size(); ++n) {
                ASSERT_GE(answers[n].size(), 1u);
                ASSERT_LE(answers[n].size(), static_cast<std::size_t>(form.fields[n].capacity - 1));
            }
            const auto base_name = applications::base_name_of(kind).view();
            ASSERT_GE(base_name.size(), 2u);
            ASSERT_LE(base_name.size(), 8u);
            const std::string path = file_system::host_name(applications::file_name_of(kind).view()).data();
            ASSERT_EQ(test_support::file_bytes(path), expected_file(kind));
            ASSERT_EQ(replay::standard_output(), "");
            std::filesystem::remove(path);
        } else if (outcome.stop == replay::Stop::Ended) {
            ++ended;
            if (outcome.exit_status == 255) {
                ASSERT_EQ(replay::standard_output(), "");
            } else {
                // Only the create can fail here, for a name the file system cannot take.
                ASSERT_EQ(replay::standard_output(),
                          applications::runtime_error_report(outcome.exit_status, applications::create_check).view());
            }
        }
    }
    // Every file was checked and removed: nothing else was left behind.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    // The streams reach the end of the flow often enough to mean something.
    EXPECT_GT(returned, runs / 10);
    std::cout << "random runs: " << returned << " saved, " << ended << " ended, "
              << runs - returned - ended << " left waiting\n";
}

}  // namespace
