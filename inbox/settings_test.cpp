// The settings file: what each line sets, what is refused with its line, and which file is read.
#include "inbox/settings.hpp"

#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Checks the settings parser at two levels: on bare text, where each outcome is turned into one
// string, and through real files, where a fixture controls which path is read. The text cases
// compare the whole result, so a setting changed by a line that should not touch it fails the case
// just as a wrong value does. The file cases depend on ZUK_CONFIG, which belongs to the whole
// process, and then look at the settings and the error left behind.
std::string limit_text(const inbox::HourlyLimit& limit) { return limit ? std::to_string(*limit) : "none"; }

// The settings as one line, or the refusal.
std::string read_back(std::string_view text)
{
    // Fresh for each text, so a name the text leaves out shows its default and nothing from an
    // earlier case.
    inbox::Settings settings;
    std::string error;
    // The text is handed over directly; the file name only labels the error, as in "zuk.conf:3: ".
    if (!inbox::parse_settings(text, "zuk.conf", settings, error))
        return "refused: " + error;
    return "inbox=" + settings.inbox + " hourly=" + limit_text(settings.rules.hourly_limit) +
           " per_address=" + limit_text(settings.rules.hourly_limit_per_address) +
           " log_address=" + (settings.rules.log_address == inbox::AddressInLog::Logged ? "yes" : "no");
}

struct Case {
    std::string text;
    std::string expected;
};

// GoogleTest prints a failing parameter with this. It finds the operator through the namespace of
// Case, so the two must stay in the same one.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << '"' << c.text << '"'; }

class SettingsText : public testing::TestWithParam<Case> {};

TEST_P(SettingsText, SetsWhatItSaysOrIsRefusedWithItsLine)
{
    EXPECT_EQ(read_back(GetParam().text), GetParam().expected);
}

// Spells out the initializers of Settings and its Rules. A changed default has to be changed here
// too, and in the cases that write their own line.
const std::string defaults = "inbox=/var/lib/zuk/inbox hourly=60 per_address=10 log_address=yes";

INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsText,
    testing::Values(
        Case{"", defaults}, Case{"# nothing but a comment\n\n   \n", defaults},
        Case{"inbox = /srv/zuk/inbox\nhourly_limit = 200\nhourly_limit_per_address = 3\nlog_address = no\n",
             "inbox=/srv/zuk/inbox hourly=200 per_address=3 log_address=no"},
        // Blanks and comments around a value, CR LF, no line end at the end.
        Case{"\thourly_limit=0   # closed for the night\r\nlog_address =yes",
             "inbox=/var/lib/zuk/inbox hourly=0 per_address=10 log_address=yes"},
        Case{"hourly_limit = none\nhourly_limit_per_address = none",
             "inbox=/var/lib/zuk/inbox hourly=none per_address=none log_address=yes"},
        // A "#" inside a word is part of it.
        Case{"inbox = /srv/group#2/inbox # the second group", "inbox=/srv/group#2/inbox hourly=60 per_address=10 "
                                                              "log_address=yes"},
        Case{"hourly_limit = 1000000", "inbox=/var/lib/zuk/inbox hourly=1000000 per_address=10 log_address=yes"},
        Case{"\n# one\nhourly_limt = 5\n",
             "refused: zuk.conf:3: unknown setting \"hourly_limt\" (the settings are inbox, hourly_limit, "
             "hourly_limit_per_address and log_address)"},
        Case{"hourly_limit = 1000001",
             "refused: zuk.conf:1: hourly_limit takes a number from 0 to 1000000 or none, not \"1000001\""},
        Case{"inbox = /a\nhourly_limit_per_address = -1",
             "refused: zuk.conf:2: hourly_limit_per_address takes a number from 0 to 1000000 or none, not \"-1\""},
        Case{"hourly_limit = 6O", "refused: zuk.conf:1: hourly_limit takes a number from 0 to 1000000 or none, not "
                                  "\"6O\""},
        Case{"log_address = 1", "refused: zuk.conf:1: log_address takes yes or no, not \"1\""},
        Case{"inbox = var/lib/zuk", "refused: zuk.conf:1: inbox must be an absolute path, not \"var/lib/zuk\""},
        Case{"inbox =", "refused: zuk.conf:1: inbox has no value"},
        Case{"inbox /srv/in", "refused: zuk.conf:1: not \"name = value\": \"inbox /srv/in\""},
        Case{"hourly_limit = 5\n\nhourly_limit = 6",
             "refused: zuk.conf:3: hourly_limit is set twice (first on line 1)"}));

class SettingsFile : public testing::Test {
protected:
    // A ZUK_CONFIG inherited from the shell would otherwise decide what read_settings(nullptr)
    // opens.
    void SetUp() override { ::unsetenv(inbox::settings_variable); }
    void TearDown() override { ::unsetenv(inbox::settings_variable); }

    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string path = (scratch_.path() / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test reads the file.
        std::ofstream(path) << text;
        return path;
    }

    test_support::ScratchDirectory scratch_;
};

TEST_F(SettingsFile, IsTheOneNamedThenTheEnvironmentsThenTheSystems)
{
    // The two files hold different limits, neither of them the default 60, so the value read tells
    // which file was used.
    const std::string named = write("named.conf", "hourly_limit = 1\n");
    const std::string from_environment = write("environment.conf", "hourly_limit = 2\n");
    ::setenv(inbox::settings_variable, from_environment.c_str(), 1);
    inbox::Settings settings;
    std::string error;
    ASSERT_TRUE(inbox::read_settings(named.c_str(), settings, error)) << error;
    EXPECT_EQ(settings.rules.hourly_limit, 1);
    // Reading goes over what the settings already hold, so the 1 from the first read is cleared
    // away.
    settings = {};
    ASSERT_TRUE(inbox::read_settings(nullptr, settings, error)) << error;
    EXPECT_EQ(settings.rules.hourly_limit, 2);
}

TEST_F(SettingsFile, ANamedFileMustBeThereAndReadable)
{
    inbox::Settings settings;
    std::string error;
    const std::string missing = (scratch_.path() / "missing.conf").string();
    EXPECT_FALSE(inbox::read_settings(missing.c_str(), settings, error));
    EXPECT_EQ(error, missing + ": No such file or directory");
    ::setenv(inbox::settings_variable, missing.c_str(), 1);
    EXPECT_FALSE(inbox::read_settings(nullptr, settings, error));
    EXPECT_EQ(error, missing + ": No such file or directory");
    // The variable still names the missing file here, so an error about the directory also shows
    // that the argument goes before the environment.
    EXPECT_FALSE(inbox::read_settings(scratch_.path().c_str(), settings, error));
    EXPECT_EQ(error, scratch_.path().string() + ": it is a directory");
}

TEST_F(SettingsFile, ARefusedLineNamesTheFileAndTakesNothing)
{
    // A good line comes before the bad one: the limit must still be 60 below, not 5, because a
    // refused file changes nothing.
    const std::string path = write("zuk.conf", "hourly_limit = 5\nlog_address = maybe\n");
    inbox::Settings settings;
    std::string error;
    EXPECT_FALSE(inbox::read_settings(path.c_str(), settings, error));
    EXPECT_EQ(error, path + ":2: log_address takes yes or no, not \"maybe\"");
    EXPECT_EQ(settings.rules.hourly_limit, 60);
}

TEST_F(SettingsFile, AnEmptyFileLikeDevNullHoldsTheDefaults)
{
    inbox::Settings settings;
    std::string error;
    // A device that reads as empty is accepted, so a named file need not be a regular one.
    ASSERT_TRUE(inbox::read_settings("/dev/null", settings, error)) << error;
    EXPECT_EQ(settings.inbox, inbox::default_inbox);
    EXPECT_EQ(settings.rules.hourly_limit_per_address, 10);
}

}  // namespace
