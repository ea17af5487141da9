// The group's settings for every way into its inbox (the door, the telnet service, SSH callers,
// the web page's receiver), from one file: /etc/zuk/zuk.conf, or the one ZUK_CONFIG or a
// program's --config names. One "name = value" a line; "#" starts a comment.
#pragma once

#include "inbox/inbox.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace inbox {

inline constexpr const char* settings_file = "/etc/zuk/zuk.conf";
inline constexpr const char* settings_variable = "ZUK_CONFIG";
inline constexpr const char* default_inbox = "/var/lib/zuk/inbox";
inline constexpr long largest_hourly_limit = 1000000;

// What holds where the file does not say.
struct Settings {
    std::string inbox = default_inbox;
    Rules rules{60, 10, AddressInLog::Logged};
};

// The settings `text` sets over those in `settings`. False, with one line in `error` that starts
// "FILE:LINE: ", at the first unknown name, bad value or name given twice; `settings` is then as
// it was.
bool parse_settings(std::string_view text, std::string_view file, Settings& settings, std::string& error);

// The value of one setting as the file would give it, for whoever takes settings from elsewhere
// too (the web server's environment): none, with `error` saying why, when it is not one.
std::optional<HourlyLimit> hourly_limit_named(std::string_view text, std::string& error);
std::optional<AddressInLog> address_in_log_named(std::string_view text, std::string& error);

// A file named on purpose must be there; the system's may be absent, and the defaults hold then.
enum class SettingsFile : std::uint8_t { Named, System };

// Reads the settings file at `path` over `settings`. False, with one line in `error` that names
// the file, when a named file is missing, it cannot be read or a line of it is refused.
bool read_settings_file(const std::string& path, SettingsFile which, Settings& settings, std::string& error);

// Reads the settings file: `named` when given (a --config option), else the one ZUK_CONFIG names,
// else /etc/zuk/zuk.conf, which may be absent (the defaults hold then). False, with one line in
// `error` (that names the file), when a named file is missing, any file cannot be read or a line
// of it is refused.
bool read_settings(const char* named, Settings& settings, std::string& error);

}  // namespace inbox
