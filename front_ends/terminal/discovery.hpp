// What a remote call asks the caller's terminal at its start, and how long a terminal's answers
// are waited for, there and locally: no fixed time, but as long as this terminal takes to answer. The first round asks the
// size (a cursor report after a move to the far corner), whether a character sent as UTF-8 is
// shown as one (a cursor report after it, the character then erased), the terminal's name
// (XTVERSION) and its device attributes, which every terminal that answers at all answers last.
// A second round asks what only some kinds answer: a CTerm terminal's free font slot, an xterm's
// default and cursor colours, the device attributes again behind them. Pure: the
// remote call sends the questions and reads the answers.
#pragma once

#include "front_ends/terminal/key_decoder.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal::discovery {

inline constexpr std::string_view size_query = "\x1b[255;255H\x1b[6n";
// "é" written as UTF-8 at the start of row 2 and the cursor asked for; the row erased after.
inline constexpr std::string_view utf8_probe = "\x1b[2;1H\xc3\xa9\x1b[6n\r\x1b[K";
inline constexpr std::string_view version_query = "\x1b[>0q";
inline constexpr std::string_view device_attributes_query = "\x1b[c";
// CTerm's font state report: its answer gives the first free font slot.
inline constexpr std::string_view font_state_query = "\x1b[=1n";
// OSC 10, 11 and 12: the default text, background and cursor colours.
inline constexpr std::string_view colours_query = "\x1b]10;?\x1b\\\x1b]11;?\x1b\\\x1b]12;?\x1b\\";

// Whether the character set is still to be found, or was chosen on the command line.
enum class Probe : std::uint8_t { Charset, None };

// The first round's questions.
std::string first_round(Probe probe);

// The second round's questions after the first round's answers; empty when there is nothing
// more to ask (a terminal that answered no device attributes is asked nothing more).
std::string second_round(const TerminalReplies& first);

// A terminal that has answered nothing this long after the questions answers nothing.
inline constexpr std::uint64_t silent_terminal_ms = 1000;
// After an answer, the rest is waited for this many of the first answer's round trips, but never
// less than the least wait (a terminal's own delay between two answers on a fast line).
inline constexpr std::uint64_t round_trips_for_the_rest = 3;
inline constexpr std::uint64_t least_wait_for_the_rest_ms = 100;

// When a round of questions is over: once its last question is answered, or when the answers
// stop for longer than the line's round trip says they could.
class AnswerWait {
public:
    // The round was asked at `asked_ms`; a later round knows the round trip of the first.
    explicit AnswerWait(std::uint64_t asked_ms, std::optional<std::uint64_t> round_trip_ms = std::nullopt)
        : asked_ms_(asked_ms), round_trip_ms_(round_trip_ms),
          deadline_ms_(round_trip_ms ? asked_ms + rest_wait(*round_trip_ms) + *round_trip_ms
                                     : asked_ms + silent_terminal_ms)
    {
    }

    // An answer came at `now_ms`.
    void heard(std::uint64_t now_ms)
    {
        if (!round_trip_ms_)
            round_trip_ms_ = now_ms > asked_ms_ ? now_ms - asked_ms_ : 0;
        deadline_ms_ = now_ms + rest_wait(*round_trip_ms_);
    }

    std::uint64_t deadline_ms() const { return deadline_ms_; }
    std::optional<std::uint64_t> round_trip_ms() const { return round_trip_ms_; }

private:
    static std::uint64_t rest_wait(std::uint64_t round_trip_ms)
    {
        return std::max(round_trips_for_the_rest * round_trip_ms, least_wait_for_the_rest_ms);
    }

    std::uint64_t asked_ms_;
    std::optional<std::uint64_t> round_trip_ms_;
    std::uint64_t deadline_ms_;
};

}  // namespace terminal::discovery
