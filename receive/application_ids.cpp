// The memory of each id is a file named by the id, which a receiver locks with flock(2) for as long
// as it handles the request. A memory removed while another receiver waited for its lock is
// opened again by that receiver, so that two receivers never hold two files of one id.
#include "receive/application_ids.hpp"

#include "common/write_all.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace receive::application_ids {
namespace {

constexpr std::string_view pending_text = "pending\n";
constexpr std::string_view stored_word = "stored ";
// A memory's text is one short line; anything longer is not one of these.
constexpr std::size_t longest_text = 256;

int opened(int descriptor) { return descriptor >= 0 ? 0 : errno; }

void close_if_open(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// The folder of memories in the inbox open as `inbox`, made on first use with the inbox's own
// group and permissions (a set-group-ID inbox gives it its group), whatever the umask.
int open_folder(int inbox, int& folder)
{
    struct stat status {};
    if (::fstat(inbox, &status) != 0)
        return errno;
    const mode_t mode = status.st_mode & (S_ISGID | S_IRWXU | S_IRWXG);
    const bool made = ::mkdirat(inbox, folder_name.data(), 0700) == 0;
    if (!made && errno != EEXIST)
        return errno;
    folder = ::openat(inbox, folder_name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return errno == ELOOP ? ENOTDIR : errno;
    if (made && ::fchmod(folder, mode | S_IRWXU) != 0)
        return errno;
    return 0;
}

// The memory's file for `id`, open and locked; made when missing, with the folder's permissions
// for files. Never a link, a FIFO or a device: opened without following or waiting, and refused
// unless it is a regular file.
int open_locked(int folder, const std::string& id, int& descriptor)
{
    struct stat folder_status {};
    if (::fstat(folder, &folder_status) != 0)
        return errno;
    const mode_t file_mode = folder_status.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);
    for (;;) {
        bool made = true;
        descriptor =
            ::openat(folder, id.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, file_mode);
        if (descriptor < 0 && errno == EEXIST) {
            made = false;
            descriptor = ::openat(folder, id.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (descriptor < 0 && errno == ENOENT)
                continue;  // removed between the two opens
        }
        if (const int error = opened(descriptor))
            return error == ELOOP || error == ENXIO || error == EISDIR ? ELOOP : error;
        struct stat status {};
        if (::fstat(descriptor, &status) != 0)
            return errno;
        if (!S_ISREG(status.st_mode)) {
            close_if_open(descriptor);
            return ELOOP;
        }
        if (made)
            ::fchmod(descriptor, file_mode);
        int locked;
        do
            locked = ::flock(descriptor, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0)
            return errno;
        // The file locked must still be the one the id names: a receiver that found nothing
        // stored removes its memory, and whoever waited for that one opens the id again.
        struct stat now {};
        struct stat named {};
        if (::fstat(descriptor, &now) != 0)
            return errno;
        if (now.st_nlink > 0 && ::fstatat(folder, id.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == now.st_ino && named.st_dev == now.st_dev)
            return 0;
        close_if_open(descriptor);
    }
}

int read_text(int descriptor, std::string& text)
{
    std::array<char, longest_text> buffer{};
    std::size_t done = 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        done += static_cast<std::size_t>(got);
        if (got == 0 || done == buffer.size())
            break;
    }
    text.assign(buffer.data(), done);
    return 0;
}

// Replaces the memory's text, on the disk before the application is stored or answered.
int write_text(int descriptor, std::string_view text)
{
    if (::ftruncate(descriptor, 0) != 0 || ::lseek(descriptor, 0, SEEK_SET) != 0)
        return errno;
    if (const int error = file_descriptor::write_all(descriptor, text))
        return error;
    return ::fsync(descriptor) == 0 ? 0 : errno;
}

bool same_bytes(int inbox, const char* name, std::string_view bytes)
{
    struct stat status {};
    if (::fstatat(inbox, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) != bytes.size())
        return false;
    const int file = ::openat(inbox, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        return false;
    std::string content(bytes.size(), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(file, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(file);
    return done == bytes.size() && content == bytes;
}

// The name of a file in the inbox that holds exactly `bytes`; empty when there is none.
std::string stored_with(int inbox, std::string_view bytes)
{
    const int listing_descriptor = ::openat(inbox, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_descriptor < 0)
        return {};
    DIR* listing = ::fdopendir(listing_descriptor);
    if (listing == nullptr) {
        ::close(listing_descriptor);
        return {};
    }
    std::string found;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.' || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN))
            continue;
        if (same_bytes(inbox, entry->d_name, bytes)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

}  // namespace

bool is_id(std::string_view text)
{
    if (text.size() < shortest_id || text.size() > longest_id)
        return false;
    for (const char c : text) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_')
            return false;
    }
    return true;
}

Claim::Claim(Claim&& other) noexcept
    : stored(std::move(other.stored)), folder(std::exchange(other.folder, -1)),
      descriptor(std::exchange(other.descriptor, -1)), id(std::move(other.id))
{
}

Claim& Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
        Claim gone(std::move(*this));
        stored = std::move(other.stored);
        folder = std::exchange(other.folder, -1);
        descriptor = std::exchange(other.descriptor, -1);
        id = std::move(other.id);
    }
    return *this;
}

Claim::~Claim()
{
    // Removed under the lock: a receiver waiting for it finds it gone and opens the id afresh.
    if (descriptor >= 0 && stored.empty())
        ::unlinkat(folder, id.c_str(), 0);
    close_if_open(descriptor);
    close_if_open(folder);
}

int claim(const std::string& directory, std::string_view id, std::string_view bytes, Claim& claim)
{
    claim = Claim{};
    if (!is_id(id))
        return EINVAL;
    claim.id = std::string(id);
    int inbox = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (const int error = opened(inbox))
        return error;
    struct CloseInbox {
        int& descriptor;
        ~CloseInbox() { close_if_open(descriptor); }
    } close_inbox{inbox};
    if (const int error = open_folder(inbox, claim.folder))
        return error;
    if (const int error = open_locked(claim.folder, claim.id, claim.descriptor))
        return error;

    std::string text;
    if (const int error = read_text(claim.descriptor, text))
        return error;
    if (text.starts_with(stored_word) && text.ends_with('\n') && text.size() > stored_word.size() + 1) {
        claim.stored = text.substr(stored_word.size(), text.size() - stored_word.size() - 1);
        return 0;
    }
    if (text == pending_text) {
        // A receiver stopped between the store and the name: the file it stored, if it did.
        if (std::string found = stored_with(inbox, bytes); !found.empty())
            return record(claim, found);
    }
    return write_text(claim.descriptor, pending_text);
}

int record(Claim& claim, std::string_view stored)
{
    // Kept from here on even if the name cannot be written: "pending" then stays, and the next
    // request with the id finds the file by its bytes.
    claim.stored = std::string(stored);
    return write_text(claim.descriptor, std::string(stored_word) + claim.stored + "\n");
}

}  // namespace receive::application_ids
