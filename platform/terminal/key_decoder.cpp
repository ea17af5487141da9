// What xterm, VTE, kitty, alacritty, rxvt, the Linux console, screen and tmux send for each key,
// mapped to the PC's codes. Unknown sequences are consumed whole so that none of their bytes is
// ever typed as text.
#include "platform/terminal/key_decoder.hpp"

#include "platform/code_page_437.hpp"

#include <algorithm>
#include <string_view>

namespace terminal {
namespace {

constexpr std::uint8_t escape = 0x1B;

// ---- Extended keys ----------------------------------------------------------------------------

// The scan codes of one key alone and with Shift, Ctrl or Alt, as the PC BIOS gives them.
struct ScanCodes {
    std::uint8_t plain, shift, ctrl, alt;
};

constexpr ScanCodes key_up{72, 72, 141, 152};
constexpr ScanCodes key_down{80, 80, 145, 160};
constexpr ScanCodes key_left{75, 75, 115, 155};
constexpr ScanCodes key_right{77, 77, 116, 157};
constexpr ScanCodes key_home{71, 71, 119, 151};
constexpr ScanCodes key_end{79, 79, 117, 159};
constexpr ScanCodes key_page_up{73, 73, 132, 153};
constexpr ScanCodes key_page_down{81, 81, 118, 161};
constexpr ScanCodes key_insert{82, 82, 146, 162};
constexpr ScanCodes key_delete{83, 83, 147, 163};
constexpr ScanCodes key_f11{133, 135, 137, 139};
constexpr ScanCodes key_f12{134, 136, 138, 140};

constexpr ScanCodes function_key(int number)
{
    if (number == 11)
        return key_f11;
    if (number == 12)
        return key_f12;
    const auto n = static_cast<std::uint8_t>(number - 1);
    return {static_cast<std::uint8_t>(59 + n), static_cast<std::uint8_t>(84 + n), static_cast<std::uint8_t>(94 + n),
            static_cast<std::uint8_t>(104 + n)};
}

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8).
struct Modifiers {
    bool shift = false, alt = false, ctrl = false;
};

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

// The BIOS looks at Alt first, then Ctrl, then Shift.
void push_scan(const ScanCodes& key, Modifiers mods, KeyEvents& out)
{
    const std::uint8_t scan = mods.alt ? key.alt : mods.ctrl ? key.ctrl : mods.shift ? key.shift : key.plain;
    out.push({KeyEvent::Kind::Extended, scan});
}

// ---- Alt with a character -----------------------------------------------------------------------

// Scan codes of the letter keys, A to Z, on the PC's keyboard.
constexpr std::array<std::uint8_t, 26> letter_scan_codes{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A B C D E F G H I J K L M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N O P Q R S T U V W X Y Z
};

// Alt with a printable ASCII character or one of the keys that send a control code; none for a
// combination the PC gives no code for.
std::optional<KeyEvent> alt_key(std::uint8_t byte)
{
    auto extended = [](std::uint8_t scan) { return KeyEvent{KeyEvent::Kind::Extended, scan}; };
    if (byte >= 'a' && byte <= 'z')
        return extended(letter_scan_codes[byte - 'a']);
    if (byte >= 'A' && byte <= 'Z')
        return extended(letter_scan_codes[byte - 'A']);
    if (byte >= '1' && byte <= '9')
        return extended(static_cast<std::uint8_t>(120 + (byte - '1')));
    switch (byte) {
    case '0': return extended(129);
    case '-': return extended(130);
    case '=': return extended(131);
    case '[': return extended(26);
    case ']': return extended(27);
    case ';': return extended(39);
    case '\'': return extended(40);
    case '`': return extended(41);
    case '\\': return extended(43);
    case ',': return extended(51);
    case '.': return extended(52);
    case '/': return extended(53);
    case ' ': return KeyEvent{KeyEvent::Kind::Code, ' '};
    case 0x7F:
    case 0x08: return extended(14);   // Alt-Backspace
    case 0x0D: return extended(28);   // Alt-Enter
    case 0x09: return extended(165);  // Alt-Tab
    case 0x03: return KeyEvent{KeyEvent::Kind::Break, 0};
    default: return std::nullopt;
    }
}

// ---- Single bytes -----------------------------------------------------------------------------

void push_plain(std::uint8_t byte, KeyEvents& out)
{
    switch (byte) {
    case 0x00:  // Ctrl-@ and Ctrl-Space: the PC's Ctrl-2
        out.push({KeyEvent::Kind::Extended, 3});
        return;
    case 0x03:  // Ctrl-C: a terminal has no Break key
        out.push({KeyEvent::Kind::Break, 0});
        return;
    case 0x7F:  // Backspace, whichever of the two codes the terminal sends
        out.push({KeyEvent::Kind::Code, 8});
        return;
    default:
        out.push({KeyEvent::Kind::Code, byte});
        return;
    }
}

// The code of a typed character, the graphic symbols of codes 1-31 and 127 included.
std::optional<std::uint8_t> code_of_character(char32_t character)
{
    if (character >= 0x20 && character < 0x7F)
        return static_cast<std::uint8_t>(character);
    if (auto code = code_page_437::from_unicode(character))
        return code;
    for (int code = 1; code < 0x20; ++code)
        if (code_page_437::to_unicode(static_cast<std::uint8_t>(code)) == character)
            return static_cast<std::uint8_t>(code);
    if (code_page_437::to_unicode(0x7F) == character)
        return std::uint8_t{0x7F};
    return std::nullopt;
}

// A key given as a Unicode code point with modifiers (kitty's CSI u, xterm's modifyOtherKeys).
void push_character_key(int code_point, Modifiers mods, KeyEvents& out)
{
    switch (code_point) {
    case 9:
        if (mods.alt)
            out.push({KeyEvent::Kind::Extended, 165});
        else if (mods.ctrl)
            out.push({KeyEvent::Kind::Extended, 148});
        else if (mods.shift)
            out.push({KeyEvent::Kind::Extended, 15});
        else
            out.push({KeyEvent::Kind::Code, 9});
        return;
    case 13:
        if (mods.alt)
            out.push({KeyEvent::Kind::Extended, 28});
        else
            out.push({KeyEvent::Kind::Code, static_cast<std::uint8_t>(mods.ctrl ? 10 : 13)});
        return;
    case 27:
        out.push({KeyEvent::Kind::Code, 27});
        return;
    case 8:
    case 127:
        if (mods.alt)
            out.push({KeyEvent::Kind::Extended, 14});
        else
            out.push({KeyEvent::Kind::Code, static_cast<std::uint8_t>(mods.ctrl ? 127 : 8)});
        return;
    default:
        break;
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
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
                push_plain(static_cast<std::uint8_t>(byte & 0x1F), out);
            else if (byte >= '@' && byte <= '_')
                push_plain(static_cast<std::uint8_t>(byte & 0x1F), out);
            else if (byte == ' ' || byte == '2')
                push_plain(0, out);
            return;
        }
        out.push({KeyEvent::Kind::Code, byte});
        return;
    }
    if (mods.alt || mods.ctrl)
        return;
    if (auto code = code_of_character(static_cast<char32_t>(code_point)))
        out.push({KeyEvent::Kind::Code, *code});
}

// ---- Control sequences --------------------------------------------------------------------------

// Up to four numeric parameters; a missing one is 0, as ECMA-48 has it, and the modifier
// parameter defaults to 1.
struct Parameters {
    std::array<int, 4> values{};
    std::size_t count = 0;
    bool valid = true;

    int operator[](std::size_t index) const { return index < count ? values[index] : 0; }
    int modifier() const { return count >= 2 && values[1] > 0 ? values[1] : 1; }
};

Parameters parse_parameters(std::string_view text)
{
    Parameters parameters;
    if (text.empty())
        return parameters;
    parameters.count = 1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            int& value = parameters.values[parameters.count - 1];
            if (value < 100000)
                value = value * 10 + (c - '0');
        } else if (c == ';') {
            if (parameters.count == parameters.values.size()) {
                parameters.valid = false;
                return parameters;
            }
            ++parameters.count;
        } else {
            // Private markers, sub-parameters and intermediates: nothing a key sends here.
            parameters.valid = false;
            return parameters;
        }
    }
    return parameters;
}

// The keys of "CSI n ~" (and rxvt's "CSI n $", "CSI n ^", "CSI n @").
void push_tilde_key(int number, Modifiers mods, KeyEvents& out)
{
    switch (number) {
    case 1:
    case 7: push_scan(key_home, mods, out); return;
    case 2: push_scan(key_insert, mods, out); return;
    case 3: push_scan(key_delete, mods, out); return;
    case 4:
    case 8: push_scan(key_end, mods, out); return;
    case 5: push_scan(key_page_up, mods, out); return;
    case 6: push_scan(key_page_down, mods, out); return;
    case 11: case 12: case 13: case 14: case 15:
        push_scan(function_key(number - 10), mods, out);
        return;
    case 17: case 18: case 19: case 20: case 21:
        push_scan(function_key(number - 11), mods, out);
        return;
    case 23: push_scan(key_f11, mods, out); return;
    case 24: push_scan(key_f12, mods, out); return;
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
bool push_lettered_key(std::uint8_t final_byte, Modifiers mods, KeyEvents& out)
{
    switch (final_byte) {
    case 'A': push_scan(key_up, mods, out); return true;
    case 'B': push_scan(key_down, mods, out); return true;
    case 'C': push_scan(key_right, mods, out); return true;
    case 'D': push_scan(key_left, mods, out); return true;
    case 'H': push_scan(key_home, mods, out); return true;
    case 'F': push_scan(key_end, mods, out); return true;
    case 'P': push_scan(function_key(1), mods, out); return true;
    case 'Q': push_scan(function_key(2), mods, out); return true;
    case 'R': push_scan(function_key(3), mods, out); return true;
    case 'S': push_scan(function_key(4), mods, out); return true;
    default:
        return false;
    }
}

// A complete "ESC [ parameters final".
void decode_csi(std::string_view parameter_text, std::uint8_t final_byte, KeyEvents& out)
{
    const Parameters parameters = parse_parameters(parameter_text);
    if (!parameters.valid)
        return;
    const Modifiers mods = modifiers_of(parameters.modifier());
    if (push_lettered_key(final_byte, mods, out))
        return;
    switch (final_byte) {
    case 'Z': out.push({KeyEvent::Kind::Extended, 15}); return;
    // rxvt: Shift with the arrows.
    case 'a': push_scan(key_up, {.shift = true}, out); return;
    case 'b': push_scan(key_down, {.shift = true}, out); return;
    case 'c': push_scan(key_right, {.shift = true}, out); return;
    case 'd': push_scan(key_left, {.shift = true}, out); return;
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
    default:
        return;  // not a key: dropped whole
    }
}

// A complete "ESC O [modifier] final": application cursor and keypad keys, F1-F4.
void decode_ss3(std::string_view parameter_text, std::uint8_t final_byte, KeyEvents& out)
{
    Modifiers mods;
    if (!parameter_text.empty()) {
        const Parameters parameters = parse_parameters(parameter_text);
        if (!parameters.valid)
            return;
        // "ESC O 5 A" (old xterm, screen) and "ESC O 1 ; 5 A" both carry the modifier last.
        mods = modifiers_of(parameters.count >= 2 ? parameters[1] : parameters[0]);
    }
    if (push_lettered_key(final_byte, mods, out))
        return;
    switch (final_byte) {
    // rxvt: Ctrl with the arrows.
    case 'a': push_scan(key_up, {.ctrl = true}, out); return;
    case 'b': push_scan(key_down, {.ctrl = true}, out); return;
    case 'c': push_scan(key_right, {.ctrl = true}, out); return;
    case 'd': push_scan(key_left, {.ctrl = true}, out); return;
    // The keypad in application mode.
    case 'M': out.push({KeyEvent::Kind::Code, 13}); return;
    case 'j': out.push({KeyEvent::Kind::Code, '*'}); return;
    case 'k': out.push({KeyEvent::Kind::Code, '+'}); return;
    case 'l': out.push({KeyEvent::Kind::Code, ','}); return;
    case 'm': out.push({KeyEvent::Kind::Code, '-'}); return;
    case 'n': out.push({KeyEvent::Kind::Code, '.'}); return;
    case 'o': out.push({KeyEvent::Kind::Code, '/'}); return;
    case 'X': out.push({KeyEvent::Kind::Code, '='}); return;
    default:
        if (final_byte >= 'p' && final_byte <= 'y')
            out.push({KeyEvent::Kind::Code, static_cast<std::uint8_t>('0' + (final_byte - 'p'))});
        return;
    }
}

bool is_parameter_byte(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate_byte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final_byte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

std::size_t utf8_length_of(std::uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Checks the whole character, overlong forms and surrogates included.
std::optional<char32_t> decode_utf8(std::span<const std::uint8_t> bytes)
{
    char32_t c = 0;
    switch (bytes.size()) {
    case 2: c = bytes[0] & 0x1Fu; break;
    case 3: c = bytes[0] & 0x0Fu; break;
    case 4: c = bytes[0] & 0x07u; break;
    default: return std::nullopt;
    }
    for (std::size_t i = 1; i < bytes.size(); ++i)
        c = (c << 6) | (bytes[i] & 0x3Fu);
    const char32_t smallest = bytes.size() == 2 ? 0x80 : bytes.size() == 3 ? 0x800 : 0x10000;
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

}  // namespace

// ---- The decoder ------------------------------------------------------------------------------

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, std::uint64_t now_ms, KeyEvents& out)
{
    for (std::uint8_t byte : bytes.first(std::min(bytes.size(), max_feed_bytes)))
        feed_byte(byte, now_ms, out);
}

void KeyDecoder::feed_byte(std::uint8_t byte, std::uint64_t now_ms, KeyEvents& out)
{
    last_byte_ms = now_ms;
    if (discarding) {
        // An escape or a control byte ends the junk as well, so that a key after it is not lost.
        if (is_final_byte(byte)) {
            discarding = false;
        } else if (!is_parameter_byte(byte) && !is_intermediate_byte(byte)) {
            discarding = false;
            start(byte, out);
        }
        return;
    }
    if (pending_size == 0) {
        start(byte, out);
        return;
    }
    if (pending[0] == escape)
        continue_escape(byte, out);
    else
        continue_utf8(byte, out);
}

void KeyDecoder::start(std::uint8_t byte, KeyEvents& out)
{
    pending_size = 0;
    alt_utf8 = false;
    if (byte == escape) {
        pending[pending_size++] = byte;
        return;
    }
    if (byte >= 0x80) {
        utf8_length = utf8_length_of(byte);
        if (utf8_length != 0)  // a stray continuation or an impossible lead byte is dropped
            pending[pending_size++] = byte;
        return;
    }
    push_plain(byte, out);
}

void KeyDecoder::continue_utf8(std::uint8_t byte, KeyEvents& out)
{
    if ((byte & 0xC0) != 0x80) {
        // A broken character is dropped; the byte that broke it starts afresh.
        pending_size = 0;
        start(byte, out);
        return;
    }
    pending[pending_size++] = byte;
    if (pending_size < utf8_length)
        return;
    const auto character = decode_utf8({pending.data(), pending_size});
    const bool with_alt = alt_utf8;
    pending_size = 0;
    alt_utf8 = false;
    if (!character || with_alt)
        return;
    if (auto code = code_of_character(*character))
        out.push({KeyEvent::Kind::Code, *code});
}

void KeyDecoder::continue_escape(std::uint8_t byte, KeyEvents& out)
{
    if (pending_size == 1) {
        if (byte == '[' || byte == 'O') {
            pending[pending_size++] = byte;
            return;
        }
        pending_size = 0;
        if (byte == escape) {
            // Two Escs in a row: the first was a key of its own.
            out.push({KeyEvent::Kind::Code, 27});
            start(byte, out);
            return;
        }
        if (byte >= 0x80) {
            // Alt with a non-ASCII character: no PC code, but the character is consumed whole.
            utf8_length = utf8_length_of(byte);
            if (utf8_length != 0) {
                pending[pending_size++] = byte;
                alt_utf8 = true;
            }
            return;
        }
        if (auto key = alt_key(byte))
            out.push(*key);
        return;
    }

    const std::string_view so_far(reinterpret_cast<const char*>(pending.data()), pending_size);
    const bool csi = pending[1] == '[';

    // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
    if (csi && so_far == "\x1b[[") {
        pending_size = 0;
        if (byte >= 'A' && byte <= 'E')
            push_scan(function_key(byte - 'A' + 1), {}, out);
        else if (byte < 0x20 || byte >= 0x80)
            start(byte, out);
        return;
    }
    if (csi && pending_size == 2 && byte == '[') {
        pending[pending_size++] = byte;
        return;
    }

    const std::string_view parameters = so_far.substr(2);
    // rxvt ends a modified editing key with "$"; a "$" after digits alone is that, not an
    // intermediate.
    const bool rxvt_dollar = csi && byte == '$' && !parameters.empty() &&
                             parameters.find_first_not_of("0123456789") == std::string_view::npos;
    if (is_final_byte(byte) || rxvt_dollar) {
        pending_size = 0;
        if (csi)
            decode_csi(parameters, byte, out);
        else
            decode_ss3(parameters, byte, out);
        return;
    }
    if (is_parameter_byte(byte) || (csi && is_intermediate_byte(byte))) {
        if (pending_size == pending.size()) {
            pending_size = 0;
            discarding = true;
            return;
        }
        pending[pending_size++] = byte;
        return;
    }
    // A control byte, an escape or a non-ASCII byte cannot be part of the sequence: the sequence
    // is dropped and the byte is a key of its own.
    pending_size = 0;
    start(byte, out);
}

void KeyDecoder::expire(std::uint64_t now_ms, KeyEvents& out)
{
    const auto due = deadline();
    if (!due || now_ms < *due)
        return;
    const std::string_view so_far(reinterpret_cast<const char*>(pending.data()), pending_size);
    pending_size = 0;
    alt_utf8 = false;
    discarding = false;
    if (so_far == "\x1b")
        out.push({KeyEvent::Kind::Code, 27});
    else if (so_far == "\x1bO")
        out.push(*alt_key('O'));
    else if (so_far == "\x1b[")
        out.push(*alt_key('['));
    // Anything else unfinished was a sequence cut short: dropped.
}

std::optional<std::uint64_t> KeyDecoder::deadline() const
{
    if (idle())
        return std::nullopt;
    return last_byte_ms + lone_escape_ms;
}

}  // namespace terminal
