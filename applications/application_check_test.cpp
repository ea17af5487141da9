// The checker against the program's own files: every file the forms and the writer leave passes,
// with its answers as typed, and each way of being something else is refused at its line.
#include "applications/application_check.hpp"

#include "applications/answers.hpp"
#include "applications/application_file.hpp"
#include "applications/forms.hpp"
#include "applications/test_support.hpp"
#include "pc/file_system.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using applications::ApplicationKind;

// The file the program writes for `answers`: the real writer, on the replay machine, in a scratch
// directory.
std::string written_file(ApplicationKind kind, const std::vector<std::string>& answers)
{
    // The scratch directory is the first local and so the last to be destroyed: the file is read
    // back into the returned string before the directory goes.
    test_support::ScratchDirectory directory;
    test_support::start_machine();
    const auto stored = applications::answers_of(kind);
    EXPECT_EQ(stored.size(), answers.size());
    // A function that returns a value cannot use ASSERT_EQ, so a wrong count is only recorded
    // above and the run goes on. Bounding the loop by both sizes keeps it inside the shorter list.
    for (std::size_t n = 0; n < stored.size() && n < answers.size(); ++n)
        stored[n].assign(answers[n]);
    applications::base_name_of(kind).assign("CHECK");
    // Saving reads no key, so an empty script is enough for the run.
    replay::load_script("");
    const auto outcome = replay::run([kind] { applications::write_application_file(kind); });
    EXPECT_EQ(outcome.stop, replay::Stop::Returned);
    return test_support::file_bytes(file_system::host_name(applications::file_name_of(kind).view()).data());
}

// Every answer as long as its field lets it be, in `fill`.
std::vector<std::string> full_answers(ApplicationKind kind, char fill)
{
    std::vector<std::string> answers;
    // A field keeps one code fewer than its capacity, which is also the count the checker allows:
    // a capacity of 4 gives an answer of 3.
    for (const auto& field : applications::form_of(kind).fields)
        answers.emplace_back(static_cast<std::size_t>(field.capacity - 1), fill);
    return answers;
}

// An empty answer is a fault, so one character per field gives the shortest file a form can have.
std::vector<std::string> short_answers(ApplicationKind kind)
{
    return std::vector<std::string>(applications::form_of(kind).fields.size(), "x");
}

// A fatal assertion in here returns from this function alone; the calling test goes on with its
// next step.
void expect_accepted(const std::string& file, ApplicationKind kind, const std::vector<std::string>& answers)
{
    // The answers in the result are views into the file's bytes, so `file` has to outlive them. A
    // temporary passed by a caller does, as it lives until the whole call expression ends.
    const auto result = application_check::check(file);
    // The text after << is evaluated only when the assertion fails, that is when the result holds
    // a Fault; otherwise std::get would throw.
    ASSERT_TRUE(std::holds_alternative<application_check::Checked>(result))
        << "line " << std::get<application_check::Fault>(result).line << ": "
        << std::get<application_check::Fault>(result).reason;
    const auto& checked = std::get<application_check::Checked>(result);
    // Addresses are compared: the checker hands out a pointer to the shared form definition, not a
    // copy of it.
    EXPECT_EQ(checked.form, &applications::form_of(kind));
    ASSERT_EQ(checked.answers.size(), answers.size());
    for (std::size_t n = 0; n < answers.size(); ++n)
        EXPECT_EQ(checked.answers[n], answers[n]) << "answer " << n + 1;
}

TEST(ApplicationCheck, TakesTheShortestAndTheLongestFileOfEachForm)
{
    for (const ApplicationKind kind : {ApplicationKind::Writer, ApplicationKind::Site}) {
        SCOPED_TRACE(kind == ApplicationKind::Writer ? "writer" : "site");
        expect_accepted(written_file(kind, short_answers(kind)), kind, short_answers(kind));
        const std::string longest = written_file(kind, full_answers(kind, '\xDB'));
        expect_accepted(longest, kind, full_answers(kind, '\xDB'));
        // The checker's limit is the larger of the two forms' sizes, and the site's is that one,
        // so only the full site file can meet it exactly.
        if (kind == ApplicationKind::Site) {
            EXPECT_EQ(longest.size(), application_check::longest_application());
        }
    }
    // Header 15 + 2, separator 80 + 2, then 13 lines of 4 marker bytes, one character and CR LF:
    // 17 + 82 + 13 * 7 = 190.
    EXPECT_EQ(written_file(ApplicationKind::Writer, short_answers(ApplicationKind::Writer)).size(), 190u);
}

TEST(ApplicationCheck, TakesEveryCodeAnAnswerCanHold)
{
    // 0 and a scan code, Tab, LF, Ctrl-Z, Esc, a lone "\n" answer, the code page's high half.
    std::vector<std::string> answers = short_answers(ApplicationKind::Writer);
    // The explicit length keeps the leading 0. Built from the bare literal the string would be
    // empty, which the checker refuses.
    answers[0] = std::string("\0H", 2);
    answers[1] = "a\tb\nc\x1A";
    // On disk this line is the marker, LF, CR LF. The checker looks for the CR, so the LF before
    // it belongs to the answer and does not start a new line.
    answers[2] = "\n";
    answers[3] = "\x1B\x7F\xFF";
    answers[4] = std::string("\x01\x02\x03\x07\x0C\x1F", 6);
    // The last field takes 57 characters, so this answer is full and made of nothing but LF, while
    // the file still counts as 15 lines.
    answers[12] = std::string(57, '\n');
    expect_accepted(written_file(ApplicationKind::Writer, answers), ApplicationKind::Writer, answers);
}

// Random key streams through the real questionnaires and the naming screen: every file a run
// saves is accepted, with the answers the run kept.
TEST(ApplicationCheck, TakesEveryFileRandomRunsOfTheFormsSave)
{
    test_support::ScratchDirectory directory;
    // The fixed seed makes a failure repeatable with the same standard library. The distributions
    // are not fixed by the standard, so another library may draw other keys.
    std::mt19937 random(20261225);
    std::uniform_int_distribution<int> percent(0, 99);
    // 0 is left out here because it is sent only as the first half of a pair, followed by a second
    // code.
    std::uniform_int_distribution<int> byte(1, 255);
    int saved = 0;
    for (int run = 0; run < 400; ++run) {
        const ApplicationKind kind = run % 2 == 0 ? ApplicationKind::Writer : ApplicationKind::Site;
        std::string script;
        for (int key = 0; key < 300; ++key) {
            const int choice = percent(random);
            // Out of 100 draws about 20 are Enter, 5 Backspace, 5 a pair led by 0, and 70 a single
            // code. 300 keys thus hold about 60 Enters, against the 14 or 16 entries a run needs
            // at least.
            if (choice < 20)
                script += "Enter ";
            else if (choice < 25)
                script += "Backspace ";
            else if (choice < 30)
                script += "code:0 code:" + std::to_string(byte(random)) + " ";
            else {
                // Draws 30 to 74 give letters and 75 to 99 any code from 1 to 255. For example 30
                // % 26 is 4, an 'e', and 52 % 26 is 0, an 'a'.
                int code = choice < 75 ? 'a' + choice % 26 : byte(random);
                // In a base name a slash would point into a directory that is not there, and the
                // run would end at the create step instead of saving.
                if (code == '/')
                    code = '.';
                script += "code:" + std::to_string(code) + " ";
            }
        }
        SCOPED_TRACE("run " + std::to_string(run) + ": " + script);
        test_support::start_machine();
        replay::load_script(script);
        const auto outcome = replay::run(kind == ApplicationKind::Writer ? applications::run_writer_application
                                                                         : applications::run_site_application);
        // A run that stops any other way, such as one ended by a failed file step, has not
        // finished its file, so there is nothing to compare.
        if (outcome.stop != replay::Stop::Returned)
            continue;
        ++saved;
        // A string built from a pointer stops at the first 0, which is also where a name holding a
        // 0 ends on disk.
        const std::string path = file_system::host_name(applications::file_name_of(kind).view()).data();
        // What to expect is taken from the stored answers, not from the script: Backspace and full
        // fields make the kept text differ from the keys sent.
        std::vector<std::string> answers;
        for (const auto& answer : applications::answers_of(kind))
            answers.emplace_back(answer.view());
        expect_accepted(test_support::file_bytes(path), kind, answers);
        // The runs share one directory. Removing the file makes sure that a later run of the same
        // name is judged by its own bytes.
        std::filesystem::remove(path);
    }
    // Without a floor the test would pass even if no run ever reached its save. More than a tenth
    // of the 400 must.
    EXPECT_GT(saved, 40);
}

// ---- What is refused ---------------------------------------------------------------------------

struct Refusal {
    std::string what;
    std::string bytes;
    // Counted from 1; 0 stands for a fault of the file as a whole.
    int line;
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.what; }

std::string lines_of(const std::vector<std::string>& lines)
{
    std::string file;
    for (const std::string& line : lines)
        file += line + "\r\n";
    return file;
}

const std::string prefix(applications::answer_prefix);
const std::string dashes(80, '-');

std::vector<std::string> writer_lines()
{
    std::vector<std::string> lines = {std::string(applications::writer_file_header), dashes};
    for (int n = 0; n < 13; ++n)
        lines.push_back(prefix + "x");
    return lines;
}

std::vector<std::string> site_lines()
{
    std::vector<std::string> lines = {std::string(applications::site_file_header), dashes};
    for (int n = 0; n < 15; ++n)
        lines.push_back(prefix + "x");
    return lines;
}

// The lines come in by value, so a change stays within its own case.
template <typename Change>
std::string changed(std::vector<std::string> lines, Change change)
{
    change(lines);
    return lines_of(lines);
}

// The checker stops at the first fault, so each case is valid up to the one thing it is about. The
// size is judged before any line, which is why 578 LF bytes are reported as too long and not as a
// line without an end.
std::vector<Refusal> refusals()
{
    // The cases that cut or extend the final CR LF work on the joined bytes, since lines_of would
    // put a line end back.
    const std::string writer = lines_of(writer_lines());
    return {
        {"nothing", "", 0, "the file is empty"},
        {"a megabyte", std::string(1 << 20, 'x'), 0,
         "the file has 1048576 bytes, more than the longest application (577)"},
        {"one byte past the longest application", std::string(578, '\n'), 0,
         "the file has 578 bytes, more than the longest application (577)"},
        {"a header without its spaces", changed(writer_lines(), [](auto& l) { l[0] = "Writer App"; }), 1,
         "the first line is the header of neither a writer nor a site application"},
        {"a header in LF only", "     Writer App\n" + writer.substr(17), 1,
         "the first line is the header of neither a writer nor a site application"},
        {"a header and nothing more", "     Site App", 1, "the line does not end in CR LF"},
        {"79 dashes", changed(writer_lines(), [](auto& l) { l[1].pop_back(); }), 2, "the second line is not 80 \"-\""},
        {"no separator line", changed(writer_lines(), [](auto& l) { l.erase(l.begin() + 1); }), 2,
         "the second line is not 80 \"-\""},
        {"a site file with 13 answers", changed(site_lines(), [](auto& l) { l.resize(15); }), 16,
         "the file ends after 13 answers of the site application's 15"},
        {"a writer file with 15 answers", changed(writer_lines(), [](auto& l) { l.resize(17, prefix + "x"); }), 16,
         "more follows the last of the writer application's 13 answers"},
        {"a byte after the last CR LF", writer + "x", 16,
         "more follows the last of the writer application's 13 answers"},
        {"a Ctrl-Z after the last CR LF", writer + "\x1A", 16,
         "more follows the last of the writer application's 13 answers"},
        {"the last line without its CR LF", writer.substr(0, writer.size() - 2), 15, "the line does not end in CR LF"},
        {"the last line ending in LF", writer.substr(0, writer.size() - 2) + "\n", 15,
         "the line does not end in CR LF"},
        {"an answer past its field", changed(writer_lines(), [](auto& l) { l[4] = prefix + "1234"; }), 5,
         "answer 3 has 4 characters; its field takes 3"},
        {"the last answer past its field",
         changed(writer_lines(), [](auto& l) { l[14] = prefix + std::string(58, 'w'); }), 15,
         "answer 13 has 58 characters; its field takes 57"},
        {"an empty answer", changed(writer_lines(), [](auto& l) { l[2] = prefix; }), 3, "answer 1 is empty"},
        {"an answer without its marker", changed(writer_lines(), [](auto& l) { l[3] = "x"; }), 4,
         "answer 2 does not start with the bytes 192 196 196 254"},
        {"a marker of the wrong bytes", changed(writer_lines(), [](auto& l) { l[3] = "\xC0\xC4\xC4\xFDx"; }), 4,
         "answer 2 does not start with the bytes 192 196 196 254"},
        {"a Backspace in an answer", changed(writer_lines(), [](auto& l) { l[6] = prefix + "a\bb"; }), 7,
         "answer 5 holds a Backspace (byte 8), which an answer never keeps"},
        {"a lone CR in an answer", changed(writer_lines(), [](auto& l) { l[6] = prefix + "a\rb"; }), 7,
         "a CR is not followed by LF"},
        {"a site header over writer answers",
         changed(writer_lines(), [](auto& l) { l[0] = std::string(applications::site_file_header); }), 16,
         "the file ends after 13 answers of the site application's 15"},
    };
}

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, AtItsLineAndInWords)
{
    const Refusal& refusal = GetParam();
    const auto result = application_check::check(refusal.bytes);
    // This has to be fatal, as std::get on the other alternative throws.
    ASSERT_TRUE(std::holds_alternative<application_check::Fault>(result));
    const auto& fault = std::get<application_check::Fault>(result);
    EXPECT_EQ(fault.line, refusal.line);
    EXPECT_EQ(fault.reason, refusal.reason);
    // Holds the table to the one-line rule as well: a reason with a newline in both places would
    // pass the comparison above.
    EXPECT_EQ(fault.reason.find('\n'), std::string::npos);
}

// The cases are numbered by their place in the table, so a row put in the middle shifts the test
// names after it.
INSTANTIATE_TEST_SUITE_P(Faults, Refused, ::testing::ValuesIn(refusals()));

// The length is counted in bytes, as the naming screen keeps one code for each character: a
// sender's UTF-8 name counts its bytes.
TEST(ApplicationCheck, JudgesANameByItsLengthInBytes)
{
    struct Case {
        std::string name;
        // No value means that the name is accepted.
        std::optional<std::string> fault;
    };
    // 2 and 8 are the limits, tried from both sides. "\xC3\x89" is one letter in two bytes: with T
    // between two of them the name has 5 bytes and passes, while five of them make 10 and are
    // refused.
    const Case cases[] = {
        {"", "the name has 0 characters; a name takes 2 to 8"},
        {"A", "the name has 1 character; a name takes 2 to 8"},
        {"AB", std::nullopt},
        {"ABCDEFGH", std::nullopt},
        {"ABCDEFGHI", "the name has 9 characters; a name takes 2 to 8"},
        {std::string("\0\n", 2), std::nullopt},
        {"\x90T\x90", std::nullopt},
        {"\xC3\x89T\xC3\x89", std::nullopt},
        {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89", "the name has 10 characters; a name takes 2 to 8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(application_check::name_fault(c.name), c.fault) << testing::PrintToString(c.name);
}

}  // namespace
