// Directories are read with readdir and every entry through read_bounded on the directory's
// own descriptor, so a name is never looked up again through a path that could have changed.
// The inbox links only whole files into place, so a file is either seen whole or not yet seen.
#include "reader/inbox_contents.hpp"

#include "applications/application_check.hpp"
#include "reader/bounded_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace inbox_reader {
namespace {

constexpr std::string_view log_name = "received.log";

std::string joined(const std::string& directory, const std::string& name)
{
    if (directory.empty() || directory == ".")
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Reads received.log of the directory open on `directory`; a log that is missing is no trouble,
// one that cannot be read is said in `troubles`.
ReceivedLog read_log(int directory, const std::string& shown_directory, std::vector<std::string>& troubles)
{
    const auto read = read_bounded(directory, log_name.data(), log_bound);
    if (const auto* unread = std::get_if<Unreadable>(&read)) {
        if (!unread->gone)
            troubles.push_back(joined(shown_directory, std::string(log_name)) + ": " + unread->reason +
                               "; the files' own times are used");
        return {};
    }
    return parse_received_log(std::get<FileBytes>(read).bytes);
}

// The file `name` of `directory`: an application, a stranger, or nothing when it went away.
std::optional<std::variant<Application, Stranger>> read_entry(int directory, const std::string& name,
                                                              const std::string& path)
{
    auto read = read_bounded(directory, name.c_str(), application_bound);
    if (auto* unread = std::get_if<Unreadable>(&read)) {
        if (unread->gone)
            return std::nullopt;
        return Stranger{path, unread->reason, 0};
    }
    FileBytes& file = std::get<FileBytes>(read);
    const auto checked = application_check::check(file.bytes);
    if (const auto* fault = std::get_if<application_check::Fault>(&checked))
        return Stranger{path, fault_text(fault->line, fault->reason), file.modified};
    const auto& good = std::get<application_check::Checked>(checked);
    Application application;
    application.path = path;
    application.name = name;
    application.form = good.form;
    application.answers.assign(good.answers.begin(), good.answers.end());
    application.arrived = file.modified;
    return application;
}

void attach_log_line(Application& application, const ReceivedLog& log)
{
    if (const auto found = log.find(application.name); found != log.end()) {
        application.logged = found->second;
        application.arrived = found->second.when;
    }
}

bool is_left_out(std::string_view name) { return name.empty() || name.front() == '.' || name == log_name; }

void read_inbox(const std::string& directory, bool several, InboxContents& contents)
{
    const char* opened_name = directory.empty() ? "." : directory.c_str();
    // The directory itself is the one the user named, a link to it included; only what is in it
    // is never followed.
    const int descriptor = ::open(opened_name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        contents.troubles.push_back(directory + ": " +
                                    (errno == ENOTDIR ? std::string("not a directory") : std::string(std::strerror(errno))));
        ++contents.unread_inboxes;
        return;
    }
    // fdopendir takes the descriptor over; the entries are read through a second one, so that
    // closedir leaves it open for read_bounded.
    const int listing = ::dup(descriptor);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        contents.troubles.push_back(directory + ": " + std::strerror(errno));
        ++contents.unread_inboxes;
        if (listing >= 0)
            ::close(listing);
        ::close(descriptor);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries))
        if (!is_left_out(entry->d_name))
            names.emplace_back(entry->d_name);
    ::closedir(entries);
    const std::size_t first = contents.applications.size();
    for (const std::string& name : names) {
        auto read = read_entry(descriptor, name, several ? joined(directory, name) : name);
        if (!read)
            continue;
        if (auto* application = std::get_if<Application>(&*read))
            contents.applications.push_back(std::move(*application));
        else
            contents.strangers.push_back(std::move(std::get<Stranger>(*read)));
    }
    // The inbox adds a file's line just after the file: the log read last has the lines of every
    // file seen.
    const ReceivedLog log = read_log(descriptor, directory, contents.troubles);
    for (std::size_t i = first; i < contents.applications.size(); ++i)
        attach_log_line(contents.applications[i], log);
    ::close(descriptor);
}

}  // namespace

std::string fault_text(int line, const std::string& reason)
{
    return line > 0 ? "line " + std::to_string(line) + ": " + reason : reason;
}

InboxContents read_inboxes(std::span<const std::string> directories)
{
    InboxContents contents;
    if (directories.empty()) {
        read_inbox(".", false, contents);
    } else {
        for (const std::string& directory : directories)
            read_inbox(directory, directories.size() > 1, contents);
    }
    std::stable_sort(contents.applications.begin(), contents.applications.end(),
                     [](const Application& a, const Application& b) {
                         return a.arrived != b.arrived ? a.arrived < b.arrived : a.path < b.path;
                     });
    std::stable_sort(contents.strangers.begin(), contents.strangers.end(),
                     [](const Stranger& a, const Stranger& b) { return a.path < b.path; });
    return contents;
}

std::variant<Application, Stranger> read_application(const std::string& path, std::vector<std::string>& troubles)
{
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return Stranger{path, std::string("cannot be read: ") + std::strerror(errno), 0};
    auto read = name.empty() ? std::optional<std::variant<Application, Stranger>>(Stranger{path, "a directory", 0})
                             : read_entry(descriptor, name, path);
    if (read)
        if (auto* application = std::get_if<Application>(&*read))
            attach_log_line(*application, read_log(descriptor, directory, troubles));
    ::close(descriptor);
    if (!read)
        return Stranger{path, std::string("cannot be read: ") + std::strerror(ENOENT), 0};
    return std::move(*read);
}

}  // namespace inbox_reader
