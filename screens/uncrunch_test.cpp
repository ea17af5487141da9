// The decoder against hand-made streams: every code, runs over the right edge and the end of the
// buffer, streams cut off inside a run.
#include "screens/uncrunch.hpp"

#include "front_ends/replay/replay.hpp"
#include "pc/console.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

namespace video {

// Checks the decoder by comparing the whole cell buffer with a second buffer built from
// hand-written spans. The parameterised test takes a stream with the spans it should write, fills
// both buffers with the same marker cell, decodes into one, paints the spans into the other and
// compares them cell by cell. The separate tests below it cover what a span list cannot show:
// state between calls, a destination other than the first cell, a length shorter than the data,
// and the console left alone. The stream operators make a failed comparison or a case readable in
// the test output.
std::ostream& operator<<(std::ostream& out, const ScreenCell& cell)
{
    return out << "'" << (cell.character >= 32 && cell.character < 127 ? static_cast<char>(cell.character) : '?')
               << "' (" << int{cell.character} << ") in 0x" << std::hex << std::setw(2) << std::setfill('0')
               << int{cell.attribute} << std::dec;
}

// Stands in the namespace of ScreenCell so that argument-dependent lookup finds it from inside the
// GoogleTest comparison macros.
bool operator==(const ScreenCell& a, const ScreenCell& b)
{
    return a.character == b.character && a.attribute == b.attribute;
}

}  // namespace video

namespace {

// What the buffer holds before each decode, so that every cell the stream writes shows.
constexpr video::ScreenCell untouched{'~', 0x5A};

// Cells from `first` (1-based column and row, carrying on past column 80) onward.
struct Span {
    // May exceed 80 once the count is added: 256 cells from column 1 of row 1 end at column 16 of
    // row 4, since 3 * 80 + 16 = 256.
    int column;
    int row;
    int count;
    std::uint8_t character;
    video::TextAttribute attribute;
};

struct DecodeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Painted in order, so a later span replaces an earlier one on the same cell. An empty list
    // means the buffer must stay wholly untouched.
    std::vector<Span> written;
};

std::ostream& operator<<(std::ostream& out, const DecodeCase& c)
{
    out << c.name << ": {";
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
        out << (i ? ", " : "") << int{c.bytes[i]};
    return out << "}";
}

std::vector<std::uint8_t> repeated(std::uint8_t byte, int count)
{
    // Parentheses pick the count-and-value constructor; braces would be taken as a list of
    // elements.
    return std::vector<std::uint8_t>(static_cast<std::size_t>(count), byte);
}

// Takes the left side by value, so the append changes a copy and both operands stay as they were.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 15 and 20 give attribute 0x4F; 25, 2 draws three spaces, as a count is one less than the cells
// drawn; 65 is 'A'; 26, 3, 196 draws four cells of 196; 24 starts row 2; 27 makes the attribute
// 0xCF and 12 makes it 0xCC for the final 'B'.
const std::vector<std::uint8_t> worked_example{15, 20, 25, 2, 65, 26, 3, 196, 24, 27, 12, 66};

class UncrunchTest : public ::testing::TestWithParam<DecodeCase> {
protected:
    void SetUp() override
    {
        replay::power_on();
        video::cell_buffer().fill(untouched);
    }
};

TEST_P(UncrunchTest, WritesExactlyTheCellsOfTheStream)
{
    const DecodeCase& c = GetParam();
    // The stream is copied into a block of exactly its length, so a read past it is caught by
    // AddressSanitizer.
    const std::vector<std::uint8_t> stream = c.bytes;
    video::CellBuffer expected;
    expected.fill(untouched);
    for (const Span& span : c.written)
        for (int i = 0; i < span.count; ++i)
            video::cell_at(expected, span.column + i, span.row) = {span.character, span.attribute};

    screens::uncrunch(stream.data(), &video::cell_buffer()[0], static_cast<std::uint16_t>(stream.size()));

    // Compares every cell, not just those in the spans, so a stray write anywhere fails. ASSERT
    // ends the test at the first difference instead of reporting thousands.
    for (int row = 1; row <= video::screen_rows; ++row)
        for (int column = 1; column <= video::screen_columns; ++column)
            ASSERT_EQ(video::cell_at(video::cell_buffer(), column, row), video::cell_at(expected, column, row))
                << "column " << column << ", row " << row;
}

const std::vector<std::uint8_t> first_seven(worked_example.begin(), worked_example.begin() + 7);

// Two cases worked through: 14, 27, 21 goes 0x0E, 0x8E, 0xDE. After two line codes, 78 spaces, 'a'
// and 'b' fill row 3 and 'c' falls on row 4; the next 24 counts from the start of row 3, so 'd'
// overwrites 'c'. Tests are named by index because the descriptions hold spaces and commas, which
// GoogleTest names may not.
INSTANTIATE_TEST_SUITE_P(
    Streams, UncrunchTest,
    ::testing::Values(
        DecodeCase{"the worked example",
                   worked_example,
                   {{1, 1, 3, ' ', 0x4F}, {4, 1, 1, 'A', 0x4F}, {5, 1, 4, 196, 0x4F}, {1, 2, 1, 'B', 0xCC}}},
        DecodeCase{"the worked example cut to 7 bytes, inside the operands of a code 26",
                   first_seven,
                   {{1, 1, 3, ' ', 0x4F}, {4, 1, 1, 'A', 0x4F}}},
        DecodeCase{"no attribute code draws black on black", {'H', 'i'}, {{1, 1, 1, 'H', 0x00}, {2, 1, 1, 'i', 0x00}}},
        DecodeCase{"256 spaces fill three rows and 16 cells", {7, 25, 255}, {{1, 1, 256, ' ', 0x07}}},
        DecodeCase{"a character below 32 goes through code 26 as a glyph",
                   {26, 0, 16, 26, 2, 1},
                   {{1, 1, 1, 16, 0x00}, {2, 1, 3, 1, 0x00}}},
        DecodeCase{
            "a background code keeps the foreground and the blink bit", {14, 27, 21, 'x'}, {{1, 1, 1, 'x', 0xDE}}},
        DecodeCase{
            "a foreground code keeps the background and the blink bit", {21, 27, 3, 'x'}, {{1, 1, 1, 'x', 0xD3}}},
        DecodeCase{"two blink codes give back the attribute before them", {9, 18, 27, 27, 'x'}, {{1, 1, 1, 'x', 0x29}}},
        DecodeCase{"codes 28 to 31 consume one byte each and change nothing",
                   {5, 28, 29, 30, 31, 'x'},
                   {{1, 1, 1, 'x', 0x05}}},
        DecodeCase{"characters past column 80 go on in the next row; a line code goes below the line start",
                   repeated(24, 2) + std::vector<std::uint8_t>{7, 25, 77, 'a', 'b', 'c', 24, 'd'},
                   {{1, 3, 78, ' ', 0x07},
                    {79, 3, 1, 'a', 0x07},
                    {80, 3, 1, 'b', 0x07},
                    {1, 4, 1, 'c', 0x07},
                    {1, 4, 1, 'd', 0x07}}},
        DecodeCase{"line codes alone write nothing", repeated(24, 100), {}},
        DecodeCase{"a last byte of code 25 draws nothing", {7, 'a', 25}, {{1, 1, 1, 'a', 0x07}}},
        DecodeCase{"a code 26 and its count at the end draw nothing", {7, 'a', 26, 9}, {{1, 1, 1, 'a', 0x07}}},
        DecodeCase{"a run over the last cell is cut at the end of the buffer",
                   repeated(24, 24) + std::vector<std::uint8_t>{7, 25, 78, 26, 200, 'z', 'y'},
                   {{1, 25, 79, ' ', 0x07}, {80, 25, 1, 'z', 0x07}}},
        DecodeCase{"line codes far below the buffer are harmless",
                   repeated(24, 3000) + std::vector<std::uint8_t>{7, 'a', 26, 255, 'b', 24},
                   {}},
        DecodeCase{"a length of 0 writes nothing", {}, {}}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) { return "case_" + std::to_string(param.index); });

TEST(UncrunchCall, StartsEachCallInAttributeZeroAtTheDestination)
{
    replay::power_on();
    video::cell_buffer().fill(untouched);
    const std::uint8_t bright[] = {15, 20, 'a', 24, 'b'};
    const std::uint8_t plain[] = {'c'};
    screens::uncrunch(bright, &video::cell_buffer()[0], sizeof bright);
    screens::uncrunch(plain, &video::cell_buffer()[0], sizeof plain);
    EXPECT_EQ(video::cell_at(1, 1), (video::ScreenCell{'c', 0x00}));
    // Left by the first call: the second stream never reaches row 2.
    EXPECT_EQ(video::cell_at(1, 2), (video::ScreenCell{'b', 0x4F}));
}

TEST(UncrunchCall, StartsLineOneAtTheDestinationCell)
{
    replay::power_on();
    video::cell_buffer().fill(untouched);
    const std::uint8_t stream[] = {7, 'a', 24, 'b'};
    screens::uncrunch(stream, &video::cell_at(11, 3), sizeof stream);
    EXPECT_EQ(video::cell_at(11, 3), (video::ScreenCell{'a', 0x07}));
    EXPECT_EQ(video::cell_at(11, 4), (video::ScreenCell{'b', 0x07}));
    // A line code moves 80 cells on from the destination, hence column 11 again and not column 1.
    EXPECT_EQ(video::cell_at(1, 4), untouched);
}

TEST(UncrunchCall, ReadsNoByteBeyondTheLength)
{
    replay::power_on();
    video::cell_buffer().fill(untouched);
    const std::uint8_t stream[] = {7, 'a', 'b', 'c'};
    // Covers only 7 and 'a'. The bytes after them are real array elements, so an overrun would
    // show as a drawn 'b', not as a sanitizer report.
    screens::uncrunch(stream, &video::cell_buffer()[0], 2);
    EXPECT_EQ(video::cell_at(1, 1), (video::ScreenCell{'a', 0x07}));
    EXPECT_EQ(video::cell_at(2, 1), untouched);
}

TEST(UncrunchCall, LeavesTheConsoleAloneAndTellsTheFrontEnd)
{
    replay::power_on();
    console::start_console();
    console::set_foreground(11);
    console::set_background(1);
    console::go_to(7, 9);
    // Taken after the console calls, so that only the decode can account for the rise checked
    // below.
    const std::uint64_t generation = video::state().generation;
    const std::uint8_t stream[] = {12, 'a', 'b', 24, 24, 'c'};
    screens::uncrunch(stream, &video::cell_buffer()[0], sizeof stream);
    // Background 1 and foreground 11 make 0x1B; the stream's own code 12 must not turn it into
    // 0x1C.
    EXPECT_EQ(console::current_attribute(), 0x1B);
    EXPECT_EQ(console::cursor_column(), 7);
    EXPECT_EQ(console::cursor_row(), 9);
    EXPECT_GT(video::state().generation, generation);
}

}  // namespace
