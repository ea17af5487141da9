// The narration. What is on the screen comes from its words (front_ends/screen_text); what the
// program did with each key it took is followed in the field it was typed into, by the field
// editor's rules: a code is kept until the field is full, Backspace takes the last one back, Enter
// ends a field that holds one. The cells alone could not say it: a bell or a line feed typed into
// an answer is kept without showing where the answer stands.
#include "front_ends/lines/narrator.hpp"

#include "applications/application_name.hpp"
#include "pc/code_page_437.hpp"
#include "pc/pc_keyboard.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace lines {
namespace {

constexpr std::uint8_t backspace = pc_keyboard::backspace.plain.value;
constexpr std::uint8_t enter = pc_keyboard::enter.plain.value;
constexpr std::string_view selected_mark = " (selected)";

// What the screen leaves unsaid where a line of it stands: the key that ends "Kick a Key" is the
// first character of the name, and the credits wait for a key to end the program.
constexpr std::string_view kick_a_key = "Kick a Key";
constexpr std::string_view kick_a_key_note = "Press a key: it is the first character of the name.";
constexpr std::string_view credits = "Written By:";
constexpr std::string_view credits_note = "Press a key to end.";

const std::string& words_on(const screen_text::ScreenWords& words, int row)
{
    return words.rows[static_cast<std::size_t>(row - 1)];
}

std::string without_mark(std::string_view words)
{
    if (words.ends_with(selected_mark))
        words.remove_suffix(selected_mark.size());
    return std::string(words);
}

// Columns a UTF-8 text takes: one for each character.
int columns_of(std::string_view text)
{
    int columns = 0;
    for (const char c : text)
        if (!code_page_437::is_utf8_continuation(static_cast<std::uint8_t>(c)))
            ++columns;
    return columns;
}

// The rows, in order, as the lines they are said in: a run of neighbouring rows is one line (a
// heading written over three rows is one heading), and the row the cursor stands on, where the
// program waits, is a line of its own and the last.
std::vector<std::string> lines_of_rows(const screen_text::ScreenWords& words, const std::vector<int>& rows,
                                       int cursor_row)
{
    std::vector<std::string> said;
    std::string cursor_line;
    int previous = -1;
    for (const int row : rows) {
        if (row == cursor_row) {
            cursor_line = words_on(words, row);
            continue;
        }
        if (row == previous + 1 && !said.empty())
            said.back() += " " + words_on(words, row);
        else
            said.push_back(words_on(words, row));
        previous = row;
    }
    if (!cursor_line.empty())
        said.push_back(cursor_line);
    // A line wholly in one pair of brackets is said without them: "[ Press a Key To Continue ]".
    for (std::string& line : said)
        if (line.size() > 2 && line.front() == '[' && line.back() == ']' &&
            line.find_first_of("[]", 1) == line.size() - 1) {
            const std::size_t first = line.find_first_not_of(' ', 1);
            line = line.substr(first, line.find_last_not_of(' ', line.size() - 2) - first + 1);
        }
    return said;
}

bool is_opening(const video::AdapterState& state, int column, int row)
{
    return video::on_screen(column, row) && video::cell_at(state.cells, column, row).character == '[';
}

// The fields of a row: brackets with room in them.
int fields_in_row(const video::AdapterState& state, int row)
{
    int count = 0;
    for (int column = 1; column < video::screen_columns; ++column) {
        if (!is_opening(state, column, row))
            continue;
        int closing = column + 1;
        while (closing <= video::screen_columns && video::cell_at(state.cells, closing, row).character != ']')
            ++closing;
        if (closing <= video::screen_columns && closing > column + 1)
            ++count;
    }
    return count;
}

bool has_field(const video::AdapterState& state, int row) { return fields_in_row(state, row) > 0; }

int fields_on(const video::AdapterState& state)
{
    int count = 0;
    for (int row = 1; row <= video::screen_rows; ++row)
        count += fields_in_row(state, row);
    return count;
}

// The columns an answer's code takes as `Narrator::rendered` gives it.
int width_of(std::uint8_t code) { return code < ' ' || code == 127 ? 2 : 1; }

// A text without its counts: each number and the word after it ("30 seconds", "1 second").
std::string counts_left_out(std::string_view text)
{
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        if (!is_digit(text[at])) {
            kept += text[at++];
            continue;
        }
        while (at < text.size() && is_digit(text[at]))
            ++at;
        std::size_t word = at;
        while (word < text.size() && text[word] == ' ')
            ++word;
        while (word < text.size() && is_letter(text[word]))
            ++word;
        at = word;
    }
    return kept;
}

}  // namespace

Narrator::Narrator(Encoding encoding, LineEnd line_end) : encoding_(encoding), line_end_(line_end) {}

void Narrator::queued(std::uint8_t code) { pending_.push_back(code); }

void Narrator::stored(std::string_view name, std::string_view place)
{
    notices_ += "Stored " + std::string(name) + " in " + std::string(place) + ".\n";
}

void Narrator::standard_output(std::string_view bytes) { standard_output_ += bytes; }

void Narrator::look(const video::AdapterState& state, std::size_t codes_waiting, std::string& out)
{
    // An animation's frames (a spinner turning, a highlight moving to and fro over its text) change
    // colours, a lone mark or the cursor's column, never a word: with no key taken and no
    // character changed there is nothing to say.
    const bool same_characters =
        seen_any_ && std::equal(state.cells.begin(), state.cells.end(), seen_characters_.begin(),
                                [](const video::ScreenCell& cell, std::uint8_t c) { return cell.character == c; });
    if (same_characters && pending_.size() <= codes_waiting && notices_.empty() && standard_output_.empty() &&
        state.cursor_row == seen_cursor_row_ && video::cursor_visible(state) == seen_cursor_visible_)
        return;
    for (std::size_t cell = 0; cell < state.cells.size(); ++cell)
        seen_characters_[cell] = state.cells[cell].character;
    seen_cursor_row_ = state.cursor_row;
    seen_cursor_visible_ = video::cursor_visible(state);

    std::string taken;
    while (pending_.size() > codes_waiting) {
        taken += static_cast<char>(pending_.front());
        pending_.pop_front();
    }
    const bool followed_field = field_.active;
    const std::size_t used = followed_field ? type_into_field(taken, out) : 0;
    // A field is read with the cursor shown; once it is hidden the field is over, whatever the
    // codes said.
    if (field_.active && !video::cursor_visible(state)) {
        field_.active = false;
        end_line(out);
    }
    const bool wrote_output = !standard_output_.empty();
    say_notices(out);

    const screen_text::ScreenWords now = screen_text::screen_words(state);
    // While the field takes codes, the screen around it changes only with them (a line feed
    // typed into it writes on the row below): nothing of it is said.
    if (!field_.active) {
        if (now.field_row != 0)
            field_shown(now, state, followed_field, std::string_view(taken).substr(used), out);
        else if (now.menu_first != 0)
            menu_shown(now, out);
        else if (!wrote_output)
            rows_shown(now, state.cursor_row, out);
    }
    bottom_row_shown(now, out);
    if (field_.active && !line_open_)
        echo_answer(out);
    seen_ = now;
    seen_any_ = true;
}

void Narrator::end(const video::AdapterState& state, std::size_t codes_waiting, std::string& out)
{
    look(state, codes_waiting, out);
    end_line(out);
}

// ---- Fields -------------------------------------------------------------------------------------

std::size_t Narrator::type_into_field(std::string_view codes, std::string& out)
{
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto code = static_cast<std::uint8_t>(codes[i]);
        if (code == backspace) {
            if (!field_.answer.empty())
                take_back(out);
        } else if (code == enter) {
            if (!field_.answer.empty()) {
                end_line(out);
                field_.active = false;
                return i + 1;
            }
        } else if (field_.answer.size() >= field_.size) {
            if (!field_.full_said) {
                field_.full_said = true;
                say("(That is all it takes: " + std::to_string(field_.size) +
                        " characters. Enter ends it, Backspace takes one back.)",
                    out);
            }
        } else {
            if (!line_open_)
                echo_answer(out);
            field_.answer += static_cast<char>(code);
            echo(code, out);
        }
    }
    return codes.size();
}

void Narrator::field_shown(const screen_text::ScreenWords& now, const video::AdapterState& state, bool followed_field,
                           std::string_view codes, std::string& out)
{
    if (followed_field && field_.row == now.field_row && field_.opening == now.field_opening) {
        // An entry ended and the same place is read again: a name too short is asked for anew, and
        // what the new entry holds is what was typed after the end.
        if (field_.kind == FieldKind::Name)
            say("Too short: a name has " + std::to_string(applications::shortest_name) + " to " +
                    std::to_string(applications::longest_name) + " characters. Type it again:",
                out);
        else
            say("Again:", out);
        field_.active = true;
        field_.answer.clear();
        field_.full_said = false;
        type_into_field(codes, out);
        return;
    }
    // A screen with fields is new unless a field was being followed: the menu or "Kick a Key"
    // was there.
    const bool new_screen = !followed_field;
    field_ = Field{};
    field_.active = true;
    field_.kind = name_next_ ? FieldKind::Name : FieldKind::Answer;
    name_next_ = false;
    field_.row = now.field_row;
    field_.opening = now.field_opening;
    // The editor's own buffer is the most any field can take.
    field_.size = now.field_closing > now.field_opening
                      ? static_cast<std::size_t>(now.field_closing - now.field_opening - 1)
                      : 80;
    if (new_screen) {
        std::vector<int> heading;
        for (int row = 1; row < now.field_row; ++row)
            if (!words_on(now, row).empty() && now.question.find(words_on(now, row)) == std::string::npos &&
                !has_field(state, row))
                heading.push_back(row);
        for (const std::string& line : lines_of_rows(now, heading, 0))
            say(line, out);
        if (field_.kind == FieldKind::Answer) {
            const int count = fields_on(state);
            say((chosen_item_.empty() ? std::string() : chosen_item_ + ": ") + std::to_string(count) +
                    (count == 1 ? " question" : " questions") + ". Enter ends an answer, Backspace takes back.",
                out);
        }
    }
    if (field_.kind == FieldKind::Name) {
        say(now.question, out);
        say("A name has " + std::to_string(applications::shortest_name) + " to " +
                std::to_string(applications::longest_name) + " characters; " +
                std::string(applications::file_extension) + " is put after it:",
            out);
    } else {
        // The lines of one answer stand one above the other, each in its bracket.
        int line = 1;
        while (is_opening(state, field_.opening, field_.row - line))
            ++line;
        int lines = line;
        while (is_opening(state, field_.opening, field_.row + lines - line + 1))
            ++lines;
        std::string question = now.question.empty() ? "An answer" : now.question;
        if (lines > 1)
            question += ", line " + std::to_string(line) + " of " + std::to_string(lines);
        say(question + " (up to " + std::to_string(field_.size) + " characters):", out);
    }
    // The field may hold codes already: the key that ended "Kick a Key", keys typed ahead. When
    // the wait before took none (no Enter among them), they are all the field's and are followed;
    // otherwise the cells up to the cursor show what the field kept.
    if (codes.find(static_cast<char>(enter)) == std::string_view::npos) {
        type_into_field(codes, out);
        return;
    }
    if (state.cursor_row == field_.row)
        for (int column = field_.opening + 1; column < state.cursor_column; ++column)
            field_.answer += static_cast<char>(video::cell_at(state.cells, column, field_.row).character);
    echo_answer(out);
}

// ---- The menu and the rest of the screen ----------------------------------------------------------

void Narrator::menu_shown(const screen_text::ScreenWords& now, std::string& out)
{
    int selected = 0;
    for (int row = now.menu_first; row <= now.menu_last; ++row)
        if (words_on(now, row).ends_with(selected_mark))
            selected = row - now.menu_first + 1;
    const auto item = [&](int number) {
        return std::to_string(number) + ". " + without_mark(words_on(now, now.menu_first + number - 1));
    };
    bool same_menu = seen_any_ && seen_.menu_first == now.menu_first && seen_.menu_last == now.menu_last;
    for (int row = 1; row < video::screen_rows && same_menu; ++row)
        same_menu = (row >= now.menu_first && row <= now.menu_last) || words_on(now, row) == words_on(seen_, row);
    if (!same_menu) {
        std::vector<int> above;
        std::vector<int> below;
        for (int row = 1; row < video::screen_rows; ++row)
            if (!words_on(now, row).empty() && (row < now.menu_first || row > now.menu_last))
                (row < now.menu_first ? above : below).push_back(row);
        for (const std::string& line : lines_of_rows(now, above, 0))
            say(line, out);
        for (int number = 1; number <= now.menu_last - now.menu_first + 1; ++number)
            say(item(number), out);
        for (const std::string& line : lines_of_rows(now, below, 0))
            say(line, out);
        say("Up and Down move, Enter chooses. Now at:", out);
    }
    if (selected != 0 && (!same_menu || selected != selected_))
        say(item(selected), out);
    selected_ = selected;
    if (selected != 0)
        chosen_item_ = without_mark(words_on(now, now.menu_first + selected - 1));
}

void Narrator::rows_shown(const screen_text::ScreenWords& now, int cursor_row, std::string& out)
{
    std::vector<int> changed;
    for (int row = 1; row < video::screen_rows; ++row)
        if (!words_on(now, row).empty() && (!seen_any_ || words_on(now, row) != words_on(seen_, row)))
            changed.push_back(row);
    for (const std::string& line : lines_of_rows(now, changed, cursor_row)) {
        say(line, out);
        if (line == kick_a_key) {
            say(kick_a_key_note, out);
            name_next_ = true;
        } else if (line.find(credits) != std::string::npos) {
            say(credits_note, out);
        }
    }
}

// The bottom row is where a front end's own notices stand (a remote call's warnings); a count
// going down in one is not said again every second, nor when its unit becomes singular.
void Narrator::bottom_row_shown(const screen_text::ScreenWords& now, std::string& out)
{
    const std::string& bottom = words_on(now, video::screen_rows);
    if (bottom.empty()) {
        said_bottom_.clear();
        return;
    }
    if (std::string masked = counts_left_out(bottom); masked != said_bottom_) {
        say(bottom, out);
        said_bottom_ = std::move(masked);
    }
}

void Narrator::say_notices(std::string& out)
{
    // Standard output as the program wrote it, one line at a time, as printable ASCII.
    std::string line;
    for (const char c : standard_output_) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                say(line, out);
            line.clear();
        } else {
            line += c >= ' ' && c <= '~' ? c : '?';
        }
    }
    if (!line.empty())
        say(line, out);
    standard_output_.clear();
    std::string_view notices = notices_;
    while (!notices.empty()) {
        const std::size_t end = notices.find('\n');
        say(notices.substr(0, end), out);
        notices.remove_prefix(end == std::string_view::npos ? notices.size() : end + 1);
    }
    notices_.clear();
}

// ---- Output -----------------------------------------------------------------------------------------

void Narrator::end_line(std::string& out)
{
    if (line_open_)
        out += line_end_ == LineEnd::CrLf ? "\r\n" : "\n";
    line_open_ = false;
    columns_ = 0;
}

void Narrator::say(std::string_view words, std::string& out)
{
    end_line(out);
    const std::string_view line_end = line_end_ == LineEnd::CrLf ? "\r\n" : "\n";
    const std::string plain_words = plain(words);
    std::string_view text = plain_words;
    while (columns_of(text) > widest_line) {
        // The widest start that fits, cut at its last blank, or at the width when it has none.
        std::size_t fits = 0;
        for (int columns = 0; fits < text.size(); ++fits) {
            if (!code_page_437::is_utf8_continuation(static_cast<std::uint8_t>(text[fits])) && ++columns > widest_line)
                break;
        }
        const std::size_t blank = text.substr(0, fits + 1).rfind(' ');
        const std::size_t cut = blank != std::string_view::npos && blank > 0 ? blank : fits;
        out += encoded(text.substr(0, cut));
        out += line_end;
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
    }
    out += encoded(text);
    out += line_end;
}

void Narrator::echo(std::uint8_t code, std::string& out)
{
    const std::string text = rendered(code);
    const int width = width_of(code);
    if (columns_ + width > widest_line) {
        out += line_end_ == LineEnd::CrLf ? "\r\n" : "\n";
        columns_ = 0;
    }
    out += text;
    columns_ += width;
    line_open_ = true;
}

void Narrator::take_back(std::string& out)
{
    const int width = width_of(static_cast<std::uint8_t>(field_.answer.back()));
    field_.answer.pop_back();
    if (line_open_ && columns_ >= width) {
        for (int i = 0; i < width; ++i)
            out += "\b \b";
        columns_ -= width;
        return;
    }
    // The character stands on a line above: the answer is said again below.
    end_line(out);
    echo_answer(out);
}

void Narrator::echo_answer(std::string& out)
{
    for (const char code : field_.answer)
        echo(static_cast<std::uint8_t>(code), out);
}

// A code of an answer as the terminal takes it: printable ASCII as itself, a control code as the
// terminal's own echo shows one (^[ for Esc, ^? for 127), the rest in the terminal's encoding.
std::string Narrator::rendered(std::uint8_t code) const
{
    if (code >= ' ' && code < 127)
        return std::string(1, static_cast<char>(code));
    if (code < ' ' || code == 127)
        return {'^', static_cast<char>(code == 127 ? '?' : code + '@')};
    if (encoding_ == Encoding::CodePage437)
        return std::string(1, static_cast<char>(code));
    char bytes[4];
    return std::string(bytes, code_page_437::encode_utf8(code_page_437::to_unicode(code), bytes));
}

// Words of the screen, or a stored file's name, as plain text: a control code, or its symbol, which
// only an answer typed over the screen's words leaves there, as an answer's own; a character the
// code page lacks as "?".
std::string Narrator::plain(std::string_view utf8) const
{
    std::string text;
    char bytes[4];
    code_page_437::for_each_utf8(utf8, [&](char32_t c) {
        const auto code = c < U' ' ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(c))
                                   : code_page_437::from_unicode(c);
        if (!code)
            text += '?';
        else if (*code < ' ' || *code == 127)
            text += rendered(*code);
        else
            text.append(bytes, code_page_437::encode_utf8(c, bytes));
    });
    return text;
}

// Plain text as the terminal takes it.
std::string Narrator::encoded(std::string_view utf8) const
{
    if (encoding_ == Encoding::Utf8)
        return std::string(utf8);
    std::string text;
    code_page_437::for_each_utf8(utf8, [&](char32_t c) {
        const auto code = code_page_437::from_unicode(c);
        text += code ? static_cast<char>(*code) : '?';
    });
    return text;
}

}  // namespace lines
