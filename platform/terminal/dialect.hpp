// Which bytes suit the terminal at hand: chosen once at start from the command line, TERM,
// COLORTERM and the locale's character set, or refused with the reason. Pure: the caller reads
// the environment.
#pragma once

#include "platform/terminal/frame_encoder.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace terminal {

enum class TerminalFamily {
    Generic,       // xterm, VTE, kitty, alacritty, rxvt, tmux, screen
    LinuxConsole,  // bright colours with bold, its own cursor sequence, no alternate screen
    AnsiBbs,       // a BBS terminal (SyncTERM, NetRunner, PuTTY in code page 437) reached through a
                   // door or telnet: the ANSI-BBS subset, its own keys, no alternate screen
};

// What the command line asked for; nothing where the terminal's own settings decide.
struct Requested {
    std::optional<ColourDepth> colours;
    std::optional<Charset> charset;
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

// What a BBS terminal is sent before the first frame: autowrap off, so that no write to the last
// column makes it scroll, and the cursor hidden; and after the last, each of them back. No CAN to
// end a sequence cut off: a BBS terminal shows it as a glyph, so a cut-off sequence is finished
// from the queue instead. No alternate screen: the caller's screen is the BBS's.
inline constexpr std::string_view ansi_bbs_take_over = "\x1b[?7l\x1b[?25l\x1b[0m";
inline constexpr std::string_view ansi_bbs_give_back = "\x1b[0m\x1b[?25h\x1b[?7h";

// The values of --colours and --charset; none for anything else.
std::optional<ColourDepth> colour_depth_named(std::string_view name);
std::optional<Charset> charset_named(std::string_view name);

}  // namespace terminal
