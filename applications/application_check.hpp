// The one judge of whether some bytes are an application file exactly as the field editor and the
// forms can produce it: the header line of a writer or a site, the line of 80 "-", one answer line
// per field of that form, each led by "└──■" and holding 1 to as many characters as its field
// takes, none of them a Backspace or an Enter, every line ended by CR LF and nothing after the
// last; and of whether a base name is one the naming screen can give. Whoever takes files from
// outside (the web page's receiver, the inbox reader) asks it.
#pragma once

#include "applications/form_definitions.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace application_check {

// A well-formed application.
struct Checked {
    const applications::FormDefinition* form;  // the writer's or the site's
    std::vector<std::string_view> answers;     // each answer's bytes, marker and CR LF removed
};

// Why some bytes are not one.
struct Fault {
    int line;            // from 1; 0 for the file as a whole (empty, too long, ...)
    std::string reason;  // one line, in words, no trailing newline
};

// The application that `bytes` holds, or its first fault. `bytes` must outlive the answers.
std::variant<Checked, Fault> check(std::string_view bytes);

// Why `base_name` (without ".ZUK") is no name the naming screen can give, in one line; nothing when
// it is one. Only its length in bytes is judged, as the screen keeps any code.
std::optional<std::string> name_fault(std::string_view base_name);

// The size of the longest application either form can produce: the site's with every field full.
std::size_t longest_application();

}  // namespace application_check
