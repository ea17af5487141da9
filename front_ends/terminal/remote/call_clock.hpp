// The time of one remote call: a caller who presses no key for the idle time (or stops reading
// the screen for as long), or whose time left runs out, is warned for the last 30 seconds and then
// dropped. Pure: the caller supplies the clock and shows the warning.
#pragma once

#include "pc/video_adapter.hpp"

#include <cstdint>
#include <optional>

namespace terminal {

enum class CallEnd : std::uint8_t {
    Idle,       // no key (or no reading) for the idle time
    OutOfTime,  // the time left ran out
};

inline constexpr std::uint64_t call_warning_ms = 30'000;
inline constexpr std::uint64_t default_idle_ms = 300'000;

struct CallLimits {
    std::uint64_t idle_ms = default_idle_ms;
    std::optional<std::uint64_t> time_left_ms;  // none: no limit
};

struct CallWarning {
    CallEnd end;
    int seconds_left;  // rounded up
    friend bool operator==(const CallWarning&, const CallWarning&) = default;
};

class CallClock {
public:
    CallClock(CallLimits limits, std::uint64_t start_ms);

    // A key came: the idle time starts again.
    void key_pressed(std::uint64_t now_ms);

    // Whether the caller's terminal has stopped taking what is sent, and since when; none while
    // it takes everything.
    void set_stalled_since(std::optional<std::uint64_t> since_ms) { stalled_since_ = since_ms; }

    // The end that has come, if any; time left first.
    std::optional<CallEnd> ended(std::uint64_t now_ms) const;

    // The warning to show now, if any: within the last 30 seconds before an end.
    std::optional<CallWarning> warning(std::uint64_t now_ms) const;

    // When something next changes (a warning starts, its count goes down a second, an end comes);
    // none when nothing ever will.
    std::optional<std::uint64_t> next_change(std::uint64_t now_ms) const;

private:
    std::uint64_t idle_end() const;
    std::optional<std::uint64_t> end_of(CallEnd end) const;

    CallLimits limits_;
    std::uint64_t start_ms_;
    std::uint64_t last_key_ms_;
    std::optional<std::uint64_t> stalled_since_;
};

// The warning as the call's banner over `row` of `cells` (the last row the caller sees).
void overlay_call_warning(const CallWarning& warning, video::CellBuffer& cells, int row = video::screen_rows);

}  // namespace terminal
