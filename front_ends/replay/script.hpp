// The replay harness's key scripts: tokens separated by white space, ';' to the end of a line a
// comment. A script is read in two passes over the same text: the tokenizer cuts it into tokens
// with their lines, the step builder turns the tokens into steps and checks them.
#pragma once

#include "pc/pc_keyboard.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

enum class DumpKind : std::uint8_t { Cells, Font, Text, Report, Picture };

// The longest sleep one token may ask for: an hour of virtual time. The program goes on running
// (and drawing) while it sleeps, so a longer one would cost seconds of real time for nothing a
// test can see; sleeps may follow one another.
inline constexpr unsigned long longest_sleep_ms = 3'600'000;

// How much of a token an error message shows: its first 40 bytes, cut before a line break and at
// a character's boundary, then "..."; what is not a character or is a control one shows as \xHH.
inline constexpr std::size_t longest_token_shown = 40;

struct ScriptError : std::runtime_error {
    // "NAME: line N: token 'TOKEN': WHY"
    ScriptError(std::string_view name, int line, std::string_view token, const std::string& why);
    int line;
};

struct Token {
    std::string_view text;  // as it stands in the script, a text's quotes included
    int line = 0;           // where it starts
};

// Cuts a script into tokens. Throws ScriptError for a text without its closing quote or with no
// white space after it.
class Tokenizer {
public:
    // `name` is the script's name in error messages; the script must outlive the tokenizer.
    Tokenizer(std::string_view script, std::string_view name);

    // The next token; none at the end of the script.
    std::optional<Token> next();
    std::string_view name() const { return name_; }

private:
    void skip_space_and_comments();
    char take();

    std::string_view script_;
    std::string_view name_;
    std::size_t at_ = 0;
    int line_ = 1;
};

struct ScriptStep {
    enum class Kind : std::uint8_t { Keys, Now, Wait, Sleep, Dump };
    Kind kind = Kind::Wait;
    DumpKind dump = DumpKind::Cells;
    // Keys: a text types one of its keys at each wait; a key or a [ ] group, all at once.
    enum class Typing : std::uint8_t { AllAtOnce, OnePerWait };
    Typing typing = Typing::AllAtOnce;
    int line = 0;
    // Keys: Script::keys[first_key, first_key + key_count).
    std::size_t first_key = 0;
    std::size_t key_count = 0;
    std::uint32_t sleep_ms = 0;
    // Dump: Script::paths[path_index].
    std::uint32_t path_index = 0;
};

// A script as steps. The keys of all the steps are kept in one list, so that a text costs a few
// bytes a character whatever its length.
struct Script {
    std::vector<pc_keyboard::Keystroke> keys;
    std::vector<std::string> paths;
    std::vector<ScriptStep> steps;

    const std::string& path_of(const ScriptStep& step) const { return paths[step.path_index]; }
};

// Builds the steps from the tokens. Throws ScriptError.
Script build_steps(Tokenizer& tokens);

// Both passes, `name` standing in error messages.
Script parse_script(std::string_view script, std::string_view name = "script");

// The key names a script may use: the PC's named keys and Break.
std::optional<pc_keyboard::Keystroke> key_by_name(std::string_view name);

}  // namespace replay
