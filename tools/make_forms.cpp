// zuk-make-forms: turns the questionnaire sources of applications/forms/ into the constexpr field
// and label tables of the two forms, checking every line on the way.
//
//   zuk-make-forms OUT.hpp NAME=FORM.txt...
//
// A form source has one field per line, in the order of entry: "column row capacity" and then
// the field's labels, each row:"text". Blank lines and lines starting with '#' are comments.
// Each NAME becomes NAME_fields and NAME_labels in namespace applications::form_tables.
#include "common/command_line.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;
// The field editor's own buffer holds 80 characters: a capacity above 81 would overrun it, one
// below 2 could never end an entry.
constexpr int smallest_capacity = 2;
constexpr int largest_capacity = 81;

struct Label {
    int row = 0;
    std::string text;
};

struct Field {
    int column = 0;
    int row = 0;
    int capacity = 0;
    std::vector<Label> labels;
    int line = 0;
};

struct Form {
    std::string name;
    std::string file;
    std::vector<Field> fields;
};

[[noreturn]] void fail_at(const std::string& file, int line, const std::string& message)
{
    std::cerr << file << ':' << line << ": " << message << '\n';
    std::exit(1);
}

[[noreturn]] void fail(const std::string& message)
{
    std::cerr << "zuk-make-forms: " << message << '\n';
    std::exit(1);
}

// Reads a decimal number at `at`, skipping blanks first.
bool read_number(const std::string& text, std::size_t& at, int& value)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 4)
        value = value * 10 + (text[at++] - '0');
    return at > start && (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at])));
}

Field parse_field(const std::string& file, int line, const std::string& text)
{
    Field field;
    field.line = line;
    std::size_t at = 0;
    if (!read_number(text, at, field.column) || !read_number(text, at, field.row) ||
        !read_number(text, at, field.capacity))
        fail_at(file, line, "expected \"column row capacity\"");
    if (field.row < 1 || field.row > screen_rows)
        fail_at(file, line, "row " + std::to_string(field.row) + " is off the screen");
    if (field.capacity < smallest_capacity || field.capacity > largest_capacity)
        fail_at(file, line, "capacity " + std::to_string(field.capacity) + " is outside 2-81");
    // The bracket: "[" in column - 1, "]" in column + capacity - 1.
    if (field.column < 2 || field.column + field.capacity - 1 > screen_columns)
        fail_at(file, line, "the field's bracket does not fit on the row");
    for (;;) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at == text.size())
            break;
        Label label;
        if (!read_number(text, at, label.row) || at >= text.size() || text[at] != ':')
            fail_at(file, line, "expected a label row:\"text\"");
        if (label.row < 1 || label.row > field.row)
            fail_at(file, line, "a label stands on the field's row or above it");
        ++at;
        if (at >= text.size() || text[at] != '"')
            fail_at(file, line, "a label's text is quoted");
        ++at;
        while (at < text.size() && text[at] != '"') {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c < 32 || c > 126 || c == '\\')
                fail_at(file, line, "a label is plain printable ASCII");
            label.text += text[at++];
        }
        if (at == text.size())
            fail_at(file, line, "a label's closing quote is missing");
        ++at;
        if (label.text.empty())
            fail_at(file, line, "an empty label");
        const int label_columns = static_cast<int>(label.text.size());
        if (label.row == field.row ? label_columns > field.column - 2
                                   : field.column - 1 + label_columns - 1 > screen_columns)
            fail_at(file, line, "the label does not fit beside its field");
        field.labels.push_back(label);
    }
    return field;
}

Form read_form(const std::string& name, const std::string& file)
{
    std::ifstream in(file);
    if (!in)
        fail("cannot read " + file);
    Form form{name, file, {}};
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.find('\t') != std::string::npos)
            fail_at(file, line, "use spaces, not tabs");
        if (text.find_first_not_of(' ') == std::string::npos || text[0] == '#')
            continue;
        const Field field = parse_field(file, line, text);
        for (const Field& other : form.fields) {
            const bool overlap = other.row == field.row && field.column - 1 <= other.column + other.capacity - 1 &&
                                 other.column - 1 <= field.column + field.capacity - 1;
            if (overlap)
                fail_at(file, line, "the bracket overlaps the field of line " + std::to_string(other.line));
        }
        form.fields.push_back(field);
    }
    if (form.fields.empty())
        fail_at(file, line, "a form without fields");
    return form;
}

void write_form(std::ostream& out, const Form& form)
{
    out << "// " << form.name << ": " << form.fields.size() << " fields, in the order of entry.\n";
    out << "inline constexpr FormField " << form.name << "_fields[" << form.fields.size() << "] = {\n";
    std::size_t label_count = 0;
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        const Field& field = form.fields[i];
        out << "    {" << field.column << ", " << field.row << ", " << field.capacity << "},  // " << i + 1
            << ": takes " << field.capacity - 1;
        for (const Label& label : field.labels)
            out << ", \"" << label.text << "\" (" << label.row << ')';
        out << '\n';
        label_count += field.labels.size();
    }
    out << "};\n\n";
    out << "inline constexpr FormLabel " << form.name << "_labels[" << label_count << "] = {\n";
    for (std::size_t i = 0; i < form.fields.size(); ++i)
        for (const Label& label : form.fields[i].labels)
            out << "    {" << i + 1 << ", " << label.row << ", \"" << label.text << "\"},\n";
    out << "};\n\n";
}

}  // namespace

namespace {

constexpr const char* program = "zuk-make-forms";

constexpr std::string_view usage = "usage: zuk-make-forms OUT.hpp NAME=FORM.txt...\n"
                                   "Turns the questionnaire sources into the header of the form tables.\n";

// What the command line asks for: the header to write and the NAME=FORM.txt arguments, which
// are read one after the other.
struct Job {
    const char* output = nullptr;
    std::vector<std::string> forms;
};

std::variant<Job, command_line::Ending> read_command_line(int argc, char** argv)
{
    static const option options[] = {
        {"help", no_argument, nullptr, command_line::help_option},
        {"version", no_argument, nullptr, command_line::version_option},
        {nullptr, 0, nullptr, 0},
    };
    command_line::start_reading();
    // Every option it takes ends the run.
    if (const int choice = getopt_long(argc, argv, ":h", options, nullptr); choice != -1)
        return command_line::common_answer(program, choice, argv, usage);
    if (argc - optind < 2)
        return command_line::usage_fault(usage);
    return Job{argv[optind], std::vector<std::string>(argv + optind + 1, argv + argc)};
}

}  // namespace

int main(int argc, char** argv)
{
    const auto command = read_command_line(argc, argv);
    if (const auto* ending = std::get_if<command_line::Ending>(&command))
        return command_line::finish(*ending);
    const Job& job = std::get<Job>(command);
    const char* output = job.output;
    std::vector<Form> forms;
    for (const std::string& argument : job.forms) {
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0)
            fail("expected NAME=FORM.txt, not " + argument);
        const std::string name = argument.substr(0, equals);
        for (char c : name)
            if (!std::islower(static_cast<unsigned char>(c)) && c != '_')
                fail("a form's name is lower case letters and '_': " + name);
        forms.push_back(read_form(name, argument.substr(equals + 1)));
    }

    std::ostringstream out;
    out << "// Generated by zuk-make-forms from the questionnaire sources; do not edit.\n"
           "#pragma once\n\n"
           "#include \"applications/form_field.hpp\"\n\n"
           "namespace applications::form_tables {\n\n";
    for (const Form& form : forms)
        write_form(out, form);
    out << "}  // namespace applications::form_tables\n";

    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file)
        fail(std::string("cannot write ") + output);
    return 0;
}
