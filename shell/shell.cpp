// The run, step by step. Before the first pass the menu is drawn over the title screen without
// a clear: that drawing sets the black background the rest of the run uses.
#include "shell/shell.hpp"

#include "applications/forms.hpp"
#include "pc/console.hpp"
#include "pc/front_end.hpp"
#include "pc/palette.hpp"
#include "screens/character_set.hpp"
#include "shell/menu.hpp"
#include "shell/sequences.hpp"

namespace shell {
namespace {

bool quit_flag = false;

}  // namespace

bool quit_requested() { return quit_flag; }

void run_menu_pass()
{
    quit_flag = false;
    console::clear_screen();
    draw_menu();
    switch (choose_from_menu()) {
    case MenuChoice::WriterApplication:
        console::clear_screen();
        applications::run_writer_application();
        screens::hide_cursor();
        break;
    case MenuChoice::SiteApplication:
        console::clear_screen();
        applications::run_site_application();
        screens::hide_cursor();
        break;
    case MenuChoice::Quit: quit_flag = true; break;
    }
}

void run_program()
{
    quit_flag = false;
    console::start_console();
    screens::set_up_display();
    screens::hide_cursor();
    console::set_foreground(palette::light_grey);
    console::clear_screen();
    opening_sequence();
    draw_menu();
    show_menu(0);
    do {
        run_menu_pass();
    } while (!quit_flag);
    closing_sequence();
    console::reset_text_mode();
    front_end::end_program(0);
}

}  // namespace shell
