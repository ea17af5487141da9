// The named files of the tools and the harness over POSIX calls. Writing through a temporary in
// the target's own directory keeps the rename on one file system, so it is a single step.
#include "common/host_files.hpp"

#include "common/write_all.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace host_files {
namespace {

// Opens `path` with `flags`, writes `bytes` and closes: for what is written in place.
int write_in_place(const std::string& path, int flags, std::string_view bytes)
{
    int descriptor;
    do
        descriptor = ::open(path.c_str(), flags | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return errno;
    const int write_error = file_descriptor::write_all(descriptor, bytes);
    const int close_error = ::close(descriptor) == 0 || errno == EINTR ? 0 : errno;
    return write_error != 0 ? write_error : close_error;
}

mode_t creation_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes `bytes` to a new file beside `target` and renames it over `target`.
int write_and_rename(const std::string& target, const struct stat* existing, std::string_view bytes)
{
    const std::size_t slash = target.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = directory + "." + name + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    int error = ::fchmod(descriptor, existing != nullptr ? existing->st_mode & 07777 : creation_mode()) == 0 ? 0
                                                                                                             : errno;
    if (error == 0)
        error = file_descriptor::write_all(descriptor, bytes);
    if (::close(descriptor) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

// Where a name leads among the kernel's own files: a descriptor of this process (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, or a link to one), or some other file under /dev or /proc. The
// links there are no real paths: replacing what they resolve to would swap a file that another
// process has open, a shell's redirection for one, for a new one that nobody writes to.
struct KernelName {
    bool found = false;
    int own_descriptor = -1;
};

KernelName kernel_name(const std::string& path)
{
    const std::string own_descriptors = "/proc/" + std::to_string(::getpid()) + "/fd/";
    std::string name = path;
    bool through_kernel = false;
    for (int hop = 0; hop < 40; ++hop) {
        // The directory as the kernel finds it (links in it followed), the last part as given.
        const std::size_t slash = name.find_last_of('/');
        const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
        const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        char resolved[PATH_MAX];
        if (::realpath(directory.c_str(), resolved) == nullptr)
            return {through_kernel};
        const std::string parent = std::string(resolved) + (resolved[1] == '\0' ? "" : "/");
        name = parent + last;
        if (name.starts_with(own_descriptors)) {
            if (!last.empty() && last.size() < 10 && last.find_first_not_of("0123456789") == std::string::npos)
                return {true, std::stoi(last)};
            return {true};
        }
        through_kernel = through_kernel || name.starts_with("/proc/") || name.starts_with("/dev/");
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
        if (length < 0)
            return {through_kernel};  // not a link, or gone
        target[length] = '\0';
        name = target[0] == '/' ? std::string(target) : parent + target;
    }
    return {through_kernel};
}

}  // namespace

int write_file(const std::string& path, std::string_view bytes)
{
    struct stat found {};
    const KernelName kernel = kernel_name(path);
    if (::stat(path.c_str(), &found) != 0) {
        if (errno != ENOENT)
            return errno;
        if (kernel.found)
            return write_in_place(path, O_CREAT | O_TRUNC, bytes);
        struct stat link {};
        // A dangling link: its target is made, as a shell's redirection would.
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return write_in_place(path, O_CREAT | O_TRUNC, bytes);
        return write_and_rename(path, nullptr, bytes);
    }
    if (S_ISDIR(found.st_mode))
        return EISDIR;
    if (!S_ISREG(found.st_mode))
        return write_in_place(path, 0, bytes);
    // One of this process's own descriptors goes on where it is, as the program's own output
    // would; another file reached through the kernel's names is written in place.
    if (kernel.own_descriptor >= 0)
        return file_descriptor::write_all(kernel.own_descriptor, bytes);
    if (kernel.found)
        return write_in_place(path, O_TRUNC, bytes);

    // The file itself is replaced, not a symbolic link that leads to it.
    std::string target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr)
            return errno;
        target = resolved;
    }
    const int error = write_and_rename(target, &found, bytes);
    // A writable file in a directory that takes no new names is written in place instead.
    if (error == EACCES || error == EPERM)
        return write_in_place(target, O_TRUNC, bytes);
    return error;
}

ReadResult read_descriptor(int descriptor, std::size_t limit)
{
    ReadResult result;
    struct stat found {};
    if (::fstat(descriptor, &found) == 0 && S_ISDIR(found.st_mode)) {
        result.error = EISDIR;
        return result;
    }
    char chunk[1 << 16];
    while (result.bytes.size() <= limit) {
        const std::size_t wanted = std::min(sizeof chunk, limit + 1 - result.bytes.size());
        const ssize_t count = ::read(descriptor, chunk, wanted);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            return result;
        }
        if (count == 0)
            return result;
        result.bytes.append(chunk, static_cast<std::size_t>(count));
    }
    result.too_long = true;
    return result;
}

ReadResult read_file(const std::string& path, std::size_t limit)
{
    int descriptor;
    do
        descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        ReadResult result;
        result.error = errno;
        return result;
    }
    ReadResult result = read_descriptor(descriptor, limit);
    ::close(descriptor);
    return result;
}

}  // namespace host_files
