// Naming and saving an application: the naming screen with its base name entry, and the file
// NAME.ZUK with a header line, a line of 80 "-" and one line per answer, every line ending CR LF.
// A failed file step ends the program with "Runtime error NNN at XXXX:YYYY." on standard output
// and the error number as its exit status.
#pragma once

#include "applications/answers.hpp"
#include "applications/application_name.hpp"
#include "applications/form_definitions.hpp"
#include "pc/text.hpp"

#include <cstdint>
#include <string_view>

namespace applications {

inline constexpr std::string_view writer_file_header = "     Writer App";
inline constexpr std::string_view site_file_header = "     Site App";
// Each answer line starts with "└──■".
inline constexpr std::string_view answer_prefix = "\xC0\xC4\xC4\xFE";

using FileName = FixedText<longest_name + file_extension.size()>;

// The naming screen; returns a base name of 2 to 8 characters, not checked otherwise.
AnswerText ask_file_name();

// Creates or replaces the kind's file, writes its header, separator and answers, and closes it;
// returns only when every step succeeded.
void write_application_file(ApplicationKind kind);

// The file name the kind's base name gives.
FileName file_name_of(ApplicationKind kind);

// Where the report says a check stands: a fixed segment and offset for each check.
struct CheckLocation {
    std::uint16_t segment;
    std::uint16_t offset;
};

inline constexpr std::uint16_t file_check_segment = 0x1F3A;
inline constexpr CheckLocation create_check{file_check_segment, 0x0040};
inline constexpr CheckLocation header_check{file_check_segment, 0x0060};
inline constexpr CheckLocation separator_check{file_check_segment, 0x0080};
// Answer n (1 to 15) is checked at offset 0x0080 + 0x20 * n.
constexpr CheckLocation answer_check(int n)
{
    return {file_check_segment, static_cast<std::uint16_t>(0x0080 + 0x20 * n)};
}
inline constexpr CheckLocation close_check{file_check_segment, 0x0280};

using RuntimeErrorReport = FixedText<40>;

// "Runtime error NNN at XXXX:YYYY." and CR LF.
RuntimeErrorReport runtime_error_report(int error_number, CheckLocation location);

// Writes the report to standard output and ends the program with `error_number`.
[[noreturn]] void stop_with_runtime_error(int error_number, CheckLocation location);

}  // namespace applications
