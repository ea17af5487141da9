// The crunched screen format: a byte stream of attribute, run and line codes decoded straight
// into the cell buffer.
#pragma once

#include "pc/video_adapter.hpp"

#include <cstdint>

namespace screens {

// Decodes `length` bytes from `source` into the cells from `destination` on; cells the stream
// does not reach keep their content. `destination` is a cell of `video::cell_buffer()`; nothing
// past the buffer's last cell is written and no byte past `length` is read, whatever the stream
// holds. Each call starts in attribute 0, black on black.
void uncrunch(const std::uint8_t* source, video::ScreenCell* destination, std::uint16_t length);

}  // namespace screens
