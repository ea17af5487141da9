// zuk on a web page: the program as the other front ends run it, on the page's canvas.
#include "front_ends/web/web.hpp"
#include "pc/machine.hpp"
#include "shell/shell.hpp"

int main()
{
    machine::power_on();
    web::start();
    shell::run_program();
}
