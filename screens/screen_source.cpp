// Reading and writing screen sources.
#include "screens/screen_source.hpp"

#include "pc/code_page_437.hpp"
#include "pc/palette.hpp"

#include <cctype>
#include <optional>
#include <sstream>
#include <vector>

namespace screen_source {

namespace {

// Every printable ASCII character but ' ', '|' (the layers' bar) and '#' (a comment in the
// legend), letters and digits first.
constexpr std::string_view colour_letters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!\"$%&'()*+,-./:;<=>?@[\\]^_`{}~";
// write() gives out letters by index into this string, so its length is the most attributes one
// source can hold. The 92 in the error message there has to change along with it.
static_assert(colour_letters.size() == 92);

// The leading '#' makes the reader skip this line as a comment. The three characters before the
// dots are as wide as "NN|", so the 1 stands over column 10 of the cells.
constexpr std::string_view column_ruler =
    "#  ....:....1....:....2....:....3....:....4....:....5....:....6....:....7....:....8\n";

// The text is a view into the source, not a copy, and the number counts from 1 for error messages.
struct Line {
    int number;
    std::string_view text;
};

// Blank lines are kept so that the numbers match the file. A last line without a newline counts,
// while a final newline adds no empty line after it: "a\nb" and "a\nb\n" both give two lines.
std::vector<Line> split_lines(std::string_view text)
{
    std::vector<Line> lines;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // In a file with CRLF line ends the '\r' would otherwise count as one more cell of a layer
        // row.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back({++number, line});
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Used to find section names, comments and legend entries. Layer rows are read from the untrimmed
// line, since spaces at their end may be cells.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Takes one or two digits and nothing else, so the value cannot overflow and a leading zero is
// fine: "07" gives 7. With a limit of 25, "26", "7x" and an empty text all give nothing. There is
// no lower limit, so "00" gives 0 and a caller that needs 1 or more must check.
std::optional<int> number_in(std::string_view text, int most)
{
    if (text.empty() || text.size() > 2)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > most)
        return std::nullopt;
    return value;
}

// The values serve as bit numbers in sections_seen_.
enum class Section { None, Legend, Characters, Colours };

// A layer row: "NN|cells", the cells from column 1 on.
struct LayerRow {
    // Kept because source() finds faults in the cells long after the lines themselves are gone.
    int line;
    std::string_view cells;
};

// Works in two steps: the constructor sorts the lines into legend and layers, then source() turns
// characters and letters into cells. Letters are looked up only in the second step, so the legend
// may stand after the colours. The layer rows are views into the text passed in, which must
// outlive the Reader.
class Reader {
public:
    Reader(std::string_view text, const std::string& file_name) : file_(file_name)
    {
        const std::vector<Line> lines = split_lines(text);
        Section section = Section::None;
        for (const Line& line : lines) {
            const std::string_view content = trimmed(line.text);
            // Only a '#' that opens the line makes a comment; inside a layer row it follows the
            // number and bar and stays a cell. It also means that legend_entry never sees '#' as a
            // letter.
            if (content.empty() || content.front() == '#')
                continue;
            if (content == "legend" || content == "characters" || content == "colours") {
                section = content == "legend"       ? Section::Legend
                          : content == "characters" ? Section::Characters
                                                    : Section::Colours;
                if (seen(section))
                    fail(line.number, "a second \"" + std::string(content) + "\" section");
                mark(section);
                continue;
            }
            switch (section) {
            case Section::None:
                // No break is needed, as fail() does not return.
                fail(line.number, "expected \"legend\", \"characters\" or \"colours\" before this line");
            case Section::Legend: legend_entry(line.number, content); break;
            case Section::Characters: layer_row(line, characters_); break;
            case Section::Colours: layer_row(line, colours_); break;
            }
        }
        // The legend may be missing: a screen whose colour layer is all spaces needs none.
        // Sections without rows pass as well and give a screen of 0 rows.
        if (!seen(Section::Characters) || !seen(Section::Colours))
            fail(static_cast<int>(lines.size()), "a screen needs a \"characters\" and a \"colours\" section");
        // The sizes differ here, so if the colour layer is empty the character layer is not, and
        // back() has a row to point to.
        if (characters_.size() != colours_.size())
            fail(colours_.empty() ? characters_.back().line : colours_.back().line,
                 "the character layer has " + std::to_string(characters_.size()) + " rows and the colour layer " +
                     std::to_string(colours_.size()));
    }

    Source source() const
    {
        Source result;
        result.rows = static_cast<int>(characters_.size());
        for (int row = 0; row < result.rows; ++row) {
            const std::vector<std::uint8_t> codes = character_codes(characters_[static_cast<std::size_t>(row)]);
            const LayerRow& colour_row = colours_[static_cast<std::size_t>(row)];
            const std::string_view letters = colour_row.cells;
            // One byte is one colour letter, so the size in bytes is the number of columns. The
            // character layer is UTF-8, and character_codes counts its columns after decoding.
            if (letters.size() > video::screen_columns)
                fail(colour_row.line, "the row runs past column 80 (" + std::to_string(letters.size()) + " columns)");
            for (int column = 0; column < video::screen_columns; ++column) {
                const std::size_t at = static_cast<std::size_t>(column);
                const std::size_t cell_index = video::cell_index(column + 1, row + 1);
                const std::uint8_t character = at < codes.size() ? codes[at] : std::uint8_t{' '};
                const char letter = at < letters.size() ? letters[at] : ' ';
                video::ScreenCell& cell = result.cells[cell_index];
                cell.character = character;
                // No colour letter means an open cell, allowed only where the character is a
                // space, be it written or past the end of a short row. With characters "AB" and
                // colours "x", column 2 is a fault.
                if (letter == ' ') {
                    if (character != ' ')
                        fail(colour_row.line,
                             "column " + std::to_string(column + 1) + " has a character but no colour");
                    result.open[cell_index] = true;
                    continue;
                }
                const auto entry = legend_.find(letter);
                if (entry == std::string::npos)
                    fail(colour_row.line,
                         std::string("unknown colour '") + letter + "' in column " + std::to_string(column + 1));
                cell.attribute = attributes_[entry];
            }
        }
        return result;
    }

private:
    [[noreturn]] void fail(int line, const std::string& message) const { throw SourceError(file_, line, message); }

    // One bit for each section: Characters has the value 2 and so uses mask 4.
    bool seen(Section section) const { return (sections_seen_ & (1u << static_cast<unsigned>(section))) != 0; }
    void mark(Section section) { sections_seen_ |= 1u << static_cast<unsigned>(section); }

    // "K = FG on BG", "blinking" or not, then anything (a name for the reader).
    void legend_entry(int line, std::string_view content)
    {
        const char letter = content.front();
        if (letter == ' ' || letter == '|' || static_cast<unsigned char>(letter) >= 0x80)
            fail(line, "a colour letter is one printable ASCII character other than '|'");
        // The letter is cut off first, so '=' can itself be a colour letter. For "A = 14 on 1
        // blinking" the words are "=", "14", "on", "1" and "blinking". Words missing at the end
        // stay empty and fail the checks below, except the last, where empty means not blinking.
        std::istringstream words{std::string(content.substr(1))};
        std::string equals, on, foreground_text, background_text, next;
        words >> equals >> foreground_text >> on >> background_text >> next;
        const std::optional<int> foreground = number_in(foreground_text, 15);
        const std::optional<int> background = number_in(background_text, 7);
        if (equals != "=" || on != "on")
            fail(line, "a legend entry reads \"K = FOREGROUND on BACKGROUND\"");
        if (!foreground)
            fail(line, "unknown colour '" + foreground_text + "': a foreground is 0 to 15");
        if (!background)
            fail(line, "unknown colour '" + background_text + "': a background is 0 to 7");
        if (legend_.find(letter) != std::string::npos)
            fail(line, std::string("colour letter '") + letter + "' is defined twice");
        legend_.push_back(letter);
        attributes_.push_back(video::attribute_of(*foreground, *background, next == "blinking"));
    }

    void layer_row(const Line& line, std::vector<LayerRow>& layer)
    {
        // The row number and bar stand at the very start; spaces after the bar are cells.
        const std::string_view text = line.text;
        // The first bar ends the number; later ones are cells, so "03||" is row 3 with a bar in
        // column 1.
        const std::size_t bar = text.find('|');
        const std::optional<int> number = bar == std::string_view::npos ? std::nullopt
                                                                        : number_in(text.substr(0, bar), 25);
        if (!number)
            fail(line.number, "a layer row reads \"NN|cells\" with NN from 01 to 25");
        // Rows must come in order without gaps, so a row's place in the vector gives its number
        // and source() needs no other record of it. With the limit of 25 above, a layer cannot
        // outgrow the screen.
        const int expected = static_cast<int>(layer.size()) + 1;
        if (*number != expected)
            fail(line.number, "row " + std::to_string(expected) + " expected here, not row " + std::to_string(*number));
        layer.push_back({line.number, text.substr(bar + 1)});
    }

    // The codes whose glyphs the characters show; the symbols of codes 1-31 and 127 included.
    std::vector<std::uint8_t> character_codes(const LayerRow& row) const
    {
        std::vector<std::uint8_t> codes;
        std::string_view rest = row.cells;
        while (!rest.empty()) {
            // Each pass takes one character off the front, however many bytes it has, and adds one
            // code. The size of `codes` plus 1 is therefore the column being read, which the
            // messages use.
            const code_page_437::Utf8Step step = code_page_437::decode_utf8(rest);
            if (!step.character)
                fail(row.line, "column " + std::to_string(codes.size() + 1) +
                                   " is not UTF-8 (an overlong, cut or stray sequence)");
            rest.remove_prefix(step.length);
            const std::optional<std::uint8_t> code = code_page_437::from_unicode(*step.character);
            if (!code)
                fail(row.line,
                     "column " + std::to_string(codes.size() + 1) + " holds a character the character set lacks");
            codes.push_back(*code);
        }
        if (codes.size() > video::screen_columns)
            fail(row.line, "the row runs past column 80 (" + std::to_string(codes.size()) + " columns)");
        return codes;
    }

    std::string file_;
    unsigned sections_seen_ = 0;
    // Letter i of this string has its attribute at index i of attributes_; legend_entry adds to
    // both together.
    std::string legend_;
    std::vector<video::TextAttribute> attributes_;
    std::vector<LayerRow> characters_;
    std::vector<LayerRow> colours_;
};

// Gives two digits, as in "07", and is good for numbers up to 99. The braces list the characters
// of the string.
std::string row_number(int row) { return {static_cast<char>('0' + row / 10), static_cast<char>('0' + row % 10)}; }

}  // namespace

// The Reader lives until the end of this expression, so its views into `text` last as long as they
// are needed.
Source read(std::string_view text, const std::string& file_name) { return Reader(text, file_name).source(); }

// Goes over the cells three times: to collect the attributes, then to write the characters, then
// the colours. All 25 rows are written and every cell gets a letter, so a screen read back from
// this text has no open cells.
std::string write(const video::CellBuffer& cells)
{
    // The letter of each attribute, in the order of first appearance.
    std::array<int, 256> letter_of{};
    // 0 is the index of the first letter, so "no letter yet" needs a negative mark.
    letter_of.fill(-1);
    std::vector<video::TextAttribute> legend;
    for (const video::ScreenCell& cell : cells) {
        if (letter_of[cell.attribute] >= 0)
            continue;
        // Reached only for an attribute not met before: 92 different ones fit and the 93rd throws.
        if (legend.size() == colour_letters.size())
            throw std::length_error("the screen has more attributes than a screen source has colour letters (92)");
        letter_of[cell.attribute] = static_cast<int>(legend.size());
        legend.push_back(cell.attribute);
    }

    std::string text = "legend\n";
    for (std::size_t i = 0; i < legend.size(); ++i) {
        const video::TextAttribute attribute = legend[i];
        std::string entry =
            "  " + std::string(1, colour_letters[i]) + " = " + std::to_string(video::foreground_of(attribute)) +
            " on " + std::to_string(video::background_of(attribute)) + (video::blinks(attribute) ? " blinking" : "");
        // Lines up the notes at column 23 but keeps at least one space before the '#'. "  A = 7 on
        // 0" is padded from 12 to 22 characters, while a 22-character entry such as "  A = 14 on 1
        // blinking" grows to 23. Without that space, "0#" would be read as the background and
        // refused.
        entry.resize(std::max<std::size_t>(entry.size() + 1, 22), ' ');
        text += entry + "# " +
                std::string(palette::colour_names[static_cast<std::size_t>(video::foreground_of(attribute))]) + " on " +
                std::string(palette::colour_names[static_cast<std::size_t>(video::background_of(attribute))]) + "\n";
    }

    text += "\ncharacters\n";
    text += column_ruler;
    char utf8[4];
    for (int row = 0; row < video::screen_rows; ++row) {
        std::string line = row_number(row + 1) + "|";
        // Starts after the bar, so a row of nothing but spaces still leaves "NN|", which the
        // reader needs to keep its count.
        std::size_t kept = line.size();
        for (int column = 0; column < video::screen_columns; ++column) {
            const std::uint8_t code = video::cell_at(cells, column + 1, row + 1).character;
            // Looking at the last byte is enough: the bytes of a longer UTF-8 sequence are all
            // 0x80 or above, so none can pass for a space.
            line.append(utf8, code_page_437::encode_utf8(code_page_437::displayed(code), utf8));
            // A row ends at its last character that is not a space; the rest reads as spaces.
            if (line.back() != ' ')
                kept = line.size();
        }
        line.resize(kept);
        text += line + "\n";
    }

    text += "\ncolours\n";
    text += column_ruler;
    for (int row = 0; row < video::screen_rows; ++row) {
        text += row_number(row + 1) + "|";
        // Colour rows keep their full 80 letters, as a missing letter would make the cell open.
        // The first loop saw every cell, so no index here is still -1.
        for (int column = 0; column < video::screen_columns; ++column)
            text += colour_letters[static_cast<std::size_t>(
                letter_of[video::cell_at(cells, column + 1, row + 1).attribute])];
        text += "\n";
    }
    return text;
}

}  // namespace screen_source
