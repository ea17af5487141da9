// What the door sends a caller, in the ANSI-BBS dialect's code page 437 bytes: each full screen
// beside its crunched stream, beside the least any encoder of the subset painting in reading
// order could send for it (rows painted in two passes may go below that) and beside its floor,
// below which no encoder of the subset could go in any order; a menu move, a spinner frame, a
// typed character, and how long the title takes to show at 9600 baud; and how long the encoder
// takes over each full screen and a menu move. The program runs on the replay harness; every
// frame goes through the door's encoder as it would go out. Last, the real zuk over a line of
// 9600 baud: how long the title takes to show for a terminal that answers its questions, one that
// answers only some and one that answers none.
#include "bench/door/slow_line.hpp"
#include "front_ends/replay/replay.hpp"
#include "front_ends/terminal/dialect.hpp"
#include "front_ends/terminal/discovery.hpp"
#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "front_ends/terminal/remote/cterm.hpp"
#include "pc/console.hpp"
#include "screens/menu_stream.hpp"
#include "screens/site_form_stream.hpp"
#include "screens/stored_screens.hpp"
#include "screens/title_stream.hpp"
#include "screens/writer_form_stream.hpp"
#include "shell/shell.hpp"
#include "tests/support/scratch_directory.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

using terminal::Charset;

// 9600 baud with a start and a stop bit: 960 bytes a second.
constexpr double bytes_per_second_at_9600 = 960.0;

terminal::Frame frame_of_adapter()
{
    const video::AdapterState& state = video::state();
    terminal::Frame frame;
    frame.cells = state.cells;
    frame.cursor_visible = video::cursor_visible();
    frame.cursor_column = state.cursor_column;
    frame.cursor_row = state.cursor_row;
    return frame;
}

struct FullScreen {
    std::size_t bytes;
    std::size_t least;  // the least any encoder of the subset painting in reading order could send
    std::size_t floor;  // fewer than this no encoder of the subset could send, in any order
    double encode_us;   // the median time a fresh encoder takes over it
};

double microseconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

FullScreen full_screen_bytes(void (*draw)())
{
    replay::power_on();
    console::start_console();
    console::set_background(0);
    console::clear_screen();
    draw();
    terminal::FrameEncoder encoder(terminal::ansi_bbs_dialect(Charset::CodePage437).style);
    const terminal::Frame frame = frame_of_adapter();
    const std::size_t least = encoder.least_bytes(frame);
    const std::size_t floor = encoder.floor_bytes(frame);
    std::string bytes;
    encoder.encode(frame, bytes);
    // Timed afresh each time, as the first frame of a call goes.
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        terminal::FrameEncoder timed(terminal::ansi_bbs_dialect(Charset::CodePage437).style);
        std::string sent;
        const auto start = std::chrono::steady_clock::now();
        timed.encode(frame, sent);
        times.push_back(microseconds_since(start));
    }
    return {bytes.size(), least, floor, median(times)};
}

// The bytes of every frame the program shows for `script`, and for each key read the bytes sent
// since the key read before it.
struct Run {
    std::vector<double> frames;        // non-empty frames, in order
    std::vector<double> between_keys;  // per key read
    std::vector<double> encode_us;     // the encoder's time for each key read, as between_keys
    std::size_t first_frame = 0;
    std::vector<std::size_t> floors;  // floor_bytes of the first frame and of the next non-empty one
};

Run run_program(const std::string& script)
{
    Run run;
    replay::power_on();
    replay::load_script(script);
    terminal::FrameEncoder encoder(terminal::ansi_bbs_dialect(Charset::CodePage437).style);
    encoder.after_take_over();
    std::string bytes;
    double since_key = 0, since_key_us = 0;
    bool first = true;
    replay::observe_waits([&](replay::WaitKind kind, unsigned) {
        bytes.clear();
        const terminal::Frame frame = frame_of_adapter();
        const std::size_t floor = run.floors.size() < 2 ? encoder.floor_bytes(frame) : 0;
        const auto start = std::chrono::steady_clock::now();
        encoder.encode(frame, bytes);
        since_key_us += microseconds_since(start);
        if (run.floors.size() < 2 && (first || !bytes.empty()))
            run.floors.push_back(floor);
        if (first) {
            run.first_frame = bytes.size();
            first = false;
        } else if (!bytes.empty()) {
            run.frames.push_back(static_cast<double>(bytes.size()));
        }
        since_key += static_cast<double>(bytes.size());
        if (kind == replay::WaitKind::KeyRead) {
            run.between_keys.push_back(since_key);
            run.encode_us.push_back(since_key_us);
            since_key = 0;
            since_key_us = 0;
        }
    });
    replay::run([] { shell::run_program(); });
    replay::observe_waits(nullptr);
    return run;
}

}  // namespace

int main()
{
    test_support::ScratchDirectory directory;
    std::printf("zuk --door: what a caller is sent (ANSI-BBS, code page 437)\n");
    std::printf("  full screens, as the first frame after a clear, beside their crunched streams:\n");
    struct Screen {
        const char* name;
        void (*draw)();
        std::size_t stream;
    };
    const Screen screens_list[] = {
        {"title", screens::draw_title_screen, sizeof title_stream},
        {"menu", screens::draw_menu_screen, sizeof menu_stream},
        {"writer form", screens::draw_writer_screen, sizeof writer_form_stream},
        {"site form", screens::draw_site_screen, sizeof site_form_stream},
    };
    std::vector<double> full_screen_us;
    for (const Screen& screen : screens_list) {
        const FullScreen sent = full_screen_bytes(screen.draw);
        full_screen_us.push_back(sent.encode_us);
        const double beside_least = 100.0 * (static_cast<double>(sent.bytes) / static_cast<double>(sent.least) - 1.0);
        std::printf("    %-12s %6zu bytes, stream %5zu bytes: %.2fx; the least in reading order %zu bytes (%.2fx), "
                    "%.1f %% %s\n",
                    screen.name, sent.bytes, screen.stream,
                    static_cast<double>(sent.bytes) / static_cast<double>(screen.stream), sent.least,
                    static_cast<double>(sent.least) / static_cast<double>(screen.stream),
                    beside_least < 0 ? -beside_least : beside_least, beside_least < 0 ? "less sent" : "more sent");
        std::printf(
            "    %-12s no encoder of the subset could send fewer than %zu bytes (%.2fx); %.2f times that sent\n", "",
            sent.floor, static_cast<double>(sent.floor) / static_cast<double>(screen.stream),
            static_cast<double>(sent.bytes) / static_cast<double>(sent.floor));
    }

    // The title: what goes out before it shows, then its spinner while it waits.
    const Run title = run_program("");
    std::string opening(terminal::ansi_bbs_mode_strings.take_over);
    opening += terminal::discovery::first_round(terminal::discovery::Probe::Charset);
    const std::size_t title_bytes = opening.size() + title.first_frame;
    // The frame after the title's is its prompt line with the spinner's first glyph; the spinner
    // frames follow.
    const std::size_t prompt_bytes = title.frames.empty() ? 0 : static_cast<std::size_t>(title.frames.front());
    const std::vector<double> spinner(title.frames.begin() + std::min<std::ptrdiff_t>(1, std::ssize(title.frames)),
                                      title.frames.end());
    std::string font;
    terminal::cterm::append_font_load(43, video::font_in_force(), font);
    terminal::cterm::append_font_select(43, font);
    std::printf("  title shown:                 %zu bytes, %.2f s at 9600 baud (%.2f s with the CTerm font, "
                "%zu bytes more)\n",
                title_bytes, static_cast<double>(title_bytes) / bytes_per_second_at_9600,
                static_cast<double>(title_bytes + font.size()) / bytes_per_second_at_9600, font.size());
    const std::size_t title_floor = opening.size() + title.floors[0] + (title.floors.size() > 1 ? title.floors[1] : 0);
    std::printf("  title with its prompt line:  %zu bytes, %.2fx its crunched stream; no encoder of the subset could "
                "send fewer than %zu bytes (%.2fx)\n",
                title_bytes + prompt_bytes,
                static_cast<double>(title_bytes + prompt_bytes) / static_cast<double>(sizeof title_stream), title_floor,
                static_cast<double>(title_floor) / static_cast<double>(sizeof title_stream));
    std::printf("  title spinner frame:         %.0f bytes (median of %zu)\n", median(spinner), spinner.size());

    // Menu moves: each Down after the first pass is drawn.
    std::string script = "\"x\"";
    for (int move = 0; move < 30; ++move)
        script += " Down";
    const Run menu = run_program(script);
    std::vector<double> moves(menu.between_keys.begin() + std::min<std::ptrdiff_t>(3, std::ssize(menu.between_keys)),
                              menu.between_keys.end());
    std::printf("  menu move:                   %.0f bytes (median of %zu)\n", median(moves), moves.size());
    const std::vector<double> move_us(menu.encode_us.begin() + std::min<std::ptrdiff_t>(3, std::ssize(menu.encode_us)),
                                      menu.encode_us.end());

    // Typed characters in the first field of the writer form.
    const Run typing = run_program("\"x\" Enter \"abcdefghijklmnop\"");
    std::vector<double> typed(typing.between_keys.end() - std::min<std::ptrdiff_t>(14, std::ssize(typing.between_keys)),
                              typing.between_keys.end());
    std::printf("  typed character:             %.0f bytes (median of %zu)\n", median(typed), typed.size());

    // The encoder's time: each full screen from a fresh encoder, the median of 200; a menu move.
    std::printf("  encoder's time:              ");
    for (std::size_t i = 0; i < full_screen_us.size(); ++i)
        std::printf("%s %.0f us, ", screens_list[i].name, full_screen_us[i]);
    std::printf("menu move %.1f us (median)\n", median(move_us));

    // The real program's start, its terminal discovery included.
    slow_line::print_title_times(ZUK_PROGRAM, ZUK_BENCH_SETTINGS);
    return 0;
}
