// The dialect chosen from the command line, TERM, COLORTERM and the locale.
#include "front_ends/terminal/dialect.hpp"

#include "pc/palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace terminal {
namespace {

// The default has c_locale true and no codeset, as locale_charset returns for C, POSIX or a name
// without a codeset. These three constants stand before dialect_cases because its rows copy them
// during initialization, which runs in order of definition within a file.
const LocaleCharset c_locale{};
const LocaleCharset utf8{false, "UTF-8"};
const LocaleCharset latin1{false, "ISO-8859-1"};

// One row of the table: the input to choose_dialect, then what it must choose. The brightness has
// no field, since the test derives it from the family.
struct DialectCase {
    const char* what;
    Surroundings surroundings;
    Requested requested;
    ColourDepth colours;
    Charset charset;
    TerminalFamily family;
};

// GoogleTest prints a failing parameter through this operator, so the row's description appears
// instead of its raw bytes. It is found by argument-dependent lookup and so has to stay in the
// namespace of DialectCase.
std::ostream& operator<<(std::ostream& out, const DialectCase& c) { return out << c.what; }

class Dialects : public testing::TestWithParam<DialectCase> {};

TEST_P(Dialects, AreChosenFromTheTerminalsSettingsAndTheCommandLine)
{
    // Each row here must be accepted; the refusals have tests of their own. The assertion on the
    // refusal stops the test at once, since the dialect means nothing after one.
    const DialectCase& c = GetParam();
    const DialectChoice choice = choose_dialect(c.surroundings, c.requested);
    ASSERT_EQ(choice.refusal, "");
    EXPECT_EQ(choice.dialect.style.colours, c.colours);
    EXPECT_EQ(choice.dialect.style.charset, c.charset);
    EXPECT_EQ(choice.dialect.family, c.family);
    // Only the Linux console gets bold for its light colours among these rows. AnsiBbs never comes
    // out of choose_dialect, so it needs no case here.
    EXPECT_EQ(choice.dialect.style.brightness,
              c.family == TerminalFamily::LinuxConsole ? Brightness::Bold : Brightness::BrightColours);
}

using enum ColourDepth;
using enum Charset;
using enum TerminalFamily;

// The braces are positional: TERM, COLORTERM and locale, then the requested colours and character
// set. {Sixteen, {}} asks for colours only, {{}, CodePage437} for a character set only, and {}
// leaves both to the surroundings.
const DialectCase dialect_cases[] = {
    {"stock xterm", {"xterm", "", utf8}, {}, Sixteen, Utf8, Generic},
    {"xterm with 256 colours", {"xterm-256color", "", utf8}, {}, Palette256, Utf8, Generic},
    {"tmux", {"tmux-256color", "", utf8}, {}, Palette256, Utf8, Generic},
    {"truecolor wins over 256", {"xterm-256color", "truecolor", utf8}, {}, Direct, Utf8, Generic},
    {"24bit", {"xterm-kitty", "24bit", utf8}, {}, Direct, Utf8, Generic},
    {"another COLORTERM says nothing", {"rxvt-unicode", "rxvt-xpm", utf8}, {}, Sixteen, Utf8, Generic},
    {"no TERM", {"", "", utf8}, {}, Sixteen, Utf8, Generic},
    {"the Linux console", {"linux", "", utf8}, {}, Sixteen, Utf8, LinuxConsole},
    {"the C locale keeps UTF-8", {"xterm", "", c_locale}, {}, Sixteen, Utf8, Generic},
    {"--colours 16 over truecolor", {"xterm-256color", "truecolor", utf8}, {Sixteen, {}}, Sixteen, Utf8, Generic},
    {"--colours 256", {"xterm", "", utf8}, {Palette256, {}}, Palette256, Utf8, Generic},
    {"--colours truecolor", {"xterm", "", utf8}, {Direct, {}}, Direct, Utf8, Generic},
    {"--charset cp437 in a Latin-1 locale", {"xterm", "", latin1}, {{}, CodePage437}, Sixteen, CodePage437, Generic},
    {"--charset cp437 in a UTF-8 locale", {"linux", "", utf8}, {{}, CodePage437}, Sixteen, CodePage437, LinuxConsole},
};
INSTANTIATE_TEST_SUITE_P(Dialect, Dialects, testing::ValuesIn(dialect_cases));

TEST(Dialect, ADumbTerminalIsRefused)
{
    // The locale is UTF-8, so TERM is the only possible reason for the refusal.
    const DialectChoice choice = choose_dialect({"dumb", "", utf8}, {});
    EXPECT_NE(choice.refusal.find("TERM=dumb"), std::string::npos) << choice.refusal;
    // The refusal is promised as one line, so a line break inside it would break what
    // DialectChoice says.
    EXPECT_EQ(choice.refusal.find('\n'), std::string::npos);
}

TEST(Dialect, ALocaleOfAnotherCharacterSetIsRefusedNamingItAndTheWaysOut)
{
    const DialectChoice choice = choose_dialect({"xterm", "", latin1}, {});
    // Only the parts a user needs are looked for: the codeset found and each way out. The wording
    // around them can change without breaking the test.
    for (const char* part : {"ISO-8859-1", "UTF-8", "luit", "--charset cp437"})
        EXPECT_NE(choice.refusal.find(part), std::string::npos) << part << " in: " << choice.refusal;
    EXPECT_EQ(choice.refusal.find('\n'), std::string::npos);
}

struct LocaleCase {
    const char* in_force;
    const char* codeset;
    const char* named;
    bool c_locale;
    const char* expected_codeset;
};

TEST(Dialect, TheLocalesCharacterSetComesFromTheLocaleOrFromItsName)
{
    // The C and POSIX rows pass a codeset that must be ignored, so their expected one is empty.
    // The rows with a null locale in force pass a null codeset too, and the answer has to come
    // from the name alone.
    const LocaleCase cases[] = {
        {"en_US.UTF-8", "UTF-8", "en_US.UTF-8", false, "UTF-8"},
        {"C.UTF-8", "UTF-8", "C.UTF-8", false, "UTF-8"},
        {"de_DE.ISO-8859-1", "ISO-8859-1", "de_DE.ISO-8859-1", false, "ISO-8859-1"},
        {"C", "ANSI_X3.4-1968", "", true, ""},
        {"POSIX", "ANSI_X3.4-1968", "POSIX", true, ""},
        // Not installed: the name says the codeset, or nothing.
        {nullptr, nullptr, "fr_FR.ISO-8859-15@euro", false, "ISO-8859-15"},
        {nullptr, nullptr, "fr_FR.utf8", false, "utf8"},
        {nullptr, nullptr, "fr_FR", true, ""},
        {nullptr, nullptr, "", true, ""},
    };
    for (const LocaleCase& c : cases) {
        const LocaleCharset charset = locale_charset(c.in_force, c.codeset, c.named);
        EXPECT_EQ(charset.c_locale, c.c_locale) << c.named;
        EXPECT_EQ(charset.codeset, c.expected_codeset) << c.named;
    }
    // Any spelling of UTF-8 is UTF-8.
    const DialectChoice choice = choose_dialect({"xterm", "", {false, "utf8"}}, {});
    EXPECT_EQ(choice.refusal, "");
}

TEST(Dialect, OptionValuesAreNamedAsTheManualSays)
{
    EXPECT_EQ(colour_depth_named("16"), ColourDepth::Sixteen);
    EXPECT_EQ(colour_depth_named("256"), ColourDepth::Palette256);
    EXPECT_EQ(colour_depth_named("truecolor"), ColourDepth::Direct);
    EXPECT_EQ(colour_depth_named("88"), std::nullopt);
    EXPECT_EQ(charset_named("cp437"), Charset::CodePage437);
    EXPECT_EQ(charset_named("UTF-8"), Charset::Utf8);
    // A character set zuk cannot draw in is no value of the option, even though a locale may name
    // it.
    EXPECT_EQ(charset_named("latin1"), std::nullopt);
}

// ---- Mode strings ------------------------------------------------------------------------------

// The private modes a string sets ("h"), resets ("l"), saves ("s") or restores ("r"), in order.
std::vector<std::string> private_modes(std::string_view text, char action)
{
    std::vector<std::string> modes;
    constexpr std::string_view introducer = "\x1b[?";
    // The search goes on one character after each introducer, so the sequences are found in the
    // order they are sent. For "\x1b[?1007s\x1b[?1049h" and the action 'h' the result is just
    // "1049".
    for (std::size_t at = text.find(introducer); at != std::string_view::npos; at = text.find(introducer, at + 1)) {
        const std::size_t digits = at + introducer.size();
        std::size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        // The byte straight after the digits must be the action, so "\x1b[?2c" is passed over. A
        // sequence setting several modes at once, with semicolons, would be passed over too: the
        // mode strings need one sequence for each mode for these tests to see them.
        if (end > digits && end < text.size() && text[end] == action)
            modes.emplace_back(text.substr(digits, end - digits));
    }
    return modes;
}

bool contains(const std::vector<std::string>& modes, const std::string& mode)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

TEST(ModeStrings, EveryModeTheTakeOverChangesIsGivenBack)
{
    for (const TerminalFamily family : {Generic, LinuxConsole, AnsiBbs}) {
        const ModeStrings& strings = mode_strings(family);
        // The two halves are joined because the families divide them differently: the Linux
        // console restores its modes in the first, the others in the second.
        const std::string give_back = std::string(strings.give_back) + std::string(strings.give_back_after_style);
        const auto saved = private_modes(strings.take_over, 's');
        // With the generic strings, 1007 is saved and then reset, so the give-back must contain
        // "1007r". Mode 25 is reset without being saved, so "25h" must be there; 1000 is set, so
        // "1000l" must be.
        for (const char action : {'h', 'l'}) {
            for (const std::string& mode : private_modes(strings.take_over, action)) {
                // A mode saved first comes back by XTRESTORE; the others are put as a shell has them.
                const bool back = contains(saved, mode)
                                      ? contains(private_modes(give_back, 'r'), mode)
                                      : contains(private_modes(give_back, action == 'h' ? 'l' : 'h'), mode);
                EXPECT_TRUE(back) << "mode " << mode << action << " of family " << static_cast<int>(family);
            }
        }
    }
}

// The first frame after it leaves out SGR 0 and the hidden cursor, which it counts on these for.
TEST(ModeStrings, EveryTakeOverHidesTheCursorAndResetsThePen)
{
    // PlainText is left out because its take-over is empty: it neither hides the cursor nor resets
    // the pen.
    for (const TerminalFamily family : {Generic, LinuxConsole, AnsiBbs}) {
        const std::string_view take_over = mode_strings(family).take_over;
        EXPECT_NE(take_over.find("\x1b[?25l"), std::string_view::npos) << static_cast<int>(family);
        EXPECT_NE(take_over.find("\x1b[0m"), std::string_view::npos) << static_cast<int>(family);
        // A later "show cursor" in the same string would undo the hiding, so none may appear.
        EXPECT_EQ(take_over.find("\x1b[?25h"), std::string_view::npos) << static_cast<int>(family);
    }
}

TEST(ModeStrings, ABbsTerminalGetsNoCancelNoAlternateScreenAndNoQueries)
{
    const ModeStrings& bbs = mode_strings(AnsiBbs);
    // The cursor colour strings are not in this list; a BBS terminal's are left at their empty
    // defaults.
    for (const std::string_view text :
         {bbs.queries, bbs.take_over, bbs.last_query, bbs.give_back, bbs.give_back_after_style}) {
        EXPECT_EQ(text.find('\x18'), std::string_view::npos);
        EXPECT_EQ(text.find("1049"), std::string_view::npos);
    }
    EXPECT_TRUE(bbs.queries.empty() && bbs.last_query.empty());
    // What the BBS writes next starts on a line of its own.
    EXPECT_TRUE(bbs.give_back_after_style.ends_with("\r\n"));
}

TEST(ModeStrings, TheCursorIsLightGreyAndTheGiveBackEndsACutSequenceFirst)
{
    // The expected sequence is built from the palette, so the constant in the header cannot drift
    // from the light grey the program draws with. It takes fourteen characters and a terminator,
    // well within the buffer.
    char light_grey[32];
    std::snprintf(light_grey, sizeof light_grey, "\x1b]12;#%06X\x1b\\",
                  static_cast<unsigned>(palette::vga_rgb[palette::light_grey]));
    EXPECT_EQ(mode_strings(Generic).cursor_colour, light_grey);
    // Only once the terminal has shown that its own can be given back.
    EXPECT_EQ(mode_strings(Generic).take_over.find("\x1b]12;"), std::string_view::npos);
    // The colour reset is kept in cursor_colour_reset, apart from the mode give-back, so that it
    // can be sent separately.
    EXPECT_EQ(mode_strings(Generic).give_back_after_style.find("\x1b]112"), std::string_view::npos);
    // AnsiBbs must stay out of this loop: its give_back is empty, and front() on an empty view is
    // undefined.
    for (const TerminalFamily family : {Generic, LinuxConsole})
        EXPECT_EQ(mode_strings(family).give_back.front(), '\x18');
    // Only a terminal asked for reports is told it is the last.
    EXPECT_EQ(mode_strings(Generic).last_query, "\x1b[c");
}

}  // namespace
}  // namespace terminal
