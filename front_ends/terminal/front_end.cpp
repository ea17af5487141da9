// The terminal front end: a frame goes out whenever the program waits, and keys come in while
// it waits. Waiting is poll() on the terminal and on the signals' wake pipe, so an idle program
// costs nothing.
#include "pc/front_end.hpp"

#include "front_ends/terminal/colour_check.hpp"
#include "front_ends/terminal/discovery.hpp"
#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "front_ends/terminal/key_decoder.hpp"
#include "front_ends/terminal/line_mode.hpp"
#include "front_ends/terminal/remote/remote_call.hpp"
#include "front_ends/terminal/screen_view.hpp"
#include "front_ends/terminal/session.hpp"
#include "front_ends/terminal/terminal.hpp"
#include "pc/keyboard.hpp"
#include "pc/machine.hpp"
#include "pc/picture.hpp"
#include "pc/video_adapter.hpp"

#include <algorithm>
#include <bit>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace terminal {
namespace {

// Whose colours the screen is drawn in: the ones named on the command line, kept whatever the
// terminal says, or the ones found from the environment and the terminal's replies.
enum class ColourSource : std::uint8_t { Found, Requested };

// What shows the cursor: the terminal's own, or the cells, where it blinks as the PC's does while
// the terminal's own is left as the user had it (until a terminal shows that its cursor's colour
// can be given back).
enum class CursorDrawing : std::uint8_t { Terminals, InCells };

// What a run adds to every frame and learns from every input: nothing for the person at the
// keyboard, the call's part for a caller.
struct RunHooks {
    void (*before_frame)(const video::AdapterState& state, Frame& frame, std::string& bytes);
    remote_call::Turn (*after_input)(bool keys);
};
void nothing_before_frame(const video::AdapterState&, Frame&, std::string&) {}
remote_call::Turn nothing_after_input(bool) { return {}; }

// The run's state, set afresh by each start.
struct Run {
    EncoderStyle style;
    ColourSource colours = ColourSource::Found;
    CursorDrawing cursor = CursorDrawing::Terminals;
    FrameEncoder encoder;
    KeyDecoder decoder;
    // What the terminal has said of itself so far, until the answer to the device attributes,
    // the last question, says it has said all; or, for a terminal that answers nothing, until it
    // is judged silent then.
    TerminalReplies heard;
    std::optional<std::uint64_t> replies_judged_missing_at_ms;
    RunHooks hooks{nothing_before_frame, nothing_after_input};
    remote_call::Turn turn;
    WindowSize terminal_size;
    // Kept from one turn to the next, so that none allocates.
    Keystrokes events;
    Frame frame;
    std::string frame_bytes;
    // In the line mode, what the person would see: the adapter's state with the call's notice over
    // its cells.
    video::AdapterState lines_view;
    std::uint64_t shown_generation = 0;
    // What a terminal of fewer than 25 rows keeps in view: the rows that the screen's small changes
    // (a spinner, a highlight, a typed character) touched since it last changed whole, beside the
    // cursor; and the screen they were told from.
    RowSet changing_rows = 0;
    video::CellBuffer last_cells{};
    bool full_redraw_pending = true;
    bool notice_shown = false;  // the size notice is what the terminal shows
    bool bell_pending = false;
    bool standard_output_held = false;
};
Run run;

bool cursor_in_cells() { return run.cursor == CursorDrawing::InCells; }

bool cursor_blinked_on() { return picture::phases_at(connection::now_ms()).cursor == picture::CursorPhase::Shown; }

void take_requests()
{
    const session::Requests requests = session::take_requests();
    if (requests.resized || requests.redraw) {
        run.terminal_size = connection::size();
        run.full_redraw_pending = true;
    }
}

// The line mode is shown what a frame would show.
const video::AdapterState& lines_view()
{
    run.lines_view = video::state();
    run.frame.cells = run.lines_view.cells;
    run.frame.rows = video::screen_rows;
    run.frame_bytes.clear();
    run.hooks.before_frame(run.lines_view, run.frame, run.frame_bytes);
    run.lines_view.cells = run.frame.cells;
    return run.lines_view;
}

void send_frame()
{
    take_requests();
    if (!session::active())
        return;
    if (line_mode::active()) {
        line_mode::look(lines_view());
        return;
    }
    // A full redraw replaces whatever is still queued; otherwise a frame waits until the
    // terminal has taken the last one, and then shows the screen as it is by then.
    if (run.full_redraw_pending)
        connection::drop_unsent();
    else if (connection::sending())
        return;
    run.frame_bytes.clear();
    if (run.bell_pending) {
        run.frame_bytes += '\a';
        run.bell_pending = false;
    }
    const video::AdapterState& state = video::state();
    if (run.full_redraw_pending) {
        run.encoder.forget();
        run.notice_shown = false;
    }
    if (!can_show(run.terminal_size.columns, run.terminal_size.rows)) {
        if (!run.notice_shown) {
            encode_size_notice(run.terminal_size.columns, run.terminal_size.rows, run.frame_bytes);
            run.notice_shown = true;
        }
    } else if (const bool cursor_shown = video::cursor_visible() && (!cursor_in_cells() || cursor_blinked_on());
               run.full_redraw_pending || state.generation != run.shown_generation || run.turn.news ||
               cursor_shown != run.frame.cursor_visible) {
        if (const RowSet changed = rows_changed(run.last_cells, state.cells); changed != 0) {
            constexpr int most_rows_of_a_small_change = 3;
            run.changing_rows = std::popcount(changed) <= most_rows_of_a_small_change ? run.changing_rows | changed : 0;
            run.last_cells = state.cells;
        }
        const View view =
            view_of(state.cells, video::cursor_visible(), state.cursor_row, run.terminal_size.rows, run.changing_rows);
        fill_frame(view, state.cells, cursor_shown, state.cursor_column, state.cursor_row, run.frame);
        run.frame.cursor_in_cells = cursor_in_cells();
        run.hooks.before_frame(state, run.frame, run.frame_bytes);
        run.turn.news = false;
        run.encoder.encode(run.frame, run.frame_bytes);
        run.shown_generation = state.generation;
    }
    run.full_redraw_pending = false;
    if (!run.frame_bytes.empty())
        session::send(run.frame_bytes);
}

// While the terminal is too small to show the screen, keys would drive the program blind: only
// Ctrl-Break gets through.
void deliver_keys()
{
    const bool screen_shown = can_show(run.terminal_size.columns, run.terminal_size.rows);
    for (const Keystroke& key : run.events.view())
        if (line_mode::active())
            line_mode::hold(key);
        else if (screen_shown || key == pc_keyboard::break_key)
            keyboard::push(key);
    run.events.clear();
}

// Once the terminal has answered everything, what it reported decides how the cursor is shown:
// a terminal that reports its cursor colour gets the program's colour and style and its own back
// at the end; any other keeps its cursor untouched, hidden, and the cursor is drawn in the cells.
// Pure black is what a terminal reports that draws its cursor in the colours of the cell under it,
// which no colour set at the end would bring back. Then the colours it reported decide what the
// screen is drawn with; a change of depth repaints it.
void take_terminal_replies(const TerminalReplies& replies)
{
    run.heard.add(replies);
    if (!run.heard.device_attributes_known())
        return;
    if (const TerminalDescription found = describe_terminal(run.heard);
        found.cursor == CursorColouring::SetAndGivenBack) {
        if (found.cursor_colour_to_restore)
            session::set_user_cursor_colour(*found.cursor_colour_to_restore);
        if (run.heard.cursor_style)
            session::set_user_cursor_style(*run.heard.cursor_style);
        session::show_program_cursor_colour();
        run.cursor = CursorDrawing::Terminals;
    }
    // Colours its own sixteen show as the PC does cost fewer bytes by their short codes.
    run.style.own_colours = own_colours_of(run.heard);
    run.encoder.use_own_colours(run.style.own_colours);
    if (run.colours == ColourSource::Requested)
        return;
    const ColourDepth colours = colours_after_replies(run.style.colours, run.heard);
    if (colours != run.style.colours) {
        run.style.colours = colours;
        run.encoder = FrameEncoder(run.style);
        run.full_redraw_pending = true;
    }
}

// Waits at most `timeout_ms` (-1: without limit) for keys or a signal and takes in what came;
// frames the terminal has not taken yet go out meanwhile. Returns the terminal's replies that
// came; the cursor's style and colour among them are the session's.
TerminalReplies take_input(int timeout_ms)
{
    // Input stays in the terminal while the queue has no room for it, so that nothing is lost.
    const bool reading = keyboard::queue_capacity - keyboard::codes_waiting() >= 2 * max_feed_bytes &&
                         (!line_mode::active() || line_mode::has_room());
    // The wait ends in time for the decoder to tell a lone Esc from a sequence, and for the
    // call's clock to show what it has to show.
    const std::uint64_t now = connection::now_ms();
    // ... and for the cursor drawn in the cells to blink.
    const std::optional<std::uint64_t> blink_due =
        cursor_in_cells() && video::cursor_visible() ? std::optional(picture::next_phase_change(now)) : std::nullopt;
    for (const auto due :
         {run.decoder.deadline(), run.turn.ask_again_at_ms, blink_due, run.replies_judged_missing_at_ms}) {
        if (!due)
            continue;
        const int until_due = static_cast<int>(std::min<std::uint64_t>(*due > now ? *due - now : 0, 1 << 30));
        if (timeout_ms < 0 || until_due < timeout_ms)
            timeout_ms = until_due;
    }
    std::uint8_t bytes[max_feed_bytes];
    const std::size_t count = connection::wait(timeout_ms, {bytes, reading ? sizeof bytes : 0});
    take_requests();
    const bool news = run.turn.news;
    run.turn = run.hooks.after_input(count > 0);
    run.turn.news = run.turn.news || news;
    TerminalReplies replies;
    if (count > 0) {
        run.decoder.feed({bytes, count}, connection::now_ms(), run.events);
        replies = run.decoder.take_replies();
        if (!run.heard.device_attributes_known() && !connection::remote())
            take_terminal_replies(replies);
    }
    // A local terminal's discovery is over once it has answered, or been silent too long.
    if (run.replies_judged_missing_at_ms &&
        (run.heard.device_attributes_known() || connection::now_ms() >= *run.replies_judged_missing_at_ms)) {
        run.decoder.stop_awaiting_replies(connection::now_ms());
        run.replies_judged_missing_at_ms.reset();
    }
    run.decoder.expire(connection::now_ms(), run.events);
    deliver_keys();
    return replies;
}

// The LC_CTYPE locale the environment names, as setlocale looks for it.
std::string_view named_locale()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return value;
    return {};
}

// The character set the locale gives the terminal. The program itself goes on in the C locale.
LocaleCharset read_locale()
{
    const char* in_force = std::setlocale(LC_CTYPE, "");
    const LocaleCharset charset =
        locale_charset(in_force, in_force != nullptr ? ::nl_langinfo(CODESET) : nullptr, named_locale());
    std::setlocale(LC_CTYPE, "C");
    return charset;
}

std::string_view environment(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

// The line mode's start: keys read as for a screen, and the program said in `charset`.
bool start_lines(Charset charset, KeyTable keys, line_mode::Storage storage, const RemoteCall* call)
{
    run = Run();
    run.decoder = KeyDecoder(charset, keys);
    machine::power_on();
    if (call != nullptr) {
        if (!remote_call::take_over(*call, take_input))
            return false;
        run.hooks = {remote_call::before_frame, remote_call::after_input};
        run.turn = remote_call::after_input(false);
    } else if (!session::start(TerminalFamily::PlainText)) {
        return false;
    }
    line_mode::start(charset, storage);
    run.terminal_size = connection::size();
    return true;
}

}  // namespace

bool start_remote(const RemoteCall& call)
{
    if (call.display == Display::Lines)
        return start_lines(call.link.charset, KeyTable::Bbs, line_mode::Storage::Inbox, &call);
    const Dialect dialect = ansi_bbs_dialect(call.link.charset);
    run = Run();
    run.style = dialect.style;
    run.encoder = FrameEncoder(run.style);
    run.decoder = KeyDecoder(dialect.style.charset, KeyTable::Bbs);
    run.frame_bytes.reserve(1 << 17);
    machine::power_on();
    run.decoder.await_replies();
    if (!remote_call::take_over(call, take_input))
        return false;
    run.decoder.stop_awaiting_replies(connection::now_ms());
    // What the caller's terminal turned out to be decides the bytes both ways.
    const TerminalDescription& found = remote_call::terminal_found();
    run.style.charset = found.charset;
    run.style.default_colours = found.default_colours;
    run.encoder = FrameEncoder(run.style);
    run.decoder.set_charset(found.charset);
    run.decoder.set_key_table(found.keys);
    // An xterm's own cursor is coloured as at a local xterm, and its colour given back.
    if (found.cursor == CursorColouring::SetAndGivenBack) {
        session::colour_cursor_as_locally();
        if (found.cursor_colour_to_restore)
            session::set_user_cursor_colour(*found.cursor_colour_to_restore);
        session::show_program_cursor_colour();
    }
    run.encoder.after_take_over();
    run.hooks = {remote_call::before_frame, remote_call::after_input};
    run.turn = remote_call::after_input(false);
    run.terminal_size = connection::size();
    return true;
}

bool start(const Requested& requested)
{
    // A terminal that cannot show a screen (TERM=dumb) gets the line mode; a line takes nothing of
    // TERM, but its character set, as a screen's, from the command line or the locale.
    const bool lines = requested.display == Display::Lines || environment("TERM") == "dumb";
    const DialectChoice choice =
        choose_dialect({lines ? "" : environment("TERM"), environment("COLORTERM"), read_locale()}, requested);
    if (!choice.refusal.empty()) {
        std::fprintf(stderr, "zuk: %s\n", choice.refusal.c_str());
        return false;
    }
    if (lines)
        return start_lines(choice.dialect.style.charset, KeyTable::Terminal, line_mode::Storage::CurrentDirectory,
                           nullptr);
    const Dialect& dialect = choice.dialect;
    run = Run();
    run.style = dialect.style;
    run.colours = requested.colours ? ColourSource::Requested : ColourSource::Found;
    run.encoder = FrameEncoder(run.style);
    run.decoder = KeyDecoder(dialect.style.charset);
    // The largest frame, every cell with its colours in 24 bits, fits without growing.
    run.frame_bytes.reserve(1 << 17);
    machine::power_on();
    if (!session::start(dialect.family))
        return false;
    run.encoder.after_take_over();
    // Where the terminal is asked about itself, the cursor is drawn in the cells until its
    // answers say otherwise; the Linux console keeps its own cursor.
    if (session::asked_for_reports()) {
        run.cursor = CursorDrawing::InCells;
        run.decoder.await_replies();
        run.replies_judged_missing_at_ms = connection::now_ms() + discovery::silent_terminal_ms;
    }
    run.terminal_size = connection::size();
    return true;
}

}  // namespace terminal

// ---- The front end seam ----------------------------------------------------------------------

namespace front_end {

void wait_for_key()
{
    terminal::send_frame();
    while (!keyboard::code_waiting() && !keyboard::break_requested()) {
        terminal::take_input(-1);
        terminal::send_frame();
    }
}

void poll_keys()
{
    terminal::send_frame();
    terminal::take_input(0);
}

void pause(unsigned milliseconds)
{
    terminal::send_frame();
    const std::uint64_t deadline = terminal::connection::now_ms() + milliseconds;
    for (;;) {
        const std::uint64_t now = terminal::connection::now_ms();
        if (now >= deadline)
            break;
        terminal::take_input(static_cast<int>(deadline - now));
        // Only a resize or a return from the background has anything new to show here.
        terminal::send_frame();
    }
}

void ring_bell() { terminal::run.bell_pending = true; }

void write_standard_output(std::string_view bytes)
{
    if (terminal::line_mode::active()) {
        // Said among the lines; the process's own standard output, where it is not that terminal
        // (a file, a pipe), gets it as well at the end.
        terminal::line_mode::standard_output(bytes);
        if (!::isatty(STDOUT_FILENO) && terminal::connection::output() != STDOUT_FILENO)
            terminal::session::hold_standard_output(bytes);
        return;
    }
    terminal::run.standard_output_held = true;
    terminal::session::hold_standard_output(bytes);
}

void end_program(int status)
{
    // A remote call's own ends (its time up, its most applications stored) come here too, the
    // last frame with the warning it ends on.
    // The emulated screen shows the report too, but the terminal shows it on the user's own
    // screen once it is given back: drawn on the screen about to be given away it would only flash.
    if (terminal::line_mode::active())
        terminal::line_mode::end(terminal::lines_view());
    else if (!terminal::run.standard_output_held)
        terminal::send_frame();
    // A caller's terminal has no screen of its own to give back to: the ^C at the cursor is the
    // one it sees.
    const bool broken_off = status == 255 && keyboard::break_requested() && !terminal::connection::remote();
    terminal::session::finish();
    // The ^C the program wrote is on the screen just given away; the user's screen shows it the
    // way the shell's own echo would.
    if (broken_off)
        terminal::session::write_user_terminal("^C\r\n");
    terminal::session::flush_standard_output();
    std::exit(status);
}

}  // namespace front_end
