// The replay front end: the program on the emulated adapter, keys from a script, virtual time.
// It is the harness behind zuk-replay and the fake behind every test above the PC.
#pragma once

#include "front_ends/replay/script.hpp"
#include "pc/machine.hpp"
#include "pc/video_adapter.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace replay {

// What becomes of the program's standard output: always kept for standard_output(), and on
// Echoed copied to the process's own as well.
enum class StandardOutput { Kept, Echoed };

struct Machine {
    video::TextAttribute start_attribute = machine::dos_attribute;
    std::uint8_t start_mode = machine::dos_video_mode;
    StandardOutput standard_output = StandardOutput::Kept;
};

// How a run stopped: `body` returned, the script ran out while the program waited, or the
// program ended.
enum class Stop { Returned, Waiting, Ended };

// Thrown through the program when the run stops early: Stop::Waiting or Stop::Ended, never
// Stop::Returned.
struct RunStopped {
    Stop stop;
    int exit_status;
};

struct Outcome {
    Stop stop;
    int exit_status;
};

// A fresh machine: the adapter as found at start-up, an empty key queue, the clock at 0 and no
// script.
void power_on(const Machine& machine = {});

// Throws ScriptError on a malformed script; its message names the script by `name`.
void load_script(std::string_view script, std::string_view name = "script");

// Runs `body` (the whole program, or one operation of it) against the loaded script.
Outcome run(const std::function<void()>& body);

// Types keys at once, as a `now` group would.
void type_now(std::initializer_list<std::uint8_t> codes);

std::uint64_t clock_ms();
unsigned bells();
const std::string& standard_output();

enum class WaitKind { KeyRead, KeyTest, Pause };
// Called at every wait of the program, before the script moves on (and, for a pause, before the
// clock does): lets a test see each frame as the program showed it.
void observe_waits(std::function<void(WaitKind kind, unsigned pause_ms)> observer);

// Called for every key the script puts in the key queue, in order: lets a watcher follow which
// codes the program takes.
void observe_typing(std::function<void(const pc_keyboard::Keystroke& key)> observer);

// 25 lines of 80 characters, each cell's character as UTF-8, each line ending in '\n'. The text
// dump is the screen source of the cells (screens/screen_source.hpp), colours and all.
std::string screen_text();
std::string report_text();

// Writes a dump of this moment; throws std::runtime_error when the file cannot be written.
void write_dump(DumpKind kind, const std::string& path);

// Picture dumps come from a renderer that lives outside the harness's core; it registers here.
void set_picture_writer(bool (*writer)(const video::AdapterState& state, const char* path));

}  // namespace replay
