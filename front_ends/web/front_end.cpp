// The web page's side of the seam. The program runs on the browser's own thread: each wait
// (a key read, a key test now and then, a pause) unwinds to the browser through Asyncify and
// resumes when the page reports a key or its timer fires, so the page stays responsive and a
// waiting program costs nothing. The page itself (page.js) does the drawing, the keys and the
// files; this side decides what to draw and when.
#include "pc/front_end.hpp"

#include "front_ends/screen_text/screen_text.hpp"
#include "front_ends/web/key_mapping.hpp"
#include "front_ends/web/spoken_screen.hpp"
#include "front_ends/web/web.hpp"
#include "pc/code_page_437.hpp"
#include "pc/keyboard.hpp"
#include "pc/picture.hpp"
#include "pc/video_adapter.hpp"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// ---- The page's functions (page.js provides them on the module as `page`) -----------------------

// Blocks until the page reports a key or Ctrl-Break, or `deadline_ms` passes, or (while the page
// is visible) `redraw_ms` passes; -1 means no such time. Both are counted from now.
EM_JS(void, zuk_web_wait, (double deadline_ms, double redraw_ms),
      { Asyncify.handleSleep(function(wake) { Module["page"].wait(Module, deadline_ms, redraw_ms, wake); }); });
// Rows [first, last) of the `width` x `height` RGBA pixels at `rgba` have changed.
EM_JS(void, zuk_web_draw, (const std::uint8_t* rgba, int width, int height, int first, int last),
      { Module["page"].draw(Module, HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, first, last); });
// The screen's words, a row a line, and what to say of the change (empty: nothing).
EM_JS(void, zuk_web_announce, (const char* rows, const char* news),
      { Module["page"].announce(Module, UTF8ToString(rows), UTF8ToString(news)); });
// Where the cursor is, 1-based, and whether it shows: the page magnifies the rows around it.
EM_JS(void, zuk_web_cursor, (int column, int row, int visible),
      { Module["page"].cursor(Module, column, row, visible); });
// Where the screen asks to be looked at while its cursor is hidden, 1-based: the first word of the
// menu's highlighted item, or else of the row that changed last (the title's prompt, the credits'
// scan). The page's magnifier follows it.
EM_JS(void, zuk_web_attention, (int column, int row), { Module["page"].attention(Module, column, row); });
// Whether the visitor wants the screen still (no blinking, no animation) when the run starts.
EM_JS(int, zuk_web_still_wanted, (), { return Module["page"].still() ? 1 : 0; });
EM_JS(void, zuk_web_bell, (), { Module["page"].bell(Module); });
// Whether the page is hidden (another tab, a minimised window): nothing is drawn then.
EM_JS(int, zuk_web_hidden, (), { return document.hidden ? 1 : 0; });
// The program looked for a key and found none: every key the page sent has been taken.
EM_JS(void, zuk_web_idle, (), { Module["page"].idle(Module); });
EM_JS(void, zuk_web_ended, (int status), { Module["page"].ended(Module, status); });

namespace {

// What the canvas shows, as the renderer gave it and as the RGBA pixels the canvas takes.
picture::Pixels shown_rgb;
std::array<std::uint8_t, picture::width * picture::height * 4> rgba;

// What the canvas shows now.
bool shown_valid = false;
const video::AdapterState* shown_state = nullptr;
std::uint64_t shown_generation = 0;
picture::Phases shown_phases{};

// The words of the last screen looked at, and of the last one announced.
struct Words {
    const video::AdapterState* state = nullptr;
    std::uint64_t generation = 0;
    screen_text::ScreenWords words;
};
std::optional<Words> looked_at;
std::optional<web::SpokenScreen> announced;
// Keys given to the program, and how many it had been given when the screen was last announced: a
// key taken that changed nothing is said too (a field full, Enter with nothing typed).
std::uint64_t keys_given = 0;
std::uint64_t keys_given_when_announced = 0;

// The cursor as the page was last told.
std::optional<std::array<int, 3>> told_cursor;

// The visitor wants a still screen: blinking stands still, and an animation (a spinner, a scan)
// shows its first frame until the words on the screen change. The program's timing is the same.
bool still = false;
// The words the canvas showed when it was last drawn, in a still screen.
std::optional<screen_text::ScreenWords> drawn_words;

double started_ms = 0;
double last_yield_ms = 0;

std::uint64_t elapsed_ms() { return static_cast<std::uint64_t>(emscripten_get_now() - started_ms); }

// The frames of the screen, one for each pair of phases, each with the state it was drawn from:
// a blinking cursor on an unchanged screen costs no rendering after its first blink, and a new
// screen redraws only the text rows that differ from the last one drawn in that phase.
constexpr std::size_t phase_pairs = 4;
struct Frame {
    picture::Pixels pixels;
    video::AdapterState drawn;
    bool valid = false;
};
std::array<Frame, phase_pairs> frames;

// The text rows, 1-based, in which `now` looks different from `before`; none when all do.
std::optional<std::pair<int, int>> changed_rows(const video::AdapterState& before, const video::AdapterState& now)
{
    if (before.video_mode != now.video_mode || before.display_page != now.display_page ||
        video::font_in_force(before) != video::font_in_force(now))
        return std::pair{1, video::screen_rows};
    int first = video::screen_rows + 1;
    int last = 0;
    auto include = [&](int row) {
        if (row >= 1 && row <= video::screen_rows) {
            first = std::min(first, row);
            last = std::max(last, row);
        }
    };
    for (int row = 1; row <= video::screen_rows; ++row) {
        const auto at = static_cast<std::ptrdiff_t>(video::cell_index(1, row));
        if (!std::equal(before.cells.begin() + at, before.cells.begin() + at + video::screen_columns,
                        now.cells.begin() + at, [](const video::ScreenCell& a, const video::ScreenCell& b) {
                            return a.character == b.character && a.attribute == b.attribute;
                        }))
            include(row);
    }
    if (before.cursor_column != now.cursor_column || before.cursor_row != now.cursor_row ||
        before.cursor_start != now.cursor_start || before.cursor_end != now.cursor_end ||
        video::cursor_visible(before) != video::cursor_visible(now)) {
        include(before.cursor_row);
        include(now.cursor_row);
    }
    if (first > last)
        return std::nullopt;
    return std::pair{first, last};
}

const picture::Pixels& frame_for(const video::AdapterState& state, picture::Phases phases)
{
    Frame& frame = frames[(phases.blink == picture::BlinkPhase::Hidden ? 2u : 0u) +
                          (phases.cursor == picture::CursorPhase::Hidden ? 1u : 0u)];
    if (!frame.valid) {
        picture::render(state, frame.pixels, phases.blink, phases.cursor);
    } else if (frame.drawn.generation != state.generation) {
        if (const auto rows = changed_rows(frame.drawn, state))
            picture::render_rows(state, frame.pixels, rows->first, rows->second, phases.blink, phases.cursor);
    } else {
        return frame.pixels;
    }
    frame.drawn = state;
    frame.valid = true;
    return frame.pixels;
}

const screen_text::ScreenWords& words_of(const video::AdapterState& state)
{
    if (!looked_at || looked_at->state != &state || looked_at->generation != state.generation)
        looked_at = Words{&state, state.generation, screen_text::screen_words(state)};
    return looked_at->words;
}

// The cells the attention was last judged from, and where it is.
std::optional<video::CellBuffer> attended_cells;
std::array<int, 2> attention{1, 1};
std::optional<std::array<int, 2>> told_attention;

// Drawn, not read: blanks, box lines, blocks, shades and the small square.
bool is_drawn(std::uint8_t character)
{
    return character == 0 || character == ' ' || character == 255 || (character >= 176 && character <= 223) ||
           character == 254;
}

bool same_cell(const video::ScreenCell& a, const video::ScreenCell& b)
{
    return a.character == b.character && a.attribute == b.attribute;
}

int first_word_column(const video::CellBuffer& cells, int row)
{
    for (int column = 1; column <= video::screen_columns; ++column)
        if (!is_drawn(video::cell_at(cells, column, row).character))
            return column;
    return 1;
}

void tell_attention(const video::AdapterState& state)
{
    if (attended_cells && told_attention &&
        std::equal(attended_cells->begin(), attended_cells->end(), state.cells.begin(), same_cell))
        return;
    // A change of a row or two is where the screen moves (a new screen changes more).
    if (attended_cells) {
        int first = 0;
        int changed = 0;
        for (int row = 1; row <= video::screen_rows; ++row) {
            const auto at = static_cast<std::ptrdiff_t>(video::cell_index(1, row));
            if (!std::equal(attended_cells->begin() + at, attended_cells->begin() + at + video::screen_columns,
                            state.cells.begin() + at, same_cell)) {
                first = first == 0 ? row : first;
                ++changed;
            }
        }
        if (changed >= 1 && changed <= 2)
            attention = {first_word_column(state.cells, first), first};
    }
    const screen_text::ScreenWords& words = words_of(state);
    for (int row = words.menu_first; row >= 1 && row <= words.menu_last; ++row)
        if (words.rows[static_cast<std::size_t>(row - 1)].ends_with(" (selected)"))
            attention = {first_word_column(state.cells, row), row};
    attended_cells = state.cells;
    if (told_attention != attention) {
        zuk_web_attention(attention[0], attention[1]);
        told_attention = attention;
    }
}

void tell_cursor(const video::AdapterState& state)
{
    tell_attention(state);
    const std::array<int, 3> cursor{state.cursor_column, state.cursor_row, video::cursor_visible(state) ? 1 : 0};
    if (told_cursor != cursor) {
        zuk_web_cursor(cursor[0], cursor[1], cursor[2]);
        told_cursor = cursor;
    }
}

void show(const video::AdapterState& state)
{
    tell_cursor(state);
    // Drawn once the page is shown again, which wakes the program.
    if (zuk_web_hidden() != 0)
        return;
    const picture::Phases phases = still ? picture::Phases{picture::BlinkPhase::Visible, picture::CursorPhase::Shown}
                                         : picture::phases_shown(state, elapsed_ms());
    if (shown_valid && shown_state == &state && shown_generation == state.generation && shown_phases == phases)
        return;
    const picture::Pixels& pixels = frame_for(state, phases);
    // Only the rows that differ from what the canvas shows go to it: a blink or a typed
    // character costs a few rows, not the screen.
    int first = picture::height;
    int last = 0;
    constexpr std::size_t row_bytes = picture::width * 3;
    for (int y = 0; y < picture::height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * row_bytes;
        if (shown_valid && std::memcmp(pixels.data() + at, shown_rgb.data() + at, row_bytes) == 0)
            continue;
        std::memcpy(shown_rgb.data() + at, pixels.data() + at, row_bytes);
        std::uint8_t* to = rgba.data() + static_cast<std::size_t>(y) * picture::width * 4;
        for (std::size_t x = 0; x < picture::width; ++x) {
            to[x * 4] = pixels[at + x * 3];
            to[x * 4 + 1] = pixels[at + x * 3 + 1];
            to[x * 4 + 2] = pixels[at + x * 3 + 2];
            to[x * 4 + 3] = 0xFF;
        }
        first = std::min(first, y);
        last = y + 1;
    }
    if (first < last)
        zuk_web_draw(rgba.data(), picture::width, picture::height, first, last);
    shown_valid = true;
    shown_state = &state;
    shown_generation = state.generation;
    shown_phases = phases;
    if (still)
        drawn_words = words_of(state);
}

// A frame while the program runs on (an animation, a test for a key): on a still screen only
// when its words have changed since the canvas was drawn.
void show_running(const video::AdapterState& state)
{
    if (still && shown_valid && drawn_words && words_of(state) == *drawn_words) {
        tell_cursor(state);
        return;
    }
    show(state);
}

// The screen as a screen reader says it, and what changed since the last time.
void announce(const video::AdapterState& state)
{
    const web::KeysTaken keys = keys_given != keys_given_when_announced ? web::KeysTaken::Some : web::KeysTaken::None;
    keys_given_when_announced = keys_given;
    web::SpokenScreen spoken = web::spoken_screen(state, words_of(state));
    if (announced && *announced == spoken && keys == web::KeysTaken::None)
        return;
    const std::string news = web::news(announced ? &*announced : nullptr, spoken, keys);
    if (announced && *announced == spoken && news.empty())
        return;
    std::string rows;
    for (const std::string& row : spoken.rows)
        rows.append(row).push_back('\n');
    zuk_web_announce(rows.c_str(), news.c_str());
    announced = std::move(spoken);
}

// Pushes a key as the program's keyboard takes it; true when it gave the program a code.
bool give(const pc_keyboard::Keystroke& key)
{
    const std::size_t before = keyboard::codes_waiting();
    keyboard::push(key);
    const bool given = keyboard::codes_waiting() > before;
    keys_given += given ? 1 : 0;
    return given;
}

double relative(std::optional<std::uint64_t> at)
{
    if (!at)
        return -1;
    const std::uint64_t now = elapsed_ms();
    return *at > now ? static_cast<double>(*at - now) : 0;
}

void wait(std::optional<std::uint64_t> deadline, std::optional<std::uint64_t> redraw)
{
    zuk_web_wait(relative(deadline), still ? -1 : relative(redraw));
    last_yield_ms = emscripten_get_now();
}

bool stop_waiting() { return keyboard::code_waiting() || keyboard::break_requested(); }

web::AltKeypad alt_keypad;

// Room for a key event's `code` and `key`, each ending in 0, written by the page.
std::array<char, 128> key_names{};

}  // namespace

// ---- What the page calls ------------------------------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE char* zuk_web_key_names() { return key_names.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t zuk_web_key_names_size() { return key_names.size(); }

// A keydown whose `code` and `key` are in the key names; true when the program takes it.
EMSCRIPTEN_KEEPALIVE int zuk_web_key(std::uint32_t character, int shift, int ctrl, int alt, int alt_graph)
{
    key_names.back() = '\0';
    const std::string_view code(key_names.data());
    const std::size_t key_at = std::min(code.size() + 1, key_names.size() - 1);
    const std::string_view key(key_names.data() + key_at);
    const web::Modifiers modifiers{shift != 0, ctrl != 0, alt != 0, alt_graph != 0};
    if (alt_keypad.press(code, modifiers))
        return 1;
    const web::KeyPress press = web::map_key(code, key, static_cast<char32_t>(character), modifiers);
    give(press.key);
    return press.taken ? 1 : 0;
}

// A keyup whose `code` is in the key names; true when it typed a code (Alt let go after a
// number on the keypad).
EMSCRIPTEN_KEEPALIVE int zuk_web_key_up()
{
    key_names.back() = '\0';
    if (const std::optional<std::uint8_t> code = alt_keypad.release(key_names.data())) {
        keys_given += keyboard::push_code(*code) ? 1 : 0;
        return 1;
    }
    return 0;
}

EMSCRIPTEN_KEEPALIVE void zuk_web_character(std::uint32_t character)
{
    give(web::map_character(static_cast<char32_t>(character)));
}

EMSCRIPTEN_KEEPALIVE void zuk_web_break() { keyboard::request_break(); }

// The code page 437 byte of a character of a file's name, as the program wrote the name (its bytes
// from 128 up in UTF-8, the others as they are); -1 for a character the code page lacks.
EMSCRIPTEN_KEEPALIVE int zuk_web_name_byte(std::uint32_t character)
{
    if (character < 0x80)
        return static_cast<int>(character);
    const std::optional<std::uint8_t> code = code_page_437::from_unicode(static_cast<char32_t>(character));
    return code ? *code : -1;
}

// The visitor's wish for a still screen changed: the next frame is drawn whole in its phases.
EMSCRIPTEN_KEEPALIVE void zuk_web_still(int wanted)
{
    still = wanted != 0;
    shown_valid = false;
    drawn_words.reset();
}

}  // extern "C"

namespace web {

void start()
{
    started_ms = emscripten_get_now();
    last_yield_ms = started_ms;
    still = zuk_web_still_wanted() != 0;
}

}  // namespace web

// ---- The front end seam ---------------------------------------------------------------------------

namespace front_end {

void wait_for_key()
{
    while (!stop_waiting()) {
        zuk_web_idle();
        show(video::state());
        announce(video::state());
        wait(std::nullopt, picture::next_redraw(video::state(), elapsed_ms()));
    }
}

void poll_keys()
{
    show_running(video::state());
    if (!keyboard::code_waiting()) {
        // A screen that waits for a key this way (the title's prompt) is announced too.
        announce(video::state());
        zuk_web_idle();
    }
    // Keys reach the program only while it yields to the browser: a loop of key tests with no
    // pause in it yields now and then.
    if (emscripten_get_now() - last_yield_ms >= 16)
        wait(elapsed_ms(), std::nullopt);
}

void pause(unsigned milliseconds)
{
    const std::uint64_t deadline = elapsed_ms() + milliseconds;
    for (;;) {
        show_running(video::state());
        // A break is acted on at the next output call: end the pause for it.
        if (elapsed_ms() >= deadline || keyboard::break_requested())
            return;
        wait(deadline, picture::next_redraw(video::state(), elapsed_ms()));
    }
}

void ring_bell() { zuk_web_bell(); }

// The console has written it onto the screen at the cursor already; a page has no other place
// for it.
void write_standard_output(std::string_view) {}

void end_program(int status)
{
    // The last screen stays in view, blinking on, with the report of an early end at the cursor
    // where the console wrote it; the page offers a fresh run and drops this one.
    const video::AdapterState& final_screen = video::state();
    zuk_web_ended(status);
    for (;;) {
        show(final_screen);
        announce(final_screen);
        wait(std::nullopt, picture::next_redraw(final_screen, elapsed_ms()));
    }
}

}  // namespace front_end
