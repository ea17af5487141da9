// The main menu: three labels in the box of the menu screen, a white-on-black highlight moved
// with Up and Down, and Enter to choose.
#pragma once

namespace shell {

void draw_menu_items();
void draw_menu();

// Redraws the whole menu with `selection` (1-3) highlighted; 0 highlights none.
void show_menu(int selection);

// Returns the item (1-3) highlighted when Enter is pressed.
int choose_from_menu();

}  // namespace shell
