// The three blocking animations. Each draws at the console cursor through the console alone and
// leaves the key that ends it queued; every wait is a console pause or key test, so the time they
// take is the console's.
#include "effects/text_effects.hpp"

#include "pc/console.hpp"
#include "pc/palette.hpp"
#include "pc/teletype.hpp"

#include <array>

namespace effects {
namespace {

// Dark grey, light grey, white, light grey, dark grey, black: the last write hides the text on
// a black background.
constexpr std::array<int, 6> flash_colours{palette::dark_grey,  palette::light_grey, palette::white,
                                           palette::light_grey, palette::dark_grey,  palette::black};

constexpr int prompt_bracket_colour = palette::white;
constexpr int prompt_box_colour = palette::light_grey;
constexpr int prompt_text_colour = palette::dark_grey;
constexpr std::uint8_t prompt_box = 254;  // ■

constexpr int spinner_colour = palette::red;
constexpr unsigned spinner_frame_ms = 50;
// ─ \ │ /
constexpr std::array<std::uint8_t, 4> spinner_frames{196, 92, 179, 47};

}  // namespace

void scan_text(std::string_view text, int highlight_colour, int base_colour, std::uint16_t step_ms)
{
    const std::size_t length = text.size();
    std::size_t position = 1;  // 1-based, as the highlight walks 1..length
    bool forward = true;
    for (;;) {
        for (std::size_t i = 1; i <= length; ++i) {
            console::set_foreground(i == position ? highlight_colour : base_colour);
            console::put_char(static_cast<std::uint8_t>(text[i - 1]));
        }
        console::pause_ms(step_ms);

        if (forward && position < length)
            ++position;
        else if (!forward && position > 1)
            --position;
        // Turning at every end means each end is shown for one frame per bounce.
        if (position == length || position == 1)
            forward = !forward;

        for (std::size_t i = 0; i < length; ++i)
            console::put_char(teletype::backspace);
        if (console::key_waiting())
            return;
    }
}

void flash_text(std::string_view text, std::uint16_t step_ms)
{
    const int row = console::cursor_row();
    const int column = console::cursor_column();
    for (std::size_t write = 0; write < flash_colours.size(); ++write) {
        if (write > 0)
            console::go_to(column, row);
        console::set_foreground(flash_colours[write]);
        console::put_text(text);
        // No pause after the black write, and no look at the keyboard at all: a key typed
        // meanwhile waits for whoever reads next.
        if (write + 1 < flash_colours.size())
            console::pause_ms(step_ms);
    }
}

void key_prompt(std::string_view text)
{
    // One stale code is dropped so that the prompt is seen; more typed ahead still count.
    if (console::key_waiting())
        console::read_key();

    console::set_foreground(prompt_bracket_colour);
    console::put_char('[');
    console::set_foreground(prompt_box_colour);
    console::put_char(prompt_box);
    console::set_foreground(prompt_text_colour);
    console::put_text(text);
    console::set_foreground(prompt_box_colour);
    console::put_char(prompt_box);
    console::set_foreground(prompt_bracket_colour);
    console::put_text("] ");

    for (;;) {
        for (std::uint8_t frame : spinner_frames) {
            console::set_foreground(spinner_colour);
            const char cell[2] = {static_cast<char>(frame), static_cast<char>(teletype::backspace)};
            console::put_text(std::string_view(cell, 2));
            console::pause_ms(spinner_frame_ms);
        }
        // Only a whole turn ends the prompt, so the spinner always rests on its last frame.
        if (console::key_waiting())
            return;
    }
}

}  // namespace effects
