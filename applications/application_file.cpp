// The naming screen and the file writer. The file goes out through a 128-byte buffer, so a write
// that fails shows at the check after the line during which the buffer filled, or at the close.
#include "applications/application_file.hpp"

#include "applications/field_editor.hpp"
#include "pc/console.hpp"
#include "pc/file_system.hpp"
#include "pc/front_end.hpp"
#include "pc/palette.hpp"

#include <cstdio>

namespace applications {
namespace {

constexpr std::string_view naming_question = "What Should We Name The FIle? (Do *NOT* put The .EXT)";
constexpr std::string_view name_bracket = "[........];";
// The field keeps one code fewer than its capacity.
constexpr auto name_capacity = static_cast<std::int16_t>(longest_name + 1);
constexpr std::string_view line_end = "\r\n";
constexpr std::size_t separator_length = 80;
constexpr int answer_colour = palette::light_cyan;

file_system::OutputFile writer_file;
file_system::OutputFile site_file;

file_system::OutputFile& output_file_of(ApplicationKind kind)
{
    return kind == ApplicationKind::Writer ? writer_file : site_file;
}

std::string_view header_of(ApplicationKind kind)
{
    return kind == ApplicationKind::Writer ? writer_file_header : site_file_header;
}

// Ends the program when a step failed. What the buffer still holds is lost with the program, as
// at any end of a process; what reached the disk stays.
void check(file_system::OutputFile& file, int error_number, CheckLocation location)
{
    if (error_number == 0)
        return;
    file_system::abandon(file);
    stop_with_runtime_error(error_number, location);
}

// The pieces of one line, stopping at the first that fails.
int write_line(file_system::OutputFile& file, std::initializer_list<std::string_view> pieces)
{
    for (const std::string_view piece : pieces)
        if (const int error = file_system::write(file, piece))
            return error;
    return file_system::write(file, line_end);
}

char hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

}  // namespace

AnswerText ask_file_name()
{
    // No colour is set: the question and the bracket take whatever the key wait left.
    console::clear_screen();
    console::put_text(naming_question);
    console::new_line();
    console::go_to(1, 2);
    console::put_text(name_bracket);
    console::new_line();
    console::go_to(2, 2);
    FieldText name = read_field(name_capacity);
    // A one-character name is refused without a word: the next entry goes on from the cursor,
    // and the refused character stays on the screen.
    while (!is_acceptable_name(name.view()))
        name = read_field(name_capacity);
    return AnswerText(name.view());
}

FileName file_name_of(ApplicationKind kind)
{
    FileName name(base_name_of(kind).view());
    for (const char byte : file_extension)
        name.push_back(byte);
    return name;
}

void write_application_file(ApplicationKind kind)
{
    file_system::OutputFile& file = output_file_of(kind);
    check(file, file_system::create(file, file_name_of(kind).view()), create_check);
    check(file, write_line(file, {header_of(kind)}), header_check);

    constexpr char dashes[separator_length + 1] =
        "--------------------------------------------------------------------------------";
    check(file, write_line(file, {std::string_view(dashes, separator_length)}), separator_check);

    const std::span<const AnswerText> answers = answers_of(kind);
    for (std::size_t n = 0; n < answers.size(); ++n)
        check(file, write_line(file, {answer_prefix, answers[n].view()}), answer_check(static_cast<int>(n + 1)));

    console::set_foreground(answer_colour);
    check(file, file_system::close(file), close_check);
}

RuntimeErrorReport runtime_error_report(int error_number, CheckLocation location)
{
    // Exit statuses are one byte, and so are the numbers reported.
    const unsigned number = static_cast<unsigned>(error_number) & 0xFF;
    // clang-format off
    const char text[] = {
        static_cast<char>('0' + number / 100),
        static_cast<char>('0' + number / 10 % 10),
        static_cast<char>('0' + number % 10),
        ' ', 'a', 't', ' ',
        hex_digit(location.segment >> 12u), hex_digit(location.segment >> 8u),
        hex_digit(location.segment >> 4u), hex_digit(location.segment),
        ':',
        hex_digit(location.offset >> 12u), hex_digit(location.offset >> 8u),
        hex_digit(location.offset >> 4u), hex_digit(location.offset),
        '.', '\r', '\n',
    };
    // clang-format on
    RuntimeErrorReport report("Runtime error ");
    for (const char byte : text)
        report.push_back(byte);
    return report;
}

void stop_with_runtime_error(int error_number, CheckLocation location)
{
    console::write_standard_output(runtime_error_report(error_number, location).view());
    front_end::end_program(error_number);
}

}  // namespace applications
