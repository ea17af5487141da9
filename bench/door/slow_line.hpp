// The real zuk --door called over a line of 9600 baud by a terminal that answers its questions,
// some of them or none: how long the caller waits for the title.
#pragma once

namespace slow_line {

// Runs `zuk` for each kind of terminal a few times and prints the time from the call's start to
// the last byte of the title's frame reaching the terminal.
void print_title_times(const char* zuk, const char* settings_file);

}  // namespace slow_line
