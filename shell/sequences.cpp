// Placeholder sequences: the title screen and one key each.
#include "shell/sequences.hpp"

#include "platform/console.hpp"
#include "screens/stored_screens.hpp"

namespace shell {

void opening_sequence()
{
    screens::draw_title_screen();
    console::read_key();
}

void closing_sequence()
{
    console::clear_screen();
    screens::draw_title_screen();
    console::read_key();
}

}  // namespace shell
