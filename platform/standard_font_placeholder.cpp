// Blank until the glyph sources generate the built-in set.
#include "platform/standard_font.hpp"

namespace video {

const FontTable standard_font{};

}  // namespace video
