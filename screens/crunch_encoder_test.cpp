// The encoder and the source readers: random screens survive encode and decode, every stream keeps
// the layout the program's screens follow, and faulty sources stop at their file and line.
#include "screens/crunch_encoder.hpp"
#include "screens/crunch_layout.hpp"
#include "screens/uncrunch.hpp"

#include "front_ends/replay/replay.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using crunch::Screen;

// Gives write access by column and row, both counted from 1, in that order.
video::ScreenCell& cell(Screen& screen, int column, int row) { return video::cell_at(screen.cells, column, row); }

// Draws `stream` with the program's decoder onto a buffer of zero bytes.
video::CellBuffer decoded(const std::vector<std::uint8_t>& stream)
{
    // The buffer is filled with zero bytes after the power-on, so a cell that the stream never
    // wrote can be told from a written space. The length fits in 16 bits: even with five bytes for
    // each of 2000 cells a stream stays near 10000 bytes.
    replay::power_on();
    video::cell_buffer().fill({0, 0});
    screens::uncrunch(stream.data(), &video::cell_buffer()[0], static_cast<std::uint16_t>(stream.size()));
    return video::cell_buffer();
}

// Screens made of runs of one cell, of every kind of character and colour, with and without
// blank row ends.
Screen random_screen(std::mt19937& random)
{
    // Gives 0 to n - 1. The output of mt19937 is fixed by the standard, while that of the
    // library's distributions is not, so taking the remainder makes a trial number mean the same
    // screen everywhere.
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Screen screen;
    // 0 to 25 rows, so the screen with no rows and the full one both come up.
    screen.rows = below(26);
    for (int row = 1; row <= screen.rows; ++row) {
        int column = 1;
        while (column <= 80) {
            // Lengths are mostly 1 to 5, around the limits of three spaces and four characters
            // where the encoder changes its form, and now and then up to 12. Neighbouring runs may
            // happen to be equal and form a longer one.
            const int length = 1 + below(below(4) == 0 ? 12 : 5);
            std::uint8_t character = ' ';
            switch (below(6)) {
            case 0:
            case 1: character = ' '; break;
            case 2: character = static_cast<std::uint8_t>(below(32)); break;
            case 3: character = static_cast<std::uint8_t>(128 + below(128)); break;
            default: character = static_cast<std::uint8_t>(33 + below(95)); break;
            }
            // Both ranges stay below 128, which keeps the blink bit clear; encode would throw on
            // it. The smaller range gives background 0, so spaces that count as blank turn up
            // often.
            const auto attribute = static_cast<video::TextAttribute>(below(2) == 0 ? below(16) : below(128));
            for (int i = 0; i < length && column <= 80; ++i)
                cell(screen, column++, row) = {character, attribute};
        }
        // Half of the rows get a blank end from a random column on. Its foreground varies while
        // the background is 0, so the encoder has to leave these cells out whatever their
        // foreground. A start in column 1 blanks the entire row.
        if (below(2) == 0)
            for (int c = 1 + below(80); c <= 80; ++c)
                cell(screen, c, row) = {' ', static_cast<video::TextAttribute>(below(16))};
    }
    return screen;
}

TEST(Encoder, RandomScreensComeBackThroughTheDecoderInTheStreamLayout)
{
    // The fixed seed repeats the same 500 screens on each run, so the trial number in a failure is
    // enough to find its screen again.
    std::mt19937 random(20261222);
    for (int trial = 0; trial < 500; ++trial) {
        const Screen screen = random_screen(random);
        const std::vector<std::uint8_t> stream = crunch::encode(screen);
        // The layout is checked before decoding, because a stream can draw the right screen and
        // still be longer than the layout allows, for example with a needless attribute code.
        ASSERT_EQ(crunch::layout_fault(stream), "") << "trial " << trial;
        const video::CellBuffer cells = decoded(stream);
        for (int row = 1; row <= video::screen_rows; ++row) {
            // Only the cells up to a row's last non-blank one are written.
            int width = 0;
            // The row test stands in the loop's condition, so a row below the picture keeps width
            // 0 and is expected to be untouched. For a drawn row, width ends as the last column
            // that is not blank, worked out here without drawn_width.
            for (int column = 1; row <= screen.rows && column <= video::screen_columns; ++column)
                if (!crunch::is_blank(video::cell_at(screen.cells, column, row)))
                    width = column;
            for (int column = 1; column <= video::screen_columns; ++column) {
                const std::size_t at = video::cell_index(column, row);
                const video::ScreenCell want = column <= width ? screen.cells[at] : video::ScreenCell{0, 0};
                ASSERT_EQ(cells[at].character, want.character)
                    << "trial " << trial << ", column " << column << ", row " << row;
                ASSERT_EQ(cells[at].attribute, want.attribute)
                    << "trial " << trial << ", column " << column << ", row " << row;
            }
        }
    }
}

// One row of cells with the bytes it should give. Line codes are left out of stream_start because
// the test adds all 100 itself.
struct EncodeCase {
    const char* name;
    std::vector<video::ScreenCell> row_one;
    std::vector<std::uint8_t> stream_start;  // the bytes before the first line code
};

// Lets a failing case print its name; GoogleTest would otherwise list the raw bytes of the
// parameter.
std::ostream& operator<<(std::ostream& out, const EncodeCase& c) { return out << c.name; }

class EncodeRow : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeRow, TakesTheShortestCodesOfTheLayout)
{
    Screen screen;
    screen.rows = 1;
    // Spaces on black fill the rest of the row, so the cells after row_one are blank and add
    // nothing to the stream.
    screen.cells.fill({' ', 0x00});
    for (std::size_t i = 0; i < GetParam().row_one.size(); ++i)
        screen.cells[i] = GetParam().row_one[i];
    std::vector<std::uint8_t> expected = GetParam().stream_start;
    // 24 is the line code. The first of the 100 ends row one, and the others are the padding.
    expected.insert(expected.end(), 100, 24);
    EXPECT_EQ(crunch::encode(screen), expected);
}

constexpr video::ScreenCell grey(std::uint8_t character) { return {character, 0x07}; }

// Two cases show the colour codes at work. For 0x4C the stream opens with 12 and 16, then needs
// 20, which is 16 + 4, for the background; 0x0C takes only 16 and 0x02 only 2. In the row with a
// background, 23 sets background 7, 25 and 3 write four spaces, 4 turns the foreground for the
// exclamation mark, and the two last spaces are dropped.
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeRow,
    ::testing::Values(
        EncodeCase{"a blank screen opens in light grey", {}, {7, 16}},
        EncodeCase{"two spaces are plain, three a run",
                   {grey('a'), grey(' '), grey(' '), grey('b'), grey(' '), grey(' '), grey(' '), grey('c')},
                   {7, 16, 'a', ' ', ' ', 'b', 25, 2, 'c'}},
        EncodeCase{"three of a character are plain, four a run",
                   {grey('x'), grey('x'), grey('x'), grey(' '), grey('y'), grey('y'), grey('y'), grey('y')},
                   {7, 16, 'x', 'x', 'x', ' ', 26, 3, 'y'}},
        EncodeCase{"a character below 32 is always a run",
                   {grey(1), grey(' '), grey(31), grey(31)},
                   {7, 16, 26, 0, 1, ' ', 26, 1, 31}},
        EncodeCase{"the first foreground is the first cell's",
                   {{'a', 0x4C}, {'b', 0x4C}, {'c', 0x0C}, {'d', 0x02}},
                   {12, 16, 20, 'a', 'b', 16, 'c', 2, 'd'}},
        EncodeCase{"spaces on a background are written out; blank ones at the end are not",
                   {{' ', 0x70}, {' ', 0x70}, {' ', 0x70}, {' ', 0x70}, {'!', 0x74}, {' ', 0x07}, {' ', 0x0F}},
                   {0, 16, 23, 25, 3, 4, '!'}},
        EncodeCase{"a full row of one character is one run",
                   std::vector<video::ScreenCell>(80, {220, 0x0F}),
                   {15, 16, 26, 79, 220}}),
    [](const ::testing::TestParamInfo<EncodeCase>& param) { return "case_" + std::to_string(param.index); });

TEST(Encoder, RefusesBlinkingCells)
{
    Screen screen;
    screen.rows = 1;
    // Attribute 0x87 is 0x07 with the top bit, 0x80, set. The colours alone would be accepted, so
    // the blink bit is the cause of the exception.
    screen.cells[3] = {'a', 0x87};
    EXPECT_THROW(crunch::encode(screen), std::invalid_argument);
}

// The layout check itself must see each kind of fault, or the tests above prove nothing.
TEST(LayoutCheck, FindsEachKindOfFault)
{
    // Adds the line codes that a complete stream needs, so that each case has only its own fault.
    // The count can be changed for the cases about the number of line codes.
    auto with_lines = [](std::vector<std::uint8_t> bytes, int lines = 100) {
        bytes.insert(bytes.end(), static_cast<std::size_t>(lines), 24);
        return bytes;
    };
    // Byte positions count from 0. In the case past column 80, the count 79 stands for 80 spaces,
    // which fill the row, so the character at byte 4 is the 81st cell. With two opening bytes and
    // 100 line codes, the first byte too many is byte 102. The last case has no line codes, since
    // its run must be cut by the end of the stream.
    const struct {
        std::vector<std::uint8_t> stream;
        const char* fault;
    } cases[] = {
        {with_lines({7, 16}), ""},
        {with_lines({7, 17}), "the stream does not open with a foreground and background 0"},
        {with_lines({7, 16, 7, 'a'}), "an attribute code that changes nothing at byte 2"},
        {with_lines({7, 16, 'a', 4}), "an attribute code with no cell after it at byte 4"},
        {with_lines({7, 16, 'a', ' '}), "a blank cell at the end of a row at byte 4"},
        {with_lines({7, 16, 'a', 27, 'b'}), "code 27 at byte 3"},
        {with_lines({7, 16, 25, 1, 'a'}), "a run of fewer than three spaces at byte 2"},
        {with_lines({7, 16, 26, 2, 'x'}), "a run of fewer than four characters at byte 2"},
        {with_lines({7, 16, 26, 4, ' ', 'a'}), "spaces as a code 26 run at byte 2"},
        {with_lines({7, 16, 'x', 'x', 'x', 'x'}), "plain characters where a run belongs at byte 5"},
        {with_lines({7, 16, ' ', ' ', ' ', 'a'}), "plain characters where a run belongs at byte 4"},
        {with_lines({7, 16, 26, 3, 'x', 'x'}), "a run split in two at byte 5"},
        {with_lines({7, 16, 25, 79, 'a'}), "a row past column 80 at byte 4"},
        {with_lines({7, 16}, 99), "99 line codes instead of 100"},
        {with_lines({7, 16}, 101), "bytes after the 100th line code at byte 102"},
        {{7, 16, 'a', 26, 3}, "a run cut off by the end of the stream at byte 3"},
    };
    // The first case has an empty fault, so the loop also checks that a correct stream is
    // accepted.
    for (const auto& c : cases)
        EXPECT_EQ(crunch::layout_fault(c.stream), c.fault) << "expected: " << c.fault;
}

// ---- Art sources -----------------------------------------------------------------------------

constexpr const char* art_header = "# a test screen\nlegend\n  w = 7 on 0\n  R = 4 on 7   # red on grey\n";

// Walks through both layers. The legend's R is 4 on 7, so its attribute is 0x74. The third cell
// has no colour letter and follows an R cell, so it takes foreground 4 on black, 0x04, and not the
// grey of the row's first cell.
TEST(ArtSource, GivesEachCellItsCharacterAndColour)
{
    const std::string text = std::string(art_header) + "characters\n"
                                                       "01|▄▀ ab\n"
                                                       "02|\n"
                                                       "03|  ☺\n"
                                                       "colours\n"
                                                       "01|wR ww\n"
                                                       "02|RRRR\n"
                                                       "03|  w\n";
    const Screen screen = crunch::read_art(text, "test.screen");
    EXPECT_EQ(screen.rows, 3);
    EXPECT_EQ(screen.cells[0].character, 220);
    EXPECT_EQ(screen.cells[0].attribute, 0x07);
    EXPECT_EQ(screen.cells[1].character, 223);
    EXPECT_EQ(screen.cells[1].attribute, 0x74);
    // A blank colour letter: a space on black in the foreground that the stream has there.
    EXPECT_EQ(screen.cells[2].character, ' ');
    EXPECT_EQ(screen.cells[2].attribute, 0x04);
    // A coloured row with no characters is spaces in that colour.
    EXPECT_EQ(video::cell_at(screen.cells, 4, 2).character, ' ');
    EXPECT_EQ(video::cell_at(screen.cells, 4, 2).attribute, 0x74);
    // The picture character is turned from UTF-8 into its code in the character set, here 1. The
    // row has two open cells before it, so column 3 is also right only if columns are counted in
    // characters and not in bytes.
    EXPECT_EQ(video::cell_at(screen.cells, 3, 3).character, 1);
    const std::vector<std::uint8_t> stream = crunch::encode(screen);
    EXPECT_EQ(crunch::layout_fault(stream), "");
}

TEST(ArtSource, BlankCellsCostNoAttributeCodes)
{
    const std::string text = std::string(art_header) + "characters\n01|a   b\n02|    c\ncolours\n01|w   w\n02|    w\n";
    const std::vector<std::uint8_t> stream = crunch::encode(crunch::read_art(text, "test.screen"));
    // Twelve bytes are enough to see both rows and the start of the padding. Had the open cells
    // kept a colour of their own, attribute codes would stand before 25. The three spaces are 25
    // and 2, and the four that open the second row are 25 and 3.
    const std::vector<std::uint8_t> start(stream.begin(), stream.begin() + 12);
    EXPECT_EQ(start, (std::vector<std::uint8_t>{7, 16, 'a', 25, 2, 'b', 24, 25, 3, 'c', 24, 24}));
}

// A source with a fault and the whole message expected for it, file name and line included, so a
// change in the wording has to be made here too.
struct FaultCase {
    const char* name;
    std::string text;
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

class ArtFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ArtFault, StopsAtTheFileAndLine)
{
    // Reaching FAIL means that the reader accepted the source. An exception of another type is not
    // caught here, and GoogleTest reports it as a failure.
    try {
        crunch::read_art(GetParam().text, "bad.screen");
        FAIL() << "no fault found";
    } catch (const crunch::SourceError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// One character more than a row has, the shortest row that is too long.
const std::string eighty_one(81, 'x');

INSTANTIATE_TEST_SUITE_P(
    Sources, ArtFault,
    ::testing::Values(
        FaultCase{"a character row past column 80",
                  std::string(art_header) + "characters\n01|" + eighty_one + "\ncolours\n01|w\n",
                  "bad.screen:6: the row runs past column 80 (81 columns)"},
        FaultCase{"a colour row past column 80",
                  std::string(art_header) + "characters\n01|a\ncolours\n01|" + std::string(81, 'w') + "\n",
                  "bad.screen:8: the row runs past column 80 (81 columns)"},
        FaultCase{"an unknown colour letter", std::string(art_header) + "characters\n01|abc\ncolours\n01|wxw\n",
                  "bad.screen:8: unknown colour 'x' in column 2"},
        FaultCase{"a foreground past 15", "legend\n  w = 16 on 0\n",
                  "bad.screen:2: unknown colour '16': a foreground is 0 to 15"},
        FaultCase{"a background past 7", "legend\n  w = 7 on 8\n",
                  "bad.screen:2: unknown colour '8': a background is 0 to 7"},
        FaultCase{"a legend line of another shape", "legend\n  w is grey\n",
                  "bad.screen:2: a legend entry reads \"K = FOREGROUND on BACKGROUND\""},
        FaultCase{"a letter defined twice", "legend\n  w = 7 on 0\n  w = 8 on 0\n",
                  "bad.screen:3: colour letter 'w' is defined twice"},
        FaultCase{"a character with no colour", std::string(art_header) + "characters\n01|ab\ncolours\n01|w\n",
                  "bad.screen:8: column 2 has a character but no colour"},
        FaultCase{"a row out of order", std::string(art_header) + "characters\n01|a\n03|b\n",
                  "bad.screen:7: row 2 expected here, not row 3"},
        FaultCase{"a row without its number", std::string(art_header) + "characters\n|a\n",
                  "bad.screen:6: a layer row reads \"NN|cells\" with NN from 01 to 25"},
        FaultCase{"layers of different heights", std::string(art_header) + "characters\n01|a\n02|b\ncolours\n01|w\n",
                  "bad.screen:9: the character layer has 2 rows and the colour layer 1"},
        FaultCase{"a character the character set lacks",
                  std::string(art_header) + "characters\n01|a→€\ncolours\n01|www\n",
                  "bad.screen:6: column 3 holds a character the character set lacks"},
        FaultCase{"an overlong sequence", std::string(art_header) + "characters\n01|a\xC1\x81\ncolours\n01|ww\n",
                  "bad.screen:6: column 2 is not UTF-8 (an overlong, cut or stray sequence)"},
        FaultCase{"a cut sequence", std::string(art_header) + "characters\n01|\xE2\x96\ncolours\n01|ww\n",
                  "bad.screen:6: column 1 is not UTF-8 (an overlong, cut or stray sequence)"},
        FaultCase{"text before any section", "hello\n",
                  "bad.screen:1: expected \"legend\", \"characters\" or \"colours\" before this line"},
        FaultCase{"no layers at all", std::string(art_header),
                  "bad.screen:4: a screen needs a \"characters\" and a \"colours\" section"}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return "case_" + std::to_string(param.index); });

// ---- .BIN cell dumps -------------------------------------------------------------------------

TEST(CellDump, ReadsWholeRowsOfCharacterAndAttribute)
{
    // 320 bytes are two rows of 80 cells with two bytes each. A cell's character stands at twice
    // its index and its attribute right after it. The second cell set here is the last of the
    // dump, so a reader that stops early misses it.
    std::string bytes(320, '\0');
    bytes[0] = 'Z';
    bytes[1] = 0x1E;
    bytes[2 * video::cell_index(80, 2)] = 'k';
    bytes[2 * video::cell_index(80, 2) + 1] = 0x07;
    const Screen screen = crunch::read_cells(bytes, "two.bin");
    EXPECT_EQ(screen.rows, 2);
    EXPECT_EQ(screen.cells[0].character, 'Z');
    EXPECT_EQ(screen.cells[0].attribute, 0x1E);
    EXPECT_EQ(video::cell_at(screen.cells, 80, 2).character, 'k');
}

TEST(CellDump, StopsAtARowThatIsNotWholeOrBlinks)
{
    // 161 bytes are one row and a single byte over; 4160 are 26 whole rows, one more than fits.
    // The letter a is 0x61, with the top bit clear, so neither dump can be refused for blinking.
    EXPECT_THROW(crunch::read_cells(std::string(161, 'a'), "odd.bin"), crunch::SourceError);
    EXPECT_THROW(crunch::read_cells(std::string(4160, 'a'), "long.bin"), crunch::SourceError);
    std::string blinking(480, '\0');
    // The odd byte of the cell is its attribute. The dump has three whole rows, so its size is
    // accepted and the blink bit alone stops it. The message gives the cell row, 3, where a text
    // source has its line.
    blinking[2 * video::cell_index(5, 3) + 1] = static_cast<char>(0x87);
    try {
        crunch::read_cells(blinking, "blink.bin");
        FAIL() << "no fault found";
    } catch (const crunch::SourceError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "blink.bin:3: column 5 has the blink bit set; the stream layout has no blink");
    }
}

// No bytes means no rows, which is accepted and not a fault. The encoder then finds no drawn cell,
// opens with foreground 7 and writes all 100 line codes as padding.
TEST(CellDump, EmptyFileIsABlankScreen)
{
    const Screen screen = crunch::read_cells("", "empty.bin");
    EXPECT_EQ(screen.rows, 0);
    std::vector<std::uint8_t> expected{7, 16};
    expected.insert(expected.end(), 100, 24);
    EXPECT_EQ(crunch::encode(screen), expected);
}

}  // namespace
