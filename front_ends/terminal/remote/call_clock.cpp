/*
 * Works out when a call ends, by its time running out or by idleness, and when to warn of it. It
 * reads no clock: callers pass the time in milliseconds. The end, the warning and the next moment
 * to look again all come from the same two end times, so they agree with one another.
 */
#include "front_ends/terminal/remote/call_clock.hpp"

#include "front_ends/terminal/remote/banner.hpp"

#include <algorithm>
#include <cstdio>

namespace terminal {

CallClock::CallClock(CallLimits limits, std::uint64_t start_ms)
    : limits_(limits), start_ms_(start_ms), last_key_ms_(start_ms)
{
}

// A time older than the last key's leaves that unchanged.
void CallClock::key_pressed(std::uint64_t now_ms) { last_key_ms_ = std::max(last_key_ms_, now_ms); }

// While stalled_since_ is set, keys cannot put the end off beyond idle_ms after it.
std::uint64_t CallClock::idle_end() const
{
    const std::uint64_t after_key = last_key_ms_ + limits_.idle_ms;
    return stalled_since_ ? std::min(after_key, *stalled_since_ + limits_.idle_ms) : after_key;
}

// Empty only for OutOfTime in a call without a time limit.
std::optional<std::uint64_t> CallClock::end_of(CallEnd end) const
{
    if (end == CallEnd::Idle)
        return idle_end();
    if (limits_.time_left_ms)
        return start_ms_ + *limits_.time_left_ms;
    return std::nullopt;
}

// If both ends have passed, the earlier is the reason; on a tie it is OutOfTime.
std::optional<CallEnd> CallClock::ended(std::uint64_t now_ms) const
{
    const auto out_of_time = end_of(CallEnd::OutOfTime);
    const std::uint64_t idle = idle_end();
    if (out_of_time && *out_of_time <= now_ms && *out_of_time <= idle)
        return CallEnd::OutOfTime;
    if (idle <= now_ms)
        return CallEnd::Idle;
    return std::nullopt;
}

std::optional<CallWarning> CallClock::warning(std::uint64_t now_ms) const
{
    std::optional<CallWarning> nearest;
    std::uint64_t nearest_end = 0;
    for (const CallEnd end : {CallEnd::OutOfTime, CallEnd::Idle}) {
        const auto at = end_of(end);
        if (!at || *at <= now_ms || *at - now_ms > call_warning_ms)
            continue;
        if (!nearest || *at < nearest_end) {
            // Rounded up: 1001 ms left say 2 seconds, 1000 say 1.
            nearest = CallWarning{end, static_cast<int>((*at - now_ms + 999) / 1000)};
            nearest_end = *at;
        }
    }
    return nearest;
}

std::optional<std::uint64_t> CallClock::next_change(std::uint64_t now_ms) const
{
    std::optional<std::uint64_t> next;
    auto consider = [&](std::uint64_t at) {
        if (at > now_ms && (!next || at < *next))
            next = at;
    };
    for (const CallEnd end : {CallEnd::OutOfTime, CallEnd::Idle}) {
        const auto at = end_of(end);
        if (!at)
            continue;
        if (*at <= now_ms) {
            consider(now_ms + 1);  // an end has come: at once
            continue;
        }
        // Guards the unsigned subtraction from wrapping.
        const std::uint64_t warn_from = *at > call_warning_ms ? *at - call_warning_ms : 0;
        if (now_ms < warn_from) {
            consider(warn_from);
        } else {
            // Within the warning: when the count of seconds next goes down, or the end.
            const std::uint64_t left = *at - now_ms;
            // With 2500 ms left the count says 3 and drops to 2 after 500 ms; with 2000 left, the
            // next change is a full second away.
            consider(now_ms + (left % 1000 == 0 ? 1000 : left % 1000));
        }
    }
    return next;
}

void overlay_call_warning(const CallWarning& warning, video::CellBuffer& cells, int row)
{
    // Room for 80 characters and the closing null; snprintf cuts what is longer.
    char text[81];
    const int seconds = warning.seconds_left;
    const char* unit = seconds == 1 ? "second" : "seconds";
    if (warning.end == CallEnd::Idle)
        std::snprintf(text, sizeof text, " No key for a while: this call ends in %d %s unless a key is pressed. ",
                      seconds, unit);
    else
        std::snprintf(text, sizeof text, " Your time is up: this call ends in %d %s. ", seconds, unit);
    overlay_banner(text, cells, row);
}

}  // namespace terminal
