// The two questionnaires as data: each kind's form screen, its fields in the order of entry and
// whether the screen is cleared before the key wait. The field and label tables are generated
// from applications/forms/writer.txt and site.txt; the stored form screens must agree with them.
#pragma once

#include "applications/form_field.hpp"
#include "applications/form_tables.hpp"
#include "screens/stored_screens.hpp"

#include <cstddef>
#include <iterator>
#include <span>

namespace applications {

enum class ApplicationKind { Writer, Site };

struct FormDefinition {
    ApplicationKind kind;
    void (*draw_screen)();
    std::span<const FormField> fields;
    bool clear_before_key_wait;
};

inline constexpr FormDefinition writer_form_definition{ApplicationKind::Writer, screens::draw_writer_screen,
                                                       form_tables::writer_fields, true};
inline constexpr FormDefinition site_form_definition{ApplicationKind::Site, screens::draw_site_screen,
                                                     form_tables::site_fields, false};

// Answers per kind: 13 for the writer, 15 for the site.
inline constexpr std::size_t writer_answer_count = std::size(form_tables::writer_fields);
inline constexpr std::size_t site_answer_count = std::size(form_tables::site_fields);

constexpr const FormDefinition& writer_form() { return writer_form_definition; }
constexpr const FormDefinition& site_form() { return site_form_definition; }
constexpr const FormDefinition& form_of(ApplicationKind kind)
{
    return kind == ApplicationKind::Writer ? writer_form_definition : site_form_definition;
}

constexpr std::span<const FormLabel> writer_labels() { return form_tables::writer_labels; }
constexpr std::span<const FormLabel> site_labels() { return form_tables::site_labels; }

}  // namespace applications
