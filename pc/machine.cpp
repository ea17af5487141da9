/*
 * Clears leftover key input, then starts the video adapter.
 */
#include "pc/machine.hpp"

#include "pc/keyboard.hpp"

namespace machine {

void power_on(std::uint8_t mode, video::TextAttribute attribute)
{
    // discard_all alone would leave a Ctrl-Break pending.
    keyboard::reset();
    video::power_on(mode, attribute);
}

}  // namespace machine
