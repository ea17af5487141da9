// Parsing of key scripts. Texts are UTF-8 and are typed as their code page 437 codes.
#include "platform/replay/script.hpp"

#include "platform/code_page_437.hpp"
#include "platform/pc_keyboard.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace replay {
namespace {

// Turns the text of a key script into a list of steps, or throws a ScriptError that names the line
// and token at fault. A cursor walks the script once; parse_script cuts a token at the cursor,
// tries it as a quoted text, a bracket, a key name and a key code in turn, and only then as a
// command. Keys go through one helper that either gives each its own step or gathers them into the
// open group. Checks that need the whole script, an unclosed group and a `now` with nothing to
// type, come after the last token.
struct Reader {
    std::string_view text;
    std::size_t at = 0;
    int line = 1;

    bool done() const { return at >= text.size(); }
    char peek() const { return text[at]; }
    // Neither peek() nor next() checks for the end, so done() must be false before either. Moving
    // on only through next() is what keeps the line count right.
    char next()
    {
        const char c = text[at++];
        if (c == '\n')
            ++line;
        return c;
    }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Decodes one UTF-8 character at `text[at]`; false on a malformed sequence.
bool decode_utf8(std::string_view text, std::size_t& at, char32_t& out)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    int extra = 0;
    if (lead < 0x80) {
        out = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // The lead byte keeps its low bits and each following byte adds six. For é, C3 A9: 0xC3 &
        // 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
        out = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        out = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        out = lead & 0x07;
        extra = 3;
    } else {
        return false;
    }
    ++at;
    for (int i = 0; i < extra; ++i, ++at) {
        // A character cut short by the end of the text is refused like one with a wrong following
        // byte.
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return false;
        out = (out << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
    }
    return true;
}

// A quoted text: its characters as keys. Control characters stand for themselves.
std::vector<KeyStroke> text_keys(int line, std::string_view token, std::string_view body)
{
    // Escapes are removed first and characters decoded afterwards. That order works on bytes
    // because a backslash never occurs inside a longer UTF-8 sequence.
    std::vector<KeyStroke> keys;
    std::string bytes;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\\') {
            if (i + 1 >= body.size() || (body[i + 1] != '"' && body[i + 1] != '\\'))
                throw ScriptError(line, std::string(token), "only \\\" and \\\\ may be escaped");
            ++i;
        }
        bytes += body[i];
    }
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t character = 0;
        if (!decode_utf8(bytes, at, character))
            throw ScriptError(line, std::string(token), "the text is not valid UTF-8");
        std::uint8_t code = 0;
        if (character < 0x20 || character == 0x7F) {
            code = static_cast<std::uint8_t>(character);
        } else if (auto found = code_page_437::from_unicode(character)) {
            code = *found;
        } else {
            throw ScriptError(line, std::string(token), "a character that code page 437 lacks");
        }
        keys.push_back(KeyStroke{false, {code}});
    }
    return keys;
}

// The whole of `digits` must be a decimal number: "12x", "-1", an empty string and a number too
// big for unsigned long all fail. The caller applies its own upper limit.
bool parse_number(std::string_view digits, unsigned long& value)
{
    if (digits.empty())
        return false;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc{} && end == digits.data() + digits.size();
}

}  // namespace

ScriptError::ScriptError(int line_number, const std::string& token, const std::string& why)
    : std::runtime_error("script line " + std::to_string(line_number) + ": token '" + token + "': " + why),
      line(line_number)
{
}

// An extended key becomes two codes, 0 and its scan code, so Up gives 0, 72; others give their
// single code. Break carries no codes, only the flag. For an unknown name the result is false and
// `key` is left as it was.
bool key_by_name(std::string_view name, KeyStroke& key)
{
    if (const pc_keyboard::NamedKey* named = pc_keyboard::find_key(name)) {
        const pc_keyboard::Keystroke plain = named->plain;
        key.is_break = false;
        key.codes = plain.kind == pc_keyboard::Keystroke::Kind::Extended ? std::vector<std::uint8_t>{0, plain.value}
                                                                         : std::vector<std::uint8_t>{plain.value};
        return true;
    }
    if (name == "Break") {
        key.is_break = true;
        key.codes.clear();
        return true;
    }
    return false;
}

std::vector<ScriptStep> parse_script(std::string_view script)
{
    std::vector<ScriptStep> steps;
    Reader reader{script};
    bool in_group = false;
    int group_line = 0;
    ScriptStep group;

    // Outside a group "ab" becomes two steps, typed at separate waits; inside one it adds two keys
    // to the single step that the group will become.
    auto add_keys = [&](int line, std::vector<KeyStroke> keys) {
        if (in_group) {
            for (auto& key : keys)
                group.keys.push_back(std::move(key));
            return;
        }
        for (auto& key : keys) {
            ScriptStep step;
            step.kind = ScriptStep::Kind::Keys;
            step.line = line;
            step.keys.push_back(std::move(key));
            steps.push_back(std::move(step));
        }
    };

    for (;;) {
        while (!reader.done() && is_space(reader.peek()))
            reader.next();
        if (reader.done())
            break;
        if (reader.peek() == ';') {
            // Stops before the newline, which the white-space loop then takes.
            while (!reader.done() && reader.peek() != '\n')
                reader.next();
            continue;
        }
        // Noted before the token is read, so an error in a text that runs over several lines names
        // the line where it opens.
        const int line = reader.line;
        const std::size_t start = reader.at;
        if (reader.peek() == '"') {
            reader.next();
            bool closed = false;
            while (!reader.done()) {
                const char c = reader.next();
                // Steps over whatever follows a backslash, so that \" does not close the text.
                // Whether the escape is allowed is left to text_keys.
                if (c == '\\' && !reader.done()) {
                    reader.next();
                    continue;
                }
                if (c == '"') {
                    closed = true;
                    break;
                }
            }
            const std::string_view token = script.substr(start, reader.at - start);
            if (!closed)
                throw ScriptError(line, std::string(token), "the text has no closing quote");
            // The ']' lets a text end a group, as in ["ab"], and the ';' lets a comment follow
            // directly. Two texts with nothing between them are refused.
            if (!reader.done() && !is_space(reader.peek()) && reader.peek() != ']' && reader.peek() != ';')
                throw ScriptError(line, std::string(token), "a text must be followed by white space");
            // A closed token has both its quotes, so it is at least two long and the subtraction
            // cannot wrap. An empty text yields no keys and so no step.
            add_keys(line, text_keys(line, token, token.substr(1, token.size() - 2)));
            continue;
        }
        // A bracket is a token by itself and needs no space around it: "[Up]" is read as "[", "Up"
        // and "]". It also ends a bare token, as ';' does, so a dump path can hold neither, nor
        // white space.
        if (reader.peek() == '[' || reader.peek() == ']') {
            reader.next();
        } else {
            while (!reader.done() && !is_space(reader.peek()) && reader.peek() != ';' && reader.peek() != '['
                   && reader.peek() != ']')
                reader.next();
        }
        const std::string_view token = script.substr(start, reader.at - start);
        const std::string spelling(token);

        if (token == "[") {
            if (in_group)
                throw ScriptError(line, spelling, "groups do not nest");
            in_group = true;
            group_line = line;
            group = ScriptStep{};
            group.kind = ScriptStep::Kind::Keys;
            group.line = line;
            continue;
        }
        if (token == "]") {
            if (!in_group)
                throw ScriptError(line, spelling, "no group to close");
            // An empty group would make a Keys step with nothing in it. [""] is refused here too,
            // as its text adds no key.
            if (group.keys.empty())
                throw ScriptError(line, "[ ]", "a group needs at least one key");
            in_group = false;
            // The moved-from group is not used again before the next "[" assigns it afresh.
            steps.push_back(std::move(group));
            continue;
        }
        KeyStroke key;
        if (key_by_name(token, key)) {
            add_keys(line, {std::move(key)});
            continue;
        }
        unsigned long number = 0;
        if (token.starts_with("code:")) {
            if (!parse_number(token.substr(5), number) || number > 255)
                throw ScriptError(line, spelling, "a key code is a number from 0 to 255");
            add_keys(line, {KeyStroke{false, {static_cast<std::uint8_t>(number)}}});
            continue;
        }
        // Key names and codes have been dealt with above, so whatever gets this far is not a key
        // and has no place in a group.
        if (in_group)
            throw ScriptError(line, spelling, "only keys may stand in a group");
        ScriptStep step;
        step.line = line;
        if (token == "wait") {
            step.kind = ScriptStep::Kind::Wait;
        } else if (token == "now") {
            step.kind = ScriptStep::Kind::Now;
        } else if (token.starts_with("sleep:")) {
            // The limit is the largest 32-bit value, so the cast to unsigned below loses nothing
            // where unsigned has 32 bits.
            if (!parse_number(token.substr(6), number) || number > 0xFFFFFFFFul)
                throw ScriptError(line, spelling, "sleep takes a number of milliseconds");
            step.kind = ScriptStep::Kind::Sleep;
            step.sleep_ms = static_cast<unsigned>(number);
        } else {
            static constexpr std::array<std::pair<std::string_view, DumpKind>, 5> dumps{{
                {"cells:", DumpKind::Cells},
                {"font:", DumpKind::Font},
                {"text:", DumpKind::Text},
                {"report:", DumpKind::Report},
                {"png:", DumpKind::Picture},
            }};
            bool found = false;
            // No prefix begins another, so at most one entry matches. The path is the rest of the
            // token: "cells:a.bin" gives "a.bin".
            for (const auto& [prefix, kind] : dumps) {
                if (token.starts_with(prefix)) {
                    if (token.size() == prefix.size())
                        throw ScriptError(line, spelling, "the dump needs a path");
                    step.kind = ScriptStep::Kind::Dump;
                    step.dump = kind;
                    step.path = std::string(token.substr(prefix.size()));
                    found = true;
                }
            }
            if (!found)
                throw ScriptError(line, spelling, "unknown token");
        }
        steps.push_back(std::move(step));
    }
    if (in_group)
        throw ScriptError(group_line, "[", "the group is not closed");
    // A `now` must have something to type.
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].kind == ScriptStep::Kind::Now
            && (i + 1 == steps.size() || steps[i + 1].kind != ScriptStep::Kind::Keys))
            throw ScriptError(steps[i].line, "now", "must be followed by a key or a group");
    // From here on each Keys step holds at least one key, and each Now step has a Keys step right
    // after it.
    return steps;
}

}  // namespace replay
