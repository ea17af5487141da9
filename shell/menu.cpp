// Every move redraws the complete menu: the stored screen wipes the old highlight, so the labels
// and then the new highlight are written again over it.
#include "shell/menu.hpp"

#include "pc/console.hpp"
#include "pc/palette.hpp"
#include "pc/pc_keyboard.hpp"
#include "screens/stored_screens.hpp"

#include <array>
#include <string_view>

namespace shell {
namespace {

constexpr int label_column = 31;

struct MenuItem {
    int row;
    std::string_view normal_label;
    std::string_view highlighted_label;
};

// Item 2 reads differently when highlighted; both labels fill the 17 columns of the box.
constexpr std::array<MenuItem, 3> menu_items{{
    {11, "Apply As Writer..", "Apply As Writer.."},
    {12, "Apply As Sist....", "Apply As Site...."},
    {13, "Quit To DOS......", "Quit To DOS......"},
}};

// The menu takes the code after an extended key's 0 like any other code, so a capital H or P
// moves the highlight as Up or Down does.
constexpr std::uint8_t key_up = pc_keyboard::up.plain.value;
constexpr std::uint8_t key_down = pc_keyboard::down.plain.value;
constexpr std::uint8_t key_enter = pc_keyboard::enter.plain.value;

}  // namespace

void draw_menu_items()
{
    console::set_foreground(palette::blue);
    for (const MenuItem& item : menu_items) {
        console::go_to(label_column, item.row);
        console::put_text(item.normal_label);
    }
}

void draw_menu()
{
    screens::draw_menu_screen();
    draw_menu_items();
}

void show_menu(int selection)
{
    draw_menu();
    console::set_background(palette::black);
    console::set_foreground(palette::light_grey);
    for (int item = 1; item <= 3; ++item) {
        const MenuItem& entry = menu_items[static_cast<std::size_t>(item - 1)];
        if (selection == item) {
            console::go_to(label_column, entry.row);
            console::set_foreground(palette::white);
            console::set_background(palette::black);
            console::put_text(entry.highlighted_label);
            console::new_line();
        }
        // The last item has no reset after it, so choosing 3 leaves white on black current.
        if (item < 3)
            console::set_foreground(palette::light_grey);
    }
    console::set_background(palette::black);
}

MenuChoice choose_from_menu()
{
    int selection = 1;
    show_menu(selection);
    for (;;) {
        std::uint8_t code = console::read_key();
        if (code == 0)
            code = console::read_key();
        if (code == key_up) {
            selection = selection == 1 ? 3 : selection - 1;
            show_menu(selection);
        } else if (code == key_down) {
            selection = selection == 3 ? 1 : selection + 1;
            show_menu(selection);
        } else if (code == key_enter) {
            return static_cast<MenuChoice>(selection);
        }
    }
}

}  // namespace shell
