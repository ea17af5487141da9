// The four full-screen pictures the program shows, each drawn from its stored stream.
#pragma once

namespace screens {

void draw_title_screen();
void draw_menu_screen();
void draw_writer_screen();
void draw_site_screen();

}  // namespace screens
