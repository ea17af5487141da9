// A fixed ring of key codes; no allocation, no loss of codes already queued.
#include "pc/keyboard.hpp"

#include <array>
#include <atomic>

namespace keyboard {
namespace {

std::array<std::uint8_t, queue_capacity> ring;
std::size_t first = 0;
std::size_t count = 0;
std::atomic<bool> break_pending{false};

}  // namespace

bool push_code(std::uint8_t code)
{
    if (count == queue_capacity)
        return false;
    ring[(first + count) % queue_capacity] = code;
    ++count;
    return true;
}

bool push_extended(std::uint8_t scan_code)
{
    // Both codes or neither, so a full queue never leaves half a key behind.
    if (queue_capacity - count < 2)
        return false;
    push_code(0);
    push_code(scan_code);
    return true;
}

bool push(const pc_keyboard::Keystroke& key)
{
    switch (key.kind) {
    case pc_keyboard::Keystroke::Kind::None: return true;
    case pc_keyboard::Keystroke::Kind::Code: return push_code(key.value);
    case pc_keyboard::Keystroke::Kind::Extended: return push_extended(key.value);
    case pc_keyboard::Keystroke::Kind::Break: request_break(); return true;
    }
    return true;
}

bool code_waiting() { return count > 0; }
std::size_t codes_waiting() { return count; }

std::uint8_t take_code()
{
    if (count == 0)
        return 0;
    std::uint8_t code = ring[first];
    first = (first + 1) % queue_capacity;
    --count;
    return code;
}

void discard_all()
{
    first = 0;
    count = 0;
}

void request_break() { break_pending.store(true, std::memory_order_relaxed); }
bool break_requested() { return break_pending.load(std::memory_order_relaxed); }

void reset()
{
    discard_all();
    break_pending.store(false, std::memory_order_relaxed);
}

}  // namespace keyboard
