// What the receiver remembers of each application sent with an id (a random token the page makes
// for each application): the name it was stored under, so that the same application sent again
// (the page tries again after a timeout or a dropped connection) is answered with that name and
// never stored twice. One small file for each id in the inbox's folder .zuk-ids, locked from the
// moment a receiver looks it up until that receiver has stored the application and written the
// name, so that receivers given the same id at once store it once.
//
// The memory says "pending" before the store and the stored name after it. A receiver stopped in
// between leaves "pending": the next receiver with that id looks for a file in the inbox with
// exactly the application's bytes, and takes its name if there is one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace receive::application_ids {

inline constexpr std::string_view folder_name = ".zuk-ids";
inline constexpr std::size_t shortest_id = 16;
inline constexpr std::size_t longest_id = 64;

// 16 to 64 letters, digits, "-" and "_": a file name of its own, never a hidden one.
bool is_id(std::string_view text);

// One id's memory, locked while this lives. Moved, never copied. Let go without `record`, it is
// removed (nothing was stored: the next request with the id stores afresh).
struct Claim {
    Claim() = default;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    ~Claim();

    // The name the application was stored under before this request; empty when it was not.
    std::string stored;

    int folder = -1;
    int descriptor = -1;
    std::string id;
};

// Looks up `id` in the inbox `directory` and locks its memory, waiting while another receiver
// holds it; `bytes` is the application as this request sends it. 0 or an errno (ELOOP or ENOTDIR
// when .zuk-ids or the id's file is not what this makes: a link, a special file).
int claim(const std::string& directory, std::string_view id, std::string_view bytes, Claim& claim);

// Notes that the claimed application is now stored as `stored`. 0 or an errno; on an error the
// memory still says "pending", which the next request with the id resolves.
int record(Claim& claim, std::string_view stored);

}  // namespace receive::application_ids
