// The frame of every run: start-up, the opening, menu passes until Quit, the closing and the
// mode reset.
#pragma once

namespace shell {

// The program entry; ends the process with exit status 0 after the closing sequence.
[[noreturn]] void run_program();

void run_menu_pass();

// True once a pass has chosen Quit.
bool quit_requested();

}  // namespace shell
