// The description from the findings. The device attributes say the kind: CTerm names itself there,
// a VT or an xterm answers with its class ("CSI ? 6 c" from PuTTY, "CSI ? 64 ; ... c" from xterm),
// and a BBS terminal of the ANSI.SYS kind says nothing. The cursor report after a character
// written as UTF-8 says whether the terminal took its two bytes as one character.
#include "front_ends/terminal/terminal_description.hpp"

#include "front_ends/terminal/remote/cterm.hpp"
#include "pc/palette.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace terminal {
namespace {

// The probe writes its character at column 1: a terminal that shows it as one stands at column 2.
constexpr int column_after_one_character = 2;

bool near(const palette::Rgb& a, const palette::Rgb& b)
{
    return std::abs(a.red - b.red) <= default_colour_tolerance &&
           std::abs(a.green - b.green) <= default_colour_tolerance &&
           std::abs(a.blue - b.blue) <= default_colour_tolerance;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view start)
{
    if (text.size() < start.size())
        return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != start[i])
            return false;
    return true;
}

// Terminal types of the xterm family and the VTs: what PuTTY, xterm, VTE, tmux and screen name
// themselves over telnet. A BBS terminal says "ANSI", "ANSI-BBS", "SyncTERM" or the like.
bool names_an_xterm_like(std::string_view type)
{
    constexpr std::array<std::string_view, 12> families{"xterm", "putty",  "vt1",  "vt2",  "vt3",   "vt4",
                                                        "vt5",   "screen", "tmux", "rxvt", "linux", "konsole"};
    for (const std::string_view family : families)
        if (starts_with_ignoring_case(type, family))
            return true;
    return false;
}

// xterm names itself "XTerm(379)": its cursor colour comes back with OSC 112, whatever it reported.
bool gives_its_cursor_colour_back(const std::optional<std::string>& version_name)
{
    return version_name && version_name->starts_with("XTerm(");
}

TerminalKind kind_of(const Findings& findings)
{
    const TerminalReplies& replies = findings.replies;
    if (replies.cterm_version)
        return TerminalKind::Cterm;
    if (replies.other_attributes || replies.version_name || names_an_xterm_like(findings.telnet_type))
        return TerminalKind::XtermLike;
    return TerminalKind::Silent;
}

Charset charset_of(const Findings& findings)
{
    if (findings.forced_charset)
        return *findings.forced_charset;
    if (const auto& position = findings.replies.after_probe)
        return position->column == column_after_one_character ? Charset::Utf8 : Charset::CodePage437;
    return findings.telnet_charset.value_or(Charset::CodePage437);
}

// A BBS terminal's SGR 0 is the PC's light grey on black. Another's are its user's: only those it
// reported as the PC's are trusted, the rest sent with every cell.
DefaultColours default_colours_of(TerminalKind kind, const TerminalReplies& replies)
{
    if (kind != TerminalKind::XtermLike)
        return DefaultColours::Pcs;
    const bool foreground = replies.default_foreground &&
                            near(*replies.default_foreground, palette::rgb_of(palette::light_grey));
    const bool background = replies.default_background &&
                            near(*replies.default_background, palette::rgb_of(palette::black));
    if (foreground && background)
        return DefaultColours::Pcs;
    if (foreground)
        return DefaultColours::PcsForeground;
    if (background)
        return DefaultColours::PcsBackground;
    return DefaultColours::Terminals;
}

// What the terminal named itself in its answers: XTVERSION's name, CTerm's version.
std::string own_name_of(const TerminalReplies& replies)
{
    std::string name = replies.version_name.value_or("");
    if (replies.cterm_version) {
        char cterm[32];
        std::snprintf(cterm, sizeof cterm, "CTerm %d.%03d", *replies.cterm_version / 1000,
                      *replies.cterm_version % 1000);
        name += (name.empty() ? "" : "; ") + std::string(cterm);
    }
    return name;
}

}  // namespace

bool is_black(std::string_view colour)
{
    if (colour.substr(0, 4) == "rgb:")
        colour.remove_prefix(4);
    else if (colour.substr(0, 1) == "#")
        colour.remove_prefix(1);
    return !colour.empty() && colour.find_first_not_of("0/") == std::string_view::npos;
}

TerminalDescription describe_terminal(const Findings& findings)
{
    const TerminalReplies& replies = findings.replies;
    TerminalDescription description;
    description.kind = kind_of(findings);
    description.charset = charset_of(findings);
    description.keys = description.kind == TerminalKind::XtermLike ? KeyTable::Terminal : KeyTable::Bbs;
    description.default_colours = default_colours_of(description.kind, replies);
    description.size = replies.size;
    description.font_slot = cterm::font_slot(replies);
    // Pure black is what a terminal reports that draws its cursor in the colours of the cell under
    // it (alacritty), which no colour set at the end would bring back; stock xterm reports black
    // too, for a cursor of its text colour, and takes its own back with OSC 112.
    const bool reported = replies.cursor_colour && !is_black(*replies.cursor_colour);
    if (reported || gives_its_cursor_colour_back(replies.version_name))
        description.cursor = CursorColouring::SetAndGivenBack;
    if (reported)
        description.cursor_colour_to_restore = replies.cursor_colour;
    description.own_name = own_name_of(replies);
    description.answered = replies.any();
    return description;
}

std::string TerminalDescription::summary(std::string_view telnet_type) const
{
    std::string line = own_name;
    const auto add = [&line](std::string_view part) {
        if (!line.empty())
            line += "; ";
        line += part;
    };
    if (!telnet_type.empty())
        add("telnet " + std::string(telnet_type));
    if (line.empty())
        add(answered ? "unnamed" : "no answer");
    add(charset == Charset::Utf8 ? "UTF-8" : "code page 437");
    add(keys == KeyTable::Bbs ? "127 Delete" : "127 Backspace");
    switch (default_colours) {
    case DefaultColours::Pcs: add("PC colours"); break;
    case DefaultColours::PcsForeground: add("background sent"); break;
    case DefaultColours::PcsBackground: add("foreground sent"); break;
    case DefaultColours::Terminals: add("colours sent"); break;
    }
    return line;
}

TerminalDescription describe_terminal(const TerminalReplies& replies)
{
    return describe_terminal(Findings{replies, {}, std::nullopt, std::nullopt});
}

}  // namespace terminal
