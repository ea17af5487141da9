// The adapter's built-in character set, shown after every mode set until a user set is loaded.
#pragma once

#include "pc/video_adapter.hpp"

namespace video {

extern const FontTable standard_font;

}  // namespace video
