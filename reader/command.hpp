// zuk-inbox's command line: which command, its options and its operands, read in one place and
// tested without running anything.
#pragma once

#include "common/command_line.hpp"
#include "reader/reports.hpp"

#include <string>
#include <variant>
#include <vector>

namespace inbox_reader {

enum class Action { List, Show, Export, Check };
enum class ExportFormat { Csv, Spreadsheet, Json };

struct Command {
    Action action = Action::List;
    Selection selection;
    ExportFormat format = ExportFormat::Csv;
    std::vector<std::string> operands;  // the inboxes of list and export, the files of show and check
};

extern const char* const program;
extern const std::string_view usage;

// `arguments` as main has them, the program's name first.
std::variant<Command, command_line::Ending> read_command(int count, char** arguments);

}  // namespace inbox_reader
