// The frame encoder: exact bytes for small changes, and a model terminal that plays the bytes
// back, so that any sequence of frames is checked to leave the screen showing the last one.
#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"

#include "front_ends/terminal/dialect.hpp"
#include "front_ends/terminal/key_decoder.hpp"
#include "pc/code_page_437.hpp"
#include "pc/palette.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace terminal {

void PrintTo(const EncoderStyle& style, std::ostream* out)
{
    *out << (style.colours == ColourDepth::Sixteen      ? "16 colours"
             : style.colours == ColourDepth::Palette256 ? "256 colours"
                                                        : "direct colours")
         << ", " << (style.brightness == Brightness::BrightColours ? "bright colours" : "bold for bright") << ", "
         << (style.charset == Charset::Utf8 ? "UTF-8" : "code page 437")
         << (style.subset == Subset::AnsiBbs ? ", ANSI-BBS" : "")
         << (style.default_colours == DefaultColours::Terminals       ? ", the terminal's own defaults"
             : style.default_colours == DefaultColours::PcsForeground ? ", its own default background"
             : style.default_colours == DefaultColours::PcsBackground ? ", its own default text colour"
                                                                      : "");
}

namespace {

constexpr int columns = video::screen_columns;
constexpr int rows = video::screen_rows;

// What an 80x25 ECMA-48 terminal with autowrap off does with the bytes the encoder may send.
// Anything else the encoder sends fails the test. As a BBS terminal it takes only the ANSI-BBS
// subset, and after a write to the last column it is taken to have put the cursor anywhere: some
// wrap at once whatever they were told, so only a cursor position may follow.
class ModelTerminal {
public:
    struct Cell {
        char32_t character = U' ';
        int foreground = -1;  // adapter colour 0-15; -1 the terminal's default
        int background = -1;
        bool blink = false;
        bool underline = false;
    };

    // A BBS terminal's SGR 0 leaves light grey on black where `defaults` says those are its own;
    // any other part is its user's, which no cell may show.
    explicit ModelTerminal(Charset shown_charset = Charset::Utf8, Subset taken = Subset::Ecma48,
                           DefaultColours defaults = DefaultColours::Pcs)
        : charset(shown_charset), subset(taken), default_colours(defaults)
    {
    }

    void apply(const std::string& bytes)
    {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto byte = static_cast<std::uint8_t>(bytes[i]);
            if (byte == 0x1b) {
                i = control_sequence(bytes, i);
            } else if (byte == '\r') {
                ASSERT_FALSE(cursor_lost) << "a carriage return after the last column at " << i;
                column = 1;
                ++i;
            } else if (byte == '\n') {
                ASSERT_FALSE(cursor_lost) << "a line feed after the last column at " << i;
                ASSERT_LT(row, rows) << "a line feed on the last row scrolls";
                ++row;
                ++i;
            } else if (byte == 0x07) {
                ++bells;
                ++i;
            } else if (byte == '\b') {
                ASSERT_FALSE(cursor_lost) << "a backspace after the last column at " << i;
                column = std::max(1, column - 1);
                ++i;
            } else if (subset == Subset::AnsiBbs && byte < 0x20 && byte != 0x00 && byte != 0x08 && byte != 0x09) {
                // A BBS terminal acts on NUL, BEL, BS, HT, LF, CR and ESC only, and shows any other
                // C0 byte as its code page 437 glyph.
                i = character(bytes, i);
            } else {
                ASSERT_GE(byte, 0x20) << "raw control byte " << int(byte) << " at " << i;
                ASSERT_NE(byte, 0x7F) << "raw DEL at " << i;
                i = character(bytes, i);
            }
        }
    }

    const Cell& at(int c, int r) const { return screen[static_cast<std::size_t>((r - 1) * columns + c - 1)]; }

    int column = 1, row = 1;
    bool cursor_visible = false;
    int bells = 0;

private:
    std::size_t character(const std::string& bytes, std::size_t i)
    {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::size_t length = 1;
        char32_t c = code_page_437::displayed(lead);
        if (charset != Charset::CodePage437) {
            const code_page_437::Utf8Step step = code_page_437::decode_utf8(std::string_view(bytes).substr(i));
            if (!step.character)
                ADD_FAILURE() << "malformed UTF-8 at byte " << i;
            c = step.character.value_or(U'?');
            length = step.length;
        }
        EXPECT_FALSE(cursor_lost) << "a character written after the last column at " << i;
        Cell& cell = screen[static_cast<std::size_t>((row - 1) * columns + column - 1)];
        cell.character = c;
        cell.foreground = bold && foreground >= 0 ? (foreground | 8) : foreground;
        cell.background = background;
        cell.blink = blink;
        cell.underline = underline;
        if (column < columns)
            ++column;
        else if (subset == Subset::AnsiBbs)
            cursor_lost = true;
        return i + length;
    }

    std::size_t control_sequence(const std::string& bytes, std::size_t i)
    {
        EXPECT_LT(i + 1, bytes.size());
        if (bytes[i + 1] == 'M') {
            // RI: a row up, which on the first row would scroll
            EXPECT_EQ(subset, Subset::Ecma48) << "RI is not in the ANSI-BBS subset";
            EXPECT_FALSE(cursor_lost) << "RI from a cursor after the last column";
            EXPECT_GT(row, 1) << "RI on the first row scrolls";
            row = std::max(1, row - 1);
            return i + 2;
        }
        EXPECT_EQ(bytes[i + 1], '[') << "only CSI is expected";
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E))
            ++end;
        EXPECT_LT(end, bytes.size()) << "unfinished sequence";
        const std::string parameters = bytes.substr(i + 2, end - i - 2);
        const char final_byte = bytes[end];
        std::vector<int> values;
        std::stringstream split(parameters[0] == '?' ? parameters.substr(1) : parameters);
        for (std::string part; std::getline(split, part, ';');)
            values.push_back(part.empty() ? 0 : std::stoi(part));
        auto value = [&](std::size_t k, int otherwise) {
            return k < values.size() && values[k] != 0 ? values[k] : otherwise;
        };
        if (parameters[0] == '?') {
            EXPECT_EQ(parameters, "?25") << "unexpected private mode";
            cursor_visible = final_byte == 'h';
        } else if (subset == Subset::AnsiBbs && final_byte != 'H' && final_byte != 'm' && final_byte != 'J' &&
                   final_byte != 'K' && final_byte != 'C') {
            ADD_FAILURE() << "ESC [" << parameters << final_byte << " is not in the ANSI-BBS subset";
        } else if (final_byte == 'H') {
            row = value(0, 1);
            column = value(1, 1);
            cursor_lost = false;
        } else if (cursor_lost && final_byte != 'm') {
            ADD_FAILURE() << "ESC [" << parameters << final_byte << " moves from a cursor after the last column";
        } else if (final_byte == 'C') {
            column = std::min(columns, column + value(0, 1));
        } else if (final_byte == 'D') {
            column = std::max(1, column - value(0, 1));
        } else if (final_byte == 'A') {
            row = std::max(1, row - value(0, 1));
        } else if (final_byte == 'B') {
            row = std::min(rows, row + value(0, 1));
        } else if (final_byte == 'J') {
            EXPECT_EQ(values, std::vector<int>{2});
            // ED clears to the current background colour (background colour erase, as CTerm
            // and every VT since the VT220 have it).
            screen.fill(Cell{U' ', -1, background, false});
        } else if (final_byte == 'm') {
            sgr(values.empty() ? std::vector<int>{0} : values);
        } else {
            ADD_FAILURE() << "unexpected sequence ESC [" << parameters << final_byte;
        }
        return end + 1;
    }

    static int from_rgb(int r, int g, int b)
    {
        const std::uint32_t rgb = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
        const int colour = palette::vga_colour_of_rgb(rgb);
        if (colour < 0)
            ADD_FAILURE() << "colour outside the palette";
        return colour;
    }

    static int from_palette_256(int index)
    {
        for (int colour = 0; colour < 16; ++colour)
            if (palette::palette_256_of_vga[static_cast<std::size_t>(colour)] == index)
                return colour;
        ADD_FAILURE() << "256-colour entry " << index << " is no adapter colour's";
        return -1;
    }

    static int from_ansi(int n) { return palette::vga_colour_of_ansi(n); }

    void sgr(const std::vector<int>& values)
    {
        for (std::size_t k = 0; k < values.size(); ++k) {
            const int v = values[k];
            if (subset == Subset::AnsiBbs &&
                !(v == 0 || v == 1 || v == 5 || v == 7 || (v >= 30 && v <= 37) || (v >= 40 && v <= 47))) {
                ADD_FAILURE() << "SGR " << v << " is not in the ANSI-BBS subset";
                return;
            }
            if (v == 0) {
                // A BBS terminal's default is light grey on black, unless its user chose others.
                const bool pcs_foreground = default_colours == DefaultColours::Pcs ||
                                            default_colours == DefaultColours::PcsForeground;
                const bool pcs_background = default_colours == DefaultColours::Pcs ||
                                            default_colours == DefaultColours::PcsBackground;
                foreground = subset == Subset::AnsiBbs && pcs_foreground ? 7 : -1;
                background = subset == Subset::AnsiBbs && pcs_background ? 0 : -1;
                blink = bold = underline = false;
            } else if (v == 4 && subset == Subset::Ecma48) {
                underline = true;
            } else if (v == 24 && subset == Subset::Ecma48) {
                underline = false;
            } else if (v == 1) {
                bold = true;
            } else if (v == 22) {
                bold = false;
            } else if (v == 5) {
                blink = true;
            } else if (v == 25) {
                blink = false;
            } else if (v >= 30 && v <= 37) {
                foreground = from_ansi(v - 30);
            } else if (v >= 90 && v <= 97) {
                foreground = from_ansi(v - 90) | 8;
            } else if (v >= 40 && v <= 47) {
                background = from_ansi(v - 40);
            } else if (v >= 100 && v <= 107) {
                background = from_ansi(v - 100) | 8;
            } else if ((v == 38 || v == 48) && k + 2 < values.size() && values[k + 1] == 5) {
                (v == 38 ? foreground : background) = from_palette_256(values[k + 2]);
                k += 2;
            } else if ((v == 38 || v == 48) && k + 4 < values.size() && values[k + 1] == 2) {
                const int colour = from_rgb(values[k + 2], values[k + 3], values[k + 4]);
                (v == 38 ? foreground : background) = colour;
                k += 4;
            } else {
                ADD_FAILURE() << "unexpected SGR " << v;
            }
        }
    }

    Charset charset;
    Subset subset;
    DefaultColours default_colours;
    bool cursor_lost = false;
    std::array<Cell, video::screen_cells> screen{};
    int foreground = -1, background = -1;
    bool blink = false, bold = false, underline = false;
};

// How a cell looks, as the PC draws it: a blank or a block as the colours of its four quarters
// in the two phases of blinking; any other glyph as itself in its colours.
struct Look {
    char32_t glyph = U' ';                          // U' ' for a blank or a block
    std::array<std::pair<int, int>, 4> quarters{};  // top left, top right, bottom left, bottom right
    int foreground = -1, background = -1;
    bool blink = false;
    friend bool operator==(const Look&, const Look&) = default;
};

bool is_block(char32_t c)
{
    return c == U'\u2588' || c == U'\u2580' || c == U'\u2584' || c == U'\u258C' || c == U'\u2590';
}

Look look_of(char32_t c, int foreground, int background, bool blink)
{
    Look look;
    if (c != U' ' && !is_block(c)) {
        look.glyph = c;
        look.foreground = foreground;
        look.background = background;
        look.blink = blink;
        return look;
    }
    const std::pair<int, int> ink{foreground, blink ? background : foreground};
    const std::pair<int, int> paper{background, background};
    const bool top = c == U'\u2588' || c == U'\u2580', bottom = c == U'\u2588' || c == U'\u2584';
    const bool left = c == U'\u2588' || c == U'\u258C', right = c == U'\u2588' || c == U'\u2590';
    const bool halves = c == U'\u258C' || c == U'\u2590';
    for (int q = 0; q < 4; ++q) {
        const bool inked = halves ? (q % 2 == 0 ? left : right) : (q < 2 ? top : bottom);
        look.quarters[static_cast<std::size_t>(q)] = inked ? ink : paper;
    }
    return look;
}

// The terminal shows the frame: every cell looks as the PC draws it. A terminal's own font may
// leave a line of the cell around a block, where a blank shows none: there a full block must be
// a blank on its colour wherever that colour can be a background, and any other block must keep
// its glyph and both its colours. Only a terminal of code page 437, which draws in a PC font, may
// show a block as its look-alike in other colours.
void expect_shows(const ModelTerminal& terminal, const Frame& frame, const std::string& context,
                  EncoderStyle style = {})
{
    const bool pc_font = style.subset == Subset::AnsiBbs && style.charset == Charset::CodePage437;
    int mismatches = 0;
    for (int r = 1; r <= rows && mismatches < 5; ++r) {
        for (int c = 1; c <= columns && mismatches < 5; ++c) {
            const video::ScreenCell cell = frame.cells[static_cast<std::size_t>((r - 1) * columns + c - 1)];
            const ModelTerminal::Cell& shown = terminal.at(c, r);
            const char32_t expected = code_page_437::displayed(
                style.charset == Charset::CodePage437 ? code_page_437_byte(cell.character) : cell.character);
            const int foreground = video::foreground_of(cell.attribute),
                      background = video::background_of(cell.attribute);
            const bool blink = video::blinks(cell.attribute);
            bool ok = look_of(shown.character, shown.foreground, shown.background, shown.blink) ==
                      look_of(expected, foreground, background, blink);
            if (!pc_font && expected == U'\u2588' && !blink &&
                (foreground < 8 || (style.subset == Subset::Ecma48 && style.brightness == Brightness::BrightColours)))
                ok = ok && shown.character == U' ';
            else if (!pc_font && is_block(expected))
                ok = ok && shown.character == expected && shown.foreground == foreground &&
                     shown.background == background && shown.blink == blink;
            // The cursor drawn in the cells is its cell in its own glyph and colours, underlined;
            // no other cell is.
            const bool cursor_cell = frame.cursor_in_cells && frame.cursor_visible && c == frame.cursor_column &&
                                     r == frame.cursor_row;
            if (cursor_cell)
                ok = ok && shown.character == expected && shown.foreground == foreground &&
                     shown.background == background && shown.blink == blink;
            ok = ok && shown.underline == cursor_cell;
            if (!ok) {
                ++mismatches;
                ADD_FAILURE() << context << ": cell " << c << "," << r << " should be code " << int(cell.character)
                              << " attribute " << std::hex << int(cell.attribute) << std::dec << ", shows U+"
                              << std::hex << std::uint32_t(shown.character) << std::dec << " fg " << shown.foreground
                              << " bg " << shown.background << " blink " << shown.blink;
            }
        }
    }
    EXPECT_EQ(terminal.cursor_visible, frame.cursor_visible && !frame.cursor_in_cells) << context;
    if (frame.cursor_visible && !frame.cursor_in_cells) {
        EXPECT_EQ(terminal.column, frame.cursor_column) << context;
        EXPECT_EQ(terminal.row, frame.cursor_row) << context;
    }
}

Frame blank_frame(video::TextAttribute attribute = 0x07)
{
    Frame frame;
    frame.cells.fill({' ', attribute});
    return frame;
}

video::ScreenCell& cell(Frame& frame, int c, int r)
{
    return frame.cells[static_cast<std::size_t>((r - 1) * columns + c - 1)];
}

// Blanks on black with one light grey letter last: after it the pen holds light grey on black.
Frame resting_frame()
{
    Frame frame = blank_frame();
    cell(frame, columns, rows) = {'x', 0x07};
    return frame;
}

// An encoder that has already sent `first`.
FrameEncoder encoder_after(const Frame& first, EncoderStyle style = {})
{
    FrameEncoder encoder(style);
    std::string ignored;
    encoder.encode(first, ignored);
    return encoder;
}

// A terminal that has been sent `first` by an encoder of `style`.
ModelTerminal terminal_after(const Frame& first, EncoderStyle style = {})
{
    ModelTerminal terminal(style.charset, style.subset);
    FrameEncoder encoder(style);
    std::string bytes;
    encoder.encode(first, bytes);
    terminal.apply(bytes);
    return terminal;
}

std::string encode(FrameEncoder& encoder, const Frame& frame)
{
    std::string bytes;
    encoder.encode(frame, bytes);
    return bytes;
}

// ---- Exact bytes ------------------------------------------------------------------------------

TEST(FrameEncoder, FirstFrameClearsAndPaintsEveryCell)
{
    FrameEncoder encoder;
    Frame frame = blank_frame();
    const std::string bytes = encode(encoder, frame);
    EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[?25l\x1b[H\x1b[2J", 0), 0u);
    ModelTerminal terminal;
    terminal.apply(bytes);
    expect_shows(terminal, frame, "first frame");
}

// Right after the take-over, which has reset the pen and hidden the cursor, the first frame
// starts with the clear; every later fresh start says both again.
TEST(FrameEncoder, TheFirstFrameAfterTheTakeOverLeavesOutWhatItDid)
{
    for (const EncoderStyle& style : {EncoderStyle{}, ansi_bbs_dialect(Charset::CodePage437).style}) {
        const Frame frame = blank_frame(style.subset == Subset::AnsiBbs ? 0x17 : 0x07);
        FrameEncoder encoder(style);
        encoder.after_take_over();
        const std::string first = encode(encoder, frame);
        EXPECT_EQ(first.rfind(style.subset == Subset::AnsiBbs ? "\x1b[44m\x1b[H\x1b[2J" : "\x1b[H\x1b[2J", 0), 0u)
            << first;
        encoder.forget();
        const std::string again = encode(encoder, frame);
        EXPECT_EQ(again.rfind(style.subset == Subset::AnsiBbs ? "\x1b[0;44m\x1b[?25l\x1b[H\x1b[2J"
                                                              : "\x1b[0m\x1b[?25l\x1b[H\x1b[2J",
                              0),
                  0u)
            << again;
    }
}

TEST(FrameEncoder, AnUnchangedFrameCostsNothing)
{
    const Frame frame = blank_frame();
    FrameEncoder encoder = encoder_after(frame);
    EXPECT_EQ(encode(encoder, frame), "");
}

struct ChangeCase {
    const char* what;
    std::vector<std::pair<int, video::ScreenCell>> cells;  // column on row 5, cell
    std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const ChangeCase& c) { return out << c.what; }

class SmallChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(SmallChanges, CostExactlyTheseBytes)
{
    const Frame before = resting_frame();
    FrameEncoder encoder = encoder_after(before);
    Frame after = before;
    for (const auto& [column, value] : GetParam().cells)
        cell(after, column, 5) = value;
    EXPECT_EQ(encode(encoder, after), GetParam().bytes);
}

const ChangeCase small_changes[] = {
    {"one letter in the current colours", {{10, {'A', 0x07}}}, "\x1b[5;10HA"},
    {"yellow on blue", {{10, {'A', 0x1E}}}, "\x1b[5;10H\x1b[93;44mA"},
    {"blinking", {{10, {'A', 0x87}}}, "\x1b[5;10H\x1b[5mA"},
    {"a run is one move", {{10, {'A', 0x07}}, {11, {'B', 0x07}}, {12, {'C', 0x07}}}, "\x1b[5;10HABC"},
    {"a short gap is rewritten", {{10, {'A', 0x07}}, {12, {'C', 0x07}}}, "\x1b[5;10HA C"},
    {"a long gap is moved over", {{10, {'A', 0x07}}, {40, {'C', 0x07}}}, "\x1b[5;10HA\x1b[29CC"},
    // The grey first, then back for the red: the pen is changed once.
    {"colour only where it changes",
     {{10, {'A', 0x0C}}, {11, {'B', 0x0C}}, {12, {'C', 0x07}}},
     "\x1b[5;12HC\b\b\b\x1b[91mAB"},
    {"a blank whose foreground changes is not resent", {{10, {' ', 0x0F}}}, ""},
    {"code 0 and 255 show as the same blank", {{10, {0, 0x07}}, {11, {255, 0x07}}}, ""},
    {"a blank on another background is", {{10, {' ', 0x40}}}, "\x1b[5;10H\x1b[41m "},
    // The blank between is written over in the second pass, on red in the red of the letters.
    {"a blank keeps the pen's foreground",
     {{10, {'A', 0x0C}}, {11, {' ', 0x47}}, {12, {'B', 0x0C}}},
     "\x1b[5;10H\x1b[91mA B\b\b\x1b[41m "},
    {"a control code shows as its symbol", {{10, {1, 0x07}}}, "\x1b[5;10H\xe2\x98\xba"},
    {"the bell code shows as its symbol", {{10, {7, 0x07}}}, "\x1b[5;10H\xe2\x80\xa2"},
    // A full block leaves a line of its background in many terminals' fonts; a blank leaves none.
    {"a full block is a blank on its colour", {{10, {219, 0x07}}}, "\x1b[5;10H\x1b[47m "},
    {"full blocks on two backgrounds are the same blanks",
     {{10, {219, 0x0A}}, {11, {219, 0x5A}}},
     "\x1b[5;10H\x1b[102m  "},
    {"a blinking full block keeps its glyph and background",
     {{10, {219, 0x8A}}, {11, {219, 0xDA}}},
     "\x1b[5;10H\x1b[92;5m\xe2\x96\x88\x1b[45m\xe2\x96\x88"},
    {"half blocks keep their glyphs and both colours",
     {{10, {223, 0x2A}}, {11, {220, 0x2A}}},
     "\x1b[5;10H\x1b[92;42m\xe2\x96\x80\xe2\x96\x84"},
    {"a reset where it is shorter", {{10, {'A', 0x8A}}, {11, {'B', 0x17}}}, "\x1b[5;10H\x1b[92;5mA\x1b[0;37;44mB"},
    {"after the last column the cursor is placed again", {{80, {'A', 0x07}}}, "\x1b[5;80HA"},
    {"column 1", {{1, {'A', 0x07}}}, "\x1b[5HA"},
};
INSTANTIATE_TEST_SUITE_P(FrameEncoder, SmallChanges, testing::ValuesIn(small_changes));

TEST(FrameEncoder, AFullBlockIsNotResentWhenOnlyItsBackgroundChanges)
{
    Frame before = resting_frame();
    cell(before, 10, 5) = {219, 0x0A};
    FrameEncoder encoder = encoder_after(before);
    Frame after = before;
    cell(after, 10, 5) = {219, 0x5A};
    EXPECT_EQ(encode(encoder, after), "");
}

// A BBS terminal of code page 437 draws in a PC font, where a block fills the cell or a whole
// half exactly: each cell goes in the form whose colours are nearest the pen.
struct FormCase {
    const char* what;
    EncoderStyle style;
    std::vector<std::pair<int, video::ScreenCell>> cells;  // column on row 5, cell
    std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const FormCase& c) { return out << c.what; }

class CellForms : public testing::TestWithParam<FormCase> {};

TEST_P(CellForms, TakeTheCheapestThatLooksTheSame)
{
    const FormCase& c = GetParam();
    const Frame before = resting_frame();
    FrameEncoder encoder = encoder_after(before, c.style);
    Frame after = before;
    for (const auto& [column, value] : c.cells)
        cell(after, column, 5) = value;
    const std::string bytes = encode(encoder, after);
    EXPECT_EQ(bytes, c.bytes);
    // And it shows the frame, played back from the start.
    ModelTerminal terminal(c.style.charset, c.style.subset);
    FrameEncoder fresh(c.style);
    std::string all;
    fresh.encode(before, all);
    terminal.apply(all);
    terminal.apply(bytes);
    expect_shows(terminal, after, c.what, c.style);
}

const EncoderStyle bbs = ansi_bbs_dialect(Charset::CodePage437).style;
const EncoderStyle bbs_utf8 = ansi_bbs_dialect(Charset::Utf8).style;
const EncoderStyle linux_console{.brightness = Brightness::Bold};

const FormCase cell_forms[] = {
    {"a strip of dark grey and green blocks: blanks on green, grey blocks on it",
     bbs,
     {{10, {219, 0x02}}, {11, {219, 0x08}}, {12, {219, 0x02}}, {13, {219, 0x08}}},
     "\x1b[5;10H\x1b[1;30;42m \xdb \xdb"},
    {"a blank may be a block in the pen's colour",
     bbs,
     {{10, {'A', 0x02}}, {11, {' ', 0x20}}, {12, {'B', 0x02}}},
     "\x1b[5;10H\x1b[32mA\333B"},
    {"an upper half turns into a lower one on swapped colours",
     bbs,
     {{10, {220, 0x24}}, {11, {223, 0x42}}},
     "\x1b[5;10H\x1b[31;42m\xdc\xdc"},
    {"a light upper half keeps its glyph", bbs, {{10, {223, 0x2C}}}, "\x1b[5;10H\x1b[1;31;42m\xdf"},
    {"a light full block keeps its glyph, on any background",
     bbs,
     {{10, {219, 0x0C}}, {11, {219, 0x4C}}},
     "\x1b[5;10H\x1b[1;31m\xdb\xdb"},
    {"a light colour is put off by a reset",
     bbs,
     {{10, {'A', 0x0C}}, {11, {'B', 0x02}}},
     "\x1b[5;10H\x1b[1;31mA\x1b[0;32mB"},
    {"a BBS terminal of UTF-8 draws in a font of its own: blocks keep their glyphs",
     bbs_utf8,
     {{10, {223, 0x42}}, {11, {219, 0x0C}}},
     "\x1b[5;10H\x1b[32;41m\xe2\x96\x80\x1b[0;1;31m\xe2\x96\x88"},
    {"a BBS terminal of UTF-8: a dark full block is a blank", bbs_utf8, {{10, {219, 0x02}}}, "\x1b[5;10H\x1b[42m "},
    {"the Linux console has no light backgrounds",
     linux_console,
     {{10, {219, 0x0A}}, {11, {219, 0x02}}},
     "\x1b[5;10H\x1b[1;32m\xe2\x96\x88\x1b[42m "},
    {"256 colours: a full block is a blank on the nearest entry",
     EncoderStyle{.colours = ColourDepth::Palette256},
     {{10, {219, 0x0B}}},
     "\x1b[5;10H\x1b[48;5;87m "},
};
INSTANTIATE_TEST_SUITE_P(FrameEncoder, CellForms, testing::ValuesIn(cell_forms));

// The cheapest cursor move: a backspace for the spinner's cell, CR and CUF from the row's start,
// CUB, or the cells between rewritten.
struct MoveCase {
    const char* what;
    EncoderStyle style;
    int first_column;       // written first on row 5, then the frame is sent
    int second_column;      // written next, in the same colours
    bool cursor_at_second;  // the cursor shown on the second cell instead of writing it
    std::string bytes;      // what the second frame costs
    int second_row = 5;
};

std::ostream& operator<<(std::ostream& out, const MoveCase& c) { return out << c.what; }

class CursorMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(CursorMoves, TakeTheShortest)
{
    const MoveCase& c = GetParam();
    Frame frame = resting_frame();
    for (int column = 1; column <= 30; ++column)
        cell(frame, column, 5) = {static_cast<std::uint8_t>('a' + column % 26), 0x07};
    FrameEncoder encoder = encoder_after(frame, c.style);
    ModelTerminal terminal = terminal_after(frame, c.style);
    cell(frame, c.first_column, 5) = {'#', 0x07};
    terminal.apply(encode(encoder, frame));
    if (c.cursor_at_second) {
        frame.cursor_visible = true;
        frame.cursor_column = c.second_column;
        frame.cursor_row = c.second_row;
    } else {
        cell(frame, c.second_column, c.second_row) = {'%', 0x07};
    }
    const std::string bytes = encode(encoder, frame);
    EXPECT_EQ(bytes, c.bytes);
    terminal.apply(bytes);
    expect_shows(terminal, frame, c.what, c.style);
}

const MoveCase cursor_moves[] = {
    {"the spinner's cell again: a backspace", bbs, 29, 29, false, "\b%"},
    {"two cells back: two backspaces", {}, 29, 28, false, "\b\b%"},
    {"far back: CUB", {}, 29, 20, false, "\x1b[10D%"},
    {"far back on a BBS terminal: CR and CUF", bbs, 29, 10, false, "\r\x1b[9C%"},
    {"the row's start: CR", bbs, 29, 1, false, "\r%"},
    {"forward: CUF", bbs, 10, 29, false, "\x1b[18C%"},
    {"the cursor two cells on: the cells rewritten", {}, 10, 13, true, "lm\x1b[?25h"},
    {"a row down: a line feed and backspaces", {}, 29, 27, true, "\n\b\b\b\x1b[?25h", 6},
    {"a row up: RI and backspaces", {}, 29, 27, true, "\x1bM\b\b\b\x1b[?25h", 4},
    {"the next row's start on a BBS terminal: CR and LF", bbs, 29, 1, true, "\r\n\x1b[?25h", 6},
};
INSTANTIATE_TEST_SUITE_P(FrameEncoder, CursorMoves, testing::ValuesIn(cursor_moves));

TEST(FrameEncoder, NextRowStartsWithCarriageReturnAndLineFeed)
{
    const Frame before = resting_frame();
    FrameEncoder encoder = encoder_after(before);
    Frame after = before;
    cell(after, 80, 5) = {'A', 0x07};
    cell(after, 1, 6) = {'B', 0x07};
    EXPECT_EQ(encode(encoder, after), "\x1b[5;80HA\r\nB");
}

TEST(FrameEncoder, ShowsTheCursorAtTheConsoleCursorAndHidesItAgain)
{
    Frame frame = blank_frame();
    FrameEncoder encoder = encoder_after(frame);
    frame.cursor_visible = true;
    frame.cursor_column = 17;
    frame.cursor_row = 6;
    EXPECT_EQ(encode(encoder, frame), "\x1b[6;17H\x1b[?25h");
    // Typing moves the cursor one to the right: the write itself puts it there.
    cell(frame, 17, 6) = {'x', 0x0B};
    frame.cursor_column = 18;
    EXPECT_EQ(encode(encoder, frame), "\x1b[96mx");
    frame.cursor_visible = false;
    EXPECT_EQ(encode(encoder, frame), "\x1b[?25l");
}

// Drawn in the cells, the cursor is its cell underlined in its text colour, the terminal's own
// cursor never shown; a cell it leaves is painted plainly again.
TEST(FrameEncoder, DrawsTheCursorInTheCellsWhereAsked)
{
    Frame frame = blank_frame(0x1E);  // yellow on blue, as the fields are
    FrameEncoder encoder;
    ModelTerminal terminal;
    terminal.apply(encode(encoder, frame));
    frame.cursor_in_cells = true;
    frame.cursor_visible = true;
    frame.cursor_column = 17;
    frame.cursor_row = 6;
    const std::string drawn = encode(encoder, frame);
    EXPECT_NE(drawn.find("\x1b[4m \x1b[24m"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("?25h"), std::string::npos) << drawn;
    terminal.apply(drawn);
    expect_shows(terminal, frame, "drawn");
    EXPECT_EQ(terminal.at(17, 6).foreground, 14);

    cell(frame, 17, 6) = {'x', 0x1E};
    frame.cursor_column = 18;
    terminal.apply(encode(encoder, frame));
    expect_shows(terminal, frame, "moved on");
    EXPECT_FALSE(terminal.at(17, 6).underline);

    // A change elsewhere leaves the cursor's cell alone.
    cell(frame, 40, 12) = {'y', 0x1E};
    const std::string elsewhere = encode(encoder, frame);
    EXPECT_EQ(elsewhere.find("\x1b[4m"), std::string::npos) << elsewhere;
    terminal.apply(elsewhere);
    expect_shows(terminal, frame, "a change elsewhere");

    // The blink's dark phase: the cell as it is.
    frame.cursor_visible = false;
    terminal.apply(encode(encoder, frame));
    expect_shows(terminal, frame, "blinked off");
    frame.cursor_visible = true;
    terminal.apply(encode(encoder, frame));
    expect_shows(terminal, frame, "blinked on");
}

struct ColourCase {
    int colour;
    int foreground_sgr;
    int background_sgr;  // 0: no background of that number
};

TEST(FrameEncoder, SixteenIndexedColoursSwapRedAndBlue)
{
    const ColourCase colours[] = {
        {0, 30, 40}, {1, 34, 44}, {2, 32, 42}, {3, 36, 46}, {4, 31, 41}, {5, 35, 45}, {6, 33, 43}, {7, 37, 47},
        {8, 90, 0},  {9, 94, 0},  {10, 92, 0}, {11, 96, 0}, {12, 91, 0}, {13, 95, 0}, {14, 93, 0}, {15, 97, 0},
    };
    for (const ColourCase& c : colours) {
        const Frame before = blank_frame(0x00);
        FrameEncoder encoder = encoder_after(before);
        Frame after = before;
        cell(after, 1, 1) = {'A', static_cast<video::TextAttribute>(c.colour == 0 ? 0x70 : c.colour)};
        const std::string expected_foreground = c.colour == 0 ? "\x1b[30;47m"
                                                              : "\x1b[" + std::to_string(c.foreground_sgr) + "m";
        EXPECT_EQ(encode(encoder, after), "\x1b[H" + expected_foreground + "A") << "foreground " << c.colour;
        if (c.background_sgr != 0 && c.colour != 0) {
            Frame on_background = before;
            cell(on_background, 1, 1) = {' ', video::attribute_of(0, c.colour)};
            FrameEncoder fresh = encoder_after(before);
            EXPECT_EQ(encode(fresh, on_background), "\x1b[H\x1b[" + std::to_string(c.background_sgr) + "m ")
                << "background " << c.colour;
        }
    }
}

TEST(FrameEncoder, TrueColourUsesTheExactPalette)
{
    const EncoderStyle direct{.colours = ColourDepth::Direct};
    const Frame before = blank_frame();
    FrameEncoder encoder = encoder_after(before, direct);
    Frame after = before;
    cell(after, 1, 1) = {'A', 0x4E};  // yellow on red
    cell(after, 2, 1) = {'B', 0x16};  // brown on blue
    EXPECT_EQ(encode(encoder, after), "\x1b[H\x1b[38;2;255;255;85;48;2;170;0;0mA\x1b[38;2;170;85;0;48;2;0;0;170mB");
}

// The fixed part of the 256-colour palette comes within 10 of every channel of every adapter
// colour; light grey is the ramp's #A8A8A8, not the #E5E5E5 beside white of 16-colour xterm.
TEST(FrameEncoder, TwoHundredFiftySixColoursAreTheNearestOfTheFixedPalette)
{
    const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    for (int colour = 0; colour < 16; ++colour) {
        const int index = palette::palette_256_of_vga[static_cast<std::size_t>(colour)];
        EXPECT_EQ(index, expected[colour]) << "colour " << colour;
        const std::uint32_t rgb = palette::rgb_of_palette_256(index);
        for (int shift = 0; shift <= 16; shift += 8) {
            const int difference = int((rgb >> shift) & 0xFF) -
                                   int((palette::vga_rgb[static_cast<std::size_t>(colour)] >> shift) & 0xFF);
            EXPECT_LE(std::abs(difference), 10) << "colour " << colour << " shift " << shift;
        }
    }
    const EncoderStyle palette{.colours = ColourDepth::Palette256};
    const Frame before = blank_frame();
    FrameEncoder encoder = encoder_after(before, palette);
    Frame after = before;
    cell(after, 1, 1) = {'A', 0x1F};  // white on blue
    cell(after, 2, 1) = {'B', 0x17};  // light grey on blue
    EXPECT_EQ(encode(encoder, after), "\x1b[H\x1b[38;5;231;48;5;19mA\x1b[38;5;248mB");

    // White and black where the terminal has shown its own are the PC's: by their short codes.
    EncoderStyle own = palette;
    own.own_colours = 1u << 0 | 1u << 15;
    FrameEncoder short_codes = encoder_after(before, own);
    cell(after, 3, 1) = {'C', 0x0F};  // white on black
    EXPECT_EQ(encode(short_codes, after), "\x1b[H\x1b[97;48;5;19mA\x1b[38;5;248mB\x1b[97;40mC");
}

TEST(FrameEncoder, LinuxConsoleMakesBrightColoursWithBold)
{
    const EncoderStyle console{.brightness = Brightness::Bold};
    const Frame before = resting_frame();
    FrameEncoder encoder = encoder_after(before, console);
    Frame after = before;
    cell(after, 1, 1) = {'A', 0x0F};
    cell(after, 2, 1) = {'B', 0x07};
    cell(after, 3, 1) = {'C', 0x09};
    EXPECT_EQ(encode(encoder, after), "\x1b[H\x1b[1mA\x1b[22mB\x1b[1;34mC");
}

TEST(FrameEncoder, ForgetRepaintsEverything)
{
    const Frame frame = blank_frame(0x1F);
    FrameEncoder encoder = encoder_after(frame);
    encoder.forget();
    const std::string bytes = encode(encoder, frame);
    ModelTerminal terminal;
    terminal.apply(bytes);
    expect_shows(terminal, frame, "after forget");
}

// ---- Played back on a model terminal ------------------------------------------------------------

Frame random_frame(std::mt19937& random)
{
    Frame frame;
    for (auto& c : frame.cells)
        c = {static_cast<std::uint8_t>(random() % 256), static_cast<video::TextAttribute>(random() % 256)};
    frame.cursor_visible = random() % 2 == 0;
    frame.cursor_column = static_cast<int>(random() % columns) + 1;
    frame.cursor_row = static_cast<int>(random() % rows) + 1;
    return frame;
}

// Changes a few cells, runs and colours, as the program's screens do.
void scribble(Frame& frame, std::mt19937& random)
{
    const int runs = static_cast<int>(random() % 8);
    for (int i = 0; i < runs; ++i) {
        const int start = static_cast<int>(random() % video::screen_cells);
        const int length = static_cast<int>(random() % 30) + 1;
        const auto attribute = static_cast<video::TextAttribute>(random() % 256);
        const bool same_text = random() % 3 == 0;
        for (int k = start; k < std::min(start + length, video::screen_cells); ++k) {
            auto& c = frame.cells[static_cast<std::size_t>(k)];
            c.attribute = attribute;
            if (!same_text)
                c.character = static_cast<std::uint8_t>(random() % 256);
        }
    }
    frame.cursor_visible = random() % 3 != 0;
    frame.cursor_column = static_cast<int>(random() % columns) + 1;
    frame.cursor_row = static_cast<int>(random() % rows) + 1;
}

class PlayedBack : public testing::TestWithParam<EncoderStyle> {};

// A BBS terminal over UTF-8 (an xterm-like caller's) whose SGR 0 leaves its user's colours, or
// only one of the PC's.
EncoderStyle with_defaults(DefaultColours defaults)
{
    EncoderStyle style = ansi_bbs_dialect(Charset::Utf8).style;
    style.default_colours = defaults;
    return style;
}

TEST_P(PlayedBack, EverySequenceOfFramesLeavesTheLastOneShowing)
{
    std::mt19937 random(20240601);
    // A local terminal may have the cursor drawn in the cells, now and then.
    std::mt19937 cursor_random(1961);
    const bool local = GetParam().subset == Subset::Ecma48;
    for (int run = 0; run < 20; ++run) {
        FrameEncoder encoder(GetParam());
        ModelTerminal terminal(GetParam().charset, GetParam().subset, GetParam().default_colours);
        Frame frame = random_frame(random);
        for (int step = 0; step < 30; ++step) {
            if (step == 15)
                encoder.forget();
            const std::size_t floor = encoder.floor_bytes(frame);
            std::string bytes;
            encoder.encode(frame, bytes);
            terminal.apply(bytes);
            const std::string context = "run " + std::to_string(run) + " step " + std::to_string(step);
            EXPECT_LE(floor, bytes.size()) << context;
            expect_shows(terminal, frame, context, GetParam());
            if (HasFailure())
                return;
            scribble(frame, random);
            frame.cursor_in_cells = local && cursor_random() % 2 == 0;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, PlayedBack,
    testing::Values(EncoderStyle{.colours = ColourDepth::Sixteen}, EncoderStyle{.colours = ColourDepth::Palette256},
                    EncoderStyle{.colours = ColourDepth::Palette256, .own_colours = 0x8201},
                    EncoderStyle{.colours = ColourDepth::Direct}, EncoderStyle{.brightness = Brightness::Bold},
                    EncoderStyle{.charset = Charset::CodePage437}, ansi_bbs_dialect(Charset::CodePage437).style,
                    ansi_bbs_dialect(Charset::Utf8).style, with_defaults(DefaultColours::Terminals),
                    with_defaults(DefaultColours::PcsForeground), with_defaults(DefaultColours::PcsBackground)));

// Two rows may go from the bottom up, when the pen suits the lower row.
TEST(FrameEncoder, AFewRowsMayBePaintedFromTheBottomUp)
{
    const Frame before = resting_frame();
    FrameEncoder encoder = encoder_after(before);
    Frame after = before;
    cell(after, 10, 6) = {'A', 0x04};
    cell(after, 10, 7) = {'B', 0x07};
    const std::string bytes = encode(encoder, after);
    EXPECT_EQ(bytes, "\x1b[7;10HB\x1bM\b\x1b[31mA");
    ModelTerminal terminal = terminal_after(before);
    terminal.apply(bytes);
    expect_shows(terminal, after, "from the bottom up");
}

// A BBS terminal clears in the current colours: on the background most cells show.
TEST(FrameEncoder, ABbsTerminalIsClearedOnTheCommonestBackground)
{
    Frame frame = blank_frame(0x17);
    for (int column = 1; column <= 20; ++column)
        cell(frame, column, 3) = {219, 0x02};
    FrameEncoder encoder(bbs);
    const std::string bytes = encode(encoder, frame);
    EXPECT_EQ(bytes.rfind("\x1b[0;44m\x1b[?25l\x1b[H\x1b[2J", 0), 0u);
    ModelTerminal terminal(bbs.charset, bbs.subset);
    terminal.apply(bytes);
    expect_shows(terminal, frame, "cleared on blue", bbs);
}

// A caller's terminal whose SGR 0 leaves its user's colours (black on white, say) is told the
// black it is cleared on, and the light grey of every character: nothing is left to its defaults.
TEST(FrameEncoder, ATerminalOfItsUsersColoursIsToldEveryColour)
{
    Frame frame = blank_frame(0x07);
    cell(frame, 1, 1) = {'A', 0x07};
    cell(frame, 2, 1) = {'B', 0x0F};
    cell(frame, 3, 1) = {'C', 0x07};
    const struct {
        DefaultColours defaults;
        std::string bytes;
    } cases[] = {
        // A and C in one pass, the bold B after them: its bold is never put off.
        {DefaultColours::Pcs, "\x1b[0m\x1b[?25l\x1b[H\x1b[2JA C\b\b\x1b[1mB"},
        {DefaultColours::Terminals, "\x1b[0;40m\x1b[?25l\x1b[H\x1b[2J\x1b[37mA C\b\b\x1b[1mB"},
        {DefaultColours::PcsForeground, "\x1b[0;40m\x1b[?25l\x1b[H\x1b[2JA C\b\b\x1b[1mB"},
        {DefaultColours::PcsBackground, "\x1b[0m\x1b[?25l\x1b[H\x1b[2J\x1b[37mA C\b\b\x1b[1mB"},
    };
    for (const auto& c : cases) {
        EncoderStyle style = bbs;
        style.default_colours = c.defaults;
        FrameEncoder encoder(style);
        const std::string bytes = encode(encoder, frame);
        EXPECT_EQ(bytes, c.bytes) << static_cast<int>(c.defaults);
        ModelTerminal terminal(style.charset, style.subset, c.defaults);
        terminal.apply(bytes);
        expect_shows(terminal, frame, "defaults " + std::to_string(static_cast<int>(c.defaults)), style);
    }
}

// A new screen on a BBS terminal: a clear on its commonest background and what differs from it,
// when that costs less than the changes.
TEST(FrameEncoder, ABbsTerminalIsClearedForANewScreen)
{
    Frame before = blank_frame(0x07);
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; column += 2)
            cell(before, column, row) = {'#', 0x0E};
    FrameEncoder encoder = encoder_after(before, bbs);
    ModelTerminal terminal = terminal_after(before, bbs);
    Frame after = blank_frame(0x17);
    cell(after, 10, 5) = {'A', 0x1F};
    const std::string bytes = encode(encoder, after);
    EXPECT_EQ(bytes, "\x1b[0;44m\x1b[?25l\x1b[H\x1b[2J\x1b[5;10H\x1b[1mA");
    terminal.apply(bytes);
    expect_shows(terminal, after, "a new screen", bbs);
}

// Painting in reading order, the encoder sends about the least it could; it sends less where a
// row goes better in two passes, never less than the floor of any order.
TEST(FrameEncoder, SendsNoMoreThanAboutTheLeastInReadingOrder)
{
    std::mt19937 random(7);
    for (const EncoderStyle& style : {bbs, EncoderStyle{}}) {
        FrameEncoder encoder(style);
        Frame frame = resting_frame();
        for (int step = 0; step < 4; ++step) {
            scribble(frame, random);
            const std::size_t least = encoder.least_bytes(frame);
            const std::size_t floor = encoder.floor_bytes(frame);
            const std::size_t sent = encode(encoder, frame).size();
            EXPECT_LE(sent, least + least / 10) << "step " << step;
            EXPECT_LE(floor, sent) << "step " << step;
        }
    }
}

// A strip whose colours change every cell or two, as the forms' frame does, goes in two passes:
// the grey blocks with the green ones written over, then the green ones with moves over the grey.
TEST(FrameEncoder, AStripOfTwoColoursGoesInTwoPasses)
{
    for (const EncoderStyle& style : {bbs, EncoderStyle{}}) {
        Frame before = blank_frame(0x07);
        FrameEncoder encoder = encoder_after(before, style);
        Frame after = before;
        for (int column = 1; column <= 78; ++column)
            cell(after, column, 22) = column % 5 < 3 ? video::ScreenCell{223, 0x08} : video::ScreenCell{221, 0x02};
        const std::size_t least = encoder.least_bytes(after);
        const std::string bytes = encode(encoder, after);
        EXPECT_LT(bytes.size(), least - least / 10)
            << bytes.size() << " of " << least << (style.subset == Subset::AnsiBbs ? " on a BBS terminal" : " locally");
        ModelTerminal terminal = terminal_after(before, style);
        terminal.apply(bytes);
        expect_shows(terminal, after, "a strip in two passes", style);
    }
}

// ---- Encoders are values ------------------------------------------------------------------------

// Two encoders, each on frames of its own, send what each sends alone: turn about, and at once on
// two threads, where a search shared between them would mix their rows. A copy taken on the way
// goes on as the original does.
TEST(FrameEncoder, TwoEncodersSendWhatEachSendsAlone)
{
    struct Stream {
        EncoderStyle style;
        std::vector<Frame> frames;
        std::vector<std::string> alone;
    };
    auto send_all = [](const Stream& stream) {
        FrameEncoder encoder(stream.style);
        std::vector<std::string> sent;
        for (const Frame& frame : stream.frames)
            sent.push_back(encode(encoder, frame));
        return sent;
    };
    std::mt19937 random(1987);
    Stream streams[2] = {{bbs, {}, {}}, {EncoderStyle{.colours = ColourDepth::Palette256}, {}, {}}};
    for (Stream& stream : streams) {
        Frame frame = random_frame(random);
        for (int step = 0; step < 40; ++step) {
            stream.frames.push_back(frame);
            scribble(frame, random);
        }
        stream.alone = send_all(stream);
    }

    FrameEncoder first(streams[0].style), second(streams[1].style);
    std::optional<FrameEncoder> copy;
    for (std::size_t i = 0; i < streams[0].frames.size(); ++i) {
        if (i == streams[0].frames.size() / 2)
            copy = first;
        if (copy) {
            EXPECT_EQ(encode(*copy, streams[0].frames[i]), streams[0].alone[i]) << "a copy, frame " << i;
        }
        EXPECT_EQ(encode(first, streams[0].frames[i]), streams[0].alone[i]) << "turn about, frame " << i;
        EXPECT_EQ(encode(second, streams[1].frames[i]), streams[1].alone[i]) << "turn about, frame " << i;
    }

    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> at_once[2];
        std::thread other([&] { at_once[1] = send_all(streams[1]); });
        at_once[0] = send_all(streams[0]);
        other.join();
        EXPECT_EQ(at_once[0], streams[0].alone) << "at once, round " << round;
        EXPECT_EQ(at_once[1], streams[1].alone) << "at once, round " << round;
    }
}

// ---- Code page 437 ----------------------------------------------------------------------------

TEST(CodePage437, EveryCodeIsSentAsItsCharacterAndTypesBackAsItsCode)
{
    for (int value = 0; value < 256; ++value) {
        const Frame before = blank_frame();
        FrameEncoder encoder = encoder_after(before);
        Frame after = before;
        // Blinking: a blinking full block keeps its glyph.
        cell(after, 1, 1) = {static_cast<std::uint8_t>(value), 0xF0};
        const std::string bytes = encode(encoder, after);
        ASSERT_EQ(bytes.rfind("\x1b[H\x1b[", 0), 0u) << "code " << value;
        const std::string text = bytes.substr(bytes.find('m') + 1);
        for (char byte : text)
            ASSERT_FALSE(static_cast<std::uint8_t>(byte) < 0x20 || byte == 0x7F)
                << "raw control byte for code " << value;

        // 0 and 255 show as a plain space; every other code comes back as itself.
        KeyDecoder decoder;
        Keystrokes keys;
        decoder.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0, keys);
        ASSERT_EQ(keys.count, 1u) << "code " << value;
        const int expected = value == 0 || value == 255 ? ' ' : value;
        EXPECT_EQ(keys.events[0], (Keystroke{Keystroke::Kind::Code, static_cast<std::uint8_t>(expected)}))
            << "code " << value;
    }
}

TEST(CodePage437, ATerminalOfThatCodePageGetsTheCodesThemselvesAndNoControlByte)
{
    const EncoderStyle code_page{.charset = Charset::CodePage437};
    for (int value = 0; value < 256; ++value) {
        const Frame before = blank_frame();
        FrameEncoder encoder = encoder_after(before, code_page);
        Frame after = before;
        cell(after, 1, 1) = {static_cast<std::uint8_t>(value), 0xF0};
        const std::string bytes = encode(encoder, after);
        const std::string text = bytes.substr(bytes.find('m') + 1);
        ASSERT_EQ(text.size(), 1u) << "code " << value;
        const auto sent = static_cast<std::uint8_t>(text[0]);
        EXPECT_FALSE(sent < 0x20 || sent == 0x7F) << "raw control byte for code " << value;
        if ((value >= 0x20 && value < 0x7F) || (value >= 0x80 && value < 0xFF)) {
            EXPECT_EQ(sent, value) << "code " << value;
        }
    }
}

}  // namespace
}  // namespace terminal
