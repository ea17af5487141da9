// The terminal front end: a frame goes out whenever the program waits, and keys come in while
// it waits. Waiting is poll() on the terminal and on the signals' wake pipe, so an idle program
// costs nothing.
#include "platform/front_end.hpp"

#include "platform/keyboard.hpp"
#include "platform/machine.hpp"
#include "platform/terminal/call_clock.hpp"
#include "platform/terminal/cterm.hpp"
#include "platform/terminal/frame_encoder.hpp"
#include "platform/terminal/key_decoder.hpp"
#include "platform/terminal/session.hpp"
#include "platform/terminal/terminal.hpp"
#include "platform/video_adapter.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {
namespace {

FrameEncoder encoder;
KeyDecoder decoder;
Keystrokes events;
Frame frame;
std::string frame_bytes;

session::Size terminal_size;
bool full_redraw_pending = true;
bool notice_shown = false;
bool bell_pending = false;
bool standard_output_held = false;
std::uint64_t shown_generation = 0;

// A remote call: its clock, the warning last shown, and the CTerm font slot the program's
// character set goes to (none for a terminal that cannot take it).
std::optional<CallClock> call_clock;
std::optional<CallWarning> shown_warning;
std::optional<int> font_slot;
bool program_font_shown = false;

std::uint64_t now_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

bool fits(session::Size size) { return size.columns >= video::screen_columns && size.rows >= video::screen_rows; }

void take_requests()
{
    const session::Requests requests = session::take_requests();
    if (requests.resized || requests.redraw) {
        terminal_size = session::size();
        full_redraw_pending = true;
    }
}

void send_frame()
{
    take_requests();
    if (!session::active())
        return;
    // A full redraw replaces whatever is still queued; otherwise a frame waits until the
    // terminal has taken the last one, and then shows the screen as it is by then.
    if (full_redraw_pending)
        session::drop_unsent();
    else if (session::sending())
        return;
    frame_bytes.clear();
    if (bell_pending) {
        frame_bytes += '\a';
        bell_pending = false;
    }
    const video::AdapterState& state = video::state();
    if (full_redraw_pending) {
        encoder.forget();
        notice_shown = false;
    }
    if (!fits(terminal_size)) {
        if (!notice_shown) {
            encode_size_notice(terminal_size.columns, terminal_size.rows, frame_bytes);
            notice_shown = true;
        }
    } else if (const auto warning = call_clock ? call_clock->warning(now_ms()) : std::nullopt;
               full_redraw_pending || state.generation != shown_generation || warning != shown_warning) {
        // The typeface follows the adapter's: the terminal's own code page 437 font stands for
        // the standard character set.
        if (font_slot && state.user_font_loaded != program_font_shown) {
            if (state.user_font_loaded)
                cterm::append_font_load(*font_slot, video::font_in_force(state), frame_bytes);
            cterm::append_font_select(state.user_font_loaded ? *font_slot : 0, frame_bytes);
            program_font_shown = state.user_font_loaded;
        }
        frame.cells = state.cells;
        if (warning)
            overlay_call_warning(*warning, frame.cells);
        shown_warning = warning;
        frame.cursor_visible = video::cursor_visible();
        frame.cursor_column = state.cursor_column;
        frame.cursor_row = state.cursor_row;
        encoder.encode(frame, frame_bytes);
        shown_generation = state.generation;
    }
    full_redraw_pending = false;
    if (!frame_bytes.empty())
        session::send(frame_bytes);
}

// The call's time is up: the screen is put back and the caller dropped.
[[noreturn]] void end_call(CallEnd end)
{
    session::finish();
    std::exit(end == CallEnd::Idle ? idle_status : out_of_time_status);
}

void deliver_keys()
{
    for (const Keystroke& key : events.view())
        keyboard::push(key);
    events.clear();
}

// Waits at most `timeout_ms` (-1: without limit) for keys or a signal and takes in what came;
// frames the terminal has not taken yet go out meanwhile. Returns the terminal's replies that
// came; the cursor's style and colour among them are the session's.
TerminalReplies take_input(int timeout_ms)
{
    // Input stays in the terminal while the queue has no room for it, so that nothing is lost.
    const bool reading = keyboard::queue_capacity - keyboard::codes_waiting() >= 2 * max_feed_bytes;
    if (const auto due = decoder.deadline()) {
        const std::uint64_t now = now_ms();
        const int until_due = *due > now ? static_cast<int>(*due - now) : 0;
        if (timeout_ms < 0 || until_due < timeout_ms)
            timeout_ms = until_due;
    }
    if (call_clock) {
        const std::uint64_t now = now_ms();
        if (const auto change = call_clock->next_change(now)) {
            const int until_change = static_cast<int>(std::min<std::uint64_t>(*change - now, 1 << 30));
            if (timeout_ms < 0 || until_change < timeout_ms)
                timeout_ms = until_change;
        }
    }
    std::uint8_t bytes[max_feed_bytes];
    const std::size_t count = session::wait(timeout_ms, {bytes, reading ? sizeof bytes : 0});
    take_requests();
    if (call_clock) {
        if (count > 0)
            call_clock->key_pressed(now_ms());
        call_clock->set_stalled_since(session::stalled_since_ms());
        if (const auto end = call_clock->ended(now_ms()))
            end_call(*end);
    }
    TerminalReplies replies;
    if (count > 0) {
        decoder.feed({bytes, count}, now_ms(), events);
        replies = decoder.take_replies();
        if (replies.cursor_style)
            session::set_user_cursor_style(*replies.cursor_style);
        if (replies.cursor_colour)
            session::set_user_cursor_colour(*replies.cursor_colour);
    }
    decoder.expire(now_ms(), events);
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

// Asks the caller's terminal its size and kind and reads the answers, 2 seconds at most in all;
// keys typed meanwhile go to the program as at any time. An answer later than that is swallowed.
TerminalReplies discover_terminal()
{
    TerminalReplies found;
    decoder.await_replies();
    session::send(cterm::discovery_queries);
    const std::uint64_t deadline = now_ms() + cterm::discovery_ms;
    bool asked_font_state = false;
    for (std::uint64_t now = now_ms(); now < deadline; now = now_ms()) {
        if (found.size && found.device_attributes_known() && (!cterm::loads_fonts(found) || found.first_free_font_slot))
            break;
        if (cterm::loads_fonts(found) && !asked_font_state) {
            session::send(cterm::font_state_query);
            asked_font_state = true;
        }
        found.add(take_input(static_cast<int>(deadline - now)));
    }
    decoder.stop_awaiting_replies();
    return found;
}

}  // namespace

bool start_remote(const RemoteCall& call)
{
    const Dialect dialect = ansi_bbs_dialect(call.link.charset);
    encoder = FrameEncoder(dialect.style);
    decoder = KeyDecoder(dialect.style.charset, KeyTable::Bbs);
    frame_bytes.reserve(1 << 17);
    machine::power_on();
    if (!session::start(TerminalFamily::AnsiBbs, call.link))
        return false;
    const TerminalReplies found = discover_terminal();
    if (found.size)
        session::set_reported_size({found.size->columns, found.size->rows});
    font_slot = cterm::font_slot(found);
    if (font_slot) {
        // Font 0 again at every end, signals and hang-ups included.
        std::string reset;
        cterm::append_font_select(0, reset);
        session::add_to_give_back(reset);
    }
    terminal_size = session::size();
    call_clock.emplace(call.limits, now_ms());
    return true;
}

bool start(const Requested& requested)
{
    const DialectChoice choice = choose_dialect({environment("TERM"), environment("COLORTERM"), read_locale()}, requested);
    if (!choice.refusal.empty()) {
        std::fprintf(stderr, "zuk: %s\n", choice.refusal.c_str());
        return false;
    }
    const Dialect& dialect = choice.dialect;
    encoder = FrameEncoder(dialect.style);
    decoder = KeyDecoder(dialect.style.charset);
    // The largest frame, every cell with its colours in 24 bits, fits without growing.
    frame_bytes.reserve(1 << 17);
    machine::power_on();
    if (!session::start(dialect.family))
        return false;
    if (session::asked_for_reports())
        decoder.await_replies();
    terminal_size = session::size();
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
    const std::uint64_t deadline = terminal::now_ms() + milliseconds;
    for (;;) {
        const std::uint64_t now = terminal::now_ms();
        if (now >= deadline)
            break;
        terminal::take_input(static_cast<int>(deadline - now));
        // Only a resize or a return from the background has anything new to show here.
        terminal::send_frame();
    }
}

void ring_bell() { terminal::bell_pending = true; }

void write_standard_output(std::string_view bytes)
{
    terminal::standard_output_held = true;
    terminal::session::hold_standard_output(bytes);
}

void end_program(int status)
{
    // The emulated screen shows the report too, but the terminal shows it on the user's own
    // screen once it is given back: drawn on the screen about to be given away it would only flash.
    if (!terminal::standard_output_held)
        terminal::send_frame();
    const bool broken_off = status == 255 && keyboard::break_requested();
    terminal::session::finish();
    // The ^C the program wrote is on the screen just given away; the user's screen shows it the
    // way the shell's own echo would.
    if (broken_off)
        terminal::session::write_user_terminal("^C\r\n");
    terminal::session::flush_standard_output();
    std::exit(status);
}

}  // namespace front_end
