// zuk: the program in the terminal it is started from, or for one remote caller: as a BBS door
// or a telnet service.
#include "applications/file_system.hpp"
#include "inbox/inbox.hpp"
#include "platform/command_line.hpp"
#include "platform/terminal/options.hpp"
#include "platform/terminal/session.hpp"
#include "platform/terminal/terminal.hpp"
#include "shell/shell.hpp"

#include <cstdio>
#include <string>
#include <variant>

namespace {

// The hang-up of a remote caller leaves nothing half-written in the inbox.
void discard_unfinished_applications() { inbox::discard_all(); }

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
    if (!prepared ||
        !inbox::open(remote.inbox_directory.c_str(), {std::to_string(call.node), call.alias, call.real_name, {}}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return command_line::usage_status;
    }
    file_system::set_destination(inbox::destination);
    terminal::session::set_hang_up_cleanup(discard_unfinished_applications);
    if (!terminal::start_remote(call))
        return command_line::usage_status;
    shell::run_program();
}
