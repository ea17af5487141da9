// Placeholder effects: wait for a key without drawing.
#include "effects/text_effects.hpp"

#include "platform/console.hpp"

namespace effects {

void scan_text(std::string_view, int, int, std::uint16_t step_ms)
{
    while (!console::key_waiting())
        console::pause_ms(step_ms);
}

void flash_text(std::string_view, std::uint16_t) {}

void key_prompt(std::string_view)
{
    while (!console::key_waiting())
        console::pause_ms(200);
}

}  // namespace effects
