// libFuzzer: whatever a caller's connection brings goes through the telnet layer and the BBS key
// decoder without a crash, a leak or more keys than bytes. The first byte chooses the reads' size
// and the character set.
#include "platform/terminal/key_decoder.hpp"
#include "platform/terminal/telnet.hpp"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + (data[0] & 0x3F);
    const auto charset = (data[0] & 0x40) != 0 ? terminal::Charset::Utf8 : terminal::Charset::CodePage437;
    ++data;
    --size;
    terminal::TelnetLayer telnet;
    terminal::KeyDecoder decoder(charset, terminal::KeyTable::Bbs);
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
        decoder.expire(now, events);
        if (events.count > keys_total + 1)
            std::abort();
        keys_total = 0;
        events.clear();
        if (const auto window = telnet.window_size())
            if (window->columns < 1 || window->columns > 65535 || window->rows < 1 || window->rows > 65535)
                std::abort();
    }
    return 0;
}
