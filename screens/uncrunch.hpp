// The crunched screen format: a byte stream of attribute, run and line codes decoded straight
// into the cell buffer.
#pragma once

#include "platform/video_adapter.hpp"

#include <cstdint>

namespace screens {

// Decodes `length` bytes from `source` into the cells from `destination` on; cells the stream
// does not reach keep their content.
void uncrunch(const std::uint8_t* source, video::ScreenCell* destination, std::uint16_t length);

}  // namespace screens
