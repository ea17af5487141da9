// What each kind of application keeps for the whole run: its answers and its base name. A run
// of one kind replaces all of that kind's and leaves the other kind's alone.
#pragma once

#include "applications/form_definitions.hpp"
#include "pc/text.hpp"

#include <span>

namespace applications {

using AnswerText = FixedText<255>;

// One answer per field of the kind's form, in the order of entry; empty until the first run.
std::span<AnswerText> answers_of(ApplicationKind kind);

// The name the file is saved under, without its extension; empty until the first run.
AnswerText& base_name_of(ApplicationKind kind);

}  // namespace applications
