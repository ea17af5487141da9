// zuk: the program in the terminal it is started from, or for one remote caller: as a BBS door
// or a telnet service.
#include "pc/file_system.hpp"
#include "inbox/inbox.hpp"
#include "pc/cells.hpp"
#include "common/command_line.hpp"
#include "pc/front_end.hpp"
#include "front_ends/terminal/options.hpp"
#include "front_ends/terminal/remote/banner.hpp"
#include "front_ends/terminal/remote/remote_call.hpp"
#include "front_ends/terminal/session.hpp"
#include "front_ends/terminal/terminal.hpp"
#include "pc/video_adapter.hpp"
#include "shell/shell.hpp"

#include <cstdio>
#include <string>
#include <variant>

namespace {

// The hang-up of a remote caller leaves nothing half-written in the inbox.
void discard_unfinished_applications() { inbox::discard_all(); }

// A caller who has stored as many applications as one call may is told so on row 25, in the
// call's banner, when the next one would be stored; then the call ends.
[[noreturn]] void end_call_at_most(int most)
{
    char text[81];
    std::snprintf(text, sizeof text, " One call may send %d application%s, no more: this one is not kept. Goodbye. ",
                  most, most == 1 ? "" : "s");
    terminal::overlay_banner(text, video::cell_buffer());
    video::note_change();
    front_end::pause(5000);
    front_end::end_program(terminal::most_applications_status);
}

}  // namespace

int main(int argc, char** argv)
{
    const terminal::Options options = terminal::read_options(argc, argv);
    if (const auto* ending = std::get_if<command_line::Ending>(&options))
        return command_line::finish(*ending);
    if (const auto* local = std::get_if<terminal::LocalRun>(&options)) {
        if (!terminal::start(local->requested))
            return 1;
        shell::run_program();
    }

    const auto& remote = std::get<terminal::RemoteRun>(options);
    terminal::RemoteCall call;
    std::string error;
    std::string notes;
    const bool prepared = terminal::prepare_remote_call(remote.request, call, error, notes);
    std::fputs(notes.c_str(), stderr);
    if (!prepared) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return command_line::usage_status;
    }
    if (!inbox::open(remote.inbox_directory.c_str(), {std::to_string(call.node), call.alias, call.real_name, {}},
                     error)) {
        std::fprintf(stderr, "zuk: %s\n", error.c_str());
        return command_line::usage_status;
    }
    inbox::set_most(remote.most_applications, end_call_at_most);
    file_system::set_destination(inbox::destination);
    terminal::session::set_hang_up_cleanup(discard_unfinished_applications);
    inbox::set_terminal_name(terminal::remote_call::caller_terminal);
    if (!terminal::start_remote(call))
        return command_line::usage_status;
    shell::run_program();
}
