// One flow for both questionnaires; the kinds differ only in their FormDefinition.
#include "applications/forms.hpp"

#include "applications/answers.hpp"
#include "applications/application_file.hpp"
#include "applications/field_editor.hpp"
#include "effects/text_effects.hpp"
#include "pc/console.hpp"
#include "pc/palette.hpp"
#include "screens/character_set.hpp"

namespace applications {
namespace {

constexpr int answer_colour = palette::light_cyan;
constexpr int key_wait_row = 24;
// Written in light cyan on black, so they show nothing; they bring the cursor to column 33.
constexpr std::string_view key_wait_indent = "                                ";
constexpr std::string_view key_wait_text = "Kick a Key";
constexpr int key_wait_highlight = palette::dark_grey;
constexpr int key_wait_base = palette::light_grey;
constexpr std::uint16_t key_wait_step_ms = 30;

}  // namespace

void run_application(const FormDefinition& form)
{
    form.draw_screen();
    screens::show_cursor();
    // The background stays as the menu left it: black.
    console::set_foreground(answer_colour);

    const std::span<AnswerText> answers = answers_of(form.kind);
    for (std::size_t n = 0; n < form.fields.size(); ++n) {
        const FormField& field = form.fields[n];
        console::go_to(field.column, field.row);
        answers[n].assign(read_field(field.capacity).view());
    }

    if (form.clear_before_key_wait)
        console::clear_screen();
    console::go_to(1, key_wait_row);
    console::put_text(key_wait_indent);
    // The key that ends the wait stays queued: it is the first key of the name.
    effects::scan_text(key_wait_text, key_wait_highlight, key_wait_base, key_wait_step_ms);

    base_name_of(form.kind) = ask_file_name();
    write_application_file(form.kind);
}

void run_writer_application() { run_application(writer_form()); }
void run_site_application() { run_application(site_form()); }

}  // namespace applications
