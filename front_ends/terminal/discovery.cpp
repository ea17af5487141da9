// The discovery's questions, round by round.
#include "front_ends/terminal/discovery.hpp"

#include "front_ends/terminal/remote/cterm.hpp"

namespace terminal::discovery {

std::string first_round(Probe probe)
{
    std::string questions(size_query);
    if (probe == Probe::Charset)
        questions += utf8_probe;
    questions += version_query;
    questions += device_attributes_query;
    return questions;
}

// Only a terminal that answered the device attributes is asked more, and only what its kind
// answers: an OSC a terminal does not know could show as text. The colours are asked of one that
// named itself (XTVERSION) or answered as a VT220 or later does, as xterm and VTE do; PuTTY, urxvt
// and tmux, which answer as the VT100's kin, answer no colours.
std::string second_round(const TerminalReplies& first)
{
    constexpr int vt220 = 62;
    std::string questions;
    if (cterm::loads_fonts(first))
        questions += font_state_query;
    else if (!first.cterm_version && (first.version_name || first.terminal_class.value_or(0) >= vt220))
        questions += colours_query;
    if (!questions.empty())
        questions += device_attributes_query;
    return questions;
}

}  // namespace terminal::discovery
