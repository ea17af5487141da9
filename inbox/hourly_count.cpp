// The counts file: a header with the inbox's window, then a table of address slots in sets of
// eight. An address's slot is looked for in the four sets from the one its key names, so that
// one read of a few KB finds it; the file has the same size whatever comes in. Its blocks are
// reserved when it is made, so that adding to a count never fails for want of room.
#include "inbox/hourly_count.hpp"

#include "inbox/inbox.hpp"
#include "inbox/log_time.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace inbox::hourly_count {
namespace {

constexpr std::uint32_t sets = 256;
constexpr std::uint32_t ways = 8;
constexpr std::uint32_t sets_looked_at = 4;
constexpr std::array<char, 8> magic = {'z', 'u', 'k', 'h', 'o', 'u', 'r', '\1'};

struct Header {
    std::array<char, 8> magic{};
    std::uint32_t sets = 0;
    std::uint32_t ways = 0;
    std::uint32_t slot_size = 0;
    std::uint32_t reserved = 0;
    Window all;
};

constexpr off_t slots_at = 4096;
static_assert(sizeof(Header) <= slots_at);
static_assert(sizeof(AddressSlot) == 256, "a slot never crosses a block");
constexpr off_t set_size = static_cast<off_t>(sizeof(AddressSlot) * ways);
constexpr off_t file_size = slots_at + set_size * sets;

std::int32_t minute_of(std::time_t when) { return static_cast<std::int32_t>(when / 60); }

// The window moved on to `minute`: the minutes that fell out of it are emptied. A clock that
// went back leaves it as it is, counting a little longer.
void advance(Window& window, std::int32_t minute)
{
    if (minute <= window.newest_minute)
        return;
    if (minute - window.newest_minute >= minutes_counted)
        window.counts.fill(0);
    else
        for (std::int32_t m = window.newest_minute + 1; m <= minute; ++m)
            window.counts[static_cast<std::size_t>(m % minutes_counted)] = 0;
    window.newest_minute = minute;
}

void add_at(Window& window, std::time_t when)
{
    advance(window, minute_of(when));
    // Behind a clock that went back, the newest minute takes it.
    std::uint32_t& count = window.counts[static_cast<std::size_t>(window.newest_minute % minutes_counted)];
    if (count < UINT32_MAX)
        ++count;
}

// The key an address is counted under: an IPv6 address by its /64 network, which one host is given
// whole and may take any address of; any other address as it is written.
std::uint64_t key_of(std::string_view address)
{
    std::string_view counted = address;
    char network[24];
    in6_addr ipv6{};
    if (address.find(':') != std::string_view::npos && address.size() < INET6_ADDRSTRLEN) {
        const std::string text(address);
        if (::inet_pton(AF_INET6, text.c_str(), &ipv6) == 1 && !IN6_IS_ADDR_V4MAPPED(&ipv6)) {
            std::snprintf(network, sizeof network, "/64 %02x%02x%02x%02x%02x%02x%02x%02x", ipv6.s6_addr[0],
                          ipv6.s6_addr[1], ipv6.s6_addr[2], ipv6.s6_addr[3], ipv6.s6_addr[4], ipv6.s6_addr[5],
                          ipv6.s6_addr[6], ipv6.s6_addr[7]);
            counted = network;
        }
    }
    // FNV-1a; 0 marks a slot never used.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : counted) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash == 0 ? 1 : hash;
}

off_t slot_offset(std::uint32_t set, std::uint32_t way)
{
    return slots_at + static_cast<off_t>(set) * set_size + static_cast<off_t>(way * sizeof(AddressSlot));
}

int read_at(int descriptor, void* bytes, std::size_t size, off_t offset)
{
    auto* out = static_cast<char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, out + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return EIO;  // shorter than its layout: not a counts file
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

int write_at(int descriptor, const void* bytes, std::size_t size, off_t offset)
{
    const auto* in = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(descriptor, in + done, size - done, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return ENOSPC;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

// The slot of `key` among those looked at, a free one for it, or none; a slot whose window is
// empty at `now` is free again.
std::optional<std::size_t> slot_for(std::span<const AddressSlot* const> slots, std::uint64_t key, std::time_t now)
{
    std::optional<std::size_t> free;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]->key == key)
            return i;
        if (!free && (slots[i]->key == 0 || count(slots[i]->window, now) == 0))
            free = i;
    }
    return free;
}

bool holds_counts(int counts)
{
    struct stat status {};
    if (::fstat(counts, &status) != 0 || status.st_size != file_size)
        return false;
    Header header;
    return read_at(counts, &header, sizeof header, 0) == 0 && header.magic == magic && header.sets == sets &&
           header.ways == ways && header.slot_size == sizeof(AddressSlot);
}

// ---- Made from the log ---------------------------------------------------------------------------

// The tab-separated field `index` of a line (0: its time).
std::string_view field(std::string_view line, int index)
{
    for (int i = 0; i < index; ++i) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return {};
        line.remove_prefix(tab + 1);
    }
    return line.substr(0, line.find('\t'));
}

constexpr int address_field = 5;

// Calls `take(when, address)` for each line of the log no older than `since`, read from the end
// in a window that doubles until it reaches an older line or the start.
template <typename Take>
int read_log_since(int log, std::time_t since, Take take)
{
    struct stat status {};
    if (::fstat(log, &status) != 0)
        return errno;
    const auto size = static_cast<std::size_t>(status.st_size);
    std::string window;
    for (std::size_t length = std::min<std::size_t>(64 * 1024, size);; length = std::min(length * 2, size)) {
        window.assign(length, '\0');
        if (const int error = read_at(log, window.data(), length, static_cast<off_t>(size - length)))
            return error;
        std::string_view lines(window);
        // A window that does not start the file may start inside a line: that part is not read.
        if (length < size) {
            const std::size_t first_end = lines.find('\n');
            lines = first_end == std::string_view::npos ? std::string_view() : lines.substr(first_end + 1);
        }
        bool reached_older = false;
        std::vector<std::pair<std::time_t, std::string_view>> found;
        while (!lines.empty()) {
            const std::size_t end = lines.find('\n');
            const std::string_view line = lines.substr(0, end);
            lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
            const auto when = parse_utc_time(field(line, 0));
            if (!when)
                continue;
            if (*when < since)
                reached_older = true;
            else
                found.emplace_back(*when, field(line, address_field));
        }
        if (reached_older || length == size) {
            for (const auto& [when, address] : found)
                take(when, address);
            return 0;
        }
    }
}

int make_from_log(int counts, int log, std::time_t now)
{
    if (::ftruncate(counts, 0) != 0 || ::ftruncate(counts, file_size) != 0)
        return errno;
    if (const int error = ::posix_fallocate(counts, 0, file_size); error != 0 && error != EOPNOTSUPP)
        return error;
    Header header;
    header.sets = sets;
    header.ways = ways;
    header.slot_size = sizeof(AddressSlot);
    // The windows start at the oldest minute counted and move on with the lines, which come
    // oldest first.
    const std::int32_t oldest_minute = minute_of(now) - (minutes_counted - 1);
    header.all.newest_minute = oldest_minute;
    std::vector<AddressSlot> slots(static_cast<std::size_t>(sets) * ways);
    const int error = read_log_since(log, static_cast<std::time_t>(oldest_minute) * 60,
                                     [&](std::time_t when, std::string_view address) {
                                         add_at(header.all, std::min(when, now));
                                         if (address.empty())
                                             return;
                                         const std::uint64_t key = key_of(address);
                                         const std::uint32_t first = static_cast<std::uint32_t>(key % sets);
                                         // The neighbourhood as `read` will look at it.
                                         std::array<AddressSlot*, sets_looked_at * ways> near{};
                                         for (std::uint32_t s = 0; s < sets_looked_at; ++s)
                                             for (std::uint32_t w = 0; w < ways; ++w)
                                                 near[s * ways + w] = &slots[((first + s) % sets) * ways + w];
                                         if (const auto at = slot_for(near, key, now)) {
                                             AddressSlot& slot = *near[*at];
                                             if (slot.key != key)
                                                 slot = AddressSlot{key, Window{oldest_minute, {}}};
                                             add_at(slot.window, std::min(when, now));
                                         }
                                     });
    if (error != 0)
        return error;
    for (AddressSlot& slot : slots)
        advance(slot.window, minute_of(now));
    if (const int write_error = write_at(counts, slots.data(), slots.size() * sizeof(AddressSlot), slots_at))
        return write_error;
    // The magic last: a file cut short while it is made is made again.
    advance(header.all, minute_of(now));
    header.magic = magic;
    return write_at(counts, &header, sizeof header, 0);
}

}  // namespace

long count(const Window& window, std::time_t now)
{
    Window moved = window;
    advance(moved, minute_of(now));
    long total = 0;
    for (const std::uint32_t n : moved.counts)
        total += n;
    return total;
}

std::time_t seconds_until_below(const Window& window, long limit, std::time_t now)
{
    constexpr std::time_t hour = 3600;
    if (limit <= 0)
        return hour;
    Window moved = window;
    advance(moved, minute_of(now));
    long left = count(moved, now);
    if (left < limit)
        return 1;
    for (std::int32_t m = moved.newest_minute - (minutes_counted - 1); m <= moved.newest_minute; ++m) {
        left -= moved.counts[static_cast<std::size_t>(m % minutes_counted)];
        if (left < limit)
            return std::max<std::time_t>(1, static_cast<std::time_t>(m + minutes_counted) * 60 - now);
    }
    return hour;
}

int open(int directory, int log, std::optional<mode_t> mode, std::time_t now)
{
    const std::string name(file_name);
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int counts = ::openat(directory, name.c_str(), flags);
    if (counts < 0 && errno == ENOENT) {
        counts = ::openat(directory, name.c_str(), flags | O_CREAT | O_EXCL, mode.value_or(0666));
        if (counts >= 0 && mode && ::fchmod(counts, *mode) != 0) {
            const int error = errno;
            ::close(counts);
            ::unlinkat(directory, name.c_str(), 0);
            errno = error;
            return -1;
        }
    }
    if (counts < 0)
        return -1;
    struct stat status {};
    if (::fstat(counts, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(counts);
        errno = EINVAL;
        return -1;
    }
    if (!holds_counts(counts))
        if (const int error = make_from_log(counts, log, now)) {
            ::close(counts);
            errno = error;
            return -1;
        }
    return counts;
}

int read(int counts, std::string_view address, std::time_t now, Reading& reading)
{
    reading = Reading{};
    Header header;
    if (const int error = read_at(counts, &header, sizeof header, 0))
        return error;
    reading.all = header.all;
    if (address.empty())
        return 0;
    const std::uint64_t key = key_of(address);
    const auto first = static_cast<std::uint32_t>(key % sets);
    std::array<AddressSlot, sets_looked_at * ways> near;
    for (std::uint32_t s = 0; s < sets_looked_at; ++s)
        if (const int error = read_at(counts, &near[s * ways], static_cast<std::size_t>(set_size),
                                      slot_offset((first + s) % sets, 0)))
            return error;
    std::array<const AddressSlot*, sets_looked_at * ways> looked_at{};
    for (std::size_t i = 0; i < near.size(); ++i)
        looked_at[i] = &near[i];
    const auto at = slot_for(looked_at, key, now);
    if (!at) {
        reading.address_untold = true;
        return 0;
    }
    reading.address = near[*at];
    if (reading.address->key != key)
        reading.address = AddressSlot{key, Window{minute_of(now), {}}};
    reading.address_at =
        slot_offset((first + static_cast<std::uint32_t>(*at / ways)) % sets, static_cast<std::uint32_t>(*at % ways));
    return 0;
}

int add_one(int counts, const Reading& reading, std::time_t now)
{
    Window all = reading.all;
    add_at(all, now);
    if (const int error = write_at(counts, &all, sizeof all, offsetof(Header, all)))
        return error;
    if (!reading.address)
        return 0;
    AddressSlot slot = *reading.address;
    add_at(slot.window, now);
    if (const int error = write_at(counts, &slot, sizeof slot, reading.address_at)) {
        write_at(counts, &reading.all, sizeof reading.all, offsetof(Header, all));
        return error;
    }
    return 0;
}

int put_back(int counts, const Reading& reading)
{
    if (const int error = write_at(counts, &reading.all, sizeof reading.all, offsetof(Header, all)))
        return error;
    if (!reading.address)
        return 0;
    // A slot taken afresh goes back with nothing counted in it: free again.
    return write_at(counts, &*reading.address, sizeof *reading.address, reading.address_at);
}

}  // namespace inbox::hourly_count
