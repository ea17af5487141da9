// zuk-font-sheet: a picture of a character set, drawn by the screen renderer the way the program
// shows it: every code in a 16 x 16 table, then lines of sample text and box drawing.
//
//   zuk-font-sheet [--standard] OUT.png
//
// Without --standard it shows the program's character set, with it the adapter's standard one.
#include "common/command_line.hpp"
#include "pc/picture.hpp"
#include "pc/standard_font.hpp"
#include "screens/character_set.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string_view>
#include <variant>

namespace {

constexpr video::TextAttribute heading = 0x0B;  // light cyan on black
constexpr video::TextAttribute glyphs = 0x0F;   // white on black
constexpr video::TextAttribute sample = 0x07;   // light grey on black
constexpr video::TextAttribute boxes = 0x1E;    // yellow on blue

void put(video::AdapterState& state, int column, int row, std::uint8_t code, video::TextAttribute attribute)
{
    video::cell_at(state.cells, column, row) = {code, attribute};
}

void put_text(video::AdapterState& state, int column, int row, std::string_view text, video::TextAttribute attribute)
{
    for (const char c : text)
        put(state, column++, row, static_cast<std::uint8_t>(c), attribute);
}

constexpr char hex_digits[] = "0123456789ABCDEF";

constexpr const char* program = "zuk-font-sheet";

constexpr std::string_view usage =
    "usage: zuk-font-sheet [--standard] OUT.png\n"
    "Draws the program's character set, or with --standard the adapter's, as a picture.\n";

enum class Sheet { Program, Standard };

// What the command line asks for: which character set, and the picture to write.
struct Job {
    Sheet sheet = Sheet::Program;
    const char* output = nullptr;
};

std::variant<Job, command_line::Ending> read_command_line(int argc, char** argv)
{
    enum : int { standard_option = 0x101 };
    static const option options[] = {
        {"standard", no_argument, nullptr, standard_option},
        {"help", no_argument, nullptr, command_line::help_option},
        {"version", no_argument, nullptr, command_line::version_option},
        {nullptr, 0, nullptr, 0},
    };
    Job job;
    command_line::start_reading();
    for (int choice; (choice = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (choice) {
        case standard_option: job.sheet = Sheet::Standard; break;
        default: return command_line::common_answer(program, choice, argv, usage);
        }
    }
    if (argc - optind != 1)
        return command_line::usage_fault(usage);
    job.output = argv[optind];
    return job;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto command = read_command_line(argc, argv);
    if (const auto* ending = std::get_if<command_line::Ending>(&command))
        return command_line::finish(*ending);
    const Job& job = std::get<Job>(command);
    const bool standard = job.sheet == Sheet::Standard;
    const char* output = job.output;

    video::AdapterState state;
    state.cells.fill({' ', sample});
    state.user_font_loaded = true;
    state.user_font = standard ? video::standard_font : screens::font_table();
    // A start line after the end line: no cursor in the picture.
    state.cursor_shape_standard = false;
    state.cursor_start = 1;
    state.cursor_end = 0;

    put_text(state, 2, 1, standard ? "The adapter's standard character set" : "The program's character set", heading);
    // The table: a column of three cells for each low digit, a row for each high digit.
    constexpr int table_left = 6, table_top = 3;
    for (int digit = 0; digit < 16; ++digit) {
        put(state, table_left + 3 * digit, table_top - 1, static_cast<std::uint8_t>(hex_digits[digit]), heading);
        put(state, table_left - 4, table_top + digit, static_cast<std::uint8_t>(hex_digits[digit]), heading);
        put(state, table_left - 3, table_top + digit, '_', heading);
    }
    for (int code = 0; code < 256; ++code)
        put(state, table_left + 3 * (code % 16), table_top + code / 16, static_cast<std::uint8_t>(code), glyphs);

    // Beside the table: text as it runs, and boxes as the screens draw them.
    constexpr int side = 56;
    const std::string_view texts[] = {"The quick brown fox", "jumps over the lazy",  "dog. 0123456789",
                                      "THE QUICK BROWN FOX", "JUMPS OVER THE LAZY",  "DOG! (a+b)=[c]*2;",
                                      "Name: [__________]",  "\"Pack my box\" & {5}"};
    int row = 3;
    for (const std::string_view text : texts)
        put_text(state, side, row++, text, sample);
    const std::string_view box_rows[] = {
        "\xC9\xCD\xCD\xCB\xCD\xCD\xBB \xDA\xC4\xC4\xC2\xC4\xC4\xBF",
        "\xBA  \xBA  \xBA \xB3  \xB3  \xB3",
        "\xCC\xCD\xCD\xCE\xCD\xCD\xB9 \xC3\xC4\xC4\xC5\xC4\xC4\xB4",
        "\xC8\xCD\xCD\xCA\xCD\xCD\xBC \xC0\xC4\xC4\xC1\xC4\xC4\xD9",
        "\xD5\xCD\xD1\xCD\xB8 \xD6\xC4\xD2\xC4\xB7 \xB0\xB1\xB2",
        "\xC6\xCD\xD8\xCD\xB5 \xC7\xC4\xD7\xC4\xB6 \xDB\xDC\xDF",
        "\xD4\xCD\xCF\xCD\xBE \xD3\xC4\xD0\xC4\xBD \xDD\xDE\xFE",
    };
    ++row;
    for (const std::string_view text : box_rows)
        put_text(state, side, row++, text, boxes);

    if (!picture::write_png(state, output)) {
        std::fprintf(stderr, "zuk-font-sheet: cannot write %s: %s\n", output, std::strerror(errno));
        return 1;
    }
    return 0;
}
