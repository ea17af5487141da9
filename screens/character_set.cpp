// The program's character set, the display set-up that loads it, and the two cursor shapes.
#include "screens/character_set.hpp"

#include <cstdint>

namespace screens {

// Drawn in pc/glyphs/ and generated into the build tree by zuk-make-font.
extern const video::FontTable program_font;

namespace {

// A start line after the end line shows no cursor at all.
constexpr std::uint8_t hidden_cursor_start = 1;
constexpr std::uint8_t hidden_cursor_end = 0;
// An underline on the letters' base line and the line below it.
constexpr std::uint8_t form_cursor_start = 12;
constexpr std::uint8_t form_cursor_end = 13;

}  // namespace

const video::FontTable& font_table() { return program_font; }

void set_up_display()
{
    video::select_display_page(0);
    // The mode set brings back the adapter's own character set, so ours has to follow it.
    video::set_video_mode(3);
    video::load_user_font(font_table());
}

void hide_cursor() { video::set_cursor_shape(hidden_cursor_start, hidden_cursor_end); }

void show_cursor() { video::set_cursor_shape(form_cursor_start, form_cursor_end); }

}  // namespace screens
