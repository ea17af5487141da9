// What zuk's command line asks for: a run in this terminal with its settings, a run for one
// remote caller, or an end at once with a status and a message. Which options go together is
// decided here; main only acts on the answer.
#pragma once

#include "common/command_line.hpp"
#include "front_ends/terminal/dialect.hpp"
#include "front_ends/terminal/remote/door.hpp"

#include <optional>
#include <string>
#include <variant>

namespace terminal {

struct LocalRun {
    Requested requested;
};

// The applications one call may store unless --most says otherwise: more than a person applying
// as a writer and as a site ever sends, few enough that a caller cannot fill the disk.
inline constexpr int default_most_applications = 10;

// Where a caller's applications go: the inbox of the settings file (--config, else the one
// ZUK_CONFIG names, else /etc/zuk/zuk.conf), or the one --inbox names; at most so many a call.
struct InboxRequest {
    std::optional<std::string> config_file;
    std::optional<std::string> directory;
    int most_applications = default_most_applications;
};

struct RemoteRun {
    RemoteRequest request;
    InboxRequest inbox;
};

using Options = std::variant<LocalRun, RemoteRun, command_line::Ending>;

// Reads zuk's command line, argv as main gets it (getopt_long may put the operands last).
Options read_options(int argc, char** argv);

}  // namespace terminal
