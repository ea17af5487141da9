// zuk's command line as a table: each line of arguments and what it asks for, written as a
// short description of the answer (the usage text shown as <usage>).
#include "front_ends/terminal/options.hpp"

#include "zuk_version.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace terminal {
namespace {

using Arguments = std::vector<std::string>;

// Builds argv as main gets it: the program's name first, writable strings, and a null pointer at
// the end. getopt_long may reorder the pointers, which touches only this local vector.
Options read(const Arguments& arguments)
{
    std::vector<std::string> words{"zuk"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers are taken only once `words` is complete: a later insertion could move the
    // strings and leave argv pointing at freed memory.
    for (std::string& word : words)
        argv.push_back(word.data());
    // The null is not counted in argc, which is taken from `words` rather than from `argv`.
    argv.push_back(nullptr);
    return read_options(static_cast<int>(words.size()), argv.data());
}

// The usage text is private to options.cpp, so it is fetched by asking for --help. Should --help
// stop giving an ending, std::get throws and the test fails.
std::string usage_text() { return std::get<command_line::Ending>(read({"--help"})).text; }

// Each setting that was given adds a word with a space in front; one left out adds nothing, so a
// bare "local" means that no setting was asked for. The words come in the order of this code, not
// of the command line.
std::string describe(const Requested& requested)
{
    std::string text;
    if (const auto colours = requested.colours)
        text += *colours == ColourDepth::Sixteen      ? " colours=16"
                : *colours == ColourDepth::Palette256 ? " colours=256"
                                                      : " colours=truecolor";
    if (const auto charset = requested.charset)
        text += *charset == Charset::CodePage437 ? " charset=cp437" : " charset=utf-8";
    if (requested.display == Display::Lines)
        text += " lines";
    return text;
}

// The limit appears only when it differs from the default, so `--door --most 10` reads the same as
// `--door`.
std::string describe(const InboxRequest& inbox)
{
    std::string text;
    if (inbox.directory)
        text += " inbox=" + *inbox.directory;
    if (inbox.config_file)
        text += " config=" + *inbox.config_file;
    if (inbox.most_applications != default_most_applications)
        text += " most=" + std::to_string(inbox.most_applications);
    return text;
}

// Gives each of the three answers its own first word: "local", "door" or "telnet", or "end". An
// ending adds its status, its stream and its full text, so a row checks all of these in one
// comparison.
std::string describe(const Options& options)
{
    if (const auto* local = std::get_if<LocalRun>(&options))
        return "local" + describe(local->requested);
    if (const auto* remote = std::get_if<RemoteRun>(&options)) {
        // The optional fields are tested for being set, not for being nonzero, so `--node 0` shows
        // as " node=0". A new field of the request needs a line here, or no row can notice it.
        const RemoteRequest& request = remote->request;
        std::string text = request.kind == RemoteKind::Door ? "door" : "telnet";
        if (request.drop_file)
            text += " drop=" + *request.drop_file;
        if (request.node)
            text += " node=" + std::to_string(*request.node);
        if (request.minutes)
            text += " minutes=" + std::to_string(*request.minutes);
        if (request.fd)
            text += " fd=" + std::to_string(*request.fd);
        if (request.idle_seconds)
            text += " idle=" + std::to_string(*request.idle_seconds);
        if (request.charset)
            text += *request.charset == Charset::Utf8 ? " utf8" : " cp437";
        if (request.display == Display::Lines)
            text += " lines";
        // The inbox words follow all those of the request: `--inbox /srv/in --utf8` gives " utf8
        // inbox=/srv/in".
        return text + describe(remote->inbox);
    }
    // Only the ending is left of the variant's alternatives by now.
    const auto& ending = std::get<command_line::Ending>(options);
    std::string text = ending.text;
    // Reads a second command line, which is harmless to the answer being described, since that is
    // already complete.
    const std::string usage = usage_text();
    // An empty usage text would be found at position 0 and put "<usage>" in front of every ending,
    // hence the second condition. The marker keeps the rows short and spares them a change
    // whenever the usage is reworded.
    if (const std::size_t at = text.find(usage); at != std::string::npos && !usage.empty())
        text.replace(at, usage.size(), "<usage>");
    return "end " + std::to_string(ending.status) +
           (ending.stream == command_line::Ending::Stream::Output ? " on stdout: " : " on stderr: ") + text;
}

// One row of the table: the arguments after the program's name, and the whole description
// expected, down to the final newline of a message.
struct Case {
    Arguments arguments;
    std::string outcome;
};

// GoogleTest prints a failing row with this. The quotes keep an empty argument visible, as in `zuk
// '--door' '--node' ''`.
std::ostream& operator<<(std::ostream& out, const Case& c)
{
    out << "zuk";
    for (const std::string& argument : c.arguments)
        out << " '" << argument << "'";
    return out;
}

// Holds no state of its own; it only ties the rows to the test.
class ZukCommandLine : public testing::TestWithParam<Case> {};

// Compares the whole description, so an unexpected extra setting fails a row just as a missing one
// does.
TEST_P(ZukCommandLine, SaysWhatToDo) { EXPECT_EQ(describe(read(GetParam().arguments)), GetParam().outcome); }

// Shared by the rows where a remote option comes without --door or --telnet. It repeats the
// wording in options.cpp exactly, and has no "<usage>" because that refusal passes none.
const std::string not_remote = "end 2 on stderr: zuk: --node, --minutes, --fd, --idle, --inbox, --most, --config, "
                               "--utf8 and --cp437 are for --door and --telnet\n";
// The opposite case: a remote run given --colours or --charset. It too must change along with the
// message in options.cpp.
const std::string not_local = "end 2 on stderr: zuk: --colours and --charset are for a local terminal; a caller gets "
                              "16 colours in the character set its terminal shows, or --utf8 or --cp437\n";

// Rows for a number try the values at and just past its bounds: node 65535 passes and 65536 is
// refused. Others fix the order of the checks, which their outcome alone does not explain: `--node
// 3 x` is refused for the operand, not for the missing --door, and `--door --telnet --bogus` for
// the clash, because reading stops there. An option added to the table in options.cpp wants a row
// for a good value, one for a bad value, and one for the kind of run it does not belong to.
INSTANTIATE_TEST_SUITE_P(
    Table, ZukCommandLine,
    testing::Values(
        // The local run and its settings.
        Case{{}, "local"}, Case{{"--colours", "256"}, "local colours=256"},
        Case{{"--colours=truecolor", "--charset", "cp437"}, "local colours=truecolor charset=cp437"},
        Case{{"--col", "16", "--charset=utf-8"}, "local colours=16 charset=utf-8"},
        // The line mode, for a local terminal and for a caller alike.
        Case{{"--lines"}, "local lines"}, Case{{"--charset", "cp437", "--lines"}, "local charset=cp437 lines"},
        Case{{"--door", "--lines", "DOOR32.SYS"}, "door drop=DOOR32.SYS lines"},
        Case{{"--telnet", "--lines", "--utf8"}, "telnet utf8 lines"},
        // The caller's character set, chosen rather than asked.
        Case{{"--door", "--cp437"}, "door cp437"}, Case{{"--telnet", "--cp437", "--cp437"}, "telnet cp437"},
        Case{{"--door", "--utf8", "--cp437"},
             "end 2 on stderr: zuk: --utf8 and --cp437 choose the caller's character set: give one of them\n"},
        Case{{"--cp437"}, not_remote},
        Case{{"--colours", "8"}, "end 2 on stderr: zuk: --colours takes 16, 256 or truecolor, not '8'\n"},
        Case{{"--charset", "latin1"}, "end 2 on stderr: zuk: --charset takes cp437 or utf-8, not 'latin1'\n"},
        // What every program answers.
        Case{{"--help"}, "end 0 on stdout: <usage>"}, Case{{"-h", "--door"}, "end 0 on stdout: <usage>"},
        Case{{"--version"},
             "end 0 on stdout: zuk " + std::string(zuk_version) + "\n" + std::string(command_line::licence_notice)},
        Case{{"--bogus"}, "end 2 on stderr: zuk: unknown option --bogus\n<usage>"},
        Case{{"-x"}, "end 2 on stderr: zuk: unknown option -x\n<usage>"},
        Case{{"--i", "x"}, "end 2 on stderr: zuk: unknown option --i\n<usage>"},  // --idle or --inbox
        Case{{"--colours"}, "end 2 on stderr: zuk: --colours needs a value\n<usage>"},
        // Operands: the door's drop file alone, wherever it stands.
        Case{{"--door"}, "door"}, Case{{"--door", "--door"}, "door"},
        Case{{"--door", "DOOR32.SYS"}, "door drop=DOOR32.SYS"},
        Case{{"DOOR.SYS", "--door", "--node", "3"}, "door drop=DOOR.SYS node=3"},
        Case{{"--door", "a", "b"}, "end 2 on stderr: zuk: --door takes one drop file, not 'a'\n<usage>"},
        Case{{"--telnet", "x"}, "end 2 on stderr: zuk: no operands are taken, not 'x'\n<usage>"},
        Case{{"x"}, "end 2 on stderr: zuk: no operands are taken, not 'x'\n<usage>"},
        Case{{"--node", "3", "x"}, "end 2 on stderr: zuk: no operands are taken, not 'x'\n<usage>"},
        // The remote options and their numbers.
        Case{{"--telnet", "--node", "0", "--minutes", "86400", "--idle", "1", "--inbox", "/srv/in", "--utf8"},
             "telnet node=0 minutes=86400 idle=1 utf8 inbox=/srv/in"},
        Case{{"--door", "--fd", "1048576", "--idle=86400", "--node=65535"}, "door node=65535 fd=1048576 idle=86400"},
        Case{{"--door", "--fd", "1048577"},
             "end 2 on stderr: zuk: --fd takes a number from 0 to 1048576, not '1048577'\n"},
        Case{{"--door", "--node", "65536"},
             "end 2 on stderr: zuk: --node takes a number from 0 to 65535, not '65536'\n"},
        Case{{"--door", "--node", "-1"}, "end 2 on stderr: zuk: --node takes a number from 0 to 65535, not '-1'\n"},
        Case{{"--door", "--node", "3x"}, "end 2 on stderr: zuk: --node takes a number from 0 to 65535, not '3x'\n"},
        Case{{"--door", "--node", ""}, "end 2 on stderr: zuk: --node takes a number from 0 to 65535, not ''\n"},
        Case{{"--door", "--minutes", "99999999999999999999"},
             "end 2 on stderr: zuk: --minutes takes a number from 0 to 86400, not '99999999999999999999'\n"},
        Case{{"--idle", "0", "--door"}, "end 2 on stderr: zuk: --idle takes a number from 1 to 86400, not '0'\n"},
        Case{{"--telnet", "--most", "1"}, "telnet most=1"}, Case{{"--door", "--most=1000"}, "door most=1000"},
        Case{{"--door", "--most", "10"}, "door"},
        Case{{"--door", "--most", "0"}, "end 2 on stderr: zuk: --most takes a number from 1 to 1000, not '0'\n"},
        Case{{"--door", "--most", "1001"}, "end 2 on stderr: zuk: --most takes a number from 1 to 1000, not '1001'\n"},
        Case{{"--door", "--most", "ten"}, "end 2 on stderr: zuk: --most takes a number from 1 to 1000, not 'ten'\n"},
        // The inbox and the settings file, for every caller.
        Case{{"--door", "--config", "/etc/zuk/other.conf"}, "door config=/etc/zuk/other.conf"},
        Case{{"--telnet", "--config=/srv/zuk.conf", "--inbox", "/srv/in"}, "telnet inbox=/srv/in config=/srv/zuk.conf"},
        Case{{"--door", "--config"}, "end 2 on stderr: zuk: --config needs a value\n<usage>"},
        // Which options go together, and which fault is said first.
        Case{{"--door", "--telnet"}, "end 2 on stderr: zuk: --door and --telnet do not go together\n"},
        Case{{"--door", "--telnet", "--bogus"}, "end 2 on stderr: zuk: --door and --telnet do not go together\n"},
        Case{{"--node", "3"}, not_remote}, Case{{"--utf8"}, not_remote}, Case{{"--inbox", "."}, not_remote},
        Case{{"--most", "3"}, not_remote}, Case{{"--config", "/c"}, not_remote},
        Case{{"--colours", "16", "--idle", "5"}, not_remote}, Case{{"--door", "--colours", "16"}, not_local},
        Case{{"--charset", "cp437", "--telnet"}, not_local},
        Case{{"--telnet", "--fd", "3"},
             "end 2 on stderr: zuk: --telnet takes its caller on standard input and output, not --fd\n"},
        Case{{"--telnet", "--fd", "3", "--colours", "16"}, not_local}));

}  // namespace
}  // namespace terminal
