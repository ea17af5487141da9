// The main menu: three labels in the box of the menu screen, a white-on-black highlight moved
// with Up and Down, and Enter to choose.
#pragma once

namespace shell {

void draw_menu_items();
void draw_menu();

// Redraws the whole menu with `selection` (1-3) highlighted; 0 highlights none.
void show_menu(int selection);

// The items, numbered as the menu shows them from the top.
enum class MenuChoice : int {
    WriterApplication = 1,
    SiteApplication = 2,
    Quit = 3,
};

// Returns the item highlighted when Enter is pressed.
MenuChoice choose_from_menu();

}  // namespace shell
