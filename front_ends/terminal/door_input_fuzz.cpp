// libFuzzer: whatever a caller's connection brings goes through the telnet layer and the BBS key
// decoder without a crash, a leak, more keys than bytes or a reply no terminal can give. The
// first byte chooses the reads' size, the character set and whether the decoder starts awaiting
// the terminal's replies, as at the start of a call; a read whose first byte is odd ends the wait,
// as the end of discovery does, and after it nothing more may be taken from the replies; a read
// whose first byte has bit 1 set is followed by a silence longer than the patience for a reply.
#include "front_ends/terminal/key_decoder.hpp"
#include "front_ends/terminal/remote/cterm.hpp"
#include "front_ends/terminal/telnet.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

bool possible(const terminal::TerminalReplies& replies)
{
    constexpr int far_corner = terminal::largest_reported_position;
    if (replies.size && (replies.size->columns < 1 || replies.size->rows < 2 || replies.size->columns > far_corner ||
                         replies.size->rows > far_corner))
        return false;
    if (replies.after_probe && (replies.after_probe->column < 1 || replies.after_probe->column > far_corner ||
                                replies.after_probe->row < 2 || replies.after_probe->row > far_corner))
        return false;
    if (replies.version_name &&
        (replies.version_name->empty() || std::any_of(replies.version_name->begin(), replies.version_name->end(),
                                                      [](char c) { return c < 0x20 || c == 0x7F; })))
        return false;
    if (replies.cursor_style && (*replies.cursor_style < 0 || *replies.cursor_style > 6))
        return false;
    if (replies.cursor_colour && replies.cursor_colour->empty())
        return false;
    if (const auto slot = terminal::cterm::font_slot(replies))
        return *slot >= terminal::cterm::default_font_slot && *slot <= 255;
    return true;
}

bool nothing_in(const terminal::TerminalReplies& replies) { return !replies.any(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + (data[0] & 0x3F);
    const auto charset = (data[0] & 0x40) != 0 ? terminal::Charset::Utf8 : terminal::Charset::CodePage437;
    bool awaiting = (data[0] & 0x80) != 0;
    ++data;
    --size;
    terminal::TelnetLayer telnet;
    terminal::KeyDecoder decoder(charset, terminal::KeyTable::Bbs);
    if (awaiting)
        decoder.await_replies();
    terminal::Keystrokes events;
    std::string keys;
    std::string to_peer;
    std::uint64_t now = 0;
    std::size_t keys_total = 0;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        const std::size_t length = std::min(chunk, size - offset);
        keys.clear();
        telnet.receive({data + offset, length}, keys, to_peer);
        if (keys.size() > length)
            std::abort();
        decoder.feed({reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size()}, now, events);
        keys_total += keys.size();
        now += (data[offset] & 1) != 0 ? terminal::lone_escape_ms : 1;
        if ((data[offset] & 2) != 0)
            now += terminal::reply_patience_ms;
        decoder.expire(now, events);
        if (events.count > keys_total + 1)
            std::abort();
        keys_total = 0;
        events.clear();
        const terminal::TerminalReplies replies = decoder.take_replies();
        if (!possible(replies) || (!awaiting && !nothing_in(replies)))
            std::abort();
        if (awaiting && (data[offset] & 1) != 0) {
            decoder.stop_awaiting_replies(now);
            awaiting = false;
        }
        if (const auto window = telnet.window_size())
            if (window->columns < 1 || window->columns > 65535 || window->rows < 1 || window->rows > 65535)
                std::abort();
    }
    return 0;
}
