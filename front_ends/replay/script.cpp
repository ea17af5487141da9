// Reading key scripts. Texts are UTF-8 and are typed as their code page 437 codes.
#include "front_ends/replay/script.hpp"

#include "pc/code_page_437.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace replay {
namespace {

// Turns the text of a key script into a Script, or throws a ScriptError that gives the line and
// the token. parse_script puts a Tokenizer over the text, and the Builder pulls one token at a
// time from it, so an error in one token is thrown before the next is cut. Tokens are views into
// the text, while the Script that comes out holds its own keys, paths and steps. Keys go into one
// shared list and each Keys step records a range of it, which is why keys must be appended before
// their step is made.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// What an error message shows of a token: a readable start of it on one line, bytes that are
// not UTF-8 and control characters as \xHH.
std::string shown(std::string_view token)
{
    // `at` counts bytes of the token, not of the output, so a byte that becomes \xHH still uses up
    // only one of the 40.
    std::string text;
    std::size_t at = 0;
    while (at < token.size() && token[at] != '\n' && token[at] != '\r') {
        const code_page_437::Utf8Step step = code_page_437::decode_utf8(token.substr(at));
        // A character that would cross the limit is left out whole: with 39 bytes taken, a
        // two-byte é would make 41, so the text stops at 39.
        if (at + step.length > longest_token_shown)
            break;
        if (step.character && *step.character >= 0x20 && *step.character != 0x7F) {
            text.append(token.substr(at, step.length));
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            for (std::size_t i = 0; i < step.length; ++i) {
                const auto byte = static_cast<unsigned char>(token[at + i]);
                text += {'\\', 'x', hex[byte >> 4], hex[byte & 0x0F]};
            }
        }
        at += step.length;
    }
    // Stopping at a line break or at the limit leaves `at` short of the end, and only then is
    // "..." added.
    return at < token.size() ? text + "..." : text;
}

// True only if all of `digits` is one decimal number. from_chars takes neither a sign nor leading
// space for an unsigned value and reports overflow as an error; the check of `end` refuses
// trailing characters, as in "12x". Callers look at `value` only after success.
bool parse_number(std::string_view digits, unsigned long& value)
{
    if (digits.empty())
        return false;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc{} && end == digits.data() + digits.size();
}

// The step builder's state: the script so far and the [ ] group being read.
class Builder {
public:
    explicit Builder(Tokenizer& tokens) : tokens_(tokens) {}

    Script build()
    {
        while (const std::optional<Token> token = tokens_.next())
            take(*token);
        // The end of the script is the first moment an open group is known to be unclosed, so the
        // error points back to the line of its "[".
        if (group_)
            fail(group_line_, "[", "the group is not closed");
        // A `now` must have something to type.
        const std::vector<ScriptStep>& steps = script_.steps;
        // Checked once all steps exist, because a `now` is read before what follows it. An empty
        // text makes no step, so `now ""` at the end of a script fails here too.
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (steps[i].kind == ScriptStep::Kind::Now &&
                (i + 1 == steps.size() || steps[i + 1].kind != ScriptStep::Kind::Keys))
                fail(steps[i].line, "now", "must be followed by a key or a group");
        return std::move(script_);
    }

private:
    // Never returns, so the checks that call it need no return or else of their own.
    [[noreturn]] void fail(int line, std::string_view token, const std::string& why) const
    {
        throw ScriptError(tokens_.name(), line, token, why);
    }

    void take(const Token& token)
    {
        // front() needs a token that is not empty; Tokenizer::next() takes at least one character
        // for each token.
        const std::string_view text = token.text;
        if (text.front() == '"') {
            add_text(token);
            return;
        }
        if (text == "[") {
            if (group_)
                fail(token.line, text, "groups do not nest");
            group_ = true;
            group_line_ = token.line;
            // The keys up to the "]" are appended from this index on, and the closing bracket
            // turns that range into a single step.
            group_first_key_ = script_.keys.size();
            return;
        }
        if (text == "]") {
            if (!group_)
                fail(token.line, text, "no group to close");
            // Counts keys, not tokens, so `[""]` is refused like `[ ]`: an empty text adds no key.
            if (script_.keys.size() == group_first_key_)
                fail(token.line, "[ ]", "a group needs at least one key");
            group_ = false;
            add_keys_step(group_line_, group_first_key_, ScriptStep::Typing::AllAtOnce);
            return;
        }
        if (const std::optional<pc_keyboard::Keystroke> key = key_by_name(text)) {
            add_key(token.line, *key);
            return;
        }
        unsigned long number = 0;
        if (text.starts_with("code:")) {
            // The range is checked before the cast to eight bits, which would otherwise turn 256
            // into 0.
            if (!parse_number(text.substr(5), number) || number > 255)
                fail(token.line, text, "a key code is a number from 0 to 255");
            add_key(token.line, pc_keyboard::code(static_cast<std::uint8_t>(number)));
            return;
        }
        // Texts, key names and codes have returned by now, so what is left is a step of another
        // kind or an unknown token, and neither can be part of one moment of typing.
        if (group_)
            fail(token.line, text, "only keys may stand in a group");
        ScriptStep step;
        step.line = token.line;
        if (text == "wait") {
            step.kind = ScriptStep::Kind::Wait;
        } else if (text == "now") {
            step.kind = ScriptStep::Kind::Now;
        } else if (text.starts_with("sleep:")) {
            // The limit also keeps the number within the 32 bits of sleep_ms.
            if (!parse_number(text.substr(6), number) || number > longest_sleep_ms)
                fail(token.line, text,
                     "sleep takes a number of milliseconds up to " + std::to_string(longest_sleep_ms) + " (an hour)");
            step.kind = ScriptStep::Kind::Sleep;
            step.sleep_ms = static_cast<std::uint32_t>(number);
        } else {
            // Either fills in the step or throws, so no step is stored for an unknown token.
            dump_step(token, step);
        }
        script_.steps.push_back(step);
    }

    void dump_step(const Token& token, ScriptStep& step)
    {
        static constexpr std::array<std::pair<std::string_view, DumpKind>, 5> dumps{{
            {"cells:", DumpKind::Cells},
            {"font:", DumpKind::Font},
            {"text:", DumpKind::Text},
            {"report:", DumpKind::Report},
            {"png:", DumpKind::Picture},
        }};
        for (const auto& [prefix, kind] : dumps) {
            if (token.text.starts_with(prefix)) {
                // A bare prefix such as "cells:" has no path after it.
                if (token.text.size() == prefix.size())
                    fail(token.line, token.text, "the dump needs a path");
                step.kind = ScriptStep::Kind::Dump;
                step.dump = kind;
                // The index is taken before the path is appended, so it is the place the path is
                // about to get: 0 for the first dump, 1 for the second.
                step.path_index = static_cast<std::uint32_t>(script_.paths.size());
                // Copied out of the script text, so the path outlives it. The tokenizer ends a
                // token at white space, ';' and brackets, so a path cannot contain them.
                script_.paths.emplace_back(token.text.substr(prefix.size()));
                return;
            }
        }
        fail(token.line, token.text, "unknown token");
    }

    // Inside a group the key is only appended, as the "]" makes the step for all of them. Outside,
    // the key gets a step of its own.
    void add_key(int line, pc_keyboard::Keystroke key)
    {
        script_.keys.push_back(key);
        if (!group_)
            add_keys_step(line, script_.keys.size() - 1, ScriptStep::Typing::AllAtOnce);
    }

    // The step takes every key from `first_key` to the end of the list, so it must be added before
    // a later token appends more keys.
    void add_keys_step(int line, std::size_t first_key, ScriptStep::Typing typing)
    {
        ScriptStep step;
        step.kind = ScriptStep::Kind::Keys;
        step.line = line;
        step.typing = typing;
        step.first_key = first_key;
        step.key_count = script_.keys.size() - first_key;
        script_.steps.push_back(step);
    }

    // A quoted text: its characters as keys, typed one at each wait (or all at once in a group).
    // Control characters stand for themselves.
    void add_text(const Token& token)
    {
        // Drops the two quotes; the tokenizer throws on a text without the closing one, so both
        // are there.
        const std::string_view body = token.text.substr(1, token.text.size() - 2);
        const std::size_t first_key = script_.keys.size();
        // Counts on through the text so that an error names the line of the bad character, while
        // the step keeps the line where the text starts.
        int line = token.line;
        for (std::size_t at = 0; at < body.size();) {
            std::uint8_t code = 0;
            if (body[at] == '\\') {
                // The tokenizer lets a backslash escape whatever follows; only here are escapes
                // other than a quote or a backslash refused.
                if (at + 1 >= body.size() || (body[at + 1] != '"' && body[at + 1] != '\\'))
                    fail(line, token.text, "only \\\" and \\\\ may be escaped");
                code = static_cast<std::uint8_t>(body[at + 1]);
                at += 2;
            } else {
                const code_page_437::Utf8Step step = code_page_437::decode_utf8(body.substr(at));
                if (!step.character)
                    fail(line, token.text, "the text is not valid UTF-8 (an overlong, cut or stray sequence)");
                const char32_t character = *step.character;
                if (character < 0x20 || character == 0x7F) {
                    code = static_cast<std::uint8_t>(character);
                } else if (const auto found = code_page_437::from_unicode(character)) {
                    code = *found;
                } else {
                    fail(line, token.text, "a character that code page 437 lacks");
                }
                if (character == '\n')
                    ++line;
                at += step.length;
            }
            // One key for each character, not for each byte: é is two bytes of UTF-8 but one code,
            // 130.
            script_.keys.push_back(pc_keyboard::code(code));
        }
        // An empty text leaves no step behind, and a text in a group leaves its keys to the
        // group's step.
        if (!group_ && script_.keys.size() > first_key)
            add_keys_step(token.line, first_key, ScriptStep::Typing::OnePerWait);
    }

    Tokenizer& tokens_;
    Script script_;
    bool group_ = false;
    int group_line_ = 0;
    std::size_t group_first_key_ = 0;
};

}  // namespace

// The line is kept as a number as well as in the message, so a caller need not parse the text to
// get it.
ScriptError::ScriptError(std::string_view name, int line_number, std::string_view token, const std::string& why)
    : std::runtime_error(std::string(name) + ": line " + std::to_string(line_number) + ": token '" + shown(token) +
                         "': " + why),
      line(line_number)
{
}

// ---- The tokenizer -------------------------------------------------------------------------

Tokenizer::Tokenizer(std::string_view script, std::string_view name) : script_(script), name_(name) {}

// The cursor moves only through here, which keeps line_ in step with it. The caller must have
// checked that a character is left.
char Tokenizer::take()
{
    const char c = script_[at_++];
    if (c == '\n')
        ++line_;
    return c;
}

void Tokenizer::skip_space_and_comments()
{
    while (at_ < script_.size()) {
        if (is_space(script_[at_])) {
            take();
        } else if (script_[at_] == ';') {
            // Stops in front of the line break, which the next turn of the loop takes as white
            // space and counts.
            while (at_ < script_.size() && script_[at_] != '\n')
                take();
        } else {
            return;
        }
    }
}

std::optional<Token> Tokenizer::next()
{
    skip_space_and_comments();
    if (at_ >= script_.size())
        return std::nullopt;
    // Saved before anything is taken, as a text may run over several lines and is reported by its
    // first.
    const int line = line_;
    const std::size_t start = at_;
    const char first = take();
    if (first == '"') {
        bool closed = false;
        while (at_ < script_.size()) {
            const char c = take();
            // The character after a backslash is taken unseen, so an escaped quote does not close
            // the text.
            if (c == '\\' && at_ < script_.size()) {
                take();
            } else if (c == '"') {
                closed = true;
                break;
            }
        }
        const std::string_view text = script_.substr(start, at_ - start);
        if (!closed)
            throw ScriptError(name_, line, text, "the text has no closing quote");
        // A "]" or ';' may also follow directly, so `[Up "ab"]` needs no blank before the bracket.
        if (at_ < script_.size() && !is_space(script_[at_]) && script_[at_] != ']' && script_[at_] != ';')
            throw ScriptError(name_, line, text, "a text must be followed by white space");
        return Token{text, line};
    }
    // A bracket is a token by itself, so `[Up]` gives three. A quote does not end other tokens:
    // `Enter"a"` is cut as one and then refused as unknown.
    if (first != '[' && first != ']') {
        while (at_ < script_.size() && !is_space(script_[at_]) && script_[at_] != ';' && script_[at_] != '[' &&
               script_[at_] != ']')
            take();
    }
    return Token{script_.substr(start, at_ - start), line};
}

// ---- Steps -------------------------------------------------------------------------------------

Script build_steps(Tokenizer& tokens) { return Builder(tokens).build(); }

Script parse_script(std::string_view script, std::string_view name)
{
    Tokenizer tokens(script, name);
    return build_steps(tokens);
}

// Break is not looked for until find_key has found nothing under the name.
std::optional<pc_keyboard::Keystroke> key_by_name(std::string_view name)
{
    if (const pc_keyboard::NamedKey* named = pc_keyboard::find_key(name))
        return named->plain;
    if (name == "Break")
        return pc_keyboard::break_key;
    return std::nullopt;
}

}  // namespace replay
