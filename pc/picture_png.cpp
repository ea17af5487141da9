// The adapter's pictures as PNG files.
#include "pc/picture.hpp"

#include "common/png_file.hpp"

#include <cerrno>
#include <memory>

namespace picture {

bool write_png(const video::AdapterState& state, const char* path)
{
    const auto pixels = std::make_unique<Pixels>();
    render(state, *pixels);
    const int error = png_file::write_rgb(pixels->data(), width, height, path);
    errno = error;
    return error == 0;
}

}  // namespace picture
