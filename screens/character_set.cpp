// Placeholder character set: a blank table until the glyphs exist.
#include "screens/character_set.hpp"

namespace screens {
namespace {

constexpr video::FontTable blank_font{};

}  // namespace

const video::FontTable& font_table() { return blank_font; }

void set_up_display()
{
    video::select_display_page(0);
    video::set_video_mode(3);
    video::load_user_font(font_table());
}

void hide_cursor() { video::set_cursor_shape(1, 0); }
void show_cursor() { video::set_cursor_shape(12, 13); }

}  // namespace screens
