// The remote call's start, its part in the front end's turns and its ends.
#include "front_ends/terminal/remote/remote_call.hpp"

#include "front_ends/terminal/connection.hpp"
#include "front_ends/terminal/discovery.hpp"
#include "front_ends/terminal/remote/banner.hpp"
#include "front_ends/terminal/remote/call_clock.hpp"
#include "front_ends/terminal/remote/cterm.hpp"
#include "front_ends/terminal/session.hpp"
#include "front_ends/terminal/terminal.hpp"
#include "inbox/inbox.hpp"
#include "inbox/settings.hpp"
#include "pc/file_system.hpp"
#include "pc/front_end.hpp"

#include <cstdio>

namespace terminal::remote_call {
namespace {

// The typeface the caller's terminal shows: its own code page 437 font, or the program's loaded.
enum class Typeface : std::uint8_t { Terminals, Programs };

// What the call keeps from its start to its end.
struct Call {
    std::optional<CallClock> clock;
    // The warning last shown.
    std::optional<CallWarning> shown_warning;
    // The CTerm font slot the program's character set goes to (none for a terminal that cannot
    // take it).
    std::optional<int> font_slot;
    Typeface typeface_shown = Typeface::Terminals;
    // What the caller's terminal was found to be.
    TerminalDescription terminal;
    // Set once the call's time is up: the last frame still shows the last warning.
    bool ended = false;
};
Call call;

// Asks one round of `questions` and reads the answers into `found` until the device attributes,
// asked last, are answered, or the wait judges the rest missing; keys typed meanwhile go to the
// program as at any time.
void ask_round(std::string_view questions, ReadReplies read, TerminalReplies& found)
{
    session::send(questions);
    discovery::AnswerWait wait(connection::now_ms());
    for (std::uint64_t now = connection::now_ms(); now < wait.deadline_ms(); now = connection::now_ms()) {
        const TerminalReplies answers = read(static_cast<int>(wait.deadline_ms() - now));
        if (!answers.any())
            continue;
        wait.heard(connection::now_ms());
        found.add(answers);
        if (answers.device_attributes_known())
            break;
    }
}

// Asks the caller's terminal what it is, round by round, and describes it. An answer that comes
// after the discovery is swallowed by the key decoder.
TerminalDescription discover_terminal(const RemoteCall& remote, ReadReplies read)
{
    const auto probe = remote.forced_charset ? discovery::Probe::None : discovery::Probe::Charset;
    TerminalReplies found;
    ask_round(discovery::first_round(probe), read, found);
    // Only a terminal that answered the device attributes is asked a second round, and it ends at
    // their answer again; so its first answer is waited for as long as a silent terminal's, not
    // for a few of the first round's trips, which a moment's load on either side outlasts.
    if (const std::string more = discovery::second_round(found); !more.empty())
        ask_round(more, read, found);
    return describe_terminal(
        {found, connection::telnet_terminal_type(), connection::telnet_charset(), remote.forced_charset});
}

// The caller's terminal, for the inbox's log: its names and what was found; the terminal type its
// telnet client gave as it gave it by then.
std::string caller_terminal() { return call.terminal.summary(connection::telnet_terminal_type()); }

}  // namespace

const TerminalDescription& terminal_found() { return call.terminal; }

namespace {

// The call's time is up: the caller is dropped.
[[noreturn]] void end_call(CallEnd end)
{
    call.ended = true;
    front_end::end_program(end == CallEnd::Idle ? idle_status : out_of_time_status);
}

// A caller whose application a limit refuses (as many as one call may store, or as many as the
// inbox takes in an hour) is told so on row 25 when it would be stored; then the call ends with
// the limit's status.
[[noreturn]] void end_call_refused(const inbox::Refusal& refusal)
{
    overlay_banner(refusal_notice(refusal), video::cell_buffer());
    video::note_change();
    front_end::pause(5000);
    front_end::end_program(refusal.limit == inbox::Limit::MostOfTheRun ? most_applications_status
                           : refusal.limit == inbox::Limit::InboxHour  ? hourly_limit_status
                                                                       : address_hourly_limit_status);
}

// Opens the inbox for `caller` as the settings and the command line say, and makes it where the
// application files go. False after the line that says why on standard error.
bool open_inbox(const InboxRequest& request, const inbox::Caller& caller)
{
    inbox::Settings settings;
    std::string error;
    if (!inbox::read_settings(request.config_file ? request.config_file->c_str() : nullptr, settings, error)) {
        std::fprintf(stderr, "zuk: %s\n", error.c_str());
        return false;
    }
    const std::string& directory = request.directory ? *request.directory : settings.inbox;
    if (!inbox::open(directory.c_str(), caller, error, settings.rules)) {
        std::fprintf(stderr, "zuk: %s\n", error.c_str());
        return false;
    }
    inbox::set_most(request.most_applications);
    inbox::set_refusal_handler(end_call_refused);
    file_system::set_destination(inbox::destination);
    // A hang-up leaves nothing half-written in the inbox.
    session::set_hang_up_cleanup(inbox::discard_all);
    return true;
}

}  // namespace

bool start(const RemoteRun& run)
{
    RemoteCall remote;
    std::string error;
    std::string notes;
    const bool prepared = prepare_remote_call(run.request, remote, error, notes);
    std::fputs(notes.c_str(), stderr);
    if (!prepared) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (!open_inbox(run.inbox, {remote.node, remote.alias, remote.real_name, remote.address}))
        return false;
    inbox::set_terminal_name(caller_terminal);
    return start_remote(remote);
}

bool take_over(const RemoteCall& remote, ReadReplies read)
{
    call = Call{};
    // A caller without a screen is asked nothing: the questions would reach them as text.
    if (remote.display == Display::Lines) {
        if (!session::start(TerminalFamily::PlainText, remote.link))
            return false;
        call.clock.emplace(remote.limits, connection::now_ms());
        return true;
    }
    if (!session::start(TerminalFamily::AnsiBbs, remote.link))
        return false;
    call.terminal = discover_terminal(remote, read);
    if (call.terminal.size)
        connection::set_reported_size(*call.terminal.size);
    connection::set_charset(call.terminal.charset);
    call.font_slot = call.terminal.font_slot;
    if (call.font_slot) {
        // Font 0 again at every end, signals and hang-ups included.
        std::string reset;
        cterm::append_font_select(0, reset);
        session::add_to_give_back(reset);
    }
    // The call's time starts once its terminal is known.
    call.clock.emplace(remote.limits, connection::now_ms());
    return true;
}

void before_frame(const video::AdapterState& state, Frame& frame, std::string& bytes)
{
    // The typeface follows the adapter's: the terminal's own code page 437 font stands for the
    // standard character set.
    const Typeface wanted = state.user_font_loaded ? Typeface::Programs : Typeface::Terminals;
    if (call.font_slot && wanted != call.typeface_shown) {
        if (wanted == Typeface::Programs)
            cterm::append_font_load(*call.font_slot, video::font_in_force(state), bytes);
        cterm::append_font_select(wanted == Typeface::Programs ? *call.font_slot : 0, bytes);
        call.typeface_shown = wanted;
    }
    if (!call.ended)
        call.shown_warning = call.clock ? call.clock->warning(connection::now_ms()) : std::nullopt;
    if (call.shown_warning)
        overlay_call_warning(*call.shown_warning, frame.cells, frame.rows);
}

Turn after_input(bool keys)
{
    if (!call.clock)
        return {};
    const std::uint64_t now = connection::now_ms();
    if (keys)
        call.clock->key_pressed(now);
    call.clock->set_stalled_since(connection::stalled_since_ms());
    if (const auto end = call.clock->ended(now))
        end_call(*end);
    return {call.clock->warning(now) != call.shown_warning, call.clock->next_change(now)};
}

}  // namespace terminal::remote_call
