// The application's file name: a base name of 2 to 8 characters and the extension ".ZUK" after it.
// The naming screen asks for one, the checker judges one that comes from outside, the receiver
// takes one from the web page; all three read the rule here.
#pragma once

#include <cstddef>
#include <string_view>

namespace applications {

inline constexpr std::size_t shortest_name = 2;
inline constexpr std::size_t longest_name = 8;
inline constexpr std::string_view file_extension = ".ZUK";

// Whether a base name (without the extension) is as long as a name can be. A name is code page
// 437 bytes, one for each character typed, so the length is counted in bytes: the codes a field
// kept, or the bytes a sender decoded, UTF-8 ones included.
constexpr bool is_acceptable_name(std::string_view base_name)
{
    return base_name.size() >= shortest_name && base_name.size() <= longest_name;
}

}  // namespace applications
