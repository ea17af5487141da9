// The program's character set, the display set-up that loads it, and the two cursor shapes.
#pragma once

#include "pc/video_adapter.hpp"

namespace screens {

const video::FontTable& font_table();

void set_up_display();
void hide_cursor();
void show_cursor();

}  // namespace screens
