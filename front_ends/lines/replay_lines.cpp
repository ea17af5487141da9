/*
 * Feeds one narrator from a replay run's callbacks: typed keys are queued as codes, and at each
 * wait new standard output goes in before the look at the screen. What it says gathers in a shared
 * buffer, handed on and emptied each time. The state is file-wide, so one run is watched at a
 * time.
 */
#include "front_ends/lines/replay_lines.hpp"

#include "front_ends/lines/narrator.hpp"
#include "front_ends/lines/stored_files.hpp"
#include "front_ends/replay/replay.hpp"
#include "pc/keyboard.hpp"

#include <optional>
#include <string>

namespace lines {
namespace {

std::optional<Narrator> narrator;
std::function<void(std::string_view)> said_to;
std::size_t output_seen = 0;
std::string text;

// The program's standard output since the last look goes to the narrator first.
void take_standard_output()
{
    const std::string& output = replay::standard_output();
    if (output.size() > output_seen)
        narrator->standard_output(std::string_view(output).substr(output_seen));
    output_seen = output.size();
}

void pass_on()
{
    if (!text.empty() && said_to)
        said_to(text);
    text.clear();
}

}  // namespace

void watch_replay(std::function<void(std::string_view)> said)
{
    narrator.emplace(Encoding::Utf8, LineEnd::Lf);
    said_to = std::move(said);
    // Output from before the watch is skipped.
    output_seen = replay::standard_output().size();
    replay::observe_typing([](const pc_keyboard::Keystroke& key) {
        if (key.kind == pc_keyboard::Keystroke::Kind::Code)
            narrator->queued(key.value);
        else if (key.kind == pc_keyboard::Keystroke::Kind::Extended) {
            // An extended key counts as two codes: Up is queued as 0, then its code 72, and echoed
            // as ^@H.
            narrator->queued(0);
            narrator->queued(key.value);
        }
    });
    replay::observe_waits([](replay::WaitKind, unsigned) {
        take_standard_output();
        narrator->look(video::state(), keyboard::codes_waiting(), text);
        pass_on();
    });
    watch_stored_files({&file_system::current_directory, nullptr,
                        [](std::string_view name) { narrator->stored(name, "the current directory"); }});
}

void finish_replay_watch()
{
    // The replay program calls this even when no watch was started.
    if (!narrator)
        return;
    take_standard_output();
    narrator->end(video::state(), keyboard::codes_waiting(), text);
    pass_on();
}

}  // namespace lines
