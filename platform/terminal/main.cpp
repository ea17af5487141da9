// zuk: the program in the terminal it is started from.
#include "platform/terminal/terminal.hpp"
#include "shell/shell.hpp"

int main()
{
    if (!terminal::start())
        return 1;
    shell::run_program();
}
