// A field is found on its row from the cells: a "[" and the next "]", with the dots of a field
// still showing inside (or the cursor in it), which a prompt in brackets ("[Press a Key To
// Continue]") never has. The shared words read it as "[" answer "]"; each such bracket of the row
// is said again in its place.
#include "front_ends/web/spoken_screen.hpp"

#include "pc/code_page_437.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace web {
namespace {

// The prompts whose key does more than the words say.
struct Gloss {
    std::string_view row;
    std::string_view said;
};
constexpr Gloss glosses[] = {
    {"Kick a Key", "Kick a Key (the key you press is the first letter of the file's name)"},
};

char32_t character_at(const video::AdapterState& state, int column, int row)
{
    return code_page_437::displayed(video::cell_at(state.cells, column, row).character);
}

void append_utf8(std::string& out, char32_t c)
{
    char bytes[4];
    out.append(bytes, code_page_437::encode_utf8(c, bytes));
}

// The characters of columns [first, last] of `row` as UTF-8.
std::string text_of(const video::AdapterState& state, int row, int first, int last)
{
    std::string out;
    for (int column = first; column <= last; ++column)
        append_utf8(out, character_at(state, column, row));
    return out;
}

struct Bracket {
    int opening = 0;
    int closing = 0;
    bool field = false;
    std::string answer;
    std::string label_above;
};

// Drawn, not read.
bool is_drawn(char32_t c) { return c == U' ' || (c >= U'\u2500' && c <= U'\u259F') || c == U'\u25A0'; }

// The words that start at `column` of `row`, up to a wider gap, decoration or a bracket.
std::string words_from(const video::AdapterState& state, int row, int column)
{
    int end = column;
    while (end <= video::screen_columns) {
        const char32_t c = character_at(state, end, row);
        if (c == U'[' || (is_drawn(c) && c != U' '))
            break;
        if (c == U' ' && (end + 1 > video::screen_columns || is_drawn(character_at(state, end + 1, row))))
            break;
        ++end;
    }
    return text_of(state, row, column, end - 1);
}

// The question written above a bracket at `column` (over several rows, past the brackets of the
// earlier lines of the same answer), and which line of the answer the bracket is.
std::string label_above(const video::AdapterState& state, int row, int column, int& line)
{
    int above = row - 1;
    line = 1;
    for (; above >= 1 && character_at(state, column, above) == U'['; --above)
        ++line;
    std::string label;
    for (; above >= 1 && !is_drawn(character_at(state, column, above)) && character_at(state, column, above) != U'[';
         --above) {
        const std::string words = words_from(state, above, column);
        label = label.empty() ? words : words + " " + label;
    }
    if (!label.empty() && line > 1)
        label += ", line " + std::to_string(line);
    return label;
}

// The brackets of a row in order; a field among them with its answer (what stands before its
// dots, or before the cursor in the field the cursor is in).
std::vector<Bracket> brackets_of(const video::AdapterState& state, int row, const SpokenField& at_cursor)
{
    std::vector<Bracket> found;
    for (int column = 1; column <= video::screen_columns; ++column) {
        if (character_at(state, column, row) != U'[')
            continue;
        int closing = column + 1;
        while (closing <= video::screen_columns && character_at(state, closing, row) != U']' &&
               character_at(state, closing, row) != U'[')
            ++closing;
        if (closing > video::screen_columns || character_at(state, closing, row) != U']')
            continue;
        Bracket bracket{column, closing, false, {}, {}};
        if (at_cursor.row == row && at_cursor.opening == column) {
            bracket.field = true;
            bracket.answer = at_cursor.answer;
        } else {
            int end = closing - 1;
            bool dotted = false;
            while (end > column && (character_at(state, end, row) == U'.' || character_at(state, end, row) == U' ')) {
                dotted = dotted || character_at(state, end, row) == U'.';
                --end;
            }
            bracket.field = dotted;
            bracket.answer = text_of(state, row, column + 1, end);
        }
        if (bracket.field) {
            int line = 1;
            bracket.label_above = label_above(state, row, column, line);
        }
        found.push_back(std::move(bracket));
        column = closing;
    }
    return found;
}

std::string characters(int count) { return std::to_string(count) + (count == 1 ? " character" : " characters"); }

// A row's words with each of its fields said: "Handle: blank, up to 19 characters"; a field that
// shares its row with other words, across a gap, by the question above it. A prompt in brackets
// is said without them.
std::string said_row(const std::string& words, const std::vector<Bracket>& brackets)
{
    if (brackets.empty())
        return words;
    // The words hold each bracket as "[...]", in the same order; where they do not, as they are.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t at = words.find('['); at != std::string::npos; at = words.find('[', at + 1)) {
        const std::size_t end = words.find(']', at);
        if (end == std::string::npos)
            break;
        spans.emplace_back(at, end);
        at = end;
    }
    if (spans.size() != brackets.size())
        return words;
    std::string out;
    std::size_t from = 0;
    for (std::size_t n = 0; n < spans.size(); ++n) {
        const auto [at, end] = spans[n];
        std::string before = words.substr(from, at - from);
        if (!brackets[n].field) {
            std::string inside = words.substr(at + 1, end - at - 1);
            while (inside.starts_with(' '))
                inside.erase(0, 1);
            while (inside.ends_with(' '))
                inside.pop_back();
            out += before + inside;
        } else {
            // Words just before the bracket (a blank apart) ask for it; across a wider gap they are
            // another column's.
            const bool across_a_gap = before.ends_with("  ") || (before.empty() && !out.empty());
            const bool first_on_row = out.empty() && before.find_first_not_of(' ') == std::string::npos;
            while (!before.empty() && before.back() == ' ' && !across_a_gap)
                before.pop_back();
            out += before;
            if (!across_a_gap && !before.empty())
                out += ": ";
            else if (!first_on_row && !brackets[n].label_above.empty())
                out += brackets[n].label_above + ": ";
            const int capacity = brackets[n].closing - brackets[n].opening - 1;
            out += (brackets[n].answer.empty() ? "blank" : brackets[n].answer) + ", up to " + characters(capacity);
        }
        from = end + 1;
    }
    return out + words.substr(from);
}

SpokenField field_of(const video::AdapterState& state, const screen_text::ScreenWords& words)
{
    SpokenField field;
    if (words.field_row == 0 || words.field_opening == 0)
        return field;
    field.row = words.field_row;
    field.opening = words.field_opening;
    field.question = words.question;
    field.capacity = words.field_closing > field.opening ? words.field_closing - field.opening - 1 : 0;
    field.typed = std::max(0, state.cursor_column - field.opening - 1);
    field.answer = text_of(state, field.row, field.opening + 1, state.cursor_column - 1);
    for (int above = field.row - 1; above >= 1 && character_at(state, field.opening, above) == U'['; --above)
        ++field.line;
    return field;
}

const std::string& row_of(const SpokenScreen& screen, int row)
{
    return screen.rows[static_cast<std::size_t>(row - 1)];
}

std::string whole(const SpokenScreen& screen)
{
    std::string text;
    for (const std::string& row : screen.rows)
        if (!row.empty())
            text.append(row).push_back('\n');
    if (screen.field.row != 0)
        text.append(field_intro(screen.field)).push_back('\n');
    return text;
}

// The code points of UTF-8 text, to compare answers character by character.
std::u32string code_points(std::string_view text)
{
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x3F >> (length - 1)));
        for (std::size_t n = 1; n < length && at + n < text.size(); ++n)
            c = (c << 6) | static_cast<char32_t>(static_cast<unsigned char>(text[at + n]) & 0x3F);
        out.push_back(c);
        at += length;
    }
    return out;
}

std::string utf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text)
        append_utf8(out, c);
    return out;
}

// Typed characters as a listener hears them: a space alone is "space".
std::string say(const std::u32string& typed) { return typed == U" " ? "space" : utf8(typed); }

std::string called(const SpokenField& field) { return field.question.empty() ? "The field" : field.question; }

std::string full(const SpokenField& field)
{
    return called(field) + " is full: it takes " + characters(field.capacity) +
           "; Backspace takes the last one back, Enter goes on";
}

// What a key did in the field the cursor stays in.
std::string field_news(const SpokenField& before, const SpokenField& now, KeysTaken keys)
{
    if (before.answer == now.answer) {
        if (keys == KeysTaken::None)
            return {};
        if (now.capacity > 0 && now.typed >= now.capacity)
            return full(now) + "\n";
        if (now.typed == 0)
            return called(now) + " needs an answer before Enter\n";
        return {};
    }
    const std::u32string was = code_points(before.answer);
    const std::u32string is = code_points(now.answer);
    std::size_t same = 0;
    while (same < was.size() && same < is.size() && was[same] == is[same])
        ++same;
    std::string said;
    if (same < was.size())
        said = "deleted " + say(was.substr(same));
    if (same < is.size())
        said += (said.empty() ? "" : ", ") + say(is.substr(same));
    if (now.capacity > 0 && now.typed >= now.capacity)
        said += ". " + full(now);
    return said + "\n";
}

}  // namespace

SpokenScreen spoken_screen(const video::AdapterState& state, const screen_text::ScreenWords& words)
{
    SpokenScreen screen;
    screen.menu_first = words.menu_first;
    screen.menu_last = words.menu_last;
    screen.field = field_of(state, words);
    for (int row = 1; row <= video::screen_rows; ++row) {
        const std::string& row_words = words.rows[static_cast<std::size_t>(row - 1)];
        std::string said = said_row(row_words, brackets_of(state, row, screen.field));
        for (const Gloss& gloss : glosses)
            if (said == gloss.row)
                said = gloss.said;
        screen.rows[static_cast<std::size_t>(row - 1)] = std::move(said);
    }
    return screen;
}

std::string field_intro(const SpokenField& field)
{
    std::string intro = field.question.empty() ? std::string("A field") : field.question;
    if (field.line > 1)
        intro += ", line " + std::to_string(field.line);
    if (field.capacity > 0)
        intro += ", up to " + characters(field.capacity);
    if (!field.answer.empty())
        intro += ": " + field.answer;
    return intro;
}

std::string news(const SpokenScreen* before, const SpokenScreen& now, KeysTaken keys)
{
    if (before == nullptr)
        return whole(now);
    std::vector<int> changed;
    for (int row = 1; row <= video::screen_rows; ++row)
        if (row_of(*before, row) != row_of(now, row))
            changed.push_back(row);
    // Rows that changed besides the fields' own: a new screen, or a line or two of news.
    std::vector<int> others;
    for (const int row : changed)
        if (row != before->field.row && row != now.field.row)
            others.push_back(row);
    if (others.size() > 2)
        return whole(now);
    std::string said;
    for (const int row : others)
        if (!row_of(now, row).empty())
            said += row_of(now, row) + "\n";

    if (now.field.row != 0) {
        const bool same_field = before->field.row == now.field.row && before->field.opening == now.field.opening;
        if (!same_field)
            return said + field_intro(now.field) + "\n";
        return said + field_news(before->field, now.field, keys);
    }
    if (now.menu_first != 0 && now.menu_first == before->menu_first && now.menu_last == before->menu_last &&
        !changed.empty() && changed.front() >= now.menu_first && changed.back() <= now.menu_last) {
        for (int row = now.menu_first; row <= now.menu_last; ++row)
            if (row_of(now, row).ends_with(" (selected)"))
                return row_of(now, row) + "\n";
    }
    return said;
}

}  // namespace web
