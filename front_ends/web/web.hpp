// The web front end's start, called by its main before the program runs.
#pragma once

namespace web {

// Starts the clock the blinking and the pauses count by.
void start();

}  // namespace web
