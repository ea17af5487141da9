// The character set's fixed glyphs, its typeface rules and box-drawing rule, the display set-up
// and the cursor shapes.
#include "screens/character_set.hpp"

#include "front_ends/replay/replay.hpp"
#include "pc/console.hpp"
#include "pc/standard_font.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = std::array<std::uint8_t, 16>;

Rows glyph_of(const video::FontTable& table, int code)
{
    Rows rows{};
    for (int line = 0; line < 16; ++line)
        rows[static_cast<std::size_t>(line)] = table[static_cast<std::size_t>(code * 16 + line)];
    return rows;
}

Rows glyph(int code) { return glyph_of(screens::font_table(), code); }

// A failure shows the glyph as its picture, scan line by scan line.
std::string picture(const Rows& rows)
{
    // The leading line break lets a picture be streamed straight after a glyph's name and still
    // start at the left margin, with its columns in line.
    std::string text = "\n";
    for (int line = 0; line < 16; ++line) {
        // The prefix takes six characters, two for the line, two for the hex byte and two spaces,
        // plus the closing zero, so 8 bytes hold it. A wider format needs a larger array.
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%2d %02X ", line, rows[static_cast<std::size_t>(line)]);
        text += prefix;
        // Bit 0x80 is the leftmost column, column 0, and 0x01 is column 7. A row of 0x18 therefore
        // prints as "...##...".
        for (int x = 0; x < 8; ++x)
            text += (rows[static_cast<std::size_t>(line)] & (0x80 >> x)) ? '#' : '.';
        text += '\n';
    }
    return text;
}

bool lit(const Rows& rows, int line) { return rows[static_cast<std::size_t>(line)] != 0; }

// Both ends are included, so the last line asked for must not go past 15. An empty range, with
// first after last, gives false.
bool any_lit(const Rows& rows, int first, int last)
{
    for (int line = first; line <= last; ++line)
        if (lit(rows, line))
            return true;
    return false;
}

// Names a code for a failure message. Only 33 to 126 are shown as themselves; other codes show a
// question mark, so that control and high codes do not upset the output: 0xDB gives 0xDB '?'.
std::string name_of(int code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X '%c'", code, code >= 33 && code <= 126 ? code : '?');
    return text;
}

// ---- Fixed glyphs ---------------------------------------------------------------------------------

struct FixedGlyph {
    int code;
    const char* what;
    Rows rows;
};

Rows repeat(std::uint8_t even, std::uint8_t odd)
{
    Rows rows{};
    for (int line = 0; line < 16; ++line)
        rows[static_cast<std::size_t>(line)] = line % 2 == 0 ? even : odd;
    return rows;
}

Rows lines(std::uint8_t value, int first, int last)
{
    Rows rows{};
    for (int line = first; line <= last; ++line)
        rows[static_cast<std::size_t>(line)] = value;
    return rows;
}

const std::vector<FixedGlyph>& fixed_glyphs()
{
    // An empty pair of braces gives 16 zero rows, which is what the three blank codes must have.
    // The table is built on the first call and kept, so the reference handed out stays valid.
    static const std::vector<FixedGlyph> table{
        {0x00, "blank", {}},
        {0x20, "space", {}},
        {0xFF, "no-break space", {}},
        {0x41, "A", {0x00, 0x00, 0x00, 0x08, 0x08, 0x14, 0x14, 0xFE, 0x22, 0x22, 0x41, 0x41, 0x41, 0x00, 0x00, 0x00}},
        {0x30,
         "slashed zero",
         {0x00, 0x00, 0x00, 0x3C, 0x42, 0x83, 0x85, 0x89, 0x91, 0xA1, 0xC1, 0x42, 0x3C, 0x00, 0x00, 0x00}},
        {0x69,
         "i with its ring",
         {0x00, 0x00, 0x10, 0x28, 0x10, 0x00, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x00, 0x00}},
        {0x5F, "underscore", lines(0xFF, 13, 13)},
        {0xFE, "small square", lines(0x3E, 5, 12)},
        {0xB0, "light shade", repeat(0x11, 0x44)},
        {0xB1, "medium shade", repeat(0x55, 0xAA)},
        {0xB2, "dark shade", repeat(0xDD, 0x77)},
        {0xC4, "single horizontal", lines(0xFF, 7, 7)},
        {0xDA, "single down and right",
         [] {
             Rows rows = lines(0x18, 8, 15);
             rows[7] = 0x1F;
             return rows;
         }()},
        {0xDB, "full block", lines(0xFF, 0, 15)},
        {0xDC, "lower half block", lines(0xFF, 7, 15)},
        {0xDD, "left half block", lines(0xF0, 0, 15)},
        {0xDE, "right half block", lines(0x0F, 0, 15)},
        {0xDF, "upper half block", lines(0xFF, 0, 6)},
    };
    return table;
}

TEST(CharacterSet, FixedGlyphsAreExact)
{
    // The pictures are compared, not the raw rows, so a failure prints both glyphs in full. The
    // two texts are equal exactly when all 16 rows are.
    for (const FixedGlyph& fixed : fixed_glyphs())
        EXPECT_EQ(picture(glyph(fixed.code)), picture(fixed.rows)) << name_of(fixed.code) << ", " << fixed.what;
}

TEST(CharacterSet, HalfBlocksAreComplements)
{
    const Rows upper = glyph(0xDF);
    const Rows lower = glyph(0xDC);
    for (int line = 0; line < 16; ++line)
        EXPECT_EQ(upper[static_cast<std::size_t>(line)] ^ lower[static_cast<std::size_t>(line)], 0xFF)
            << "line " << line;
}

// ---- Typeface ------------------------------------------------------------------------------------

bool has_solid_square(const Rows& rows)
{
    for (int line = 0; line + 1 < 16; ++line) {
        // The AND keeps the columns lit on both lines, and the shift then finds two such columns
        // next to each other. 0x18 over 0x18 leaves 0x18, and 0x18 & 0x0C is 0x08, a square. 0x08
        // over 0x14 leaves 0, so a slanting stroke passes.
        const unsigned both = rows[static_cast<std::size_t>(line)] & rows[static_cast<std::size_t>(line + 1)];
        if (both & (both >> 1))
            return true;
    }
    return false;
}

std::vector<int> letters_and_digits()
{
    std::vector<int> codes;
    for (int c = '0'; c <= '9'; ++c)
        codes.push_back(c);
    for (int c = 'A'; c <= 'Z'; ++c)
        codes.push_back(c);
    for (int c = 'a'; c <= 'z'; ++c)
        codes.push_back(c);
    return codes;
}

// Both outer lines must be lit and the lines beyond them blank, which fixes the height at exactly
// ten lines. A check of the blank lines alone would let a shorter glyph through.
TEST(Typeface, CapitalsAndDigitsStandOnLines3To12)
{
    std::vector<int> codes;
    for (int c = '0'; c <= '9'; ++c)
        codes.push_back(c);
    for (int c = 'A'; c <= 'Z'; ++c)
        codes.push_back(c);
    for (const int code : codes) {
        const Rows rows = glyph(code);
        EXPECT_TRUE(lit(rows, 3) && lit(rows, 12)) << name_of(code) << picture(rows);
        EXPECT_FALSE(any_lit(rows, 0, 2) || any_lit(rows, 13, 15)) << name_of(code) << picture(rows);
    }
}

TEST(Typeface, LowerCaseBodiesAscendersAndDescenders)
{
    const std::string ascenders = "bdfhkl";
    const std::string descenders = "gjpqy";
    for (int code = 'a'; code <= 'z'; ++code) {
        const Rows rows = glyph(code);
        const char letter = static_cast<char>(code);
        // The body: from line 6 down to the base line 12.
        EXPECT_TRUE(lit(rows, 6) && lit(rows, 12)) << name_of(code) << picture(rows);
        EXPECT_FALSE(any_lit(rows, 0, 1)) << name_of(code) << picture(rows);
        if (ascenders.find(letter) != std::string::npos) {
            EXPECT_TRUE(lit(rows, 3)) << name_of(code) << " rises to line 3" << picture(rows);
        } else if (letter == 't') {
            EXPECT_TRUE(any_lit(rows, 3, 5) && !lit(rows, 2)) << name_of(code) << picture(rows);
        } else if (letter != 'i' && letter != 'j') {
            EXPECT_FALSE(any_lit(rows, 2, 5)) << name_of(code) << " has nothing above its body" << picture(rows);
        }
        const bool descends = descenders.find(letter) != std::string::npos;
        EXPECT_EQ(lit(rows, 15) && lit(rows, 13), descends) << name_of(code) << " descends to line 15" << picture(rows);
        EXPECT_EQ(any_lit(rows, 13, 15), descends) << name_of(code) << picture(rows);
    }
}

TEST(Typeface, StrokesAreOnePixelWide)
{
    for (const int code : letters_and_digits())
        EXPECT_FALSE(has_solid_square(glyph(code))) << name_of(code) << picture(glyph(code));
}

TEST(Typeface, IAndJCarryARingOnLines2To4)
{
    for (const int code : {'i', 'j'}) {
        const Rows rows = glyph(code);
        const unsigned dot = rows[2];
        EXPECT_NE(dot, 0u) << name_of(code);
        // The middle of the ring is the dot moved one column to each side: a dot of 0x10 gives
        // 0x20 | 0x08 = 0x28, which is open in the centre. The mask drops a bit that the left
        // shift would push out of the byte.
        EXPECT_EQ(rows[3], ((dot << 1) | (dot >> 1)) & 0xFF) << name_of(code) << picture(rows);
        EXPECT_EQ(rows[4], dot) << name_of(code) << picture(rows);
        EXPECT_EQ(rows[5], 0) << name_of(code) << picture(rows);
        // The ring stands over the stem.
        EXPECT_EQ(rows[6], dot) << name_of(code) << picture(rows);
    }
}

// Counts columns from 0 at the left, so 0x10 gives 3. A blank row gives -1, which ranks to the
// left of any lit pixel and keeps comparisons meaningful.
int rightmost_column(std::uint8_t bits)
{
    for (int x = 7; x >= 0; --x)
        if (bits & (0x80 >> x))
            return x;
    return -1;
}

TEST(Typeface, AAndUEndInATailAtTheLowerRight)
{
    for (const int code : {'a', 'u'}) {
        const Rows rows = glyph(code);
        EXPECT_GT(rightmost_column(rows[12]), rightmost_column(rows[9])) << name_of(code) << picture(rows);
    }
}

TEST(Typeface, ZeroIsSlashed)
{
    const Rows zero = glyph('0');
    // The slash runs from the upper right to the lower left.
    EXPECT_GT(rightmost_column(zero[5] & 0x7E), rightmost_column(zero[10] & 0x7E));
}

// Starts at 33 because the space, 32, is blank by design. Each glyph is compared only with those
// before it, so a pair is tested once and never with itself.
TEST(Typeface, PrintableAsciiIsDrawnAndDistinct)
{
    for (int code = 33; code <= 126; ++code) {
        EXPECT_TRUE(any_lit(glyph(code), 0, 15)) << name_of(code);
        for (int other = 33; other < code; ++other)
            EXPECT_NE(picture(glyph(code)), picture(glyph(other))) << name_of(code) << " looks like " << name_of(other);
    }
}

// ---- Box drawing ---------------------------------------------------------------------------------

enum class Line { None, Single, Double };

// What a box character has between its centre and each of the four edges. The character text
// serves only the failure messages; the checks go by the code and the arms.
struct Arms {
    int code;
    const char* character;
    Line up, down, left, right;
};

constexpr Line o = Line::None;
constexpr Line s = Line::Single;
constexpr Line d = Line::Double;

// One entry for each code from 179 to 218, with the arms in the order up, down, left, right. Code
// 181 reads single, single, double, none: a single upright with a double arm to the left. A
// swapped pair here would make the tests demand a wrong glyph.
constexpr std::array<Arms, 40> box_arms{{
    {179, "│", s, s, o, o}, {180, "┤", s, s, s, o}, {181, "╡", s, s, d, o}, {182, "╢", d, d, s, o},
    {183, "╖", o, d, s, o}, {184, "╕", o, s, d, o}, {185, "╣", d, d, d, o}, {186, "║", d, d, o, o},
    {187, "╗", o, d, d, o}, {188, "╝", d, o, d, o}, {189, "╜", d, o, s, o}, {190, "╛", s, o, d, o},
    {191, "┐", o, s, s, o}, {192, "└", s, o, o, s}, {193, "┴", s, o, s, s}, {194, "┬", o, s, s, s},
    {195, "├", s, s, o, s}, {196, "─", o, o, s, s}, {197, "┼", s, s, s, s}, {198, "╞", s, s, o, d},
    {199, "╟", d, d, o, s}, {200, "╚", d, o, o, d}, {201, "╔", o, d, o, d}, {202, "╩", d, o, d, d},
    {203, "╦", o, d, d, d}, {204, "╠", d, d, o, d}, {205, "═", o, o, d, d}, {206, "╬", d, d, d, d},
    {207, "╧", s, o, d, d}, {208, "╨", d, o, s, s}, {209, "╤", o, s, d, d}, {210, "╥", o, d, s, s},
    {211, "╙", d, o, o, s}, {212, "╘", s, o, o, d}, {213, "╒", o, s, o, d}, {214, "╓", o, d, o, s},
    {215, "╫", d, d, s, s}, {216, "╪", s, s, d, d}, {217, "┘", s, o, s, o}, {218, "┌", o, s, o, s},
}};

// Builds a row with the columns first to last lit, both included: columns(0, 3) is 0xF0,
// columns(5, 7) is 0x07 and columns(2, 6) is 0x3E.
std::uint8_t columns(int first, int last)
{
    unsigned bits = 0;
    for (int x = first; x <= last; ++x)
        bits |= 0x80u >> x;
    return static_cast<std::uint8_t>(bits);
}

// The bits are added to what is there and never cleared, so strokes may overlap and the order of
// painting does not matter.
void paint(Rows& rows, int first, int last, std::uint8_t bits)
{
    for (int line = first; line <= last; ++line)
        rows[static_cast<std::size_t>(line)] |= bits;
}

// The glyph the arm rule draws for these arms.
Rows by_the_rule(const Arms& a)
{
    // Three cases follow, chosen by which directions have a double arm: both, only the vertical,
    // or neither vertical arm double. The first two return early, so the last part can take its
    // vertical arms to be single.
    Rows rows{};
    const bool up = a.up != o, down = a.down != o, left = a.left != o, right = a.right != o;
    const bool double_vertical = a.up == d || a.down == d;
    const bool double_horizontal = a.left == d || a.right == d;
    // A single upright is columns 3 and 4. A double one is columns 2 and 3 with columns 5 and 6,
    // leaving column 4 open; the two stroke values are the halves of that pair.
    constexpr std::uint8_t single_column = 0x18, pair = 0x36, left_stroke = 0x30, right_stroke = 0x06;

    if (double_vertical && double_horizontal) {
        // Walls close the sides without an arm; inner strokes meet in corners.
        if (up)
            paint(rows, 0, 4, pair);
        if (down)
            paint(rows, 8, 15, pair);
        const int wall_top = up ? 0 : 5, wall_bottom = down ? 15 : 7;
        if (!left)
            paint(rows, wall_top, wall_bottom, left_stroke);
        if (!right)
            paint(rows, wall_top, wall_bottom, right_stroke);
        for (const auto& [line, arm_beyond] : {std::pair{5, up}, std::pair{7, down}}) {
            if (!arm_beyond) {
                paint(rows, line, line, columns(left ? 0 : 2, right ? 7 : 6));
            } else {
                if (left)
                    paint(rows, line, line, columns(0, 3));
                if (right)
                    paint(rows, line, line, columns(5, 7));
            }
        }
        return rows;
    }
    if (double_vertical) {
        if (up)
            paint(rows, 0, 7, pair);
        if (down)
            paint(rows, 7, 15, pair);
        if (left)
            paint(rows, 7, 7, 0xF8);
        if (right)
            paint(rows, 7, 7, 0x1F);
        return rows;
    }
    // Single vertical arms, with single or double horizontal ones.
    if (up)
        paint(rows, 0, 6, single_column);
    if (down)
        paint(rows, 8, 15, single_column);
    if (up || down)
        paint(rows, 7, 7, single_column);
    const int top_line = double_horizontal ? 5 : 7;
    for (int line = top_line; line <= 7; line += 2) {
        if (left)
            paint(rows, line, line, 0xF8);
        if (right)
            paint(rows, line, line, 0x1F);
    }
    if (double_horizontal && down && !up && left != right)
        paint(rows, 5, 7, single_column);
    return rows;
}

TEST(BoxDrawing, EveryBoxCharacterFollowsTheArmRule)
{
    for (const Arms& arms : box_arms)
        EXPECT_EQ(picture(glyph(arms.code)), picture(by_the_rule(arms))) << arms.code << ' ' << arms.character;
}

// The pieces each kind of arm leaves in the glyph, whatever it meets.
TEST(BoxDrawing, ArmsLeaveTheirStrokes)
{
    // Works from the arms directly and not through by_the_rule, so a mistake in the drawing rule
    // is not simply repeated here.
    for (const Arms& a : box_arms) {
        const Rows rows = glyph(a.code);
        const std::string what = std::to_string(a.code) + " " + a.character + picture(rows);
        for (int line = 0; line < 16; ++line) {
            const std::uint8_t bits = rows[static_cast<std::size_t>(line)];
            const Line vertical = line < 7 ? a.up : line > 7 ? a.down : o;
            if (line >= 5 && line <= 7)
                continue;  // where the horizontal arms lie
            const std::uint8_t stroke = vertical == s ? 0x18 : vertical == d ? 0x36 : 0x00;
            EXPECT_EQ(bits, stroke) << "line " << line << " of " << what;
        }
        const bool double_horizontal = a.left == d || a.right == d;
        for (const int line : double_horizontal ? std::vector<int>{5, 7} : std::vector<int>{7}) {
            const std::uint8_t bits = rows[static_cast<std::size_t>(line)];
            // Columns 0 and 7 belong to the horizontal arms alone.
            EXPECT_EQ(bits & 0x80, a.left != o ? 0x80 : 0) << "left arm on line " << line << " of " << what;
            EXPECT_EQ(bits & 0x01, a.right != o ? 0x01 : 0) << "right arm on line " << line << " of " << what;
        }
        // A single vertical arm keeps all of its lines, whatever it crosses.
        for (int line = 0; line < 16; ++line) {
            const Line vertical = line <= 6 ? a.up : line >= 8 ? a.down : o;
            if (vertical == s) {
                EXPECT_EQ(rows[static_cast<std::size_t>(line)] & 0x18, 0x18) << "line " << line << " of " << what;
            }
        }
    }
}

// Neighbouring box characters must join: an arm that reaches an edge meets the same arm of the
// neighbour across that edge.
TEST(BoxDrawing, ArmsJoinAcrossCellEdges)
{
    for (const Arms& a : box_arms) {
        const Rows rows = glyph(a.code);
        const std::uint8_t top = rows[0], bottom = rows[15];
        EXPECT_EQ(top, a.up == s ? 0x18 : a.up == d ? 0x36 : 0) << a.code << ' ' << a.character;
        EXPECT_EQ(bottom, a.down == s ? 0x18 : a.down == d ? 0x36 : 0) << a.code << ' ' << a.character;
        // Collecting the lines as bits lets one comparison show both that the wanted lines reach
        // the edge and that no others do. A single arm gives 1 << 7 = 0x80, a double one 0x20 |
        // 0x80 = 0xA0. Equal arms thus touch on the same lines.
        unsigned left_edge = 0, right_edge = 0;  // bit n: line n reaches that edge
        for (int line = 0; line < 16; ++line) {
            if (rows[static_cast<std::size_t>(line)] & 0x80)
                left_edge |= 1u << line;
            if (rows[static_cast<std::size_t>(line)] & 0x01)
                right_edge |= 1u << line;
        }
        constexpr unsigned line_7 = 1u << 7, lines_5_and_7 = 1u << 5 | 1u << 7;
        EXPECT_EQ(left_edge, a.left == s ? line_7 : a.left == d ? lines_5_and_7 : 0) << a.code << ' ' << a.character;
        EXPECT_EQ(right_edge, a.right == s ? line_7 : a.right == d ? lines_5_and_7 : 0) << a.code << ' ' << a.character;
    }
}

// ---- The adapter's standard set ------------------------------------------------------------------

TEST(StandardFont, IsTheProgramsGlyphsMadeBolderSaveTheHeavyOnes)
{
    for (int code = 0; code < 256; ++code) {
        const Rows ours = glyph(code);
        const Rows standard = glyph_of(video::standard_font, code);
        Rows expected = ours;
        // Codes 176 to 223, the shades, box characters and blocks, must be the same in both sets.
        // Elsewhere each row is widened by one pixel to the right, so 0x10 becomes 0x18; a pixel
        // in column 7 has no room and stays as it is.
        if (code < 176 || code > 223)
            for (std::uint8_t& row : expected)
                row = static_cast<std::uint8_t>(row | row >> 1);
        EXPECT_EQ(picture(standard), picture(expected)) << name_of(code);
    }
}

// ---- Display set-up and cursor -------------------------------------------------------------------

class DisplaySetUp : public ::testing::Test {
protected:
    // Runs before each test of this fixture, because the adapter state is shared by the whole test
    // program and would otherwise carry over.
    void SetUp() override { replay::power_on(); }
};

TEST_F(DisplaySetUp, ShowsPage0InMode3WithTheProgramsSet)
{
    // Leave the adapter in a state that every step has to undo.
    video::select_display_page(1);
    video::cell_at(10, 5) = {'X', 0x1E};
    // Every pixel is lit in this font, so it differs from the program's set even at the space, and
    // a font left over from before cannot pass for the right one.
    video::FontTable solid;
    solid.fill(0xFF);
    video::load_user_font(solid);
    video::set_cursor_shape(0, 15);
    const video::TextAttribute attribute_before = console::current_attribute();

    screens::set_up_display();

    const video::AdapterState& adapter = video::state();
    EXPECT_EQ(adapter.display_page, 0);
    EXPECT_EQ(adapter.video_mode, 3);
    // ASSERT ends the test at the first wrong cell; EXPECT would report every cell of the screen.
    for (const video::ScreenCell& cell : adapter.cells) {
        ASSERT_EQ(cell.character, ' ');
        ASSERT_EQ(cell.attribute, 0x07);
    }
    // Loaded after the mode set, so no code keeps a standard glyph.
    ASSERT_TRUE(adapter.user_font_loaded);
    EXPECT_EQ(video::font_in_force(), screens::font_table());
    EXPECT_TRUE(adapter.cursor_shape_standard);
    EXPECT_EQ(console::current_attribute(), attribute_before);
}

// Between the two calls the cursor is hidden and a cell is written, so the second set-up has
// something to undo. It must clear the screen and restore the cursor as the first one does.
TEST_F(DisplaySetUp, AgainLeavesTheSameState)
{
    screens::set_up_display();
    screens::hide_cursor();
    video::cell_at(1, 1) = {'A', 0x4F};
    screens::set_up_display();
    EXPECT_EQ(video::cell_at(1, 1).character, ' ');
    EXPECT_EQ(video::font_in_force(), screens::font_table());
    EXPECT_TRUE(video::state().cursor_shape_standard);
}

struct CursorStep {
    void (*operation)();
    const char* name;
    bool visible;
    std::uint8_t start, end;
};

TEST_F(DisplaySetUp, EachCursorCallSetsItsShapeOutright)
{
    // The list has each call after itself and after the other, so a call that only toggled the
    // cursor, or relied on the shape before it, would fail at some step.
    const std::vector<CursorStep> steps{
        {screens::hide_cursor, "hide", false, 1, 0},  {screens::hide_cursor, "hide", false, 1, 0},
        {screens::show_cursor, "show", true, 12, 13}, {screens::show_cursor, "show", true, 12, 13},
        {screens::hide_cursor, "hide", false, 1, 0},  {screens::show_cursor, "show", true, 12, 13},
    };
    screens::set_up_display();
    int number = 0;
    for (const CursorStep& step : steps) {
        step.operation();
        ++number;
        const video::AdapterState& adapter = video::state();
        EXPECT_EQ(video::cursor_visible(), step.visible) << "step " << number << ": " << step.name;
        EXPECT_FALSE(adapter.cursor_shape_standard) << "step " << number;
        EXPECT_EQ(adapter.cursor_start, step.start) << "step " << number << ": " << step.name;
        EXPECT_EQ(adapter.cursor_end, step.end) << "step " << number << ": " << step.name;
    }
}

// A mode reset drops the loaded font together with the cursor shape, so code that resets the mode
// has to run the set-up again to get the program's glyphs back.
TEST_F(DisplaySetUp, TheModeResetBringsBackTheStandardSetAndCursor)
{
    screens::set_up_display();
    screens::show_cursor();
    console::reset_text_mode();
    EXPECT_FALSE(video::state().user_font_loaded);
    EXPECT_EQ(video::font_in_force(), video::standard_font);
    EXPECT_TRUE(video::state().cursor_shape_standard);
    EXPECT_TRUE(video::cursor_visible());
}

}  // namespace
