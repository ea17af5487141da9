// Starting the window front end; the rest of it is the front-end seam.
#pragma once

#include "front_ends/window/display.hpp"

namespace window {

// Opens the window and starts taking text input. False, with the reason on standard error, when
// there is no display to open a window on.
bool start(int scale, ScaleChoice choice);

}  // namespace window
