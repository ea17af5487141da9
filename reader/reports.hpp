// What zuk-inbox prints: the list, one application shown question by question, and the exports.
// Every question is named as the form labels it; code page 437 reaches the output as UTF-8.
#pragma once

#include "applications/form_definitions.hpp"
#include "reader/inbox_contents.hpp"

#include <functional>
#include <string>
#include <string_view>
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

const char* kind_name(applications::ApplicationKind kind);

// Where a report goes as it is made, a piece at a time; false once the output cannot take more,
// which ends the report.
using Output = std::function<bool(std::string_view)>;

// One line per selected application, oldest first, in aligned columns: when it arrived, from
// where (the node, the caller's address, the alias), the kind, the file and its first answer
// (with a site's BBS name); then the files that are not applications with the reason. The
// columns are measured from the log's lines before the applications are read for their answers.
bool write_list(ApplicationSource& source, const Selection& selection, const Output& out);

// The file, its kind and its log line, then each question with its answer.
std::string show_text(const Application& application);

enum class CsvFlavour {
    Plain,        // RFC 4180: every value exactly
    Spreadsheet,  // with a byte-order mark, and a value that a spreadsheet would take for a
                  // formula (it starts with =, +, - or @) kept as text by a leading '
};

// One record per selected application: File, Time, Node, Alias, Real Name, Address, Terminal,
// Kind and one column per question; a question of several lines has them in one value,
// separated by line feeds. Empty where nothing applies.
bool write_csv(ApplicationSource& source, const Selection& selection, CsvFlavour flavour, const Output& out);

// The same records as one JSON array of objects, one a line: null where nothing applies (a file
// without a log line, a field its line does not have, a question its form does not ask), and ""
// for a field the line has empty.
bool write_json(ApplicationSource& source, const Selection& selection, const Output& out);

}  // namespace inbox_reader
