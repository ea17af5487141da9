// The four stored screens as drawn by the program's decoder: their texts, places and colours, the
// input places checked against the questionnaire tables the forms read with, and the rows and row
// ends that must stay as they were.
#include "screens/stored_screens.hpp"

#include "applications/form_definitions.hpp"
#include "front_ends/replay/replay.hpp"
#include "pc/console.hpp"
#include "screens/crunch_layout.hpp"
#include "screens/menu_stream.hpp"
#include "screens/site_form_stream.hpp"
#include "screens/title_stream.hpp"
#include "screens/writer_form_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iomanip>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every cell holds this before a screen is drawn, so an undrawn cell is told from a drawn one.
constexpr video::ScreenCell untouched{'~', 0x5A};

// Code page 437 block graphics. A half block shows the foreground in one half of the cell and the
// background in the other, which is how one frame cell can hold two colours, as 0x2A does with
// light green on green.
constexpr std::uint8_t upper_half = 223, lower_half = 220, full_block = 219, left_half = 221, right_half = 222;
constexpr std::uint8_t light_shade = 177, dark_shade = 178;

// A copy of the whole cell buffer taken after one drawing. Because it is a copy, a test can draw a
// second screen into the same adapter buffer and still compare the two.
struct Drawn {
    video::CellBuffer cells;

    const video::ScreenCell& at(int column, int row) const { return video::cell_at(cells, column, row); }
    // Both character and attribute must match, so a '~' drawn in another colour still counts as
    // drawn.
    bool is_untouched(int column, int row) const
    {
        const video::ScreenCell& c = at(column, row);
        return c.character == untouched.character && c.attribute == untouched.attribute;
    }
    // The foreground is left out because a space does not show it. An undrawn cell is not blank,
    // since it holds '~', and neither is a space on light grey such as 0x77.
    bool is_blank(int column, int row) const
    {
        return at(column, row).character == ' ' && video::background_of(at(column, row).attribute) == 0;
    }
    // Reads to the right from `column` within one row; the caller keeps the run inside the 80
    // columns. Codes above 127 go through `char`, so they compare equal to literals such as
    // "\xDA".
    std::string text(int column, int row, std::size_t length) const
    {
        std::string out;
        for (std::size_t i = 0; i < length; ++i)
            out += static_cast<char>(at(column + static_cast<int>(i), row).character);
        return out;
    }
};

// The fill has to come after power_on, so that every cell holds the mark just before the screen is
// drawn. Whatever still holds it afterwards was not drawn.
Drawn draw(void (*screen)())
{
    replay::power_on();
    video::cell_buffer().fill(untouched);
    screen();
    return {video::cell_buffer()};
}

std::string describe(const video::ScreenCell& cell)
{
    std::ostringstream out;
    // The int{} conversions make the stream print numbers; the 8-bit fields would otherwise come
    // out as characters. The character is printed before std::hex takes effect, so a full block in
    // light grey reads "219 in 0x07".
    out << int{cell.character} << " in 0x" << std::hex << std::setw(2) << std::setfill('0') << int{cell.attribute};
    return out.str();
}

// Checks one text and the colour of each of its characters (foreground on black).
void expect_text(const Drawn& screen, int column, int row, const std::string& text, const std::vector<int>& colours)
{
    // The loop below indexes `colours` by the text's positions, so a length mismatch has to stop
    // here. ASSERT_EQ leaves only this function; the calling test goes on.
    ASSERT_EQ(text.size(), colours.size());
    EXPECT_EQ(screen.text(column, row, text.size()), text) << "at column " << column << ", row " << row;
    // The whole attribute byte is compared, so a colour of 4 passes only for red on black without
    // blinking.
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(screen.at(column + static_cast<int>(i), row).attribute, colours[i])
            << "'" << text[i] << "' at column " << column + static_cast<int>(i) << ", row " << row;
}

// One attribute for the whole text. As it is the full byte, it can name a background too: 0x74 is
// red on light grey.
void expect_text(const Drawn& screen, int column, int row, const std::string& text, int attribute)
{
    expect_text(screen, column, row, text, std::vector<int>(text.size(), attribute));
}

void expect_row_of(const Drawn& screen, int row, std::uint8_t character, int attribute)
{
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(screen.at(column, row).character, character) << "column " << column << ", row " << row;
        EXPECT_EQ(screen.at(column, row).attribute, attribute) << "column " << column << ", row " << row;
    }
}

// Both ends are included, so a call with 8 and 8 checks the single row 8.
void expect_rows_untouched(const Drawn& screen, int first, int last)
{
    for (int row = first; row <= last; ++row)
        for (int column = 1; column <= 80; ++column)
            EXPECT_TRUE(screen.is_untouched(column, row))
                << "column " << column << ", row " << row << " holds " << describe(screen.at(column, row));
}

// Counts the bytes of value 24 at the very end, by searching backwards for the first other byte.
// {65, 24, 24} gives 2, a stream of nothing but 24 gives its full length, and an empty one gives
// 0.
int trailing_line_codes(const std::vector<std::uint8_t>& stream)
{
    const auto last_other = std::find_if(stream.rbegin(), stream.rend(), [](std::uint8_t b) { return b != 24; });
    return static_cast<int>(last_other - stream.rbegin());
}

// Taking the array by reference lets the compiler supply its length, so zero bytes inside a stream
// are copied like the others. A plain pointer would not compile here.
template <std::size_t Length>
std::vector<std::uint8_t> bytes_of(const std::uint8_t (&stream)[Length])
{
    return {std::begin(stream), std::end(stream)};
}

// ---- The streams -------------------------------------------------------------------------------

TEST(StoredStreams, KeepTheLayoutAndEndInLineCodes)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
        // The exact number of line codes the stream must end with. They draw nothing: uncrunch
        // only moves its line start 80 cells for each, so 78 of them move it 6240 cells, far past
        // the 2000 of the screen.
        int trailing;
    } streams[] = {
        {"title", bytes_of(title_stream), 86},
        {"menu", bytes_of(menu_stream), 78},
        {"writer form", bytes_of(writer_form_stream), 78},
        {"site form", bytes_of(site_form_stream), 78},
    };
    for (const auto& s : streams) {
        EXPECT_EQ(crunch::layout_fault(s.stream), "") << s.name;
        EXPECT_EQ(trailing_line_codes(s.stream), s.trailing) << s.name;
        // uncrunch takes its length as a 16-bit number, so 65535 bytes is the longest stream it
        // can be given whole.
        EXPECT_LE(s.stream.size(), 65535u) << s.name;
    }
}

// uncrunch keeps its position and colour in a cursor of its own and writes straight to the cell
// buffer. The console's cursor and current colour must therefore be the same after a screen as
// before it.
TEST(StoredStreams, ChangeNothingButCells)
{
    for (void (*screen)() : {screens::draw_title_screen, screens::draw_menu_screen, screens::draw_writer_screen,
                             screens::draw_site_screen}) {
        replay::power_on();
        console::start_console();
        console::set_foreground(7);
        console::clear_screen();
        // Set after the clearing and different from the 7 used there, so a drawing that reset or
        // replaced the console's colour would show.
        console::set_foreground(11);
        screen();
        EXPECT_EQ(console::cursor_column(), 1);
        EXPECT_EQ(console::cursor_row(), 1);
        EXPECT_EQ(video::foreground_of(console::current_attribute()), 11);
    }
}

// ---- Title -------------------------------------------------------------------------------------

TEST(TitleScreen, LogoStaysInItsBoxInLightGrey)
{
    const Drawn title = draw(screens::draw_title_screen);
    const std::set<std::uint8_t> logo_characters{upper_half, lower_half,  full_block, left_half,
                                                 right_half, light_shade, dark_shade};
    int shading = 0, logo_cells = 0;
    for (int row = 1; row <= 13; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // The rows may hold spaces on black to the left of and within the logo. Those and
            // undrawn cells are not part of it.
            if (title.is_untouched(column, row) || title.is_blank(column, row))
                continue;
            const video::ScreenCell& cell = title.at(column, row);
            EXPECT_TRUE(column >= 19 && column <= 59) << "logo cell at column " << column << ", row " << row;
            EXPECT_TRUE(logo_characters.count(cell.character))
                << describe(cell) << " at column " << column << ", row " << row;
            EXPECT_EQ(cell.attribute, 0x07) << "column " << column << ", row " << row;
            ++logo_cells;
            // The comparison adds 1 for a shading cell and 0 for any other.
            shading += cell.character == light_shade || cell.character == dark_shade;
        }
        // Nothing past the logo's right edge is written.
        for (int column = 60; column <= 80; ++column)
            EXPECT_TRUE(title.is_untouched(column, row)) << "column " << column << ", row " << row;
    }
    // The checks in the loop pass when nothing is drawn at all, so this lower bound is what proves
    // that there is a logo.
    EXPECT_GT(logo_cells, 150);
    EXPECT_GE(shading, 3) << "a few shading cells";
    EXPECT_LE(shading, 30) << "only a few shading cells";
}

TEST(TitleScreen, RowOneHoldsOneLogoCellAtColumn46)
{
    const Drawn title = draw(screens::draw_title_screen);
    // The way to column 46 may be drawn as spaces or skipped; either looks the same on a black
    // screen. After the logo cell the row has to stop, so there only undrawn cells pass.
    for (int column = 1; column <= 45; ++column)
        EXPECT_TRUE(title.is_untouched(column, 1) || title.is_blank(column, 1)) << "column " << column;
    EXPECT_NE(title.at(46, 1).character, ' ');
    EXPECT_EQ(title.at(46, 1).attribute, 0x07);
    for (int column = 47; column <= 80; ++column)
        EXPECT_TRUE(title.is_untouched(column, 1)) << "column " << column;
}

TEST(TitleScreen, NameAndSubtitleInTheirColours)
{
    const Drawn title = draw(screens::draw_title_screen);
    expect_text(title, 30, 14, "Zukandervollmar", {15, 7, 8, 8, 8, 8, 15, 8, 8, 15, 7, 8, 8, 8, 8});
    std::vector<int> subtitle(21, 4);
    // The capitals are light red and the other letters red. The second capital stands at column 39
    // and the text starts at column 27, so its index is 39 - 27 = 12.
    subtitle[0] = 12;
    subtitle[39 - 27] = 12;
    expect_text(title, 27, 15, "Application Generator", subtitle);
    // The name's 15 letters fill columns 30 to 44 and the subtitle's 21 fill columns 27 to 47.
    // These loops start at the first column after each.
    for (int column = 45; column <= 80; ++column)
        EXPECT_TRUE(title.is_untouched(column, 14));
    for (int column = 48; column <= 80; ++column)
        EXPECT_TRUE(title.is_untouched(column, 15));
}

TEST(TitleScreen, LeavesRows16To25AsTheyWere) { expect_rows_untouched(draw(screens::draw_title_screen), 16, 25); }

// ---- Menu --------------------------------------------------------------------------------------

bool inside_box(int column, int row) { return column >= 30 && column <= 48 && row >= 10 && row <= 14; }

TEST(MenuScreen, BarsAndTheirTexts)
{
    const Drawn menu = draw(screens::draw_menu_screen);
    // The half blocks of rows 1 and 3 edge the grey bar of row 2, white above and dark grey below.
    // Row 22 is the top edge of the lower bar.
    expect_row_of(menu, 1, lower_half, 0x0F);
    expect_row_of(menu, 3, upper_half, 0x08);
    expect_row_of(menu, 22, lower_half, 0x0F);
    for (const int row : {2, 23}) {
        const std::string text = row == 2 ? "ZuK Application Generator" : "<UP> And <Down> Keys";
        for (int column = 1; column <= 80; ++column) {
            // Skips the columns of the text, which is checked after the loop. Both texts start at
            // column 28: the 25 characters of the first end at column 52, the 20 of the second at
            // column 47.
            if (column >= 28 && column < 28 + static_cast<int>(text.size()))
                continue;
            EXPECT_EQ(menu.at(column, row).character, ' ') << "column " << column << ", row " << row;
            // Foreground and background are both 7 here, so the colour of the bar's empty cells is
            // pinned even where the foreground cannot be seen.
            EXPECT_EQ(menu.at(column, row).attribute, 0x77) << "column " << column << ", row " << row;
        }
        expect_text(menu, 28, row, text, 0x74);
    }
    expect_rows_untouched(menu, 24, 25);
}

TEST(MenuScreen, RedBoxAroundTheItemPlaces)
{
    const Drawn menu = draw(screens::draw_menu_screen);
    // A corner, 17 line pieces and a corner fill columns 30 to 48, the same span that inside_box
    // uses.
    expect_text(menu, 30, 10, "\xDA" + std::string(17, '\xC4') + "\xBF", 0x04);
    // The 17 spaces inside must really be drawn, in 0x04. Skipping over them would look the same
    // on a cleared screen but would leave old item texts standing on a redraw.
    for (int row = 11; row <= 13; ++row)
        expect_text(menu, 30, row, "\xB3" + std::string(17, ' ') + "\xB3", 0x04);
    expect_text(menu, 30, 14, "\xC0" + std::string(17, '\xC4') + "\xD9", 0x04);
}

TEST(MenuScreen, RedrawWipesTheHighlight)
{
    // This test works on the live buffer and not through draw(), which fills the buffer anew and
    // would wipe the highlight before the second drawing could.
    replay::power_on();
    console::start_console();
    screens::draw_menu_screen();
    console::set_foreground(15);
    console::set_background(0);
    for (int row = 11; row <= 13; ++row) {
        console::go_to(31, row);
        // The text is 17 characters long, so it covers columns 31 to 47, the whole inside of the
        // box, in a colour other than 0x04.
        console::put_text("Apply As Writer..");
    }
    screens::draw_menu_screen();
    for (int row = 11; row <= 13; ++row)
        for (int column = 31; column <= 47; ++column) {
            EXPECT_EQ(video::cell_at(column, row).character, ' ');
            EXPECT_EQ(video::cell_at(column, row).attribute, 0x04);
        }
}

TEST(MenuScreen, EmblemWallpaperInFourBands)
{
    const Drawn menu = draw(screens::draw_menu_screen);
    // The emblem as the first one shows it: three rows, at most ten columns, block characters in white.
    const std::set<std::uint8_t> emblem_characters{upper_half, lower_half, full_block, left_half, right_half};
    std::array<std::array<video::ScreenCell, 10>, 3> emblem{};
    int width = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 10; ++c) {
            const video::ScreenCell cell = menu.at(5 + c, 4 + r);
            // Stored even when blank or undrawn, so that the comparison further down can tell
            // which cells of the 3 by 10 pattern to skip.
            emblem[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = cell;
            if (menu.is_untouched(5 + c, 4 + r) || menu.is_blank(5 + c, 4 + r))
                continue;
            EXPECT_TRUE(emblem_characters.count(cell.character)) << describe(cell);
            EXPECT_EQ(cell.attribute, 0x0F);
            width = std::max(width, c + 1);
        }
    // Guards the pattern itself. If the first emblem were missing, the comparison with the other
    // places would have nothing to compare and would pass.
    EXPECT_GE(width, 6);
    for (int r = 0; r < 3; ++r)
        EXPECT_FALSE(menu.is_blank(5, 4 + r) && menu.is_blank(6, 4 + r) && menu.is_blank(7, 4 + r))
            << "emblem row " << r;

    // Where each emblem stands; every other cell of rows 4-21 outside the box is blank or undrawn.
    std::array<std::array<int, 81>, 26> owner{};  // 0: no emblem; else 1 + the emblem's row offset
    std::vector<std::pair<int, int>> places;
    // The bands start at rows 4, 9, 14 and 19. Each has six emblems 12 columns apart, every second
    // one a row lower. In the third band all but the first two stand one column further left, so
    // its columns are 5, 17, 28, 40, 52 and 64.
    for (int band = 0; band < 4; ++band) {
        const int top = 4 + 5 * band;
        const int shift = band == 2 ? 1 : 0;
        for (const int column : {5, 29 - shift, 53 - shift})
            places.emplace_back(column, top);
        for (const int column : {17, 41 - shift, 65 - shift})
            places.emplace_back(column, top + 1);
    }
    for (const auto& [column, row] : places) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 10; ++c) {
                const int x = column + c, y = row + r;
                const video::ScreenCell want = emblem[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                // Emblems are cut off by the lower bar and covered by the box. In the last band
                // the lower emblems start at row 20, so their third row would be row 22, which
                // belongs to the bar.
                if (y > 21 || inside_box(x, y) || (want.character == ' ' || want.character == untouched.character))
                    continue;
                // The mark only says that an emblem claims the cell; the loop below reads it as
                // yes or no.
                owner[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 1;
                EXPECT_EQ(menu.at(x, y).character, want.character)
                    << "emblem at " << column << ", " << row << ": column " << x << ", row " << y;
                EXPECT_EQ(menu.at(x, y).attribute, want.attribute)
                    << "emblem at " << column << ", " << row << ": column " << x << ", row " << y;
            }
    }
    for (int row = 4; row <= 21; ++row) {
        // Ends up as the rightmost column of an emblem or the box in this row. Gaps before it may
        // be blank or undrawn, but after it only undrawn cells pass. In a row with neither it
        // stays 0, and the whole row must be undrawn.
        int last_drawn = 0;
        for (int column = 1; column <= 80; ++column) {
            if (owner[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] || inside_box(column, row)) {
                last_drawn = column;
                continue;
            }
            EXPECT_TRUE(menu.is_blank(column, row) || menu.is_untouched(column, row))
                << "stray " << describe(menu.at(column, row)) << " at column " << column << ", row " << row;
        }
        // The right-hand end of each row is not drawn.
        for (int column = last_drawn + 1; column <= 80; ++column)
            EXPECT_TRUE(menu.is_untouched(column, row)) << "column " << column << ", row " << row;
    }
    // Rows 8 and 18 lie between bands: the first band ends at row 7 and the third at row 17. Row
    // 13 is such a gap too, but the box crosses it.
    expect_rows_untouched(menu, 8, 8);
    expect_rows_untouched(menu, 18, 18);
}

// ---- Forms -------------------------------------------------------------------------------------

struct FormScreen {
    const char* name;
    // The definition is held by reference and the labels by span, so both tables must outlive this
    // parameter.
    const applications::FormDefinition& form;
    std::span<const applications::FormLabel> labels;
    // The expected number of fields, given apart from the table, so that a field dropped from the
    // table fails a test and does not just shorten the loops.
    std::size_t field_count;
};

// GoogleTest prints a failing parameter with this operator; without it, it would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FormScreen& f) { return out << f.name; }

class FormScreenTest : public ::testing::TestWithParam<FormScreen> {
protected:
    // Draws through the form's own definition, so that the picture and the tables it is checked
    // against belong to the same form.
    Drawn drawn() const { return draw(GetParam().form.draw_screen); }
};

TEST_P(FormScreenTest, HeadingInItsGreens)
{
    const Drawn form = drawn();
    // The three lines are centred on column 37: columns 30 to 44, 32 to 42 and 33 to 41. A word of
    // another length needs another start column.
    expect_text(form, 30, 1, "Zukandervollmar", {15, 10, 2, 10, 15, 15, 15, 2, 2, 15, 10, 2, 2, 10, 15});
    expect_text(form, 32, 2, "Application", {15, 10, 2, 2, 2, 2, 2, 2, 2, 10, 15});
    expect_text(form, 33, 3, "Generator", {15, 10, 2, 2, 2, 2, 2, 10, 15});
}

// The places where the form reads its answers and the brackets on the screen are the same.
TEST_P(FormScreenTest, EachFieldStandsInItsBracket)
{
    const Drawn form = drawn();
    ASSERT_EQ(GetParam().form.fields.size(), GetParam().field_count);
    for (const applications::FormField& field : GetParam().form.fields) {
        // `field.column` is the first dot, with the bracket one column before it. A field at
        // column 20 with capacity 11 has '[' at 19, ten dots at 20 to 29 and ']' at 30. The
        // capacity must be at least 1, or the count would turn into a huge unsigned number.
        const int dots = field.capacity - 1;
        expect_text(form, field.column - 1, field.row, "[" + std::string(static_cast<std::size_t>(dots), '.') + "]",
                    0x08);
    }
}

TEST_P(FormScreenTest, LabelsStandBesideOrAboveTheirBrackets)
{
    const Drawn form = drawn();
    for (const applications::FormLabel& label : GetParam().labels) {
        // Labels number their fields from 1, the table from 0.
        const applications::FormField& field = GetParam().form.fields[static_cast<std::size_t>(label.field - 1)];
        const std::string text = label.text;
        // A label in the field's own row ends two columns before the bracket: with the field at
        // column 20, five letters stand at 13 to 17, a space at 18 and '[' at 19. A label in any
        // other row starts in the bracket's column.
        const int column = label.row == field.row ? field.column - 2 - static_cast<int>(text.size()) : field.column - 1;
        expect_text(form, column, label.row, text, 0x08);
        EXPECT_TRUE(column == 9 || column == 20 || column == 40) << text;
    }
}

// Cells of the form's middle hold only labels and input places.
TEST_P(FormScreenTest, NothingElseInTheQuestionnaire)
{
    const Drawn form = drawn();
    // Sized 26 by 81 so that rows and columns counted from 1 index it directly; row 0 and column 0
    // stay unused.
    std::array<std::array<bool, 81>, 26> used{};
    auto mark = [&](int column, int row, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i)
            used[static_cast<std::size_t>(row)][static_cast<std::size_t>(column) + i] = true;
    };
    for (const applications::FormField& field : GetParam().form.fields)
        mark(field.column - 1, field.row, static_cast<std::size_t>(field.capacity) + 1);
    for (const applications::FormLabel& label : GetParam().labels) {
        const applications::FormField& field = GetParam().form.fields[static_cast<std::size_t>(label.field - 1)];
        const std::size_t length = std::string(label.text).size();
        // The same placing rule as in the label test above; the two have to change together.
        mark(label.row == field.row ? field.column - 2 - static_cast<int>(length) : field.column - 1, label.row,
             length);
    }
    for (int row = 5; row <= 18; ++row) {
        for (int column = 9; column <= 69; ++column) {
            if (!used[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]) {
                // Undrawn cells fail here, so the form must write its own spaces between the
                // fields. That clears whatever an earlier screen left in this area.
                EXPECT_TRUE(form.is_blank(column, row))
                    << describe(form.at(column, row)) << " at column " << column << ", row " << row;
            }
        }
    }
}

bool in_frame_region(int column, int row)
{
    // Top, left, right and bottom strips around the questionnaire. Columns 79 and 80 belong to
    // none of them.
    return (row <= 4 && column <= 78) || (column <= 8 && row <= 22) || (column >= 70 && column <= 78) ||
           (row >= 19 && row <= 23 && column <= 78);
}

TEST_P(FormScreenTest, DrippingFrameInGreenWithItsHighlightsAndShadow)
{
    const Drawn form = drawn();
    const std::set<std::uint8_t> frame_characters{upper_half, lower_half, full_block, left_half, right_half};
    const std::set<int> frame_colours{0x02, 0x2A, 0x2F, 0x0A, 0x5F, 0x08};
    // One counter for each possible attribute byte, so no cell can index past the end.
    std::array<int, 256> count{};
    for (int row = 1; row <= 23; ++row)
        for (int column = 1; column <= 80; ++column) {
            // The heading and the questionnaire have their own tests and use other characters, so
            // they are left out of the frame's counts.
            const bool heading = row <= 3 && column >= 30 && column <= 44;
            const bool questionnaire = row >= 5 && row <= 18 && column >= 9 && column <= 69;
            if (heading || questionnaire || form.is_untouched(column, row) || form.is_blank(column, row))
                continue;
            const video::ScreenCell& cell = form.at(column, row);
            EXPECT_TRUE(in_frame_region(column, row)) << "frame cell at column " << column << ", row " << row;
            EXPECT_TRUE(frame_characters.count(cell.character))
                << describe(cell) << " at column " << column << ", row " << row;
            EXPECT_TRUE(frame_colours.count(cell.attribute))
                << describe(cell) << " at column " << column << ", row " << row;
            ++count[cell.attribute];
        }
    // The lower bounds prove that the frame is there, as the loop alone would accept an empty
    // screen. The upper bound on 0x0A keeps the highlights few.
    EXPECT_GT(count[0x02], 300) << "green on black";
    EXPECT_GT(count[0x2A], 10) << "light green on green";
    EXPECT_GT(count[0x2F], 0) << "white on green";
    EXPECT_GT(count[0x0A], 0) << "light green on black";
    EXPECT_LT(count[0x0A], 12) << "only a few light green on black";
    EXPECT_EQ(count[0x5F], 1) << "one white cell on magenta";
    EXPECT_GT(count[0x08], 40) << "dark grey shadow";
    // The shadow falls to the right and below: none of it stands left of or above the frame's green.
    for (int row = 1; row <= 23; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // Picks out the shadow: dark grey cells that show something. The questionnaire and the
            // heading are skipped because their texts use 0x08 as well or lie outside the frame's
            // own drawing.
            if (form.at(column, row).attribute != 0x08 || form.is_blank(column, row) ||
                (row >= 5 && row <= 18 && column >= 9 && column <= 69) || (row <= 3 && column >= 30 && column <= 44))
                continue;
            auto green = [&](int c, int r) {
                // At column 1 or row 1 a neighbour would lie off the screen; attribute 0 stands in
                // for it and is not green.
                const video::TextAttribute attribute = c >= 1 && r >= 1 ? form.at(c, r).attribute
                                                                        : video::TextAttribute{0};
                // Either half of the attribute may be green, so 0x02 and 0x2A both count. Light
                // green on black does not, nor does the 0x5A of an undrawn cell, so an undrawn
                // neighbour cannot excuse a stray shadow.
                return video::foreground_of(attribute) == 2 || video::background_of(attribute) == 2;
            };
            const bool green_left = green(column - 1, row), green_above = green(column, row - 1);
            const bool green_above_left = green(column - 1, row - 1);
            EXPECT_TRUE(green_left || green_above || green_above_left)
                << "shadow at column " << column << ", row " << row;
        }
    }
}

TEST_P(FormScreenTest, LeavesRows24And25AsTheyWere) { expect_rows_untouched(drawn(), 24, 25); }

INSTANTIATE_TEST_SUITE_P(
    Forms, FormScreenTest,
    ::testing::Values(FormScreen{"writer", applications::writer_form(), applications::writer_labels(), 13},
                      FormScreen{"site", applications::site_form(), applications::site_labels(), 15}),
    [](const ::testing::TestParamInfo<FormScreen>& param) { return std::string(param.param.name); });

TEST(FormScreens, DifferOnlyInRows10To16)
{
    const Drawn writer = draw(screens::draw_writer_screen);
    const Drawn site = draw(screens::draw_site_screen);
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            // Only the questionnaire's columns may differ in these rows; the frame on either side
            // must match. A cell drawn by just one form also fails, because the other still holds
            // the '~' mark.
            const bool middle = row >= 10 && row <= 16 && column >= 9 && column <= 69;
            if (middle)
                continue;
            EXPECT_EQ(writer.at(column, row).character, site.at(column, row).character)
                << "column " << column << ", row " << row;
            EXPECT_EQ(writer.at(column, row).attribute, site.at(column, row).attribute)
                << "column " << column << ", row " << row;
        }
}

}  // namespace
