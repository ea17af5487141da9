// The replay harness's key scripts: tokens separated by white space, ';' to the end of a line a
// comment.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

enum class DumpKind { Cells, Font, Text, Report, Picture };

// One key as typed: its codes (two for an extended key), or a Ctrl-Break request.
struct KeyStroke {
    bool is_break = false;
    std::vector<std::uint8_t> codes;
};

struct ScriptStep {
    enum class Kind { Keys, Now, Wait, Sleep, Dump };
    Kind kind = Kind::Wait;
    int line = 0;
    // Keys: one key, or the keys of a [ ] group, typed at one moment.
    std::vector<KeyStroke> keys;
    unsigned sleep_ms = 0;
    DumpKind dump = DumpKind::Cells;
    std::string path;
};

struct ScriptError : std::runtime_error {
    ScriptError(int line, const std::string& token, const std::string& why);
    int line;
};

// A text token becomes one Keys step per character, so each is typed once the program waits.
std::vector<ScriptStep> parse_script(std::string_view script);

// The key names a script may use, with their codes.
bool key_by_name(std::string_view name, KeyStroke& key);

}  // namespace replay
