// Which bytes suit the terminal at hand: chosen once at start from the command line, TERM,
// COLORTERM and the locale's character set, or refused with the reason. Pure: the caller reads
// the environment.
#pragma once

#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "front_ends/terminal/link.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace terminal {

enum class TerminalFamily {
    Generic,       // xterm, VTE, kitty, alacritty, rxvt, tmux, screen
    LinuxConsole,  // bright colours with bold, its own cursor sequence, no alternate screen
    AnsiBbs,       // a BBS terminal (SyncTERM, NetRunner, PuTTY in code page 437) reached through a
                   // door or telnet: the ANSI-BBS subset, its own keys, no alternate screen
    PlainText,     // the line mode's: nothing but text, whatever the terminal is
};

// What the command line asked for; nothing where the terminal's own settings decide.
struct Requested {
    std::optional<ColourDepth> colours;
    std::optional<Charset> charset;
    Display display = Display::Screen;
};

// The character set of the locale: `c_locale` for C and POSIX (which say nothing about the
// terminal), else `codeset` names it ("UTF-8", "ISO-8859-1").
struct LocaleCharset {
    bool c_locale = true;
    std::string codeset;
};

// `in_force` is the LC_CTYPE locale setlocale took (null when it took none: the locale named is
// not installed), `codeset` what nl_langinfo(CODESET) then says, `named` the locale the
// environment names (LC_ALL, LC_CTYPE or LANG). A locale that is not installed still says its
// codeset in its name ("de_DE.ISO-8859-1").
LocaleCharset locale_charset(const char* in_force, const char* codeset, std::string_view named);

struct Surroundings {
    std::string_view term;         // TERM; empty when unset
    std::string_view colour_term;  // COLORTERM; empty when unset
    LocaleCharset locale;
};

struct Dialect {
    EncoderStyle style;
    TerminalFamily family = TerminalFamily::Generic;
};

// The dialect, or the one line (without the program's name) that says why this terminal cannot
// be used.
struct DialectChoice {
    Dialect dialect;
    std::string refusal;  // empty when the terminal can be used
};

DialectChoice choose_dialect(const Surroundings& surroundings, const Requested& requested);

// A BBS terminal's: 16 colours, light ones with bold, in the ANSI-BBS subset; code page 437 bytes
// unless the BBS passes UTF-8 on.
Dialect ansi_bbs_dialect(Charset charset);

// What each kind of terminal is sent when the program takes it over and when it gives it back.
// The user's cursor style, once the terminal has reported it, goes between `give_back` and
// `give_back_after_style`; the cursor colour it reported goes last.
struct ModeStrings {
    std::string_view queries;  // asked once, before the first take-over; answers come with the keys
    std::string_view take_over;
    std::string_view last_query;  // after the take-over: every terminal answers it, and last
    std::string_view give_back;
    std::string_view give_back_after_style;
    // Where the terminal's cursor can be coloured and given back: the program's colour, and what
    // gives the terminal's own back (before the colour it reported, for one without the reset).
    std::string_view cursor_colour = "";
    std::string_view cursor_colour_reset = "";
};

// xterm, VTE, kitty, alacritty, rxvt, st, tmux, screen. XTSAVE first, so that XTRESTORE gives back
// what the user had of alternate scroll (1007: the wheel would send arrow keys, which type into a
// field) and metaSendsEscape (1036: xterm's Alt with a letter would send an accented letter, not
// the PC's Alt code). Where a terminal has no alternate scroll to turn off (kitty) or sends keys of
// its own for the wheel (st: Ctrl-Y, Ctrl-E), mouse reports (1000, in SGR form 1006) carry the wheel
// instead, and the key decoder drops them whole; they are turned off at the end, as a shell never
// has them on, also where XTRESTORE is unknown. The cursor is the session's business: light grey
// (OSC 12, the colour under it in every field) where the terminal reports its colour, else drawn
// in the cells.
// The queries ask the cursor colour (before it is set) and style (DECRQSS for DECSCUSR), the
// terminal's sixteen colours and entry 255 (OSC 4), its name (XTVERSION: xterm gives its cursor
// colour back whatever it reported), then DA1, whose answer says no other is coming. OSC 112 alone does not give the colour back everywhere (st has no 112), so a colour
// reported is also set again. CAN first in the give-back ends any sequence a frame was cut off in.
inline constexpr ModeStrings generic_mode_strings{
    .queries = "\x1b]12;?\x1b\\\x1bP$q q\x1b\\"
               "\x1b]4;0;?;1;?;2;?;3;?;4;?;5;?;6;?;7;?;8;?;9;?;10;?;11;?;12;?;13;?;14;?;15;?;255;?\x1b\\"
               "\x1b[>0q",
    .take_over = "\x1b[?1007s\x1b[?1036s\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[?1007l\x1b[?1036h"
                 "\x1b[?1000h\x1b[?1006h",
    .last_query = "\x1b[c",
    .give_back = "\x18\x1b[0m\x1b[H\x1b[2J",
    .give_back_after_style = "\x1b[?1006l\x1b[?1000l\x1b[?25h\x1b[?7h\x1b[?1049l\x1b[?1007r\x1b[?1036r",
    .cursor_colour = "\x1b]12;#AAAAAA\x1b\\",
    .cursor_colour_reset = "\x1b]112\x1b\\",
};

// The Linux console: its own underline cursor (CSI ? 2 c), and its default at the end.
inline constexpr ModeStrings linux_console_mode_strings{
    .queries = "",
    .take_over = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[?2c",
    .last_query = "",
    .give_back = "\x18\x1b[0m\x1b[H\x1b[2J\x1b[?0c\x1b[?25h\x1b[?7h\x1b[?1049l",
    .give_back_after_style = "",
};

// A BBS terminal: autowrap off, so that no write to the last column makes it scroll, and the
// cursor hidden; at the end each of them back, and a line end at the bottom, so that what the BBS
// writes next starts on a line of its own. No CAN to end a sequence cut off: a BBS terminal shows
// it as a glyph, so a cut-off sequence is finished from the queue instead. No alternate screen:
// the caller's screen is the BBS's. What the door asks it is the remote call's.
inline constexpr ModeStrings ansi_bbs_mode_strings{
    .queries = "",
    .take_over = "\x1b[?7l\x1b[?25l\x1b[0m",
    .last_query = "",
    .give_back = "",
    .give_back_after_style = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[25;1H\r\n",
};

// The line mode sends no mode at all: the terminal keeps its own, and only the terminal's modes
// (raw input, no echo) are the program's.
inline constexpr ModeStrings plain_text_mode_strings{};

constexpr const ModeStrings& mode_strings(TerminalFamily family)
{
    switch (family) {
    case TerminalFamily::LinuxConsole: return linux_console_mode_strings;
    case TerminalFamily::AnsiBbs: return ansi_bbs_mode_strings;
    case TerminalFamily::PlainText: return plain_text_mode_strings;
    case TerminalFamily::Generic: break;
    }
    return generic_mode_strings;
}

// The values of --colours and --charset; none for anything else.
std::optional<ColourDepth> colour_depth_named(std::string_view name);
std::optional<Charset> charset_named(std::string_view name);

}  // namespace terminal
