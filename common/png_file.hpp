// RGB pictures as PNG files, through libpng, written the way host_files writes every file the
// user names.
#pragma once

#include <cstdint>

namespace png_file {

// Writes `width` x `height` pixels of three bytes each, row after row, to `path`: 0, or the errno
// of the failure (ENOMEM when libpng cannot encode them).
int write_rgb(const std::uint8_t* pixels, unsigned width, unsigned height, const char* path);

}  // namespace png_file
