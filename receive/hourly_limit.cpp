// The log is read from its end, in a window that doubles until it reaches a line older than the
// hour (or the start of the file), so a long log costs no more than its last hour. Lines are in
// the order they were appended, which is the order of their times but for a second or so between
// senders finishing together; a line out of order by less than a window is still counted.
#include "receive/hourly_limit.hpp"

#include "inbox/inbox.hpp"
#include "inbox/log_time.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hourly_limit {
namespace {

constexpr std::size_t first_window = 16 * 1024;

// The UTC time at the start of a log line, or -1.
std::time_t time_of(std::string_view line)
{
    return inbox::parse_utc_time(line.substr(0, line.find('\t'))).value_or(-1);
}

// The second field of a log line: its node.
std::string_view node_of(std::string_view line)
{
    const std::size_t first_tab = line.find('\t');
    if (first_tab == std::string_view::npos)
        return {};
    const std::size_t second_tab = line.find('\t', first_tab + 1);
    return line.substr(first_tab + 1, second_tab == std::string_view::npos ? std::string_view::npos
                                                                            : second_tab - first_tab - 1);
}

int read_at(int descriptor, std::string& bytes, off_t offset)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(descriptor, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return 0;
}

}  // namespace

int count_recent(int directory, std::string_view node, std::time_t now, Count& count)
{
    count = Count{};
    const int log = ::openat(directory, inbox::log_name.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (log < 0)
        return errno == ENOENT ? 0 : errno;
    struct stat status {};
    int error = 0;
    if (::fstat(log, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    const std::size_t size = error == 0 ? static_cast<std::size_t>(status.st_size) : 0;

    std::string window;
    for (std::size_t length = std::min(first_window, size); error == 0;
         length = std::min(length * 2, size)) {
        window.assign(length, '\0');
        if ((error = read_at(log, window, static_cast<off_t>(size - length))) != 0)
            break;
        // A window that does not start the file may start inside a line: that part is not read.
        std::string_view lines(window);
        if (length < size) {
            const std::size_t first_end = lines.find('\n');
            lines = first_end == std::string_view::npos ? std::string_view() : lines.substr(first_end + 1);
        }
        bool reached_older = false;
        count = Count{};
        while (!lines.empty()) {
            const std::size_t end = lines.find('\n');
            const std::string_view line = lines.substr(0, end);
            lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
            const std::time_t when = time_of(line);
            if (when < 0)
                continue;
            if (when <= now - hour)
                reached_older = true;
            else if (node_of(line) == node)
                count.times.push_back(when);
        }
        if (reached_older || length == size)
            break;
    }
    ::close(log);
    std::sort(count.times.begin(), count.times.end());
    return error;
}

std::time_t seconds_until_free(const Count& count, int limit, std::time_t now)
{
    const std::size_t files = count.times.size();
    if (limit <= 0)
        return files == 0 ? hour : std::max<std::time_t>(1, count.times.back() + hour - now);
    if (files < static_cast<std::size_t>(limit))
        return 1;
    // The place that frees first is the one of the oldest file beyond what the limit lets stay.
    return std::max<std::time_t>(1, count.times[files - static_cast<std::size_t>(limit)] + hour - now);
}

int lock_inbox(const char* path)
{
    const int directory = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return -1;
    int result;
    do
        result = ::flock(directory, LOCK_EX);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(directory);
        errno = error;
        return -1;
    }
    return directory;
}

}  // namespace hourly_limit
