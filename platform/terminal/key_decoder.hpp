// Turns the bytes a terminal sends into the key codes a PC keyboard would have given: one byte
// per key, or 0 and a scan code for an extended key. Pure: the caller reads the terminal and
// supplies the clock.
#pragma once

#include "platform/pc_keyboard.hpp"
#include "platform/terminal/charset.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace terminal {

using pc_keyboard::Keystroke;

// A lone Esc is only told apart from the start of a sequence by the silence after it.
inline constexpr std::uint64_t lone_escape_ms = 40;

// Feeding n bytes yields at most n keys, and an expiry at most one.
inline constexpr std::size_t max_feed_bytes = 1024;

struct Keystrokes {
    std::array<Keystroke, max_feed_bytes + 1> events{};
    std::size_t count = 0;

    void push(Keystroke event)
    {
        if (count < events.size())
            events[count++] = event;
    }
    void clear() { count = 0; }
    std::span<const Keystroke> view() const { return {events.data(), count}; }
};

enum class KeyTable {
    Terminal,  // xterm, VTE, kitty, rxvt, the Linux console, screen, tmux
    Bbs,       // SyncTERM and the BBS terminals that follow it
};

class KeyDecoder {
public:
    // A code page 437 terminal sends the codes from 128 up as single bytes, not as UTF-8. A BBS
    // terminal sends a few keys of its own: End as CSI K, PgUp as CSI V, PgDn as CSI U, Insert as
    // CSI @ and Delete as 127; the xterm forms count there too.
    explicit KeyDecoder(Charset charset = Charset::Utf8, KeyTable table = KeyTable::Terminal)
        : charset_(charset), table_(table)
    {
    }

    // Decodes `bytes` (at most max_feed_bytes) that arrived at `now_ms`. A sequence may end in a
    // later call; its keys come out when it is complete.
    void feed(std::span<const std::uint8_t> bytes, std::uint64_t now_ms, Keystrokes& out);

    // Called when nothing has arrived: once the silence after an unfinished sequence has lasted
    // lone_escape_ms, a lone Esc (or Alt with "[" or "O") is given, anything else dropped.
    void expire(std::uint64_t now_ms, Keystrokes& out);

    // When `expire` will next have something to do.
    std::optional<std::uint64_t> deadline() const;

    bool idle() const { return pending_size == 0 && !discarding && !skipping_string && mouse_bytes_left == 0; }

    // The front end has asked the terminal for reports (its cursor colour and style, then its
    // device attributes). Until the answer to the last (DA1) comes, "ESC P" and "ESC ]" with more
    // behind them at once start a report, not Alt-P or Alt-]; no byte of a report is a key.
    void expect_reports() { awaiting_reports = true; }

    // The cursor style (DECSCUSR 0-6) the terminal reported, once.
    std::optional<int> take_cursor_style()
    {
        const std::optional<int> style = cursor_style;
        cursor_style.reset();
        return style;
    }

    // The cursor colour the terminal reported ("rgb:cccc/cccc/cccc", as OSC 12 takes it), once.
    std::optional<std::string> take_cursor_colour()
    {
        std::optional<std::string> colour = std::move(cursor_colour);
        cursor_colour.reset();
        return colour;
    }

private:
    void feed_byte(std::uint8_t byte, std::uint64_t now_ms, Keystrokes& out);
    void continue_escape(std::uint8_t byte, Keystrokes& out);
    void continue_utf8(std::uint8_t byte, Keystrokes& out);
    void start(std::uint8_t byte, Keystrokes& out);
    void continue_report(std::uint8_t byte, Keystrokes& out);

    // The unfinished sequence: an escape sequence (starting with ESC) or one UTF-8 character.
    std::array<std::uint8_t, 32> pending{};
    std::size_t pending_size = 0;
    std::size_t utf8_length = 0;
    bool alt_utf8 = false;    // the UTF-8 character follows an ESC: Alt with it has no PC code
    bool discarding = false;  // an overlong control sequence: drop up to its final byte
    bool skipping_string = false;  // an overlong report: drop up to its end
    bool skipped_escape = false;
    int mouse_bytes_left = 0;  // the three bytes of a mouse report "CSI M b x y", dropped
    bool awaiting_reports = false;
    std::optional<int> cursor_style;
    std::optional<std::string> cursor_colour;
    std::uint64_t last_byte_ms = 0;
    Charset charset_;
    KeyTable table_;
};

}  // namespace terminal
