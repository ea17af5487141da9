/*
 * Turns applications into an aligned list, a full view of one, CSV or JSON. The three writers pull
 * applications through ApplicationSource::each() and pass text on piece by piece, their callbacks
 * returning what the output returned; show_text() builds one string for its caller to write. CSV
 * and JSON share record_columns() and record_of(), which have to agree position by position and
 * both follow all_questions(). Outside text in the list and the full view has its control
 * characters replaced by glyphs, while the exports keep them and quote or escape as their format
 * needs.
 */
#include "reader/reports.hpp"

#include "reader/text_forms.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace inbox_reader {
namespace {

using applications::ApplicationKind;

std::span<const applications::FormLabel> labels_of(ApplicationKind kind)
{
    return kind == ApplicationKind::Writer ? applications::writer_labels() : applications::site_labels();
}

// The label of field `field` (from 1) of the form, its rows joined by a space; empty for the
// second and later lines of a question.
std::string field_label(ApplicationKind kind, std::size_t field)
{
    std::string label;
    for (const applications::FormLabel& piece : labels_of(kind))
        if (static_cast<std::size_t>(piece.field) == field) {
            if (!label.empty())
                label += ' ';
            label += piece.text;
        }
    return label;
}

// The questions of one form, in its order: a labelled field starts one, an unlabelled one
// continues it.
std::vector<Question> questions_of(ApplicationKind kind)
{
    std::vector<Question> questions;
    const std::size_t count = applications::form_of(kind).fields.size();
    for (std::size_t index = 0; index < count; ++index) {
        // Labels count fields from 1, answers from 0. With labels on fields 1 and 3 of four, the
        // result is two questions, with answers {0, 1} and {2, 3}.
        std::string label = field_label(kind, index + 1);
        // The test for an empty list lets an unlabelled first field start a question too; without
        // it back() would be called on an empty vector.
        if (!label.empty() || questions.empty())
            questions.push_back({std::move(label), {}, {}});
        auto& answers = kind == ApplicationKind::Writer ? questions.back().writer_answers
                                                        : questions.back().site_answers;
        answers.push_back(index);
    }
    return questions;
}

// The writer's questions come first in their order, then those found only on the site form. A
// label on both forms gives one question holding both sets of answers, and so one export column.
// Labels have to match exactly to be joined.
std::vector<Question> merged_questions()
{
    std::vector<Question> questions = questions_of(ApplicationKind::Writer);
    for (Question& site : questions_of(ApplicationKind::Site)) {
        const auto same = std::find_if(questions.begin(), questions.end(),
                                       [&](const Question& writer) { return writer.label == site.label; });
        if (same != questions.end())
            same->site_answers = std::move(site.site_answers);
        else
            questions.push_back(std::move(site));
    }
    return questions;
}

// An empty result means that this form does not ask the question; record_of() relies on that.
const std::vector<std::size_t>& answers_for(const Question& question, ApplicationKind kind)
{
    return kind == ApplicationKind::Writer ? question.writer_answers : question.site_answers;
}

std::string shown(std::string_view outside) { return outside_text(outside, Controls::AsGlyphs); }

std::string arrival_text(const Application& application)
{
    return application.logged ? shown(application.logged->time) : utc_time_text(application.arrived);
}

bool from_the_web(const LogEntry& entry) { return entry.node == "web"; }

// A BBS's node is its number; a way in that is not a BBS's node calls itself by name ("telnet").
bool is_node_number(std::string_view node)
{
    // all_of() is true for an empty range, hence the separate test. Digits alone need no
    // outside_text(), so callers print such a node as it is.
    return !node.empty() && std::all_of(node.begin(), node.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Node 7 with alias Zed and a blank address gives "node 7, Zed". An application without a log line
// gives "-", which keeps its column filled.
std::string sender_text(const Application& application)
{
    if (!application.logged)
        return "-";
    const LogEntry& entry = *application.logged;
    std::string text = is_node_number(entry.node) ? "node " + entry.node : shown(entry.node);
    if (entry.address && !entry.address->empty())
        text += " " + shown(*entry.address);
    if (!entry.alias.empty())
        text += ", " + shown(entry.alias);
    return text;
}

std::string who_text(const Application& application)
{
    // Needs at least one answer. The site's name is added only when the answers reach that far.
    std::string text = shown_answer(application.answers.front());
    if (application.form->kind == ApplicationKind::Site && site_name_answer < application.answers.size())
        text += " (" + shown_answer(application.answers[site_name_answer]) + ")";
    return text;
}

// A cell and the room after it up to the next column. A cell wider than its column was measured
// (its file changed between the two readings) still gets a space after it.
void pad(std::string& line, const std::string& cell, std::size_t width)
{
    line += cell;
    // Widths are counted in characters, not bytes, so text beyond ASCII lines up. In a column of
    // 10 a cell of 4 gets 10 - 4 + 2 = 8 spaces and a cell of 12 gets 2; without max() the
    // unsigned subtraction would wrap for the latter.
    line.append(std::max(width, character_count(cell)) - character_count(cell) + 2, ' ');
}

// ---- Exports -----------------------------------------------------------------------------------

// One record: its values in the order of `record_columns`; none where nothing applies.
using Record = std::vector<std::optional<std::string>>;

// Eight fixed columns, then one for each question. A column added here needs its value at the same
// place in record_of(), because write_json() looks up the name by the value's index.
std::vector<std::string> record_columns()
{
    std::vector<std::string> columns = {"File", "Time", "Node", "Alias", "Real Name", "Address", "Terminal", "Kind"};
    for (const Question& question : all_questions())
        columns.push_back(question.label);
    return columns;
}

Record record_of(const Application& application)
{
    const auto exact = [](std::string_view outside) { return outside_text(outside, Controls::Kept); };
    Record record;
    record.emplace_back(exact(application.path));
    record.emplace_back(application.logged ? exact(application.logged->time) : utc_time_text(application.arrived));
    if (application.logged) {
        const LogEntry& entry = *application.logged;
        record.emplace_back(exact(entry.node));
        record.emplace_back(exact(entry.alias));
        record.emplace_back(exact(entry.real_name));
        for (const std::optional<std::string>& later : {entry.address, entry.terminal})
            record.emplace_back(later ? std::optional<std::string>(exact(*later)) : std::nullopt);
    } else {
        // Five for Node, Alias, Real Name, Address and Terminal, which only the log can tell. Any
        // other count would shift the later values under the wrong columns.
        record.insert(record.end(), 5, std::nullopt);
    }
    record.emplace_back(kind_name(application.form->kind));
    for (const Question& question : all_questions()) {
        const auto& answers = answers_for(question, application.form->kind);
        // A question the other form asks becomes none, while one left blank on this form becomes
        // an empty value. JSON tells them apart as null and ""; in CSV both are an empty cell.
        if (answers.empty()) {
            record.emplace_back(std::nullopt);
            continue;
        }
        std::string value;
        for (const std::size_t index : answers) {
            // Lines are joined only once there is text, so blank ones at the start vanish while
            // later ones stay: "", "b", "", "d" becomes "b\n\nd".
            if (!value.empty())
                value += '\n';
            value += exported_answer(application.answers[index]);
        }
        record.emplace_back(std::move(value));
    }
    return record;
}

void append_csv_value(std::string& out, std::string_view value, CsvFlavour flavour)
{
    // Spreadsheets take a cell that starts with one of these as a formula. The apostrophe makes it
    // text, so =1+2 is written as "'=1+2". Plain numbers such as -5 are changed as well, which is
    // why the plain flavour leaves values as they are.
    const bool formula = flavour == CsvFlavour::Spreadsheet && !value.empty() &&
                         (value.front() == '=' || value.front() == '+' || value.front() == '-' || value.front() == '@');
    if (value.find_first_of(",\"\r\n") == std::string_view::npos && !formula) {
        out += value;
        return;
    }
    out += '"';
    if (formula)
        out += '\'';
    for (const char c : value) {
        // A quote within a quoted value is doubled: a"b becomes "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void append_json_string(std::string& out, std::string_view value)
{
    out += '"';
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for below
        // 0x20. As unsigned they go through unchanged, so the value has to be UTF-8 already.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. Its order
// is the order of the export columns.
const std::vector<Question>& all_questions()
{
    static const std::vector<Question> questions = merged_questions();
    return questions;
}

const char* kind_name(ApplicationKind kind) { return kind == ApplicationKind::Writer ? "writer" : "site"; }

bool write_list(ApplicationSource& source, const Selection& selection, const Output& out)
{
    constexpr std::size_t column_count = 5;
    // The four padded cells, needed in both passes. They leave the answers alone, since the
    // measuring pass asks for the log line only; who_text() needs them and is called only in the
    // second pass.
    const auto cells = [](const Application& application) {
        return std::array<std::string, column_count - 1>{arrival_text(application), sender_text(application),
                                                         kind_name(application.form->kind), shown(application.path)};
    };
    std::array<std::size_t, column_count - 1> widths{};
    bool any = false;
    // The first pass measures each column before a line is written. Its callback never stops the
    // reading, and its result is not used: a row that differs the second time is handled by pad().
    source.each(selection, Reading::LogLineOnly, [&](const Application& application) {
        const auto row = cells(application);
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], character_count(row[column]));
        any = true;
        return true;
    });
    std::string line;
    const bool written = source.each(selection, Reading::Whole, [&](const Application& application) {
        const auto row = cells(application);
        line.clear();
        for (std::size_t column = 0; column < row.size(); ++column)
            pad(line, row[column], widths[column]);
        line += who_text(application);
        line += '\n';
        return out(line);
    });
    if (!written)
        return false;
    bool first = true;
    for (const Stranger& stranger : source.strangers()) {
        // A `modified` of 0 never counts as too old, so such a stranger is listed whatever `since`
        // says.
        if (selection.since && stranger.modified != 0 && stranger.modified < *selection.since)
            continue;
        // The heading goes out with the first stranger that passes the filter, so there is none
        // when they are all left out. A blank line sets it off only if applications were listed.
        line = first ? (any ? "\nNot applications:\n" : "Not applications:\n") : "";
        first = false;
        line += shown(stranger.path) + ": " + shown(stranger.reason) + "\n";
        if (!out(line))
            return false;
    }
    return true;
}

std::string show_text(const Application& application)
{
    const ApplicationKind kind = application.form->kind;
    std::string out = shown(application.path) + ": a " + kind_name(kind) + "'s application\n";
    if (!application.logged) {
        out += "Not in received.log; the file's time is " + utc_time_text(application.arrived) + "\n";
    } else {
        const LogEntry& entry = *application.logged;
        out += "Received " + shown(entry.time) +
               (from_the_web(entry)          ? std::string(" from the web page")
                : is_node_number(entry.node) ? " from node " + entry.node
                                             : " by " + shown(entry.node));
        if (!entry.alias.empty())
            out += ", alias \"" + shown(entry.alias) + "\"";
        if (!entry.real_name.empty())
            out += ", real name \"" + shown(entry.real_name) + "\"";
        if (entry.address && !entry.address->empty())
            out += ", address " + shown(*entry.address);
        if (entry.terminal && !entry.terminal->empty())
            out += ", terminal " + shown(*entry.terminal);
        out += "\n";
    }
    out += "\n";
    // Each form's own questions rather than the merged ones, which keeps the form's order and
    // leaves out what only the other form asks.
    static const std::vector<Question> writer_questions = questions_of(ApplicationKind::Writer);
    static const std::vector<Question> site_questions = questions_of(ApplicationKind::Site);
    for (const Question& question : kind == ApplicationKind::Writer ? writer_questions : site_questions) {
        const auto& answers = answers_for(question, kind);
        // Room for the label and its ": ", so later lines of an answer start under the first: a
        // label of 4 characters gives 6 spaces.
        const std::string indent(character_count(question.label) + 2, ' ');
        for (std::size_t line = 0; line < answers.size(); ++line)
            out += (line == 0 ? question.label + ": " : indent) + shown_answer(application.answers[answers[line]]) +
                   "\n";
    }
    return out;
}

bool write_csv(ApplicationSource& source, const Selection& selection, CsvFlavour flavour, const Output& out)
{
    std::string line;
    // Appends to `line` without clearing it, which lets the byte order mark stand ahead of the
    // header. The callback below therefore has to clear it for each record.
    const auto put_record = [&](const Record& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                line += ',';
            if (values[i])
                append_csv_value(line, *values[i], flavour);
        }
        line += "\r\n";
        return out(line);
    };
    const std::vector<std::string> columns = record_columns();
    // The UTF-8 byte order mark, by which a spreadsheet recognises the encoding.
    line = flavour == CsvFlavour::Spreadsheet ? "\xEF\xBB\xBF" : "";
    // The header is written even when no application matches the selection.
    if (!put_record(Record(columns.begin(), columns.end())))
        return false;
    return source.each(selection, Reading::Whole, [&](const Application& application) {
        line.clear();
        return put_record(record_of(application));
    });
}

bool write_json(ApplicationSource& source, const Selection& selection, const Output& out)
{
    const std::vector<std::string> columns = record_columns();
    std::string line;
    bool first = true;
    const bool written = source.each(selection, Reading::Whole, [&](const Application& application) {
        // Each record brings the separator that goes before it, so no comma is left after the
        // last. The assignment also drops the text of the previous record.
        line = first ? "[\n  {" : ",\n  {";
        first = false;
        const Record record = record_of(application);
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (i > 0)
                line += ", ";
            append_json_string(line, columns[i]);
            line += ": ";
            if (record[i])
                append_json_string(line, *record[i]);
            else
                line += "null";
        }
        line += '}';
        return out(line);
    });
    // If no record was written, the opening bracket was not either, and the whole output is "[]".
    // After a failure nothing is closed.
    return written && out(first ? "[]\n" : "\n]\n");
}

}  // namespace inbox_reader
