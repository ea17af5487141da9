// RGB pictures as PNG files, through libpng.
#include "common/png_file.hpp"

#include "common/host_files.hpp"

#include <png.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace png_file {

int write_rgb(const std::uint8_t* pixels, unsigned width, unsigned height, const char* path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // Encoded in memory and handed to the file writer, which never removes what the path names
    // when the write fails (libpng's own file writer would).
    png_alloc_size_t size = 0;
    if (png_image_write_get_memory_size(image, size, 0, pixels, 0, nullptr) == 0) {
        png_image_free(&image);
        return ENOMEM;
    }
    std::vector<char> encoded(size);
    const bool encoded_ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels, 0, nullptr) != 0;
    png_image_free(&image);
    if (!encoded_ok) {
        return ENOMEM;
    }
    return host_files::write_file(path, std::string_view(encoded.data(), size));
}

}  // namespace png_file
