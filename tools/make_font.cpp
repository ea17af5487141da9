// zuk-make-font: turns the glyph pictures of pc/glyphs/ into the C++ tables of the program's
// character set and of the adapter's standard set, checking every line on the way.
//
//   zuk-make-font [--program-table OUT.cpp] [--standard-table OUT.cpp] GLYPHS.txt...
//
// A glyph is a header line "0xNN C" (two upper-case hex digits, a space, the character the code
// stands for in UTF-8, or NUL, SPACE, NBSP for 0x00, 0x20, 0xFF) and then 16 rows of 8 '.' or '#',
// from scan line 0 down, the leftmost pixel first. Between glyphs, blank lines and lines that start
// with "# " (or are just "#") are comments. Every code 0-255 appears exactly once over all files.
#include "common/command_line.hpp"
#include "common/host_files.hpp"
#include "pc/code_page_437.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

constexpr int glyph_rows = 16;
constexpr int glyph_columns = 8;

struct Glyph {
    bool present = false;
    std::array<std::uint8_t, glyph_rows> rows{};
    std::string label;  // the header's character, for the comment in the table
    std::string file;
    int line = 0;
};

using Glyphs = std::array<Glyph, 256>;

[[noreturn]] void fail_at(const std::string& file, int line, const std::string& message)
{
    std::cerr << file << ':' << line << ": " << message << '\n';
    std::exit(1);
}

[[noreturn]] void fail(const std::string& message)
{
    std::cerr << "zuk-make-font: " << message << '\n';
    std::exit(1);
}

std::string hex_code(int code)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// The header's word for the codes whose character does not show.
std::optional<std::string_view> word_for(int code)
{
    switch (code) {
    case 0x00: return "NUL";
    case 0x20: return "SPACE";
    case 0xFF: return "NBSP";
    default: return std::nullopt;
    }
}

std::string expected_label(int code)
{
    if (const auto word = word_for(code))
        return std::string(*word);
    char utf8[4];
    const std::size_t length =
        code_page_437::encode_utf8(code_page_437::to_unicode(static_cast<std::uint8_t>(code)), utf8);
    return std::string(utf8, length);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_comment(std::string_view line) { return line == "#" || line.starts_with("# "); }

// Returns the code of a header line, or stops with the fault.
int parse_header(std::string_view line, const std::string& file, int number)
{
    if (line.size() < 6 || line[0] != '0' || line[1] != 'x' || line[4] != ' ')
        fail_at(file, number, "expected a glyph header \"0xNN C\", found \"" + std::string(line) + "\"");
    const int high = hex_digit(line[2]);
    const int low = hex_digit(line[3]);
    if (high < 0 || low < 0)
        fail_at(file, number, "the code must be two upper-case hex digits: \"" + std::string(line.substr(0, 4)) + "\"");
    const int code = high * 16 + low;
    const std::string_view label = line.substr(5);
    const std::string expected = expected_label(code);
    if (label != expected)
        fail_at(file, number,
                "glyph " + hex_code(code) + " is labelled \"" + std::string(label) + "\"; its character is \"" +
                    expected + "\"");
    return code;
}

std::uint8_t parse_row(std::string_view line, const std::string& file, int number, int code, int row)
{
    const std::string where = "row " + std::to_string(row) + " of glyph " + hex_code(code);
    if (line.size() != glyph_columns)
        fail_at(file, number, where + " must be 8 characters of '.' and '#', found \"" + std::string(line) + "\"");
    std::uint8_t bits = 0;
    for (int x = 0; x < glyph_columns; ++x) {
        const char c = line[static_cast<std::size_t>(x)];
        if (c != '.' && c != '#')
            fail_at(file, number,
                    where + " has '" + std::string(1, c) + "' in column " + std::to_string(x) +
                        "; only '.' and '#' draw");
        if (c == '#')
            bits = static_cast<std::uint8_t>(bits | (0x80 >> x));
    }
    return bits;
}

void read_glyph_file(const std::string& file, Glyphs& glyphs)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        fail("cannot read " + file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    int glyph_count = 0;
    for (std::size_t i = 0; i < lines.size();) {
        const int number = static_cast<int>(i) + 1;
        const std::string_view line = lines[i];
        if (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            fail_at(file, number, "line ends in white space or a carriage return");
        if (line.empty() || is_comment(line)) {
            ++i;
            continue;
        }
        const int code = parse_header(line, file, number);
        Glyph& glyph = glyphs[static_cast<std::size_t>(code)];
        if (glyph.present)
            fail_at(file, number,
                    "glyph " + hex_code(code) + " again; it is already drawn at " + glyph.file + ':' +
                        std::to_string(glyph.line));
        glyph.present = true;
        glyph.label = std::string(line.substr(5));
        glyph.file = file;
        glyph.line = number;
        for (int row = 0; row < glyph_rows; ++row) {
            const std::size_t at = i + 1 + static_cast<std::size_t>(row);
            if (at >= lines.size())
                fail_at(file, static_cast<int>(at) + 1,
                        "glyph " + hex_code(code) + " ends after " + std::to_string(row) + " rows; it needs 16");
            glyph.rows[static_cast<std::size_t>(row)] = parse_row(lines[at], file, static_cast<int>(at) + 1, code, row);
        }
        i += 1 + glyph_rows;
        ++glyph_count;
        if (i < lines.size() && !lines[i].empty() && !lines[i].starts_with("0x") && !is_comment(lines[i]))
            fail_at(file, static_cast<int>(i) + 1, "glyph " + hex_code(code) + " has more than 16 rows");
    }
    if (glyph_count == 0)
        fail_at(file, 1, "no glyphs in this file");
}

// The adapter's own set is the same drawing made bolder, as a ROM set for a plain text screen
// would be; the heavy shades, lines and blocks must join cell to cell, so they stay as drawn.
std::uint8_t standard_row(int code, std::uint8_t row)
{
    if (code >= 176 && code <= 223)
        return row;
    return static_cast<std::uint8_t>(row | row >> 1);
}

std::string table_source(const Glyphs& glyphs, bool standard)
{
    std::ostringstream out;
    out << "// Generated by zuk-make-font from the glyph pictures in pc/glyphs/; edit those instead.\n";
    if (standard) {
        out << "// The adapter's standard character set: the program's glyphs drawn one pixel bolder,\n"
               "// except the shades, lines and blocks of 176-223, which are as drawn.\n"
               "#include \"pc/standard_font.hpp\"\n\nnamespace video {\n\nconst FontTable standard_font{\n";
    } else {
        out << "// The program's character set, 256 glyphs of 16 scan lines.\n"
               "#include \"pc/video_adapter.hpp\"\n\nnamespace screens {\n\n"
               "extern const video::FontTable program_font;\n\nconst video::FontTable program_font{\n";
    }
    char byte[8];
    for (int code = 0; code < 256; ++code) {
        const Glyph& glyph = glyphs[static_cast<std::size_t>(code)];
        out << "    // " << hex_code(code) << " (" << glyph.label << ")\n"
            << "   ";
        for (const std::uint8_t row : glyph.rows) {
            std::snprintf(byte, sizeof byte, " 0x%02X,", standard ? standard_row(code, row) : row);
            out << byte;
        }
        out << '\n';
    }
    out << "};\n\n}  // namespace " << (standard ? "video" : "screens") << '\n';
    return out.str();
}

// A build never sees half a table: a file is written under a temporary name and renamed; what is
// not a file (a device) is written in place, never replaced.
void write_file(const std::string& path, const std::string& text)
{
    if (const int error = host_files::write_file(path, text))
        fail("cannot write " + path + ": " + std::strerror(error));
}

constexpr const char* program = "zuk-make-font";

constexpr std::string_view usage =
    "usage: zuk-make-font [--program-table OUT.cpp] [--standard-table OUT.cpp] GLYPHS.txt...\n"
    "Draws the program's and the adapter's character sets from glyph files into C++ tables.\n";

// What the command line asks for: the tables to write (empty: not that one) and the glyph files.
struct Job {
    std::string program_output;
    std::string standard_output;
    std::vector<std::string> inputs;
};

std::variant<Job, command_line::Ending> read_command_line(int argc, char** argv)
{
    enum : int { program_table_option = 0x101, standard_table_option };
    static const option options[] = {
        {"program-table", required_argument, nullptr, program_table_option},
        {"standard-table", required_argument, nullptr, standard_table_option},
        {"help", no_argument, nullptr, command_line::help_option},
        {"version", no_argument, nullptr, command_line::version_option},
        {nullptr, 0, nullptr, 0},
    };
    Job job;
    command_line::start_reading();
    for (int choice; (choice = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (choice) {
        case program_table_option: job.program_output = optarg; break;
        case standard_table_option: job.standard_output = optarg; break;
        default: return command_line::common_answer(program, choice, argv, usage);
        }
    }
    job.inputs.assign(argv + optind, argv + argc);
    if (job.inputs.empty() || (job.program_output.empty() && job.standard_output.empty()))
        return command_line::usage_fault(usage);
    return job;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto command = read_command_line(argc, argv);
    if (const auto* ending = std::get_if<command_line::Ending>(&command))
        return command_line::finish(*ending);
    const auto& [program_output, standard_output, inputs] = std::get<Job>(command);

    Glyphs glyphs{};
    for (const std::string& file : inputs)
        read_glyph_file(file, glyphs);

    std::string missing;
    int missing_count = 0;
    for (int code = 0; code < 256; ++code) {
        if (!glyphs[static_cast<std::size_t>(code)].present) {
            missing += (missing_count++ ? " " : "") + hex_code(code);
        }
    }
    if (missing_count > 0)
        fail("no glyph drawn for " + std::to_string(missing_count) + " code(s) in any of the files: " + missing);

    if (!program_output.empty())
        write_file(program_output, table_source(glyphs, false));
    if (!standard_output.empty())
        write_file(standard_output, table_source(glyphs, true));
    return 0;
}
