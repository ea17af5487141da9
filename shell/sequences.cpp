// The opening (title and key prompt) and closing (credits) sequences. Each ends by reading and
// dropping one key code: of an extended key only the 0, so its scan code is what is read next.
#include "shell/sequences.hpp"

#include "effects/text_effects.hpp"
#include "pc/console.hpp"
#include "screens/stored_screens.hpp"

#include <cstdint>
#include <string_view>

namespace shell {
namespace {

constexpr std::string_view title_prompt = "Press a Key To Continue";
constexpr std::string_view credit_line = "[KyQ]   Written By: QuArTzFeNdWiLoX   [KyQ]";
// Written from column 1 so that its credit line lands on the same cells, 16 to 58, as the scan
// that follows from column 16.
constexpr std::string_view credit_flash = "               [KyQ]   Written By: QuArTzFeNdWiLoX   [KyQ]";
constexpr int credit_lead = 15;
static_assert(title_prompt.size() == 23);
static_assert(credit_line.size() == 43);
static_assert(credit_flash.size() == credit_lead + credit_line.size());
static_assert(credit_flash.substr(credit_lead) == credit_line);
static_assert(credit_flash.find_first_not_of(' ') == credit_lead);

constexpr int credit_row = 16;
constexpr std::uint16_t credit_flash_step_ms = 200;
constexpr int credit_highlight_colour = 4;
constexpr int credit_base_colour = 8;
constexpr std::uint16_t credit_scan_step_ms = 40;

}  // namespace

void opening_sequence()
{
    // The title goes straight into the cell buffer, so the prompt starts where the cursor is.
    screens::draw_title_screen();
    effects::key_prompt(title_prompt);
    console::read_key();
}

void closing_sequence()
{
    console::clear_screen();
    screens::draw_title_screen();
    console::go_to(1, credit_row);
    effects::flash_text(credit_flash, credit_flash_step_ms);
    console::go_to(credit_lead + 1, credit_row);
    effects::scan_text(credit_line, credit_highlight_colour, credit_base_colour, credit_scan_step_ms);
    console::read_key();
}

}  // namespace shell
