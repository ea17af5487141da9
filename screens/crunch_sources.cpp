// The screens zuk-crunch encodes: screen sources, with their open cells settled for the stream,
// and .BIN cell dumps.
#include "screens/crunch_encoder.hpp"

#include "common/host_files.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace crunch {

namespace {

using video::foreground_of;

// An open cell takes the foreground that the stream has when it gets there, so that it costs no
// attribute code: that of the last cell written before it, or for cells before the first fixed
// one, that fixed cell's.
void settle_open_cells(Screen& screen, const std::array<bool, video::screen_cells>& open)
{
    const auto drawn_end = open.begin() + screen.rows * video::screen_columns;
    const auto first_fixed = std::find(open.begin(), drawn_end, false);
    video::TextAttribute current = 7;
    if (first_fixed != drawn_end)
        current = static_cast<video::TextAttribute>(
            foreground_of(screen.cells[static_cast<std::size_t>(first_fixed - open.begin())].attribute));
    for (int row = 0; row < screen.rows; ++row) {
        // Open cells are blank, so this width does not depend on how they are settled.
        const int width = drawn_width(screen, row);
        for (int column = 0; column < video::screen_columns; ++column) {
            const std::size_t index = video::cell_index(column + 1, row + 1);
            video::ScreenCell& cell = screen.cells[index];
            if (open[index])
                cell.attribute = static_cast<video::TextAttribute>(foreground_of(current));
            // Cells past the last drawn one are left out of the stream and change nothing.
            if (column < width)
                current = cell.attribute;
        }
    }
}

}  // namespace

Screen read_art(std::string_view text, const std::string& file_name)
{
    const screen_source::Source source = screen_source::read(text, file_name);
    Screen screen{source.cells, source.rows};
    settle_open_cells(screen, source.open);
    return screen;
}

Screen read_cells(std::string_view bytes, const std::string& file_name)
{
    constexpr std::size_t row_bytes = 2 * video::screen_columns;
    if (bytes.size() % row_bytes != 0 || bytes.size() > video::cell_buffer_bytes)
        throw SourceError(file_name, static_cast<int>(bytes.size() / row_bytes) + 1,
                          std::to_string(bytes.size()) + " bytes are not whole rows of 160 bytes, 25 rows at most");
    Screen screen;
    screen.rows = static_cast<int>(bytes.size() / row_bytes);
    for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
        const auto attribute = static_cast<video::TextAttribute>(bytes[2 * i + 1]);
        if (video::blinks(attribute))
            throw SourceError(file_name, static_cast<int>(i / video::screen_columns) + 1,
                              "column " + std::to_string(i % video::screen_columns + 1) +
                                  " has the blink bit set; the stream layout has no blink");
        screen.cells[i] = {static_cast<std::uint8_t>(bytes[2 * i]), attribute};
    }
    return screen;
}

Screen load_screen(const std::string& path)
{
    host_files::ReadResult read = host_files::read_file(path);
    if (read.error != 0)
        throw std::runtime_error(path + ": cannot be read: " + std::strerror(read.error));
    const std::string bytes = std::move(read.bytes);
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".bin") == 0)
        return read_cells(bytes, path);
    return read_art(bytes, path);
}

}  // namespace crunch
