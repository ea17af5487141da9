// The answers of discovery are control sequences of ECMA-48's form, CSI [private marker]
// parameters final: "CSI row ; column R" for the cursor position, "CSI = 67;84;101;114;109;
// major;minor c" from CTerm ("CTerm" in ASCII, then its version), "CSI = 1 ; first free slot ;
// ... n" for the font state.
#include "platform/terminal/cterm.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace terminal::cterm {
namespace {

// feed treats a pending sequence longer than this as keys unless its next byte is a final one.
constexpr char escape = '\x1b';
// An answer is never longer; anything longer is no answer.
constexpr std::size_t longest_answer = 64;

// The parameters of one sequence. Only the first `count` entries of `values` were read from the
// text; a thirteenth parameter clears `valid`, as does a piece that is not wholly a number.
struct Numbers {
    std::array<int, 12> values{};
    std::size_t count = 0;
    bool valid = true;
};

// An empty piece counts as 0, so "5;;7" gives 5, 0, 7 and an empty text gives a single 0. That
// keeps a bare "CSI c" valid. A number too large for int makes the whole list invalid.
Numbers numbers_of(std::string_view text)
{
    Numbers numbers;
    while (numbers.valid) {
        const std::size_t end = std::min(text.find(';'), text.size());
        int value = 0;
        const std::string_view piece = text.substr(0, end);
        const auto [stop, fault] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (numbers.count == numbers.values.size() || (!piece.empty() && (fault != std::errc{} || stop != piece.data() + piece.size())))
            numbers.valid = false;
        else
            numbers.values[numbers.count++] = value;
        // The last piece has no separator after it, so the loop must end before remove_prefix
        // would step past the end of the text.
        if (end == text.size())
            break;
        text.remove_prefix(end + 1);
    }
    return numbers;
}

bool is_final(char c) { return c >= 0x40 && c <= 0x7E; }
bool is_parameter(char c) { return c >= 0x30 && c <= 0x3F; }

}  // namespace

// Needs a whole sequence of at least three bytes, ESC [ and a final byte, which feed ensures. Each
// answer recognised returns at once; whatever falls through goes to `keys` unchanged.
void ReplyReader::take(std::string_view sequence, Discovery& found, std::string& keys)
{
    // sequence: ESC [ parameters final
    const char final_byte = sequence.back();
    std::string_view parameters = sequence.substr(2, sequence.size() - 3);
    // The markers '<', '=', '>' and '?' are the top of the parameter range, above the digits and
    // ';', so one comparison finds them.
    const char marker = !parameters.empty() && parameters.front() >= '<' ? parameters.front() : '\0';
    if (marker != '\0')
        parameters.remove_prefix(1);
    const bool private_equals = marker == '=';
    const Numbers numbers = numbers_of(parameters);
    if (numbers.valid) {
        if (marker == '\0' && final_byte == 'R' && numbers.count == 2 && numbers.values[0] > 0 &&
            numbers.values[1] > 0) {
            // The answer gives the row first, WindowSize takes the columns first: "25;80" becomes
            // {80, 25}.
            found.size = WindowSize{numbers.values[1], numbers.values[0]};
            return;
        }
        constexpr std::array<int, 5> cterm_name{67, 84, 101, 114, 109};
        if (final_byte == 'c') {
            // Seven numbers are the five of the name, then major and minor. More may follow and
            // are ignored; 1 and 318 make version 1318.
            if (private_equals && numbers.count >= 7 &&
                std::equal(cterm_name.begin(), cterm_name.end(), numbers.values.begin())) {
                found.version = numbers.values[5] * 1000 + numbers.values[6];
                return;
            }
            if (marker == '\0' || marker == '?') {
                found.other_attributes = true;
                return;
            }
        }
        if (private_equals && final_byte == 'n' && numbers.count >= 2 && numbers.values[0] == 1) {
            found.first_free_slot = numbers.values[1];
            return;
        }
    }
    // Not an answer: a key the caller pressed meanwhile.
    keys += sequence;
}

// A sequence begun is held in `pending_` between calls, so an answer may arrive split anywhere.
// Bytes outside a sequence go to `keys` in the order they came.
void ReplyReader::feed(std::span<const std::uint8_t> bytes, Discovery& found, std::string& keys)
{
    for (const std::uint8_t byte : bytes) {
        const char c = static_cast<char>(byte);
        if (pending_.empty()) {
            if (c == escape)
                pending_ += c;
            else
                keys += c;
            continue;
        }
        pending_ += c;
        // The second byte is settled before is_final is asked, since '[' itself lies in the range
        // of final bytes and would end the sequence there.
        if (pending_.size() == 2) {
            if (c != '[') {
                keys += pending_;
                pending_.clear();
            }
            continue;
        }
        if (is_final(c)) {
            take(pending_, found, keys);
            pending_.clear();
        } else if (!is_parameter(c) || pending_.size() > longest_answer) {
            keys += pending_;
            pending_.clear();
        }
    }
}

void ReplyReader::finish(std::string& keys)
{
    keys += pending_;
    pending_.clear();
}

std::optional<int> font_slot(const Discovery& found)
{
    if (!found.loads_fonts())
        return std::nullopt;
    if (!found.first_free_slot)
        return default_font_slot;
    // The lowest slot accepted is the default one, so a reported 42 or 0 loads no font, just as
    // 256 does.
    if (*found.first_free_slot < default_font_slot || *found.first_free_slot > 255)
        return std::nullopt;  // no slot is free
    return found.first_free_slot;
}

void append_base64(std::span<const std::uint8_t> bytes, std::string& out)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes from the top: "foo" is 0x666F6F,
        // giving 25, 38, 61, 47, which is "Zm9v".
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(group >> shift) & 0x3F];
    }
    const std::size_t left = bytes.size() - i;
    if (left == 0)
        return;
    // One or two bytes left sit at the top of the group with zeros below: "f" gives "Zg==" and
    // "fo" gives "Zm8=".
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (left == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out += alphabet[(group >> 18) & 0x3F];
    out += alphabet[(group >> 12) & 0x3F];
    out += left == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
}

void append_font_load(int slot, const video::FontTable& font, std::string& out)
{
    out += "\x1bPCTerm:Font:";
    out += std::to_string(slot);
    out += ':';
    // Base64 holds no ESC, so the first one after the header is the terminator.
    append_base64(font, out);
    out += "\x1b\\";
}

void append_font_select(int slot, std::string& out)
{
    out += "\x1b[0;";
    out += std::to_string(slot);
    // The space is part of the sequence: without it, CSI D moves the cursor left.
    out += " D";
}

}  // namespace terminal::cterm
