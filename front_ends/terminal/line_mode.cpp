#include "front_ends/terminal/line_mode.hpp"

#include "front_ends/lines/narrator.hpp"
#include "front_ends/lines/stored_files.hpp"
#include "front_ends/terminal/connection.hpp"
#include "front_ends/terminal/key_decoder.hpp"
#include "front_ends/terminal/session.hpp"
#include "inbox/inbox.hpp"
#include "pc/keyboard.hpp"

#include <array>
#include <optional>
#include <string>

namespace terminal::line_mode {
namespace {

// Room for a paste or a burst of auto-repeat well beyond what one read of input brings.
constexpr std::size_t most_held = 16 * max_feed_bytes;

// How long the end waits for a terminal to take the last lines.
constexpr int last_lines_patience_ms = 1000;

struct LineMode {
    std::optional<lines::Narrator> narrator;
    // Keys read and not yet handed over: a ring, oldest at `first`.
    std::array<pc_keyboard::Keystroke, most_held> held{};
    std::size_t first = 0;
    std::size_t count = 0;
    std::string text;
    std::string_view place;
};
LineMode mode;

void stored(std::string_view name)
{
    if (mode.narrator)
        mode.narrator->stored(name, mode.place);
}

// The next key held goes to the program once it has taken every code of the last.
void hand_over()
{
    if (mode.count == 0 || keyboard::code_waiting())
        return;
    const pc_keyboard::Keystroke key = mode.held[mode.first];
    mode.first = (mode.first + 1) % most_held;
    --mode.count;
    if (!keyboard::push(key))
        return;
    if (key.kind == pc_keyboard::Keystroke::Kind::Extended)
        mode.narrator->queued(0);
    if (key.kind != pc_keyboard::Keystroke::Kind::None)
        mode.narrator->queued(key.value);
}

void send_said()
{
    if (!mode.text.empty())
        session::send(mode.text);
    mode.text.clear();
}

}  // namespace

void start(Charset charset, Storage storage)
{
    mode.narrator.emplace(charset == Charset::CodePage437 ? lines::Encoding::CodePage437 : lines::Encoding::Utf8,
                          lines::LineEnd::CrLf);
    mode.first = mode.count = 0;
    mode.text.reserve(1 << 12);
    if (storage == Storage::Inbox) {
        // A caller is not told where the group keeps its inbox.
        mode.place = "the group's inbox";
        lines::watch_stored_files({&inbox::destination, inbox::last_stored_name, stored});
    } else {
        mode.place = "the current directory";
        lines::watch_stored_files({&file_system::current_directory, nullptr, stored});
    }
}

bool active() { return mode.narrator.has_value(); }

void hold(const pc_keyboard::Keystroke& key)
{
    if (key == pc_keyboard::break_key) {
        keyboard::push(key);
        return;
    }
    if (key.kind == pc_keyboard::Keystroke::Kind::None || mode.count == most_held)
        return;
    mode.held[(mode.first + mode.count) % most_held] = key;
    ++mode.count;
}

bool has_room() { return most_held - mode.count >= max_feed_bytes + 1; }

void look(const video::AdapterState& state)
{
    mode.narrator->look(state, keyboard::codes_waiting(), mode.text);
    send_said();
    hand_over();
}

void standard_output(std::string_view bytes) { mode.narrator->standard_output(bytes); }

void end(const video::AdapterState& state)
{
    mode.narrator->end(state, keyboard::codes_waiting(), mode.text);
    send_said();
    const std::uint64_t deadline = connection::now_ms() + last_lines_patience_ms;
    for (std::uint64_t now = connection::now_ms(); connection::sending() && now < deadline; now = connection::now_ms())
        connection::wait(static_cast<int>(deadline - now), {});
}

}  // namespace terminal::line_mode
