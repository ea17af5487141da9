// The window's drawing path on SDL's dummy video driver: what the window shows is, pixel for
// pixel at its scale, the picture zuk-replay writes for the same moment.
#include "front_ends/window/display.hpp"

#include "front_ends/replay/replay.hpp"
#include "pc/picture.hpp"
#include "shell/shell.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace window {

// GoogleTest prints a Placement through this when a comparison fails. It stands in window itself,
// outside the unnamed namespace, because argument-dependent lookup would not find it there.
std::ostream& operator<<(std::ostream& out, const Placement& where)
{
    return out << "at " << where.x << "," << where.y << " scale " << where.scale;
}

namespace {

struct Rgb {
    int red, green, blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Returns an empty vector when the file can't be opened or decoded, or isn't the size of the
// picture; the size check in replay_picture turns that into a test failure.
std::vector<std::uint8_t> read_png(const std::string& path)
{
    png_image image{};
    // libpng's simplified reader refuses an image whose version isn't set; the other fields must
    // start as zero.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return {};
    // The format must be set before PNG_IMAGE_SIZE is used, which counts bytes per pixel from it:
    // 640 x 400 x 3 = 768000. It also makes libpng convert whatever the file holds to RGB.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0 || image.width != picture::width ||
        image.height != picture::height)
        return {};
    return rgb;
}

// Rows follow each other without padding, three bytes a pixel: in a window 1280 wide, pixel 2,1
// starts at (1 x 1280 + 2) x 3 = 3846. The caller keeps x and y inside the window.
Rgb window_pixel(const WindowPixels& window, int x, int y)
{
    const std::size_t at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(window.width) + static_cast<std::size_t>(x)) * 3;
    return {window.rgb[at], window.rgb[at + 1], window.rgb[at + 2]};
}

// Compares the window with a 640x400 RGB picture placed at `where`, and the borders with black;
// reports the first difference.
testing::AssertionResult shows(const WindowPixels& window, const std::vector<std::uint8_t>& picture_rgb,
                               Placement where)
{
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            // Maps a window pixel back to the picture pixel that covers it: at scale 2 with no
            // border, window columns 6 and 7 both come from picture column 3.
            const int px = (x - where.x) / where.scale;
            const int py = (y - where.y) / where.scale;
            Rgb expected{0, 0, 0};
            // The tests against where.x and where.y can't be left to px and py, since division
            // rounds toward zero: with a border of 40 and scale 3, column 39 gives -1 / 3 = 0 and
            // would pass for picture column 0. On the right, column 1960 gives 640 and is border
            // again.
            if (x >= where.x && y >= where.y && px < picture::width && py < picture::height) {
                const std::size_t at = (static_cast<std::size_t>(py) * picture::width + static_cast<std::size_t>(px)) *
                                       3;
                expected = {picture_rgb[at], picture_rgb[at + 1], picture_rgb[at + 2]};
            }
            const Rgb actual = window_pixel(window, x, y);
            if (!(actual == expected))
                return testing::AssertionFailure() << "window pixel " << x << "," << y << " is " << actual.red << ","
                                                   << actual.green << "," << actual.blue << ", the picture's "
                                                   << expected.red << "," << expected.green << "," << expected.blue;
        }
    }
    return testing::AssertionSuccess();
}

// Draws the expected picture straight from the adapter's state in phases the test chooses, for
// moments the replay's PNG doesn't hold, such as a hidden cursor.
std::vector<std::uint8_t> rendered(const video::AdapterState& state, picture::BlinkPhase blink,
                                   picture::CursorPhase cursor)
{
    auto pixels = std::make_unique<picture::Pixels>();
    picture::render(state, *pixels, blink, cursor);
    return {pixels->begin(), pixels->end()};
}

// With no display, SDL would fall back on a driver that shows nothing: the window is refused
// then, unless that driver was asked for. Where this machine has a display of another kind
// (a console's DRM device) the window may open there, but never invisibly.
TEST(OpeningTheDisplay, ADriverThatShowsNothingIsTakenOnlyWhenAskedFor)
{
    // Without these SDL can reach neither an X nor a Wayland display, and no driver counts as
    // asked for.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        unsetenv(variable);
    // A refusal is a right outcome too, so there is no else branch.
    if (open_display(1, ScaleChoice::Exact, "zuk display test")) {
        // Copied while the window is open: SDL names no current driver once its video part is shut
        // down.
        const std::string driver = SDL_GetCurrentVideoDriver();
        close_display();
        EXPECT_NE(driver, "offscreen");
        EXPECT_NE(driver, "dummy");
    }
    // SDL tries a comma-separated list in order. With DISPLAY unset x11 can't connect, so the last
    // entry ends up on offscreen, which the list did name.
    for (const char* asked : {"offscreen", "dummy", "x11,offscreen"}) {
        setenv("SDL_VIDEODRIVER", asked, 1);
        EXPECT_TRUE(open_display(1, ScaleChoice::Exact, "zuk display test")) << asked;
        close_display();
    }
}

// All tests of the suite in one process share a single window, opened at scale 2, so a test that
// resizes it must put it back to 1280x800.
class DisplayTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // SDL reads the variable when its video starts, so it has to be set before the window is
        // opened.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(open_display(2, ScaleChoice::Exact, "zuk display test"));
    }
    static void TearDownTestSuite() { close_display(); }

    void SetUp() override
    {
        replay::power_on();
        replay::set_picture_writer(picture::write_png);
        // The shared window may still hold an earlier test's screen; this makes the next show draw
        // in full.
        invalidate_display();
    }

    // Runs the program on `script` until it waits; the picture zuk-replay writes then.
    std::vector<std::uint8_t> replay_picture(const std::string& script)
    {
        // ctest runs each test as a process of its own, side by side: each needs a file of its own.
        const std::string path =
            (std::filesystem::path(testing::TempDir()) / ("display_test-" + std::to_string(::getpid()) + ".png"))
                .string();
        // The picture is asked for after the last key of the script. The adapter keeps that screen
        // after the run, so video::state() can then be shown and compared with the file.
        replay::load_script(script + " png:" + path);
        const replay::Outcome outcome = replay::run([] { shell::run_program(); });
        EXPECT_EQ(outcome.stop, replay::Stop::Waiting);
        std::vector<std::uint8_t> rgb = read_png(path);
        std::filesystem::remove(path);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(rgb.size(), std::size_t{picture::width} * picture::height * 3) << "no picture at " << path;
        return rgb;
    }
};

TEST_F(DisplayTest, TheMenuIsTheReplayPictureAtTwiceItsSize)
{
    const std::vector<std::uint8_t> expected = replay_picture("Enter wait Down");
    show(video::state(), 0);
    const WindowPixels window = read_window();
    // Twice 640x400 fills the window exactly, which is why the placement below has no borders.
    ASSERT_EQ(window.width, 1280);
    ASSERT_EQ(window.height, 800);
    EXPECT_TRUE(shows(window, expected, {0, 0, 2}));
}

TEST_F(DisplayTest, AFormWithItsCursorInBothPhases)
{
    const std::vector<std::uint8_t> expected = replay_picture("Enter wait Enter \"Ann\"");
    // Without a visible cursor both phases would look the same and the test would prove nothing.
    ASSERT_TRUE(video::cursor_visible());
    // The picture shows the cursor: the window shows it too in the first quarter second ...
    show(video::state(), 10);
    EXPECT_TRUE(shows(read_window(), expected, {0, 0, 2}));
    // ... and not in the next.
    const std::uint64_t hidden_at = next_phase_change(10);
    // Makes sure the first change after 10 ms is the cursor going out, as the picture expected
    // below assumes.
    ASSERT_EQ(phases_at(hidden_at).cursor, picture::CursorPhase::Hidden);
    show(video::state(), hidden_at);
    EXPECT_TRUE(shows(read_window(),
                      rendered(video::state(), picture::BlinkPhase::Visible, picture::CursorPhase::Hidden), {0, 0, 2}));
}

TEST_F(DisplayTest, BlinkingBackAndForthThenAChangeShowsEachRightly)
{
    // Only the screen the run leaves in the adapter is wanted here, not the picture.
    replay_picture("Enter wait Enter \"Ann\"");
    const video::AdapterState& state = video::state();
    std::uint64_t at = 10;
    // The cursor changes about twice as often as the text, so four steps cover about one whole
    // text blink, with phases coming back that were shown before.
    for (int blink = 0; blink < 4; ++blink) {
        const Phases phases = phases_at(at);
        show(state, at);
        EXPECT_TRUE(shows(read_window(), rendered(state, phases.blink, phases.cursor), {0, 0, 2})) << "at " << at;
        at = next_phase_change(at);
    }
    // A change on the screen: the frames of the old screen are not shown again.
    video::cell_at(1, 1) = video::ScreenCell{'#', 0x8E};  // blinking yellow
    // The cell was written directly, so the change has to be announced, or show could take the
    // window to be up to date.
    video::note_change();
    // Time runs on from the first loop, and six steps are enough for the new cell to be seen both
    // lit and dark.
    for (int blink = 0; blink < 6; ++blink) {
        const Phases phases = phases_at(at);
        show(state, at);
        EXPECT_TRUE(shows(read_window(), rendered(state, phases.blink, phases.cursor), {0, 0, 2})) << "at " << at;
        at = next_phase_change(at);
    }
}

TEST_F(DisplayTest, AResizedWindowKeepsAWholeScaleCentredWithBlackBorders)
{
    const std::vector<std::uint8_t> expected = replay_picture("Enter wait");
    SDL_SetWindowSize(display_window(), 2000, 1250);
    // No event loop runs in this test to react to SDL's resize event, so the test invalidates the
    // window itself.
    invalidate_display();
    show(video::state(), 0);
    const WindowPixels window = read_window();
    ASSERT_EQ(window.width, 2000);
    ASSERT_EQ(window.height, 1250);
    // 2000 / 640 and 1250 / 400 both round down to 3. The picture is then 1920x1200, leaving (2000
    // - 1920) / 2 = 40 and (1250 - 1200) / 2 = 25.
    EXPECT_TRUE(shows(window, expected, {40, 25, 3}));
    // Gives the shared window its size back for the tests that expect scale 2.
    SDL_SetWindowSize(display_window(), 1280, 800);
    invalidate_display();
}

TEST_F(DisplayTest, AnUnchangedScreenIsNotDrawnAgain)
{
    replay_picture("Enter wait");
    // On a blinking screen the passing of time alone would call for drawing.
    ASSERT_FALSE(has_blinking(video::state()));
    show(video::state(), 0);
    // The counter runs on across tests, so only differences from this value mean anything.
    const std::uint64_t drawn = frames_drawn();
    show(video::state(), 300);
    show(video::state(), 5000);
    EXPECT_EQ(frames_drawn(), drawn);
    // No value means no deadline: the event loop can then block until an event comes.
    EXPECT_EQ(next_redraw(video::state(), 5000), std::nullopt);
    // No cell is altered: the announcement alone must cost exactly one drawing.
    video::note_change();
    show(video::state(), 5001);
    EXPECT_EQ(frames_drawn(), drawn + 1);
}

// ---- Pure parts ---------------------------------------------------------------------------

TEST(Placement, LargestWholeScaleThatFitsCentred)
{
    EXPECT_EQ(place(640, 400), (Placement{0, 0, 1}));
    EXPECT_EQ(place(1280, 800), (Placement{0, 0, 2}));
    // One pixel short of twice the width drops the scale to 1; the odd remainder is rounded down,
    // 639 / 2 = 319.
    EXPECT_EQ(place(1279, 800), (Placement{319, 200, 1}));
    EXPECT_EQ(place(1920, 1080), (Placement{320, 140, 2}));
    EXPECT_EQ(place(1920, 1200), (Placement{0, 0, 3}));
    // The smaller of the two factors wins: the width would allow 4, the height only 2.
    EXPECT_EQ(place(3000, 800), (Placement{860, 0, 2}));
    // In a window smaller than the picture the offsets stay at 0 instead of going negative.
    EXPECT_EQ(place(100, 100), (Placement{0, 0, 1}));
}

TEST(Phases, CursorAboutFourTimesASecondTextAboutTwice)
{
    int cursor_changes = 0;
    int blink_changes = 0;
    Phases last = phases_at(0);
    EXPECT_EQ(last, (Phases{picture::BlinkPhase::Visible, picture::CursorPhase::Shown}));
    // Steps of one millisecond can't skip a change, as a phase lasts over a hundred.
    for (std::uint64_t ms = 1; ms <= 10'000; ++ms) {
        const Phases now = phases_at(ms);
        cursor_changes += now.cursor != last.cursor;
        blink_changes += now.blink != last.blink;
        last = now;
    }
    // A blink is two changes: on and off.
    EXPECT_NEAR(cursor_changes / 2.0 / 10, 4.4, 0.1);
    // 44 changes in ten seconds give 44 / 2 / 10 = 2.2; the tolerance lets the count be off by
    // two.
    EXPECT_NEAR(blink_changes / 2.0 / 10, 2.2, 0.1);
}

TEST(Phases, NextChangeIsTheFirstMillisecondThatDiffers)
{
    // At about 8.8 cursor changes a second a phase lasts some 113.6 ms, so 113, 114 and 115 lie
    // around the first change and 228 near the second.
    for (std::uint64_t ms : {0ull, 1ull, 113ull, 114ull, 115ull, 228ull, 1000ull, 99'999ull}) {
        const std::uint64_t next = next_phase_change(ms);
        // The next change must be strictly later, or a wait with it as deadline would return at
        // once over and over. It also keeps next - 1 from wrapping below zero.
        ASSERT_GT(next, ms);
        EXPECT_NE(phases_at(next), phases_at(next - 1)) << ms;
        for (std::uint64_t between = ms; between < next; ++between)
            EXPECT_EQ(phases_at(between), phases_at(ms)) << ms << " " << between;
    }
}

TEST(Blinking, ACursorOrABlinkingCellNeedsTheTimer)
{
    video::AdapterState state;
    // A start line below the end line leaves no cursor, so at first nothing on the screen blinks.
    state.cursor_start = 1;
    state.cursor_end = 0;
    state.cursor_shape_standard = false;
    EXPECT_FALSE(has_blinking(state));
    // The last cell of an 80 by 25 screen, so a search that stops early is caught. 0x87 is 0x07
    // with the blink bit, 0x80, added.
    state.cells[1999].attribute = 0x87;
    EXPECT_TRUE(has_blinking(state));
    // Blinking text is taken away again, so the last answer can come only from the cursor.
    state.cells[1999].attribute = 0x07;
    state.cursor_start = 12;
    state.cursor_end = 13;
    EXPECT_TRUE(has_blinking(state));
}

}  // namespace
}  // namespace window
