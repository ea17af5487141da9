// The four full-screen pictures, each a stream crunched at build time from screens/art/.
#include "screens/stored_screens.hpp"

#include "screens/menu_stream.hpp"
#include "screens/site_form_stream.hpp"
#include "screens/title_stream.hpp"
#include "screens/uncrunch.hpp"
#include "screens/writer_form_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace screens {

namespace {

template <std::size_t Length>
void draw(const std::uint8_t (&stream)[Length])
{
    static_assert(Length <= 65535, "a stream's length is a 16-bit count");
    uncrunch(stream, &video::cell_buffer()[0], static_cast<std::uint16_t>(Length));
}

}  // namespace

void draw_title_screen() { draw(title_stream); }
void draw_menu_screen() { draw(menu_stream); }
void draw_writer_screen() { draw(writer_form_stream); }
void draw_site_screen() { draw(site_form_stream); }

}  // namespace screens
