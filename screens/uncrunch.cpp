// Placeholder decoder: draws nothing yet.
#include "screens/uncrunch.hpp"

namespace screens {

void uncrunch(const std::uint8_t*, video::ScreenCell*, std::uint16_t) {}

}  // namespace screens
