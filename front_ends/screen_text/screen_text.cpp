// The words of the screen: each cell's character is a word's letter, a blank, or decoration that a
// listener is spared. The menu's highlight and the field at the cursor are found from the cells'
// layout and colours, as a sighted reader finds them.
#include "front_ends/screen_text/screen_text.hpp"

#include "pc/code_page_437.hpp"

#include <algorithm>
#include <string_view>

namespace screen_text {
namespace {

enum class Kind {
    Word,
    Blank,
    // Drawn, not read: it separates the words around it as a blank does.
    Decoration,
    // The dots that fill a menu item or a field to its end: not read, and no gap either, so that
    // "[Quin.....]" reads "[Quin]".
    Leader,
};

// An array indexed as the screen is counted, from 1 to `Last`, with a spare item at 0.
template <typename T, int Last>
class OneBased {
public:
    T& operator[](int index) { return items_[static_cast<std::size_t>(index)]; }
    const T& operator[](int index) const { return items_[static_cast<std::size_t>(index)]; }
    void fill(const T& value) { items_.fill(value); }

private:
    std::array<T, static_cast<std::size_t>(Last) + 1> items_{};
};

struct Row {
    OneBased<char32_t, video::screen_columns> character;
    OneBased<Kind, video::screen_columns + 1> kind;  // Blank at both ends
};
using Rows = OneBased<Row, video::screen_rows>;

// The words of a 1-based row.
std::string& words_on(ScreenWords& words, int row) { return words.rows[static_cast<std::size_t>(row - 1)]; }
const std::string& words_on(const ScreenWords& words, int row) { return words.rows[static_cast<std::size_t>(row - 1)]; }

// Box lines, blocks, shades and the small square of code 254.
bool is_decoration(char32_t c) { return (c >= U'\u2500' && c <= U'\u259F') || c == U'\u25A0'; }

// Marks that draw rather than say something when they stand alone, as the prompt's spinner does.
bool is_drawing_mark(char32_t c)
{
    return std::u32string_view(U"-_=~|/\\*+^.:'`").find(c) != std::u32string_view::npos;
}

Row classify(const video::AdapterState& state, int row_number)
{
    Row row;
    row.kind.fill(Kind::Blank);
    for (int column = 1; column <= video::screen_columns; ++column) {
        const char32_t c = code_page_437::displayed(video::cell_at(state.cells, column, row_number).character);
        row.character[column] = c;
        row.kind[column] = c == U' ' ? Kind::Blank : is_decoration(c) ? Kind::Decoration : Kind::Word;
    }
    for (int column = 1; column <= video::screen_columns; ++column) {
        const char32_t c = row.character[column];
        if (row.kind[column] != Kind::Word)
            continue;
        // A mark between two words, a blank on either side, is said: "Total Users / LD Ratio".
        const auto word_at = [&](int at) {
            return at >= 1 && at <= video::screen_columns && row.kind[at] == Kind::Word;
        };
        const bool between_words = row.kind[column - 1] == Kind::Blank && row.kind[column + 1] == Kind::Blank &&
                                   word_at(column - 2) && word_at(column + 2);
        if (is_drawing_mark(c) && row.kind[column - 1] != Kind::Word && row.kind[column + 1] != Kind::Word &&
            !between_words)
            row.kind[column] = Kind::Decoration;
    }
    // Two or more dots in a row.
    for (int column = 1; column <= video::screen_columns;) {
        int end = column;
        while (end <= video::screen_columns && row.character[end] == U'.' && row.kind[end] == Kind::Word)
            ++end;
        if (end - column >= 2)
            for (int leader = column; leader < end; ++leader)
                row.kind[leader] = Kind::Leader;
        column = std::max(end, column + 1);
    }
    return row;
}

void append_utf8(std::string& out, char32_t c)
{
    char bytes[4];
    out.append(bytes, code_page_437::encode_utf8(c, bytes));
}

// The words of columns [first, last], a gap of blanks or decoration as one blank, or two where
// it is wider (a column break), with no blank at either end.
std::string words_of(const Row& row, int first, int last)
{
    std::string out;
    int gap = 0;
    for (int column = first; column <= last; ++column) {
        switch (row.kind[column]) {
        case Kind::Word:
            if (!out.empty() && gap > 0)
                out.append(gap > 1 ? "  " : " ");
            gap = 0;
            append_utf8(out, row.character[column]);
            break;
        case Kind::Blank:
        case Kind::Decoration: ++gap; break;
        case Kind::Leader: break;
        }
    }
    return out;
}

int first_word_column(const Row& row)
{
    for (int column = 1; column <= video::screen_columns; ++column)
        if (row.kind[column] == Kind::Word)
            return column;
    return 0;
}

// A menu: three or more rows whose words start in one column, all in one colour but one, the
// highlighted item. Returns its rows and the highlighted one, or nothing.
struct Menu {
    int first = 0;
    int last = 0;
    int selected = 0;
};

Menu find_menu(const video::AdapterState& state, const Rows& rows)
{
    int row = 1;
    while (row <= video::screen_rows) {
        const int column = first_word_column(rows[row]);
        int end = row + 1;
        while (column != 0 && end <= video::screen_rows && first_word_column(rows[end]) == column)
            ++end;
        if (column != 0 && end - row >= 3) {
            auto attribute = [&](int r) { return video::cell_at(state.cells, column, r).attribute; };
            for (int candidate = row; candidate < end; ++candidate) {
                const int other = candidate == row ? row + 1 : row;
                bool rest_agree = true;
                for (int r = row; r < end; ++r)
                    if (r != candidate && attribute(r) != attribute(other))
                        rest_agree = false;
                if (rest_agree && attribute(candidate) != attribute(other))
                    return {row, end - 1, candidate};
            }
        }
        row = end;
    }
    return {};
}

bool is_word(const Row& row, int column) { return row.kind[column] == Kind::Word || row.kind[column] == Kind::Leader; }

// The words that run from `column` to the right up to a wider gap, decoration or a bracket.
std::string label_from(const Row& row, int column)
{
    int end = column;
    while (end <= video::screen_columns) {
        if (row.character[end] == U'[')
            break;
        if (!is_word(row, end)) {
            if (row.kind[end] != Kind::Blank || end + 1 > video::screen_columns || !is_word(row, end + 1))
                break;
        }
        ++end;
    }
    return words_of(row, column, end - 1);
}

// The words just left of `column`, back to a wider gap, decoration or a closing bracket.
std::string label_before(const Row& row, int column)
{
    int start = column - 1;
    if (start >= 1 && row.kind[start] == Kind::Blank)
        --start;
    int first = start + 1;
    while (start >= 1 && row.character[start] != U']') {
        if (!is_word(row, start)) {
            if (row.kind[start] != Kind::Blank || start - 1 < 1 || !is_word(row, start - 1))
                break;
        }
        first = start;
        --start;
    }
    return first <= column - 1 ? words_of(row, first, column - 1) : std::string();
}

// The question of the field whose bracket stands at `column` of `row`: its words on the row, or
// the label above the bracket (several rows of it), past the brackets of earlier lines of the
// same answer.
std::string question_of(const Rows& rows, int column, int row)
{
    if (std::string beside = label_before(rows[row], column); !beside.empty())
        return beside;
    int above = row - 1;
    while (above >= 1 && rows[above].character[column] == U'[')
        --above;
    std::string question;
    while (above >= 1 && rows[above].kind[column] == Kind::Word && rows[above].character[column] != U'[') {
        const std::string line = label_from(rows[above], column);
        question = question.empty() ? line : line + " " + question;
        --above;
    }
    return question;
}

}  // namespace

ScreenWords screen_words(const video::AdapterState& state)
{
    Rows rows;
    for (int row = 1; row <= video::screen_rows; ++row)
        rows[row] = classify(state, row);

    ScreenWords words;
    for (int row = 1; row <= video::screen_rows; ++row)
        words_on(words, row) = words_of(rows[row], 1, video::screen_columns);

    const Menu menu = find_menu(state, rows);
    if (menu.selected != 0) {
        words.menu_first = menu.first;
        words.menu_last = menu.last;
        words_on(words, menu.selected) += " (selected)";
    }

    const int column = state.cursor_column;
    const int row = state.cursor_row;
    if (video::cursor_visible(state) && video::on_screen(column, row)) {
        int bracket = column - 1;
        while (bracket >= 1 && rows[row].character[bracket] != U'[' && rows[row].character[bracket] != U']')
            --bracket;
        if (bracket >= 1 && rows[row].character[bracket] == U'[') {
            std::string answer;
            for (int c = bracket + 1; c < column; ++c)
                append_utf8(answer, rows[row].character[c]);
            const std::string question = question_of(rows, bracket, row);
            words.field = question.empty() ? answer : answer.empty() ? question : question + ": " + answer;
            words.field_row = row;
            words.question = question;
            words.field_opening = bracket;
            for (int c = column; c <= video::screen_columns && words.field_closing == 0; ++c)
                if (rows[row].character[c] == U']')
                    words.field_closing = c;
        }
    }
    return words;
}

std::string whole_text(const ScreenWords& words)
{
    std::string text;
    for (const std::string& row : words.rows)
        if (!row.empty())
            text.append(row).push_back('\n');
    return text;
}

std::string news(const ScreenWords* before, const ScreenWords& now)
{
    auto whole = [&] { return now.field.empty() ? whole_text(now) : whole_text(now) + now.field + "\n"; };
    if (before == nullptr)
        return whole();
    int first_changed = 0;
    int last_changed = 0;
    for (int row = 1; row <= video::screen_rows; ++row)
        if (words_on(*before, row) != words_on(now, row)) {
            first_changed = first_changed == 0 ? row : first_changed;
            last_changed = row;
        }
    if (first_changed == 0)
        return now.field != before->field && !now.field.empty() ? now.field + "\n" : std::string();
    if (!now.field.empty() && first_changed == last_changed && first_changed == now.field_row)
        return now.field + "\n";
    if (now.menu_first != 0 && now.menu_first == before->menu_first && now.menu_last == before->menu_last &&
        first_changed >= now.menu_first && last_changed <= now.menu_last) {
        for (int row = now.menu_first; row <= now.menu_last; ++row)
            if (words_on(now, row).ends_with(" (selected)"))
                return words_on(now, row) + "\n";
    }
    return whole();
}

}  // namespace screen_text
