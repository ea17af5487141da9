// The line mode over a replay run (zuk-replay --lines, and the tests): the narrator watches the
// replay's keys and waits, and the application files it stores in the current directory.
#pragma once

#include <functional>
#include <string_view>

namespace lines {

// From now on (after replay::power_on, before replay::run) the line mode watches the run; what it
// says goes to `said` as it is said, in UTF-8 with LF line ends.
void watch_replay(std::function<void(std::string_view text)> said);

// The run is over: the line mode's last look, and the line in progress ended.
void finish_replay_watch();

}  // namespace lines
