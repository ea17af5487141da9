// Blocking text animations drawn at the console cursor; none of them reads the key that ends it.
#pragma once

#include <cstdint>
#include <string_view>

namespace effects {

void scan_text(std::string_view text, int highlight_colour, int base_colour, std::uint16_t step_ms);
void flash_text(std::string_view text, std::uint16_t step_ms);
void key_prompt(std::string_view text);

}  // namespace effects
