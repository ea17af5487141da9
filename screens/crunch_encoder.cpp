// Reading screens from art sources and cell dumps, and crunching them into streams.
#include "screens/crunch_encoder.hpp"

#include "platform/code_page_437.hpp"
#include "platform/host_files.hpp"
#include "screens/crunch_codes.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace crunch {

namespace {

using namespace crunch_codes;

constexpr std::size_t longest_run = 256;

int foreground_of(video::TextAttribute attribute) { return attribute & 0x0F; }
int background_of(video::TextAttribute attribute) { return (attribute >> 4) & 0x07; }

const video::ScreenCell& cell_of(const Screen& screen, int row, int column)
{
    return screen.cells[static_cast<std::size_t>(row * video::screen_columns + column)];
}

// The number of cells of a row that the stream writes: up to its last non-blank cell.
int drawn_width(const Screen& screen, int row)
{
    int width = video::screen_columns;
    while (width > 0 && is_blank(cell_of(screen, row, width - 1)))
        --width;
    return width;
}

class StreamWriter {
public:
    explicit StreamWriter(int first_foreground)
    {
        // The layout opens with a foreground and background 0, whatever the first cell needs.
        bytes_.push_back(static_cast<std::uint8_t>(first_foreground));
        bytes_.push_back(first_background);
        attribute_ = static_cast<video::TextAttribute>(first_foreground);
    }

    void run(video::ScreenCell cell, std::size_t count)
    {
        set_attribute(cell.attribute);
        while (count > 0) {
            const std::size_t piece = std::min(count, longest_run);
            count -= piece;
            if (cell.character == ' ' && piece >= 3) {
                bytes_.push_back(space_run);
                bytes_.push_back(static_cast<std::uint8_t>(piece - 1));
            } else if (cell.character != ' ' && (piece >= 4 || cell.character < 32)) {
                // Characters below 32 are codes anywhere else, so they are always a run.
                bytes_.push_back(character_run);
                bytes_.push_back(static_cast<std::uint8_t>(piece - 1));
                bytes_.push_back(cell.character);
            } else {
                bytes_.insert(bytes_.end(), piece, cell.character);
            }
        }
    }

    void new_line()
    {
        bytes_.push_back(crunch_codes::new_line);
        ++line_codes_;
    }

    int line_codes() const { return line_codes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void set_attribute(video::TextAttribute wanted)
    {
        if (foreground_of(wanted) != foreground_of(attribute_))
            bytes_.push_back(static_cast<std::uint8_t>(foreground_of(wanted)));
        if (background_of(wanted) != background_of(attribute_))
            bytes_.push_back(static_cast<std::uint8_t>(first_background + background_of(wanted)));
        attribute_ = wanted;
    }

    std::vector<std::uint8_t> bytes_;
    video::TextAttribute attribute_ = 0;
    int line_codes_ = 0;
};

// ---- Art sources ------------------------------------------------------------------------------

struct Line {
    int number;
    std::string_view text;
};

std::vector<Line> split_lines(std::string_view text)
{
    std::vector<Line> lines;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back({++number, line});
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The next UTF-8 character of `text`, or none when the bytes are not UTF-8.
std::optional<char32_t> take_utf8(std::string_view& text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    char32_t value = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        value = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0x80) {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    text.remove_prefix(length);
    return value;
}

// The code whose glyph a character of the source shows. The symbols of codes 1-31 are looked up
// too: art may draw them, and the encoder runs them through code 26.
std::optional<std::uint8_t> code_of(char32_t character)
{
    if (character == U' ')
        return std::uint8_t{' '};
    for (int code = 1; code < 256; ++code)
        if (code_page_437::to_unicode(static_cast<std::uint8_t>(code)) == character)
            return static_cast<std::uint8_t>(code);
    return std::nullopt;
}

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

enum class Section { None, Legend, Characters, Colours };

// A layer row: "NN|cells", the cells from column 1 on.
struct LayerRow {
    int line;
    std::string_view cells;
};

class ArtReader {
public:
    ArtReader(std::string_view text, const std::string& file_name) : file_(file_name)
    {
        Section section = Section::None;
        for (const Line& line : split_lines(text)) {
            const std::string_view content = trimmed(line.text);
            if (content.empty() || content.front() == '#')
                continue;
            if (content == "legend" || content == "characters" || content == "colours") {
                section = content == "legend" ? Section::Legend : content == "characters" ? Section::Characters : Section::Colours;
                if (seen(section))
                    fail(line.number, "a second \"" + std::string(content) + "\" section");
                mark(section);
                continue;
            }
            switch (section) {
            case Section::None:
                fail(line.number, "expected \"legend\", \"characters\" or \"colours\" before this line");
            case Section::Legend:
                legend_entry(line.number, content);
                break;
            case Section::Characters:
                layer_row(line, characters_);
                break;
            case Section::Colours:
                layer_row(line, colours_);
                break;
            }
        }
        if (!seen(Section::Characters) || !seen(Section::Colours))
            fail(static_cast<int>(split_lines(text).size()), "a screen needs a \"characters\" and a \"colours\" section");
        if (characters_.size() != colours_.size())
            fail(colours_.empty() ? characters_.back().line : colours_.back().line,
                 "the character layer has " + std::to_string(characters_.size()) + " rows and the colour layer " +
                     std::to_string(colours_.size()));
    }

    Screen screen() const
    {
        Screen result;
        result.rows = static_cast<int>(characters_.size());
        // Cells whose colour letter is blank: spaces on black in whatever foreground the stream
        // has at that point, so that they cost no attribute code.
        std::array<bool, video::screen_cells> loose{};
        for (int row = 0; row < result.rows; ++row) {
            const std::vector<std::uint8_t> codes = character_codes(characters_[static_cast<std::size_t>(row)]);
            const LayerRow& colour_row = colours_[static_cast<std::size_t>(row)];
            const std::string_view letters = colour_row.cells;
            if (letters.size() > video::screen_columns)
                fail(colour_row.line, "the row runs past column 80 (" + std::to_string(letters.size()) + " columns)");
            for (int column = 0; column < video::screen_columns; ++column) {
                const std::size_t at = static_cast<std::size_t>(column);
                const std::uint8_t character = at < codes.size() ? codes[at] : std::uint8_t{' '};
                const char letter = at < letters.size() ? letters[at] : ' ';
                video::ScreenCell& cell = result.cells[static_cast<std::size_t>(row * video::screen_columns + column)];
                cell.character = character;
                if (letter == ' ') {
                    if (character != ' ')
                        fail(colour_row.line, "column " + std::to_string(column + 1) + " has a character but no colour");
                    loose[static_cast<std::size_t>(row * video::screen_columns + column)] = true;
                    continue;
                }
                const auto entry = legend_.find(letter);
                if (entry == std::string::npos)
                    fail(colour_row.line, std::string("unknown colour '") + letter + "' in column " + std::to_string(column + 1));
                cell.attribute = attributes_[entry];
            }
        }
        settle_loose_cells(result, loose);
        return result;
    }

private:
    [[noreturn]] void fail(int line, const std::string& message) const { throw SourceError(file_, line, message); }

    bool seen(Section section) const { return (sections_seen_ & (1u << static_cast<unsigned>(section))) != 0; }
    void mark(Section section) { sections_seen_ |= 1u << static_cast<unsigned>(section); }

    // "K = FG on BG", then anything (a name for the reader).
    void legend_entry(int line, std::string_view content)
    {
        const char letter = content.front();
        if (letter == ' ' || letter == '|' || static_cast<unsigned char>(letter) >= 0x80)
            fail(line, "a colour letter is one printable ASCII character other than '|'");
        std::istringstream words{std::string(content.substr(1))};
        std::string equals, on, foreground_text, background_text;
        words >> equals >> foreground_text >> on >> background_text;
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
        attributes_.push_back(static_cast<video::TextAttribute>(*background << 4 | *foreground));
    }

    void layer_row(const Line& line, std::vector<LayerRow>& layer)
    {
        // The row number and bar stand at the very start; spaces after the bar are cells.
        const std::string_view text = line.text;
        const std::size_t bar = text.find('|');
        const std::optional<int> number = bar == std::string_view::npos ? std::nullopt : number_in(text.substr(0, bar), 25);
        if (!number)
            fail(line.number, "a layer row reads \"NN|cells\" with NN from 01 to 25");
        const int expected = static_cast<int>(layer.size()) + 1;
        if (*number != expected)
            fail(line.number, "row " + std::to_string(expected) + " expected here, not row " + std::to_string(*number));
        layer.push_back({line.number, text.substr(bar + 1)});
    }

    std::vector<std::uint8_t> character_codes(const LayerRow& row) const
    {
        std::vector<std::uint8_t> codes;
        std::string_view rest = row.cells;
        while (!rest.empty()) {
            const std::optional<char32_t> character = take_utf8(rest);
            if (!character)
                fail(row.line, "the row is not UTF-8 text");
            const std::optional<std::uint8_t> code = code_of(*character);
            if (!code)
                fail(row.line, "column " + std::to_string(codes.size() + 1) + " holds a character the character set lacks");
            codes.push_back(*code);
        }
        if (codes.size() > video::screen_columns)
            fail(row.line, "the row runs past column 80 (" + std::to_string(codes.size()) + " columns)");
        return codes;
    }

    // A loose cell takes the foreground that the stream has when it gets there: that of the last
    // cell written before it, or for cells before the first fixed one, that fixed cell's.
    static void settle_loose_cells(Screen& screen, const std::array<bool, video::screen_cells>& loose)
    {
        const auto drawn_end = loose.begin() + screen.rows * video::screen_columns;
        const auto first_fixed = std::find(loose.begin(), drawn_end, false);
        video::TextAttribute current = 7;
        if (first_fixed != drawn_end)
            current = static_cast<video::TextAttribute>(
                foreground_of(screen.cells[static_cast<std::size_t>(first_fixed - loose.begin())].attribute));
        for (int row = 0; row < screen.rows; ++row) {
            // Loose cells are blank, so this width does not depend on how they are settled.
            const int width = drawn_width(screen, row);
            for (int column = 0; column < video::screen_columns; ++column) {
                video::ScreenCell& cell = screen.cells[static_cast<std::size_t>(row * video::screen_columns + column)];
                if (loose[static_cast<std::size_t>(row * video::screen_columns + column)])
                    cell.attribute = static_cast<video::TextAttribute>(foreground_of(current));
                // Cells past the last drawn one are left out of the stream and change nothing.
                if (column < width)
                    current = cell.attribute;
            }
        }
    }

    std::string file_;
    unsigned sections_seen_ = 0;
    std::string legend_;
    std::vector<video::TextAttribute> attributes_;
    std::vector<LayerRow> characters_;
    std::vector<LayerRow> colours_;
};

}  // namespace

bool is_blank(video::ScreenCell cell) { return cell.character == ' ' && background_of(cell.attribute) == 0; }

std::vector<std::uint8_t> encode(const Screen& screen)
{
    if (screen.rows < 0 || screen.rows > video::screen_rows)
        throw std::invalid_argument("a screen has 0 to 25 rows");
    int first_foreground = 7;
    bool found = false;
    for (int row = 0; row < screen.rows && !found; ++row) {
        if (drawn_width(screen, row) > 0) {
            first_foreground = foreground_of(cell_of(screen, row, 0).attribute);
            found = true;
        }
    }
    StreamWriter writer(first_foreground);
    for (int row = 0; row < screen.rows; ++row) {
        const int width = drawn_width(screen, row);
        for (int column = 0; column < width;) {
            const video::ScreenCell cell = cell_of(screen, row, column);
            if ((cell.attribute & blink_bit) != 0)
                throw std::invalid_argument("row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
                                            " blinks; the stream layout has no blink");
            int end = column + 1;
            while (end < width && cell_of(screen, row, end).character == cell.character &&
                   cell_of(screen, row, end).attribute == cell.attribute)
                ++end;
            writer.run(cell, static_cast<std::size_t>(end - column));
            column = end;
        }
        writer.new_line();
    }
    while (writer.line_codes() < line_codes_per_stream)
        writer.new_line();
    return writer.take();
}

Screen read_art(std::string_view text, const std::string& file_name) { return ArtReader(text, file_name).screen(); }

Screen read_cells(std::string_view bytes, const std::string& file_name)
{
    constexpr std::size_t row_bytes = 2 * video::screen_columns;
    if (bytes.size() % row_bytes != 0 || bytes.size() > video::cell_buffer_bytes)
        throw SourceError(file_name, static_cast<int>(bytes.size() / row_bytes) + 1,
                          std::to_string(bytes.size()) + " bytes are not whole rows of 160 bytes, 25 rows at most");
    Screen screen;
    screen.rows = static_cast<int>(bytes.size() / row_bytes);
    for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
        const auto attribute = static_cast<video::TextAttribute>(bytes[2 * i + 1]);
        if ((attribute & blink_bit) != 0)
            throw SourceError(file_name, static_cast<int>(i / video::screen_columns) + 1,
                              "column " + std::to_string(i % video::screen_columns + 1) +
                                  " has the blink bit set; the stream layout has no blink");
        screen.cells[i] = {static_cast<std::uint8_t>(bytes[2 * i]), attribute};
    }
    return screen;
}

Screen load_screen(const std::string& path)
{
    host_files::ReadResult read = host_files::read_file(path);
    if (read.error != 0)
        throw std::runtime_error(path + ": cannot be read: " + std::strerror(read.error));
    const std::string bytes = std::move(read.bytes);
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".bin") == 0)
        return read_cells(bytes, path);
    return read_art(bytes, path);
}

}  // namespace crunch
