// Drop files as a BBS writes them, for the tests of the door's drop file reader and of the
// remote call made from one.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace test_support {

// The values, each followed by `end`.
inline std::string lines(std::initializer_list<std::string_view> values, std::string_view end = "\r\n")
{
    std::string text;
    for (std::string_view value : values) {
        text += value;
        text += end;
    }
    return text;
}

// A DOOR32.SYS for Ada Lovelace ("ada") with the given comm type, handle, minutes left and node.
inline std::string door32(std::string_view type, std::string_view handle, std::string_view minutes,
                          std::string_view node, std::string_view end = "\r\n")
{
    return lines({type, handle, "38400", "Some BBS 1.0", "7", "Ada Lovelace", "ada", "100", minutes, "1", node}, end);
}

}  // namespace test_support
