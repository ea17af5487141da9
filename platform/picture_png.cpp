// The renderer's pictures as PNG files, through libpng.
#include "platform/picture.hpp"

#include "platform/host_files.hpp"

#include <png.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

namespace picture {

bool write_png(const video::AdapterState& state, const char* path)
{
    const auto pixels = std::make_unique<Pixels>();
    render(state, *pixels);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // Encoded in memory and handed to the file writer, which never removes what the path names
    // when the write fails (libpng's own file writer would).
    png_alloc_size_t size = 0;
    if (png_image_write_get_memory_size(image, size, 0, pixels->data(), 0, nullptr) == 0) {
        png_image_free(&image);
        errno = ENOMEM;
        return false;
    }
    std::vector<char> encoded(size);
    const bool encoded_ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels->data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (!encoded_ok) {
        errno = ENOMEM;
        return false;
    }
    const int error = host_files::write_file(path, std::string_view(encoded.data(), size));
    errno = error;
    return error == 0;
}

}  // namespace picture
