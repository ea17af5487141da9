// The emulated adapter: its memory and the BIOS services the program calls.
#include "pc/video_adapter.hpp"

#include "pc/standard_font.hpp"

#include <algorithm>
#include <cstring>

namespace video {
namespace {

// Holds the one adapter state that the console writes and front ends read. Mode, cursor shape,
// page and font requests are packed into registers by small wrappers and go through one
// dispatcher, while cells and cursor position are changed directly. Services and cursor moves
// raise the generation counter themselves; code that writes into the cell buffer has to see that
// note_change runs afterwards.
AdapterState adapter;

void fill_screen(TextAttribute attribute) { adapter.cells.fill(ScreenCell{' ', attribute}); }

}  // namespace

const AdapterState& state() { return adapter; }
CellBuffer& cell_buffer() { return adapter.cells; }

ScreenCell& cell_at(int column, int row) { return cell_at(adapter.cells, column, row); }

const FontTable& font_in_force() { return font_in_force(adapter); }

const FontTable& font_in_force(const AdapterState& shown)
{
    // The result refers into `shown` when a user set is loaded, so it must not outlive that state.
    return shown.user_font_loaded ? shown.user_font : standard_font;
}

bool cursor_visible() { return cursor_visible(adapter); }

bool cursor_visible(const AdapterState& shown)
{
    if (shown.cursor_shape_standard)
        return true;
    // Bit 5 of the start register switches the cursor off on a VGA; a start after the end shows
    // nothing either.
    if (shown.cursor_start & cursor_off_bit)
        return false;
    // Equal lines still show a cursor: 13 to 14 and 14 to 14 are visible, 14 to 13 is not.
    return (shown.cursor_start & cursor_line_mask) <= (shown.cursor_end & cursor_line_mask);
}

void set_cursor_position(int column, int row)
{
    adapter.cursor_column = column;
    adapter.cursor_row = row;
    note_change();
}

void note_change() { ++adapter.generation; }

void call_video_service(ServiceCall& call, const std::uint8_t* user_font_source)
{
    const std::uint8_t ah = static_cast<std::uint8_t>(call.ax >> 8);
    const std::uint8_t al = static_cast<std::uint8_t>(call.ax & 0xFF);
    switch (ah) {
    case 0x00:
        // Every mode this adapter knows comes up as the 80x25 colour text screen.
        adapter.video_mode = al;
        fill_screen(0x07);
        adapter.user_font_loaded = false;
        adapter.cursor_shape_standard = true;
        adapter.cursor_start = standard_cursor_start;
        adapter.cursor_end = standard_cursor_end;
        adapter.cursor_column = 1;
        adapter.cursor_row = 1;
        break;
    case 0x01:
        adapter.cursor_shape_standard = false;
        adapter.cursor_start = static_cast<std::uint8_t>(call.cx >> 8);
        adapter.cursor_end = static_cast<std::uint8_t>(call.cx & 0xFF);
        break;
    case 0x05: adapter.display_page = al; break;
    case 0x11:
        if (al == 0x10 && user_font_source != nullptr) {
            const int bytes_per_glyph = call.bx >> 8;
            const int count = call.cx;
            const int first_code = call.dx;
            if (bytes_per_glyph == glyph_height && (call.bx & 0xFF) == 0) {
                // The first load starts from the standard set, so that codes outside the loaded
                // range keep their standard glyphs; a later load keeps the earlier user glyphs
                // instead.
                if (!adapter.user_font_loaded)
                    adapter.user_font = standard_font;
                // The source begins with the glyph for first_code, hence i alone indexes it.
                // Loading 10 glyphs from code 250 copies six, to bytes 4000 to 4095, and the bound
                // keeps the rest out of the table.
                for (int i = 0; i < count && first_code + i < 256; ++i)
                    std::memcpy(&adapter.user_font[static_cast<std::size_t>((first_code + i) * glyph_height)],
                                user_font_source + static_cast<std::ptrdiff_t>(i * glyph_height), glyph_height);
                adapter.user_font_loaded = true;
            }
        }
        break;
    default: break;
    }
    // Also reached by an unknown or refused service, which raises the count but changes nothing
    // else.
    note_change();
}

void select_display_page(std::uint8_t page)
{
    ServiceCall call;
    call.ax = static_cast<std::uint16_t>(0x0500 | page);
    call_video_service(call);
}

void set_video_mode(std::uint8_t mode)
{
    ServiceCall call;
    call.ax = static_cast<std::uint16_t>(0x0000 | mode);
    call_video_service(call);
}

void load_user_font(const FontTable& table)
{
    ServiceCall call;
    call.ax = 0x1110;
    call.bx = 16 << 8;  // BH bytes per glyph, BL block 0
    call.cx = 256;
    call.dx = 0;
    call_video_service(call, table.data());
}

void set_cursor_shape(std::uint8_t start, std::uint8_t end)
{
    ServiceCall call;
    call.ax = 0x0100;
    // Start 13 and end 14 give CX 0x0D0E.
    call.cx = static_cast<std::uint16_t>(start << 8 | end);
    call_video_service(call);
}

void power_on(std::uint8_t mode, TextAttribute attribute)
{
    adapter = AdapterState{};
    adapter.video_mode = mode;
    fill_screen(attribute);
    note_change();
}

}  // namespace video
