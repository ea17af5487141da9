// zuk: the program in the terminal it is started from, or for one remote caller: as a BBS door
// or a telnet service.
#include "common/command_line.hpp"
#include "front_ends/terminal/options.hpp"
#include "front_ends/terminal/remote/remote_call.hpp"
#include "front_ends/terminal/terminal.hpp"
#include "shell/shell.hpp"

#include <variant>

int main(int argc, char** argv)
{
    const terminal::Options options = terminal::read_options(argc, argv);
    if (const auto* ending = std::get_if<command_line::Ending>(&options))
        return command_line::finish(*ending);
    if (const auto* remote = std::get_if<terminal::RemoteRun>(&options)) {
        if (!terminal::remote_call::start(*remote))
            return command_line::usage_status;
    } else if (!terminal::start(std::get<terminal::LocalRun>(options).requested)) {
        return 1;
    }
    shell::run_program();
}
