// zuk on a web page: the program as the other front ends run it, on the page's canvas.
#include "platform/keyboard.hpp"
#include "platform/video_adapter.hpp"
#include "platform/web/web.hpp"
#include "shell/shell.hpp"

int main()
{
    // The machine as DOS leaves it for a program: text mode 3, light grey on black.
    video::power_on(3, 0x07);
    keyboard::reset();
    web::start();
    shell::run_program();
}
