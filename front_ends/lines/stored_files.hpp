// The application files a run stores, told to the line mode: a destination of the file services
// that hands every step on to the destination it stands in front of and, once a file is in place,
// says under which name.
#pragma once

#include "pc/file_system.hpp"

#include <string_view>

namespace lines {

struct StoredFilesWatch {
    const file_system::Destination* destination = &file_system::current_directory;
    // The name the last file was put in place under, where the destination may choose another
    // than the one asked for (the inbox's "ACE-2.ZUK"); none: the name asked for, as the host
    // spells it.
    std::string_view (*stored_name)() = nullptr;
    // Told the name of each file put in place.
    void (*stored)(std::string_view name) = nullptr;
};

// Sends every application file from now on through `watch`.
void watch_stored_files(const StoredFilesWatch& watch);

}  // namespace lines
