// Reads everything a terminal sends: its keys, turned into the key codes a PC keyboard would have
// given (one byte per key, or 0 and a scan code for an extended key), and its replies to the
// front end's questions, gathered into one value and never typed. Pure: the caller reads the
// terminal and supplies the clock.
#pragma once

#include "front_ends/terminal/charset.hpp"
#include "front_ends/terminal/window_size.hpp"
#include "pc/palette.hpp"
#include "pc/pc_keyboard.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace terminal {

using pc_keyboard::Keystroke;

// A lone Esc is only told apart from the start of a sequence by the silence after it.
inline constexpr std::uint64_t lone_escape_ms = 40;

// A key's sequence comes whole; only a reply, sent by the terminal rather than typed, comes in
// pieces over a slow line. A sequence that has begun past its introducer is waited for this long
// before it is dropped, so that no piece of a reply is ever typed.
inline constexpr std::uint64_t reply_patience_ms = 1000;

// The cursor is moved to 255;255 before its position is asked: a report beyond that is no size.
inline constexpr int largest_reported_position = 255;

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

// Where a cursor report put the cursor, 1-based.
struct CursorPosition {
    int column = 0;
    int row = 0;
    friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// What the terminal said of itself in its replies.
struct TerminalReplies {
    std::optional<WindowSize> size;  // the first cursor report (after a move to the far corner)
    // The cursor report after it: where the cursor stood after the character the discovery wrote
    // as UTF-8 at the start of row 2, which a UTF-8 terminal shows as one.
    std::optional<CursorPosition> after_probe;
    std::optional<int> cterm_version;         // a CTerm client's, as major * 1000 + minor
    std::optional<int> first_free_font_slot;  // from CTerm's font state report
    bool other_attributes = false;            // a device attributes answer that is not CTerm's
    // The first parameter of a VT's device attributes: 1 and 6 the VT100's kin (PuTTY, urxvt,
    // tmux), 62 to 65 the VT220 and later (xterm, VTE).
    std::optional<int> terminal_class;
    std::optional<int> cursor_style;           // DECSCUSR 0-6, from DECRQSS
    std::optional<std::string> cursor_colour;  // "rgb:cccc/cccc/cccc", as OSC 12 takes it
    // The name and version the terminal gives in its answer to XTVERSION ("XTerm(379)", "tmux
    // 3.3a"), printable ASCII only.
    std::optional<std::string> version_name;
    // What SGR 0 leaves, as OSC 10 and OSC 11 answer: the terminal's default text and background.
    std::optional<palette::Rgb> default_foreground;
    std::optional<palette::Rgb> default_background;
    // The terminal's own 16 indexed colours by their index (0 black, 1 red, ...), from OSC 4's
    // answers, and whether it answered for entry 255, which only a terminal of 256 colours has.
    std::array<std::optional<palette::Rgb>, palette::colour_count> palette{};
    bool has_256_colours = false;

    bool device_attributes_known() const { return cterm_version || other_attributes; }
    // Whether anything at all was answered.
    bool any() const;

    // Takes in what later replies said; what they do not say stays as it was.
    void add(const TerminalReplies& later);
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

    // What the terminal turned out to be: its character set and what byte 127 is, for the keys
    // from now on.
    void set_charset(Charset charset) { charset_ = charset; }
    void set_key_table(KeyTable table) { table_ = table; }

    // Decodes `bytes` (at most max_feed_bytes) that arrived at `now_ms`. A sequence may end in a
    // later call; its keys come out when it is complete.
    void feed(std::span<const std::uint8_t> bytes, std::uint64_t now_ms, Keystrokes& out);

    // Called when nothing has arrived: once the silence after an ESC, or after the introducer of a
    // sequence, has lasted lone_escape_ms, a lone Esc (or Alt with "[", "O", "P" or "]") is given.
    // A sequence begun past its introducer is dropped only after reply_patience_ms; a string
    // ended by an ESC and silence (as urxvt ends its answers) is a reply, and a backslash that
    // follows it is the rest of its terminator. While replies are awaited nothing else expires: a
    // reply's pieces may come however late, and a lone Esc typed meanwhile comes out after.
    void expire(std::uint64_t now_ms, Keystrokes& out);

    // When `expire` will next have something to do.
    std::optional<std::uint64_t> deadline() const;

    bool idle() const { return state == State::Ground; }

    // The front end has asked the terminal questions. Until `stop_awaiting_replies` the replies
    // are gathered for `take_replies`; afterwards they are late, and swallowed. Either way no byte
    // of a reply is a key. From then on "ESC P" and "ESC ]" start a reply, and are Alt-P and Alt-]
    // only with the silence of a lone Esc after them. The first cursor report after
    // `await_replies` is the size, the next the probe's.
    void await_replies()
    {
        awaiting_replies = replies_asked = true;
        cursor_reports_heard = 0;
    }
    // At `now_ms`: a sequence still unfinished is timed from then on.
    void stop_awaiting_replies(std::uint64_t now_ms)
    {
        awaiting_replies = false;
        last_byte_ms = std::max(last_byte_ms, now_ms);
    }
    bool awaiting() const { return awaiting_replies; }

    // The replies gathered since the last call, each once.
    TerminalReplies take_replies()
    {
        TerminalReplies taken = std::move(replies);
        replies = {};
        return taken;
    }

private:
    // What the decoder is in the middle of. Every byte goes through one switch on it (feed_byte);
    // a silence of lone_escape_ms ends any state but Ground (expire).
    enum class State : std::uint8_t {
        Ground,                // between keys
        Utf8,                  // a UTF-8 character, its bytes so far in `utf8`
        AltUtf8,               // a UTF-8 character after an ESC: consumed whole, Alt with it has no code
        Escape,                // after an ESC
        ControlSequence,       // "ESC [", its parameter text in `text`
        LinuxFunctionKey,      // "ESC [ [": the Linux console's F1-F5
        MouseReport,           // the raw bytes of "CSI M b x y", `mouse_bytes_left` of them
        Ss3,                   // "ESC O", its modifier in `text`
        OverlongSequence,      // a control sequence too long for any key or reply: dropped to its final byte
        String,                // "ESC P" or "ESC ]" (`string_kind`), its body in `text`
        StringEscape,          // an ESC inside a string: "\\" ends it; anything else, or silence, ends it
                               // too, and the byte starts what follows
        StringEnded,           // a string ended by an ESC and silence: a "\\" now is the rest of its end
        OverlongString,        // a string too long for any reply: dropped to its end
        OverlongStringEscape,  // an ESC inside that
    };

    enum class StringKind : std::uint8_t {
        DeviceControl,           // "ESC P"
        OperatingSystemCommand,  // "ESC ]"
    };

    struct Utf8Character {
        std::array<char, 4> bytes{};
        std::size_t size = 0;
        std::size_t length = 0;  // from the lead byte
    };

    // What follows the ESC and the introducer of a sequence: room for the longest reply asked for
    // (xterm's device attributes), 64 bytes with those two.
    struct SequenceText {
        std::array<char, 62> bytes{};
        std::size_t size = 0;

        bool full() const { return size == bytes.size(); }
        void push(std::uint8_t byte) { bytes[size++] = static_cast<char>(byte); }
        std::string_view view() const { return {bytes.data(), size}; }
    };

    void feed_byte(std::uint8_t byte, std::uint64_t now_ms, Keystrokes& out);
    void start(std::uint8_t byte, Keystrokes& out);
    void start_utf8(std::uint8_t lead, State character_state);
    void start_sequence(State sequence_state);
    void continue_utf8(std::uint8_t byte, Keystrokes& out);
    void after_escape(std::uint8_t byte, Keystrokes& out);
    void continue_control_sequence(std::uint8_t byte, Keystrokes& out);
    void continue_linux_function_key(std::uint8_t byte, Keystrokes& out);
    void continue_ss3(std::uint8_t byte, Keystrokes& out);
    void continue_overlong_sequence(std::uint8_t byte, Keystrokes& out);
    void continue_string(std::uint8_t byte);
    void after_string_escape(std::uint8_t byte, Keystrokes& out);
    void after_overlong_string_escape(std::uint8_t byte, Keystrokes& out);
    void keep(std::uint8_t byte);
    bool take_reply(std::string_view parameter_text, std::uint8_t final_byte);
    void take_string_reply(StringKind kind, std::string_view body);
    void take_palette_reply(std::string_view answer);
    void take_cursor_report(int row, int column);

    State state = State::Ground;
    Utf8Character utf8;        // Utf8, AltUtf8
    SequenceText text;         // ControlSequence, Ss3, String, StringEscape
    StringKind string_kind{};  // String, StringEscape
    int mouse_bytes_left = 0;  // MouseReport
    std::uint64_t last_byte_ms = 0;

    bool awaiting_replies = false;
    bool replies_asked = false;    // ever: "ESC P" and "ESC ]" start replies
    int cursor_reports_heard = 0;  // since `await_replies`
    TerminalReplies replies;
    Charset charset_;
    KeyTable table_;
};

}  // namespace terminal
