// The page's text alternative on the program's own screens, reached by the replay front end: each
// field said with what it holds and how much it takes, by its own question where it shares a row,
// and what is said as keys change the screen.
#include "front_ends/web/spoken_screen.hpp"

#include "front_ends/replay/replay.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Replays a script from power-on until the program waits for another key, then reads the adapter's
// state into a spoken screen. The result owns its strings, so a test can keep one screen while a
// second call powers the machine on again and runs another script.
web::SpokenScreen spoken_after(const std::string& script)
{
    replay::power_on();
    replay::load_script(script.c_str());
    const replay::Outcome outcome = replay::run([] { shell::run_program(); });
    // A non-fatal check, so the screen is still built and returned when the run stops otherwise;
    // the script in the message tells which case it was.
    EXPECT_EQ(outcome.stop, replay::Stop::Waiting) << script;
    return web::spoken_screen(video::state(), screen_text::screen_words(video::state()));
}

// The title's key and the menu's Enter (Down first for the site form), then `answers` answers of
// one character each, each ended by Enter.
std::string form(int answers, bool site = false)
{
    std::string script = site ? "\"x\" Down Enter" : "\"x\" Enter";
    // Answers are consecutive letters from 'a', so form(2) types a, Enter, b, Enter and leaves the
    // cursor in the third field with nothing typed.
    for (int n = 0; n < answers; ++n)
        script += " \"" + std::string(1, static_cast<char>('a' + n)) + "\" Enter";
    return script;
}

// `row` counts from 1, as the screen's rows do, while the array of spoken rows counts from 0.
struct RowCase {
    std::string script;
    int row;
    const char* said;
};

TEST(SpokenScreen, EachFieldIsSaidWithWhatItHoldsAndWhatItTakes)
{
    // Row 7 covers both ways to name a field: "First Name" stands right before its bracket, while
    // the second bracket lies across a gap and takes "People You Know" from the row above. Row 13
    // opens with a bracket, and a field first on its row gets no question from above.
    const RowCase cases[] = {
        {"", 1, "Press a Key To Continue"},
        {"\"x\" Enter", 6, "Handle: blank, up to 19 characters  People You Know"},
        {"\"x\" Enter", 7, "First Name: blank, up to 15 characters  People You Know: blank, up to 26 characters"},
        {"\"x\" Enter", 8,
         "Age: blank, up to 3 characters  Area Code: blank, up to 5 characters  People You Know, line 2: blank, up "
         "to 26 characters"},
        {"\"x\" Enter", 13,
         "blank, up to 26 characters  How Much Do You Think You Could Spew Out In a Month: blank, up to 26 "
         "characters"},
        {"\"x\" Enter \"Quinn\"", 6, "Handle: Quinn, up to 19 characters  People You Know"},
        {"\"x\" Enter \"Qu\" Backspace", 6, "Handle: Q, up to 19 characters  People You Know"},
        {form(1, true), 11, "blank, up to 26 characters  Total Users / LD Ratio"},
        {form(1, true), 12, "Main Node Phone Number  Total Users / LD Ratio: blank, up to 26 characters"},
        {form(13), 24, "Kick a Key (the key you press is the first letter of the file's name)"},
        {form(13) + " \"q\"", 2, "q, up to 8 characters;"},
    };
    for (const RowCase& c : cases)
        EXPECT_EQ(spoken_after(c.script).rows[static_cast<std::size_t>(c.row - 1)], c.said)
            << c.script << ", row " << c.row;
}

// `before` and `after` are whole scripts, each run from power-on; `keys` is handed to news() as
// given, not worked out from the scripts.
struct NewsCase {
    std::string before;
    std::string after;
    web::KeysTaken keys;
    std::string news;
};

constexpr const char* age_full = "Age is full: it takes 3 characters; Backspace takes the last one back, Enter goes on";

TEST(SpokenScreen, AFieldsQuestionIsSaidOnceAndThenOnlyWhatAKeyChanged)
{
    using web::KeysTaken;
    // Two answers fill Handle and First Name, so the cursor stands in Age, which takes 3
    // characters.
    const std::string age = form(2);
    // With "12" to "123" the answer changes and reaches its capacity, so the digit and the full
    // message are both said. With "1234" the answer stays "123", so a taken key gives the message
    // alone, and no key gives silence.
    const NewsCase cases[] = {
        {"\"x\" Enter", "\"x\" Enter \"Q\"", KeysTaken::Some, "Q\n"},
        {"\"x\" Enter \"Q\"", "\"x\" Enter \"Q\" \" \"", KeysTaken::Some, "space\n"},
        {"\"x\" Enter \"Qu\"", "\"x\" Enter \"Qu\" Backspace", KeysTaken::Some, "deleted u\n"},
        {"\"x\" Enter \"Q\"", "\"x\" Enter \"Q\" Enter", KeysTaken::Some, "First Name, up to 15 characters\n"},
        {"\"x\" Enter", "\"x\" Enter Enter", KeysTaken::Some, "Handle needs an answer before Enter\n"},
        {age + " \"12\"", age + " \"123\"", KeysTaken::Some,
         "3. Age is full: it takes 3 characters; Backspace takes the last one back, Enter goes on\n"},
        {age + " \"123\"", age + " \"1234\"", KeysTaken::Some, std::string(age_full) + "\n"},
        {age + " \"123\"", age + " \"123\"", KeysTaken::None, ""},
        {form(7), form(8), KeysTaken::Some, "People You Know, line 2, up to 26 characters\n"},
        {"\"x\"", "\"x\" Down", KeysTaken::Some, "Apply As Site (selected)\n"},
        {form(14, true), form(15, true), KeysTaken::Some,
         "Kick a Key (the key you press is the first letter of the file's name)\n"},
        {form(13), form(13) + " \"q\"", KeysTaken::Some,
         "What Should We Name The FIle? (Do *NOT* put The .EXT)\n"
         "What Should We Name The FIle? (Do *NOT* put The .EXT), up to 8 characters: q\n"},
    };
    for (const NewsCase& c : cases) {
        const web::SpokenScreen before = spoken_after(c.before);
        const web::SpokenScreen after = spoken_after(c.after);
        EXPECT_EQ(web::news(&before, after, c.keys), c.news) << c.before << " -> " << c.after;
    }
}

TEST(SpokenScreen, ANewScreenIsSaidWholeWithTheFieldTheCursorIsIn)
{
    const web::SpokenScreen menu = spoken_after("\"x\"");
    const web::SpokenScreen writer = spoken_after("\"x\" Enter");
    // More than two rows outside the fields differ between menu and form, which makes news() say
    // the whole screen.
    const std::string said = web::news(&menu, writer, web::KeysTaken::Some);
    EXPECT_TRUE(said.starts_with("Zukandervollmar\nApplication\nGenerator\nHandle: blank, up to 19 characters"))
        << said;
    // The field with the cursor is said again after the last row, so the listener ends on the
    // question to answer.
    EXPECT_TRUE(said.ends_with("blank, up to 57 characters\nHandle, up to 19 characters\n")) << said;
    // Having no earlier screen also leads to the whole text, and `keys` is not looked at on either
    // path.
    EXPECT_EQ(web::news(nullptr, writer, web::KeysTaken::None), said);
    // An empty pair of brackets would mean a field was left as its raw words, as said_row does
    // when its bracket counts disagree.
    EXPECT_EQ(said.find("[]"), std::string::npos) << said;
}

}  // namespace
