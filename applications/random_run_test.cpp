// Random key streams through both questionnaires: no stream crashes or hangs the program, each
// stops as a model of the field editor and the forms says it must, and each file a run leaves is
// an application file, as the checker reads it, holding the answers the model worked out from the
// keys alone.
#include "applications/application_check.hpp"
#include "applications/application_file.hpp"
#include "applications/forms.hpp"
#include "applications/test_support.hpp"
#include "pc/file_system.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

using applications::ApplicationKind;

constexpr int runs = 3000;
// Far more waits than any stream of the lengths below can cause: more means a hang.
constexpr int most_waits = 100000;

constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t enter = 13;

// One key of a stream: a code the program reads, or Ctrl-Break.
struct Key {
    enum class Kind { Code, Break };
    Kind kind;
    std::uint8_t code;
};

// A key stream weighted so that most runs reach the file: many Enters, some Backspaces, letters,
// control codes, extended keys (their two codes) and high codes. No "/", so every file lands in
// the scratch directory; now and then a Ctrl-Break.
std::vector<Key> random_keys(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(1, 400);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> letter('a', 'z');
    auto code = [](int value) { return Key{Key::Kind::Code, static_cast<std::uint8_t>(value)}; };
    std::vector<Key> keys;
    const int count = length(random);
    for (int i = 0; i < count; ++i) {
        const int choice = percent(random);
        if (choice < 25) {
            keys.push_back(code(enter));
            continue;
        }
        if (choice < 33) {
            keys.push_back(code(backspace));
            continue;
        }
        if (choice < 38) {
            int second;
            do
                second = byte(random);
            while (second == '/');
            keys.push_back(code(0));
            keys.push_back(code(second));
            continue;
        }
        if (choice == 38 && percent(random) < 10) {
            keys.push_back({Key::Kind::Break, 0});
            continue;
        }
        const int value = choice < 80 ? letter(random) : byte(random);
        keys.push_back(code(value == '/' ? '.' : value));
    }
    return keys;
}

std::string script_of(const std::vector<Key>& keys)
{
    std::string script;
    for (const Key& key : keys)
        script += key.kind == Key::Kind::Break ? std::string("Break ")
                  : key.code == enter          ? std::string("Enter ")
                  : key.code == backspace      ? std::string("Backspace ")
                                               : "code:" + std::to_string(key.code) + " ";
    return script;
}

// The model: how a stream must end and what it must leave, from its keys and the form's table
// alone. Every entry, answers and name alike, follows the field editor's rules: a field takes
// capacity - 1 characters and ignores any more, Backspace takes back the last one, Enter ends an
// entry that holds one, and every other code is kept as typed. The key that ends "Kick a Key" is
// the name's first; a name takes 2 to 8 characters, and one of a single character is forgotten.
// Ctrl-Break ends the run wherever it comes.
constexpr std::size_t longest_name = 8;
constexpr std::size_t shortest_name = 2;

struct Expected {
    enum class End {
        Named,    // the name is complete: the program goes on to write the file
        Broken,   // a Ctrl-Break came first
        Waiting,  // the stream ran out before the name was complete
    };
    End end = End::Waiting;
    std::vector<std::string> answers;
    std::string base_name;
};

Expected expected_run(const applications::FormDefinition& form, const std::vector<Key>& keys)
{
    Expected expected;
    std::string entry;
    for (const Key& key : keys) {
        if (key.kind == Key::Kind::Break) {
            expected.end = Expected::End::Broken;
            return expected;
        }
        const bool naming = expected.answers.size() == form.fields.size();
        const std::size_t most = naming ? longest_name
                                        : static_cast<std::size_t>(form.fields[expected.answers.size()].capacity - 1);
        if (key.code == backspace) {
            if (!entry.empty())
                entry.pop_back();
        } else if (key.code == enter) {
            if (entry.empty())
                continue;
            if (!naming) {
                expected.answers.push_back(entry);
            } else if (entry.size() >= shortest_name) {
                expected.base_name = entry;
                expected.end = Expected::End::Named;
                return expected;
            }
            entry.clear();
        } else if (entry.size() < most) {
            entry.push_back(static_cast<char>(key.code));
        }
    }
    return expected;
}

// Where the file of a base name lands, by the PC's rule for names (cut at a 0 byte, codes from
// 128 in UTF-8). A name that leaves nothing, or a directory, cannot be created.
std::string host_path_of(const std::string& base_name)
{
    return file_system::host_name(base_name + std::string(applications::file_extension)).data();
}

bool can_be_created(const std::string& host_path)
{
    return !host_path.empty() && host_path != "." && host_path != "..";
}

TEST(RandomRuns, EndAsTheModelSaysAndLeaveTheAnswersTheKeysTyped)
{
    test_support::ScratchDirectory directory;
    const unsigned seed = 20261222;
    std::mt19937 random(seed);
    int returned = 0;
    int ended = 0;
    for (int run = 0; run < runs; ++run) {
        const ApplicationKind kind = run % 2 == 0 ? ApplicationKind::Writer : ApplicationKind::Site;
        const auto& form = applications::form_of(kind);
        const std::vector<Key> keys = random_keys(random);
        const std::string script = script_of(keys);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": " + script);
        const Expected expected = expected_run(form, keys);

        test_support::start_machine();
        replay::load_script(script);
        int waits = 0;
        replay::observe_waits([&](replay::WaitKind, unsigned) {
            if (++waits > most_waits)
                throw std::runtime_error("the program does not stop waiting");
        });
        const auto outcome = replay::run(kind == ApplicationKind::Writer ? applications::run_writer_application
                                                                         : applications::run_site_application);
        if (outcome.stop == replay::Stop::Returned)
            ++returned;
        if (outcome.stop == replay::Stop::Ended)
            ++ended;

        switch (expected.end) {
        case Expected::End::Waiting: ASSERT_EQ(outcome.stop, replay::Stop::Waiting); break;
        case Expected::End::Broken:
            ASSERT_EQ(outcome.stop, replay::Stop::Ended);
            ASSERT_EQ(outcome.exit_status, 255);
            ASSERT_EQ(replay::standard_output(), "");
            break;
        case Expected::End::Named: {
            const std::string path = host_path_of(expected.base_name);
            if (!can_be_created(path)) {
                ASSERT_EQ(outcome.stop, replay::Stop::Ended) << "the file would be '" << path << "'";
                ASSERT_EQ(replay::standard_output(),
                          applications::runtime_error_report(outcome.exit_status, applications::create_check).view());
                break;
            }
            ASSERT_EQ(outcome.stop, replay::Stop::Returned);
            ASSERT_EQ(replay::standard_output(), "");
            const std::string bytes = test_support::file_bytes(path);
            const auto result = application_check::check(bytes);
            ASSERT_TRUE(std::holds_alternative<application_check::Checked>(result))
                << path << ", line " << std::get<application_check::Fault>(result).line << ": "
                << std::get<application_check::Fault>(result).reason;
            const auto& checked = std::get<application_check::Checked>(result);
            ASSERT_EQ(checked.form->kind, kind);
            ASSERT_EQ(checked.answers.size(), expected.answers.size());
            for (std::size_t n = 0; n < expected.answers.size(); ++n)
                ASSERT_EQ(checked.answers[n], expected.answers[n]) << "answer " << n + 1;
            std::filesystem::remove(path);
            break;
        }
        }
    }
    // Every file was checked and removed: nothing else was left behind.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    // The streams reach the end of the flow often enough to mean something.
    EXPECT_GT(returned, runs / 10);
    std::cout << "random runs: " << returned << " saved, " << ended << " ended, " << runs - returned - ended
              << " left waiting\n";
}

}  // namespace
