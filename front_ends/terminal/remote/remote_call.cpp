#include "front_ends/terminal/remote/remote_call.hpp"

#include "front_ends/terminal/connection.hpp"
#include "front_ends/terminal/remote/call_clock.hpp"
#include "front_ends/terminal/remote/cterm.hpp"
#include "front_ends/terminal/session.hpp"
#include "front_ends/terminal/terminal.hpp"

#include <cstdio>
#include <cstdlib>

namespace terminal::remote_call {
namespace {

// The call's clock, the warning last shown, and the CTerm font slot the program's character set
// goes to (none for a terminal that cannot take it).
std::optional<CallClock> call_clock;
std::optional<CallWarning> shown_warning;
std::optional<int> font_slot;
bool program_font_shown = false;
std::optional<int> cterm_version;

// Asks the caller's terminal its size and kind and reads the answers, 2 seconds at most in all;
// keys typed meanwhile go to the program as at any time. An answer later than that is swallowed
// by the key decoder.
TerminalReplies discover_terminal(ReadReplies read)
{
    TerminalReplies found;
    session::send(cterm::discovery_queries);
    const std::uint64_t deadline = connection::now_ms() + cterm::discovery_ms;
    bool asked_font_state = false;
    for (std::uint64_t now = connection::now_ms(); now < deadline; now = connection::now_ms()) {
        if (found.size && found.device_attributes_known() && (!cterm::loads_fonts(found) || found.first_free_font_slot))
            break;
        if (cterm::loads_fonts(found) && !asked_font_state) {
            session::send(cterm::font_state_query);
            asked_font_state = true;
        }
        found.add(read(static_cast<int>(deadline - now)));
    }
    return found;
}

// The call's time is up: the screen is put back and the caller dropped.
[[noreturn]] void end_call(CallEnd end)
{
    session::finish();
    std::exit(end == CallEnd::Idle ? idle_status : out_of_time_status);
}

}  // namespace

bool start(const RemoteCall& call, ReadReplies read)
{
    if (!session::start(TerminalFamily::AnsiBbs, call.link))
        return false;
    const TerminalReplies found = discover_terminal(read);
    if (found.size)
        connection::set_reported_size(*found.size);
    font_slot = cterm::font_slot(found);
    cterm_version = found.cterm_version;
    if (font_slot) {
        // Font 0 again at every end, signals and hang-ups included.
        std::string reset;
        cterm::append_font_select(0, reset);
        session::add_to_give_back(reset);
    }
    // The call's time starts once its terminal is known.
    call_clock.emplace(call.limits, connection::now_ms());
    return true;
}

void before_frame(const video::AdapterState& state, Frame& frame, std::string& bytes)
{
    // The typeface follows the adapter's: the terminal's own code page 437 font stands for the
    // standard character set.
    if (font_slot && state.user_font_loaded != program_font_shown) {
        if (state.user_font_loaded)
            cterm::append_font_load(*font_slot, video::font_in_force(state), bytes);
        cterm::append_font_select(state.user_font_loaded ? *font_slot : 0, bytes);
        program_font_shown = state.user_font_loaded;
    }
    shown_warning = call_clock ? call_clock->warning(connection::now_ms()) : std::nullopt;
    if (shown_warning)
        overlay_call_warning(*shown_warning, frame.cells, frame.rows);
}

Turn after_input(bool keys)
{
    if (!call_clock)
        return {};
    const std::uint64_t now = connection::now_ms();
    if (keys)
        call_clock->key_pressed(now);
    call_clock->set_stalled_since(connection::stalled_since_ms());
    if (const auto end = call_clock->ended(now))
        end_call(*end);
    return {call_clock->warning(now) != shown_warning, call_clock->next_change(now)};
}

std::string caller_terminal()
{
    if (cterm_version) {
        char name[32];
        std::snprintf(name, sizeof name, "CTerm %d.%03d", *cterm_version / 1000, *cterm_version % 1000);
        return name;
    }
    return std::string(connection::telnet_terminal_type());
}

}  // namespace terminal::remote_call
