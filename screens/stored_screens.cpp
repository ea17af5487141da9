// Placeholder screens: nothing is drawn until the art exists.
#include "screens/stored_screens.hpp"

namespace screens {

void draw_title_screen() {}
void draw_menu_screen() {}
void draw_writer_screen() {}
void draw_site_screen() {}

}  // namespace screens
