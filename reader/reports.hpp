// What zuk-inbox prints: the list, one application shown question by question, and the exports.
// Every question is named as the form labels it; code page 437 reaches the output as UTF-8.
#pragma once

#include "applications/form_definitions.hpp"
#include "reader/inbox_contents.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace inbox_reader {

// One question of either form: its label as the form shows it (a label of two rows joined by a
// space) and the answers that make it up (more than one for a question of several lines), by
// their index in each form's answers; empty for a form that does not ask it.
struct Question {
    std::string label;
    std::vector<std::size_t> writer_answers;
    std::vector<std::size_t> site_answers;
};

// Every question of both forms, once each: the writer's in its order, then those of the site's
// that the writer's form does not ask. A question of the same label in both forms is one.
const std::vector<Question>& all_questions();

// The answer that tells one site from another in a list: its "BBS Name".
inline constexpr std::size_t site_name_answer = 4;

struct Selection {
    std::optional<std::time_t> since;
    std::optional<applications::ApplicationKind> kind;
};

const char* kind_name(applications::ApplicationKind kind);

// One line per selected application, oldest first, in aligned columns: when it arrived, from
// where, the kind, the file and its first answer (with a site's BBS name); then the files that
// are not applications with the reason.
std::string list_text(const InboxContents& contents, const Selection& selection);

// The file, its kind and its log line, then each question with its answer.
std::string show_text(const Application& application);

enum class CsvFlavour {
    Plain,        // RFC 4180: every value exactly
    Spreadsheet,  // with a byte-order mark, and a value that a spreadsheet would take for a
                  // formula (it starts with =, +, - or @) kept as text by a leading '
};

// One record per selected application: File, Time, Node, Alias, Real Name, Kind and one column
// per question; a question of several lines has them in one value, separated by line feeds.
std::string csv_text(const InboxContents& contents, const Selection& selection, CsvFlavour flavour);

// The same records as one JSON array of objects; what does not apply is null.
std::string json_text(const InboxContents& contents, const Selection& selection);

}  // namespace inbox_reader
