// What xterm, VTE, kitty, alacritty, rxvt, the Linux console, screen, tmux and the BBS terminals
// send for each key, mapped to the PC's codes, and the replies the front end asks for. Unknown
// sequences are consumed whole so that none of their bytes is ever typed as text.
//
// Replies come as control sequences, "CSI [private marker] parameters final", or as strings:
// "CSI row ; column R" for the cursor position, "CSI ? ... c" for the device attributes or, from
// CTerm, "CSI = 67;84;101;114;109;major;minor c" ("CTerm" in ASCII, then its version), "CSI = 1 ;
// first free slot ; ... n" for CTerm's font state, DECRQSS's "DCS 1 $ r N SP q ST" for the cursor
// style, "OSC 12 ; rgb:RRRR/GGGG/BBBB ST" for the cursor colour (10 and 11 for the default colours)
// and XTVERSION's "DCS > | name ST". A string ends with ST (ESC \\), BEL, or, from urxvt, an ESC
// alone, followed by the next answer or by nothing.
#include "front_ends/terminal/key_decoder.hpp"

#include "pc/code_page_437.hpp"
#include "pc/pc_keyboard.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace terminal {
namespace {

constexpr std::uint8_t escape = 0x1B;

// ---- Extended keys ----------------------------------------------------------------------------

using pc_keyboard::function_key;
using pc_keyboard::Modifiers;
using pc_keyboard::NamedKey;

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8).

Modifiers modifiers_of(int parameter)
{
    Modifiers mods;
    if (parameter < 2)
        return mods;
    const int bits = parameter - 1;
    mods.shift = (bits & 1) != 0;
    mods.alt = (bits & 2) != 0 || (bits & 8) != 0;
    mods.ctrl = (bits & 4) != 0;
    return mods;
}

void push_scan(const NamedKey& key, Modifiers mods, Keystrokes& out) { out.push(key.with(mods)); }

// ---- Alt with a character -----------------------------------------------------------------------

// Alt with a printable ASCII character or one of the keys that send a control code; none for a
// combination the PC gives no code for.
std::optional<Keystroke> alt_key(std::uint8_t byte)
{
    if (const Keystroke key = pc_keyboard::alt_with(static_cast<char>(byte)); key != pc_keyboard::no_key)
        return key;
    switch (byte) {
    case 0x7F:
    case 0x08: return pc_keyboard::backspace.alt;
    case 0x0D: return pc_keyboard::enter.alt;
    case 0x09: return pc_keyboard::tab.alt;
    case 0x03: return pc_keyboard::break_key;
    default: return std::nullopt;
    }
}

// ---- Single bytes -----------------------------------------------------------------------------

void push_plain(std::uint8_t byte, KeyTable table, Keystrokes& out)
{
    switch (byte) {
    case 0x00:  // Ctrl-@ and Ctrl-Space: the PC's Ctrl-2
        out.push(pc_keyboard::null_character);
        return;
    case 0x03:  // Ctrl-C: a terminal has no Break key
        out.push(pc_keyboard::break_key);
        return;
    case 0x7F:
        // Delete on a BBS terminal; elsewhere Backspace, whichever of the two codes the terminal
        // sends.
        out.push(table == KeyTable::Bbs ? pc_keyboard::delete_key.plain : pc_keyboard::backspace.plain);
        return;
    default: out.push(pc_keyboard::code(byte)); return;
    }
}

// A key given as a Unicode code point with modifiers (kitty's CSI u, xterm's modifyOtherKeys).
void push_character_key(int code_point, Modifiers mods, Keystrokes& out)
{
    switch (code_point) {
    case 9: out.push(pc_keyboard::tab.with(mods)); return;
    case 13: out.push(pc_keyboard::enter.with(mods)); return;
    case 27: out.push(pc_keyboard::escape.with(mods)); return;
    case 8:
    case 127: out.push(pc_keyboard::backspace.with(mods)); return;
    default: break;
    }
    if (code_point < 0x20 || code_point > 0x10FFFF)
        return;
    if (code_point < 0x7F) {
        const auto byte = static_cast<std::uint8_t>(code_point);
        if (mods.alt) {
            if (auto key = alt_key(byte))
                out.push(*key);
            return;
        }
        if (mods.ctrl) {
            if (const Keystroke key = pc_keyboard::control_with(static_cast<char>(byte)); key != pc_keyboard::no_key)
                out.push(key);
            return;
        }
        out.push(pc_keyboard::code(byte));
        return;
    }
    if (mods.alt || mods.ctrl)
        return;
    if (auto code = code_page_437::from_unicode(static_cast<char32_t>(code_point)))
        out.push(pc_keyboard::code(*code));
}

// ---- Control sequences --------------------------------------------------------------------------

// A private marker ("<", "=", ">" or "?") and up to 16 numeric parameters; a missing one is 0, as
// ECMA-48 has it, and the modifier parameter defaults to 1.
struct Parameters {
    char marker = '\0';
    std::array<int, 16> values{};
    std::size_t count = 0;
    bool valid = true;

    int operator[](std::size_t index) const { return index < count ? values[index] : 0; }
    int modifier() const { return count >= 2 && values[1] > 0 ? values[1] : 1; }
    // A key has no private marker and at most four parameters.
    bool of_a_key() const { return valid && marker == '\0' && count <= 4; }
};

Parameters parse_parameters(std::string_view text)
{
    Parameters parameters;
    if (!text.empty() && text[0] >= '<' && text[0] <= '?') {
        parameters.marker = text[0];
        text.remove_prefix(1);
    }
    if (text.empty())
        return parameters;
    parameters.count = 1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            int& value = parameters.values[parameters.count - 1];
            // No key or reply has a number of more than seven digits (a code point at most).
            if (value >= 1000000) {
                parameters.valid = false;
                return parameters;
            }
            value = value * 10 + (c - '0');
        } else if (c == ';') {
            if (parameters.count == parameters.values.size()) {
                parameters.valid = false;
                return parameters;
            }
            ++parameters.count;
        } else {
            // A marker inside, sub-parameters and intermediates: nothing a key or reply sends here.
            parameters.valid = false;
            return parameters;
        }
    }
    return parameters;
}

// The keys of "CSI n ~" (and rxvt's "CSI n $", "CSI n ^", "CSI n @").
void push_tilde_key(int number, Modifiers mods, Keystrokes& out)
{
    switch (number) {
    case 1:
    case 7: push_scan(pc_keyboard::home, mods, out); return;
    case 2: push_scan(pc_keyboard::insert, mods, out); return;
    case 3: push_scan(pc_keyboard::delete_key, mods, out); return;
    case 4:
    case 8: push_scan(pc_keyboard::end, mods, out); return;
    case 5: push_scan(pc_keyboard::page_up, mods, out); return;
    case 6: push_scan(pc_keyboard::page_down, mods, out); return;
    // clang-format off
    case 11: case 12: case 13: case 14: case 15: push_scan(function_key(number - 10), mods, out); return;
    case 17: case 18: case 19: case 20: case 21: push_scan(function_key(number - 11), mods, out); return;
    // clang-format on
    case 23: push_scan(pc_keyboard::f11, mods, out); return;
    case 24: push_scan(pc_keyboard::f12, mods, out); return;
    default: break;
    }
    // F13-F20 are Shift with F1-F8 on the Linux console.
    constexpr std::array<int, 8> shifted_function_numbers{25, 26, 28, 29, 31, 32, 33, 34};
    for (std::size_t i = 0; i < shifted_function_numbers.size(); ++i) {
        if (number == shifted_function_numbers[i]) {
            Modifiers shifted = mods;
            shifted.shift = true;
            push_scan(function_key(static_cast<int>(i) + 1), shifted, out);
            return;
        }
    }
}

// The final letters that CSI and SS3 forms share: cursor keys, Home, End and F1-F4.
bool push_lettered_key(std::uint8_t final_byte, Modifiers mods, Keystrokes& out)
{
    switch (final_byte) {
    case 'A': push_scan(pc_keyboard::up, mods, out); return true;
    case 'B': push_scan(pc_keyboard::down, mods, out); return true;
    case 'C': push_scan(pc_keyboard::right, mods, out); return true;
    case 'D': push_scan(pc_keyboard::left, mods, out); return true;
    case 'H': push_scan(pc_keyboard::home, mods, out); return true;
    case 'F': push_scan(pc_keyboard::end, mods, out); return true;
    case 'P': push_scan(function_key(1), mods, out); return true;
    case 'Q': push_scan(function_key(2), mods, out); return true;
    case 'R': push_scan(function_key(3), mods, out); return true;
    case 'S': push_scan(function_key(4), mods, out); return true;
    default: return false;
    }
}

// SyncTERM's keys that no xterm sends: a bare final letter for End, PgUp, PgDn and Insert.
bool push_bbs_key(std::uint8_t final_byte, Keystrokes& out)
{
    switch (final_byte) {
    case 'K': out.push(pc_keyboard::end.plain); return true;
    case 'V': out.push(pc_keyboard::page_up.plain); return true;
    case 'U': out.push(pc_keyboard::page_down.plain); return true;
    case '@': out.push(pc_keyboard::insert.plain); return true;
    default: return false;
    }
}

// A complete "ESC [ parameters final".
void decode_csi(std::string_view parameter_text, std::uint8_t final_byte, KeyTable table, Keystrokes& out)
{
    const Parameters parameters = parse_parameters(parameter_text);
    if (!parameters.of_a_key())
        return;
    if (table == KeyTable::Bbs && parameter_text.empty() && push_bbs_key(final_byte, out))
        return;
    const Modifiers mods = modifiers_of(parameters.modifier());
    if (push_lettered_key(final_byte, mods, out))
        return;
    switch (final_byte) {
    case 'Z': out.push(pc_keyboard::tab.shift); return;
    // rxvt: Shift with the arrows.
    case 'a': push_scan(pc_keyboard::up, {.shift = true}, out); return;
    case 'b': push_scan(pc_keyboard::down, {.shift = true}, out); return;
    case 'c': push_scan(pc_keyboard::right, {.shift = true}, out); return;
    case 'd': push_scan(pc_keyboard::left, {.shift = true}, out); return;
    case '~':
        if (parameters[0] == 27 && parameters.count == 3)  // xterm's modifyOtherKeys
            push_character_key(parameters[2], modifiers_of(parameters[1]), out);
        else
            push_tilde_key(parameters[0], mods, out);
        return;
    case '$': push_tilde_key(parameters[0], {.shift = true}, out); return;
    case '^': push_tilde_key(parameters[0], {.ctrl = true}, out); return;
    case '@': push_tilde_key(parameters[0], {.shift = true, .ctrl = true}, out); return;
    case 'u':
        if (parameters.count >= 1)
            push_character_key(parameters[0], mods, out);
        return;
    default: return;  // not a key: dropped whole
    }
}

// A complete "ESC O [modifier] final": application cursor and keypad keys, F1-F4.
void decode_ss3(std::string_view parameter_text, std::uint8_t final_byte, Keystrokes& out)
{
    Modifiers mods;
    if (!parameter_text.empty()) {
        const Parameters parameters = parse_parameters(parameter_text);
        if (!parameters.of_a_key())
            return;
        // "ESC O 5 A" (old xterm, screen) and "ESC O 1 ; 5 A" both carry the modifier last.
        mods = modifiers_of(parameters.count >= 2 ? parameters[1] : parameters[0]);
    }
    if (push_lettered_key(final_byte, mods, out))
        return;
    switch (final_byte) {
    // rxvt: Ctrl with the arrows.
    case 'a': push_scan(pc_keyboard::up, {.ctrl = true}, out); return;
    case 'b': push_scan(pc_keyboard::down, {.ctrl = true}, out); return;
    case 'c': push_scan(pc_keyboard::right, {.ctrl = true}, out); return;
    case 'd': push_scan(pc_keyboard::left, {.ctrl = true}, out); return;
    // The keypad in application mode.
    case 'M': out.push(pc_keyboard::enter.plain); return;
    case 'j': out.push(pc_keyboard::code('*')); return;
    case 'k': out.push(pc_keyboard::code('+')); return;
    case 'l': out.push(pc_keyboard::code(',')); return;
    case 'm': out.push(pc_keyboard::code('-')); return;
    case 'n': out.push(pc_keyboard::code('.')); return;
    case 'o': out.push(pc_keyboard::code('/')); return;
    case 'X': out.push(pc_keyboard::code('=')); return;
    default:
        if (final_byte >= 'p' && final_byte <= 'y')
            out.push(pc_keyboard::code(static_cast<std::uint8_t>('0' + (final_byte - 'p'))));
        return;
    }
}

// "rgb:R/G/B", each of R, G and B one to four hex digits, the fraction of full scale they spell.
std::optional<palette::Rgb> rgb_of(std::string_view components)
{
    constexpr std::string_view rgb_prefix = "rgb:";
    if (components.substr(0, rgb_prefix.size()) != rgb_prefix)
        return std::nullopt;
    components.remove_prefix(rgb_prefix.size());
    std::array<std::uint8_t, 3> levels{};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::size_t end = std::min(components.find('/'), components.size());
        if ((end == components.size()) != (i == levels.size() - 1))
            return std::nullopt;  // fewer or more than three components
        const std::string_view digits = components.substr(0, end);
        unsigned value = 0;
        const auto [stop, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (digits.empty() || digits.size() > 4 || fault != std::errc{} || stop != digits.data() + digits.size())
            return std::nullopt;
        const unsigned full_scale = (1u << (4 * digits.size())) - 1;
        levels[i] = static_cast<std::uint8_t>((value * 255 + full_scale / 2) / full_scale);
        components.remove_prefix(std::min(end + 1, components.size()));
    }
    return palette::Rgb{levels[0], levels[1], levels[2]};
}

bool is_parameter_byte(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate_byte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final_byte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

// ---- The decoder ------------------------------------------------------------------------------

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, std::uint64_t now_ms, Keystrokes& out)
{
    for (std::uint8_t byte : bytes.first(std::min(bytes.size(), max_feed_bytes)))
        feed_byte(byte, now_ms, out);
}

void KeyDecoder::feed_byte(std::uint8_t byte, std::uint64_t now_ms, Keystrokes& out)
{
    last_byte_ms = now_ms;
    switch (state) {
    case State::Ground: start(byte, out); return;
    case State::Utf8:
    case State::AltUtf8: continue_utf8(byte, out); return;
    case State::Escape: after_escape(byte, out); return;
    case State::ControlSequence: continue_control_sequence(byte, out); return;
    case State::LinuxFunctionKey: continue_linux_function_key(byte, out); return;
    case State::MouseReport:
        if (--mouse_bytes_left == 0)
            state = State::Ground;
        return;
    case State::Ss3: continue_ss3(byte, out); return;
    case State::OverlongSequence: continue_overlong_sequence(byte, out); return;
    case State::String: continue_string(byte); return;
    case State::StringEscape: after_string_escape(byte, out); return;
    case State::StringEnded:
        if (byte != '\\')
            start(byte, out);
        else
            state = State::Ground;
        return;
    case State::OverlongString:
        if (byte == 0x07 || byte == 0x18 || byte == 0x1A)  // BEL ends it; CAN and SUB cancel it
            state = State::Ground;
        else if (byte == escape)
            state = State::OverlongStringEscape;
        return;
    case State::OverlongStringEscape: after_overlong_string_escape(byte, out); return;
    }
}

// A byte between keys, or the one that ended or broke a sequence and starts afresh.
void KeyDecoder::start(std::uint8_t byte, Keystrokes& out)
{
    state = State::Ground;
    if (byte == escape) {
        state = State::Escape;
        return;
    }
    if (byte >= 0x80 && charset_ == Charset::CodePage437) {
        out.push(pc_keyboard::code(byte));
        return;
    }
    if (byte >= 0x80) {
        start_utf8(byte, State::Utf8);
        return;
    }
    push_plain(byte, table_, out);
}

// A stray continuation or an impossible lead byte is dropped.
void KeyDecoder::start_utf8(std::uint8_t lead, State character_state)
{
    utf8.length = code_page_437::utf8_sequence_length(lead);
    if (utf8.length == 0) {
        state = State::Ground;
        return;
    }
    state = character_state;
    utf8.bytes[0] = static_cast<char>(lead);
    utf8.size = 1;
}

void KeyDecoder::start_sequence(State sequence_state)
{
    state = sequence_state;
    text.size = 0;
}

void KeyDecoder::continue_utf8(std::uint8_t byte, Keystrokes& out)
{
    if (!code_page_437::is_utf8_continuation(byte)) {
        // A broken character is dropped; the byte that broke it starts afresh.
        start(byte, out);
        return;
    }
    utf8.bytes[utf8.size++] = static_cast<char>(byte);
    if (utf8.size < utf8.length)
        return;
    const bool with_alt = state == State::AltUtf8;
    state = State::Ground;
    // The code page's one rule: an overlong form or a surrogate is no character at all.
    const auto character = code_page_437::decode_utf8({utf8.bytes.data(), utf8.size}).character;
    if (!character || with_alt)
        return;
    if (auto code = code_page_437::from_unicode(*character))
        out.push(pc_keyboard::code(*code));
}

// The byte after an ESC: the start of a sequence, or Alt with a character.
void KeyDecoder::after_escape(std::uint8_t byte, Keystrokes& out)
{
    state = State::Ground;
    if (byte == '[') {
        start_sequence(State::ControlSequence);
        return;
    }
    if (byte == 'O') {
        start_sequence(State::Ss3);
        return;
    }
    if ((byte == 'P' || byte == ']') && replies_asked) {
        string_kind = byte == 'P' ? StringKind::DeviceControl : StringKind::OperatingSystemCommand;
        start_sequence(State::String);
        return;
    }
    if (byte == escape) {
        // Two Escs in a row: the first was a key of its own.
        out.push(pc_keyboard::escape.plain);
        state = State::Escape;
        return;
    }
    if (byte >= 0x80 && charset_ == Charset::CodePage437)
        return;  // Alt with a non-ASCII character: no PC code
    if (byte >= 0x80) {
        // Alt with a non-ASCII character: no PC code, but the character is consumed whole.
        start_utf8(byte, State::AltUtf8);
        return;
    }
    if (auto key = alt_key(byte))
        out.push(*key);
}

// Keeps a byte of the unfinished sequence; one too long for any key or reply is dropped up to its
// final byte.
void KeyDecoder::keep(std::uint8_t byte)
{
    if (text.full()) {
        state = State::OverlongSequence;
        return;
    }
    text.push(byte);
}

// "ESC [ ...": a key, a reply, or something else dropped whole.
void KeyDecoder::continue_control_sequence(std::uint8_t byte, Keystrokes& out)
{
    const std::string_view parameters = text.view();
    // A mouse report in the old form: three raw bytes follow, which are no keys. (The SGR form,
    // "CSI < b ; x ; y M", is an unknown sequence, dropped whole.)
    if (parameters.empty() && byte == 'M') {
        state = State::MouseReport;
        mouse_bytes_left = 3;
        return;
    }
    if (parameters.empty() && byte == '[') {
        state = State::LinuxFunctionKey;
        return;
    }
    // rxvt ends a modified editing key with "$"; a "$" after digits alone is that, not an
    // intermediate.
    const bool rxvt_dollar = byte == '$' && !parameters.empty() &&
                             parameters.find_first_not_of("0123456789") == std::string_view::npos;
    if (is_final_byte(byte) || rxvt_dollar) {
        state = State::Ground;
        if (!take_reply(parameters, byte))
            decode_csi(parameters, byte, table_, out);
        return;
    }
    if (is_parameter_byte(byte) || is_intermediate_byte(byte)) {
        keep(byte);
        return;
    }
    // A control byte, an escape or a non-ASCII byte cannot be part of the sequence: the sequence
    // is dropped and the byte is a key of its own.
    start(byte, out);
}

// The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
void KeyDecoder::continue_linux_function_key(std::uint8_t byte, Keystrokes& out)
{
    state = State::Ground;
    if (byte >= 'A' && byte <= 'E')
        push_scan(function_key(byte - 'A' + 1), {}, out);
    else if (byte < 0x20 || byte >= 0x80)
        start(byte, out);
}

// "ESC O [modifier] final": a key.
void KeyDecoder::continue_ss3(std::uint8_t byte, Keystrokes& out)
{
    if (is_final_byte(byte)) {
        state = State::Ground;
        decode_ss3(text.view(), byte, out);
        return;
    }
    if (is_parameter_byte(byte)) {
        keep(byte);
        return;
    }
    start(byte, out);
}

// An escape or a control byte ends the junk as well, so that a key after it is not lost.
void KeyDecoder::continue_overlong_sequence(std::uint8_t byte, Keystrokes& out)
{
    if (is_final_byte(byte))
        state = State::Ground;
    else if (!is_parameter_byte(byte) && !is_intermediate_byte(byte))
        start(byte, out);
}

// A complete control sequence that is a reply: true, and it is gathered while replies are
// awaited. A cursor report is told from Shift-F3 and its kin, "CSI 1 ; modifier R", by its row: the
// cursor was moved to the far corner first.
bool KeyDecoder::take_reply(std::string_view parameter_text, std::uint8_t final_byte)
{
    const Parameters parameters = parse_parameters(parameter_text);
    if (!parameters.valid)
        return false;
    const char marker = parameters.marker;
    if (final_byte == 'R' && marker == '\0' && parameters.count == 2 && parameters[0] > 1) {
        take_cursor_report(parameters[0], parameters[1]);
        return true;
    }
    if (final_byte == 'c' && (marker == '?' || marker == '=' || (marker == '\0' && parameters.count > 0))) {
        constexpr std::array<int, 5> cterm_name{67, 84, 101, 114, 109};
        const bool cterm = marker == '=' && parameters.count >= 7 &&
                           std::equal(cterm_name.begin(), cterm_name.end(), parameters.values.begin());
        if (awaiting_replies) {
            if (cterm) {
                replies.cterm_version = parameters[5] * 1000 + parameters[6];
            } else {
                replies.other_attributes = true;
                if (marker == '?' && parameters.count > 0)
                    replies.terminal_class = parameters[0];
            }
        }
        return true;
    }
    if (final_byte == 'n' && marker == '=') {
        if (awaiting_replies && parameters.count >= 2 && parameters[0] == 1)
            replies.first_free_font_slot = parameters[1];
        return true;
    }
    return false;
}

// The first report after the questions is the size; the next, where the probe left the cursor.
// Only reports within the far corner the cursor was moved to are taken.
void KeyDecoder::take_cursor_report(int row, int column)
{
    if (!awaiting_replies)
        return;
    const int heard = cursor_reports_heard++;
    if (column < 1 || column > largest_reported_position || row > largest_reported_position)
        return;
    if (heard == 0)
        replies.size = WindowSize{column, row};
    else if (heard == 1)
        replies.after_probe = CursorPosition{column, row};
}

// "ESC P ... ESC \\" or "ESC ] ... ESC \\" (or ended by BEL): a reply, or something else dropped
// whole. Its end is looked for before its length: a body that fills the text exactly still ends.
void KeyDecoder::continue_string(std::uint8_t byte)
{
    if (byte == 0x07) {
        state = State::Ground;
        take_string_reply(string_kind, text.view());
        return;
    }
    if (byte == 0x18 || byte == 0x1A) {  // CAN and SUB cancel it
        state = State::Ground;
        return;
    }
    if (byte == escape) {
        state = State::StringEscape;
        return;
    }
    if (text.full()) {
        state = State::OverlongString;
        return;
    }
    text.push(byte);
}

// An ESC ends a string: with "\\" after it (ST), or alone, as urxvt ends its answers, the next
// sequence starting at once with that ESC's successor.
void KeyDecoder::after_string_escape(std::uint8_t byte, Keystrokes& out)
{
    state = State::Ground;
    take_string_reply(string_kind, text.view());
    if (byte == '\\')
        return;
    if (byte == escape) {
        state = State::Escape;  // the next answer's ESC, not a key
        return;
    }
    after_escape(byte, out);
}

void KeyDecoder::after_overlong_string_escape(std::uint8_t byte, Keystrokes& out)
{
    state = State::Ground;
    if (byte == '\\')
        return;
    if (byte == escape) {
        state = State::Escape;
        return;
    }
    after_escape(byte, out);
}

// The strings asked for are DECRQSS's answer for the cursor style, "P 1 $ r N SP q" (an unknown
// request has no "q"), OSC 12's for the cursor colour, "] 12 ; rgb:RRRR/GGGG/BBBB", and OSC 4's
// for an indexed colour, "] 4 ; N ; rgb:RRRR/GGGG/BBBB".
void KeyDecoder::take_string_reply(StringKind kind, std::string_view body)
{
    if (!awaiting_replies)
        return;
    if (kind == StringKind::OperatingSystemCommand && body.substr(0, 2) == "4;") {
        take_palette_reply(body.substr(2));
        return;
    }
    if (kind == StringKind::OperatingSystemCommand && (body.substr(0, 3) == "10;" || body.substr(0, 3) == "11;")) {
        if (const auto colour = rgb_of(body.substr(3)))
            (body[1] == '0' ? replies.default_foreground : replies.default_background) = colour;
        return;
    }
    if (kind == StringKind::DeviceControl && body.substr(0, 2) == ">|") {
        const std::string_view name = body.substr(2);
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
            replies.version_name = std::string(name);
        return;
    }
    if (kind == StringKind::OperatingSystemCommand) {
        constexpr std::string_view colour_answer = "12;";
        const std::string_view colour = body.substr(std::min(body.size(), colour_answer.size()));
        const bool plain = !colour.empty() &&
                           colour.find_first_not_of("0123456789abcdefABCDEF:/#rgb") == std::string_view::npos;
        if (body.substr(0, colour_answer.size()) == colour_answer && plain)
            replies.cursor_colour = std::string(colour);
        return;
    }
    const std::size_t answer = body.find("$r");
    if (answer == 1 && body.size() >= 6 && body.substr(body.size() - 2) == " q") {
        const std::string_view digits = body.substr(3, body.size() - 5);
        if (digits.size() == 1 && digits[0] >= '0' && digits[0] <= '6')
            replies.cursor_style = digits[0] - '0';
    }
}

// "N ; rgb:R/G/B": the colour of entry N.
void KeyDecoder::take_palette_reply(std::string_view answer)
{
    const std::size_t separator = answer.find(';');
    if (separator == std::string_view::npos)
        return;
    int index = 0;
    const std::string_view index_text = answer.substr(0, separator);
    if (const auto [stop, fault] = std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
        index_text.empty() || fault != std::errc{} || stop != index_text.data() + index_text.size())
        return;
    const auto colour = rgb_of(answer.substr(separator + 1));
    if (!colour)
        return;
    if (index >= 0 && index < palette::colour_count)
        replies.palette[static_cast<std::size_t>(index)] = colour;
    else if (index == 255)
        replies.has_256_colours = true;
}

// The silence is no state of its own: it ends whichever the decoder is in, and what that state
// was decides what it gives.
void KeyDecoder::expire(std::uint64_t now_ms, Keystrokes& out)
{
    const auto due = deadline();
    if (!due || now_ms < *due)
        return;
    const State ended = state;
    state = State::Ground;
    const auto push_alt = [&out](std::uint8_t introducer) {
        if (const auto key = alt_key(introducer))
            out.push(*key);
    };
    switch (ended) {
    case State::Escape: out.push(pc_keyboard::escape.plain); return;
    // An ESC and silence ended the string, as urxvt ends its answers.
    case State::StringEscape:
        take_string_reply(string_kind, text.view());
        state = State::StringEnded;
        last_byte_ms = now_ms;
        return;
    // An introducer with nothing after it was Alt with it.
    case State::ControlSequence:
        if (text.size == 0)
            push_alt('[');
        return;
    case State::Ss3:
        if (text.size == 0)
            push_alt('O');
        return;
    case State::String:
        if (text.size == 0)
            push_alt(string_kind == StringKind::DeviceControl ? 'P' : ']');
        return;
    // Anything else unfinished was a sequence cut short, or a string and the ESC that would have
    // ended it: dropped.
    case State::Ground:
    case State::Utf8:
    case State::AltUtf8:
    case State::LinuxFunctionKey:
    case State::MouseReport:
    case State::OverlongSequence:
    case State::StringEnded:
    case State::OverlongString:
    case State::OverlongStringEscape: return;
    }
}

bool TerminalReplies::any() const
{
    return size || after_probe || cterm_version || first_free_font_slot || other_attributes || cursor_style ||
           cursor_colour || version_name || default_foreground || default_background || has_256_colours ||
           std::any_of(palette.begin(), palette.end(), [](const auto& colour) { return colour.has_value(); });
}

void TerminalReplies::add(const TerminalReplies& later)
{
    if (later.size)
        size = later.size;
    if (later.cterm_version)
        cterm_version = later.cterm_version;
    if (later.first_free_font_slot)
        first_free_font_slot = later.first_free_font_slot;
    other_attributes = other_attributes || later.other_attributes;
    if (later.cursor_style)
        cursor_style = later.cursor_style;
    if (later.cursor_colour)
        cursor_colour = later.cursor_colour;
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (later.palette[i])
            palette[i] = later.palette[i];
    has_256_colours = has_256_colours || later.has_256_colours;
    if (later.after_probe)
        after_probe = later.after_probe;
    if (later.terminal_class)
        terminal_class = later.terminal_class;
    if (later.version_name)
        version_name = later.version_name;
    if (later.default_foreground)
        default_foreground = later.default_foreground;
    if (later.default_background)
        default_background = later.default_background;
}

std::optional<std::uint64_t> KeyDecoder::deadline() const
{
    if (state == State::Ground)
        return std::nullopt;
    // While replies are awaited only a string's end by an ESC and silence, urxvt's, is timed.
    if (awaiting_replies)
        return state == State::StringEscape ? std::optional(last_byte_ms + lone_escape_ms) : std::nullopt;
    switch (state) {
    // Begun past the introducer: only a reply comes in pieces.
    case State::ControlSequence:
    case State::Ss3:
    case State::String: return last_byte_ms + (text.size > 0 ? reply_patience_ms : lone_escape_ms);
    case State::OverlongSequence:
    case State::StringEnded:
    case State::OverlongString:
    case State::OverlongStringEscape: return last_byte_ms + reply_patience_ms;
    case State::Ground:
    case State::Utf8:
    case State::AltUtf8:
    case State::Escape:
    case State::LinuxFunctionKey:
    case State::MouseReport:
    case State::StringEscape: break;
    }
    return last_byte_ms + lone_escape_ms;
}

}  // namespace terminal
