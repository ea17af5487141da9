// What a terminal is, gathered once at the start from what it reported and what was said of it
// (its answers to the discovery's questions, the telnet client's terminal type and character set,
// the command line), into the one description every later choice reads: the character set, what
// byte 127 is, whose colours SGR 0 leaves, whether its cursor's colour can be set and given back,
// and a line for the log that says what was found. Pure.
#pragma once

#include "front_ends/terminal/charset.hpp"
#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "front_ends/terminal/key_decoder.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

enum class TerminalKind : std::uint8_t {
    Silent,     // answered no device attributes: a BBS terminal in the manner of ANSI.SYS
    Cterm,      // named itself as CTerm does (SyncTERM and its kin)
    XtermLike,  // answered as a VT or xterm does (xterm, PuTTY, VTE, tmux), or said so by its type
};

// Whether the terminal's cursor may be coloured the PC's light grey: only where its own colour
// can be given back at the end.
enum class CursorColouring : std::uint8_t { Untouched, SetAndGivenBack };

// What was heard and said of the terminal.
struct Findings {
    TerminalReplies replies;                // every answer of the discovery
    std::string_view telnet_type;           // TTYPE; empty without telnet or before it said
    std::optional<Charset> telnet_charset;  // the character set agreed by telnet's CHARSET
    std::optional<Charset> forced_charset;  // --utf8 or --cp437
};

struct TerminalDescription {
    TerminalKind kind = TerminalKind::Silent;
    // Code page 437 unless the terminal showed the probe's UTF-8 as one character (or said UTF-8
    // by telnet where it answered no cursor report), or the command line chose.
    Charset charset = Charset::CodePage437;
    // What byte 127 is: Delete from a BBS terminal, Backspace from an xterm-like one.
    KeyTable keys = KeyTable::Bbs;
    DefaultColours default_colours = DefaultColours::Pcs;
    CursorColouring cursor = CursorColouring::Untouched;
    // The cursor colour the terminal reported, set again at the end after OSC 112, which not
    // every terminal has (st); none where it reported none, or black.
    std::optional<std::string> cursor_colour_to_restore;
    std::optional<WindowSize> size;
    // The CTerm font slot the program's character set can go to; none for a terminal that cannot
    // take it.
    std::optional<int> font_slot;
    // What the terminal named itself (XTVERSION's name, "CTerm 1.318"); empty where it named
    // nothing, and whether it answered anything at all.
    std::string own_name;
    bool answered = false;

    // The line for the log: its names, the terminal type its telnet client gave (which may come
    // after the discovery), what was decided: "XTerm(379); telnet XTERM; UTF-8; 127 Backspace;
    // colours sent".
    std::string summary(std::string_view telnet_type) const;
};

// How far, in levels of 255, a reported default colour may lie from the PC's in any of red, green
// and blue and still count as the PC's.
inline constexpr int default_colour_tolerance = 8;

// "rgb:0000/0000/0000", "rgb:0/0/0", "#000000": black in any of OSC 12's forms.
bool is_black(std::string_view colour);

TerminalDescription describe_terminal(const Findings& findings);

// A terminal that said nothing but its answers (a local one).
TerminalDescription describe_terminal(const TerminalReplies& replies);

}  // namespace terminal
