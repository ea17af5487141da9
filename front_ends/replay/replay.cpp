// The script engine. It runs only when the program waits: at a key read with an empty queue, at
// a key test, at a pause, and once before the program starts. Keys are typed at such waits, so a
// run is the same every time, whatever the machine's speed.
#include "front_ends/replay/replay.hpp"

#include "common/host_files.hpp"
#include "pc/code_page_437.hpp"
#include "pc/console.hpp"
#include "pc/front_end.hpp"
#include "pc/keyboard.hpp"
#include "pc/machine.hpp"
#include "pc/standard_output.hpp"
#include "screens/screen_source.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace replay {
namespace {

Machine machine;
Script script;
std::size_t next_step = 0;
bool type_next_at_once = false;
std::optional<std::uint64_t> sleep_until;
std::uint64_t clock = 0;
unsigned bell_count = 0;
std::string program_output;
std::function<void(WaitKind, unsigned)> wait_observer;
std::function<void(const pc_keyboard::Keystroke&)> typing_observer;
bool (*picture_writer)(const video::AdapterState&, const char*) = nullptr;
bool ended = false;
int exit_status = 0;
// When the script last typed (or the run began), and whether the program has paused since its
// last key test: a key test counts as a wait only once the program has let time pass since then,
// so the check for typed-ahead keys that begins a prompt does not swallow the script's next key.
std::uint64_t clock_at_last_typing = 0;
bool paused_since_key_test = true;
// The keys of the current step typed so far, and up to where this moment types: the next key of
// a text, or the whole of a group. A moment that found the key queue full is unfinished: its
// keys go in as the program makes room, before the script goes on, and none is lost.
std::size_t typed_in_step = 0;
std::size_t moment_end = 0;
bool moment_unfinished = false;

void begin_moment(const ScriptStep& step)
{
    moment_end = step.typing == ScriptStep::Typing::OnePerWait ? typed_in_step + 1 : step.key_count;
}

// Types what the moment still has to type; false when the queue filled first.
bool go_on_typing(const ScriptStep& step)
{
    for (; typed_in_step < moment_end; ++typed_in_step) {
        const pc_keyboard::Keystroke& key = script.keys[step.first_key + typed_in_step];
        if (!keyboard::push(key))
            return false;
        if (typing_observer)
            typing_observer(key);
    }
    if (typed_in_step == step.key_count) {
        typed_in_step = 0;
        ++next_step;
    }
    return true;
}

// Where the program stands when the script gets its turn.
enum class KeyWait {
    None,      // it runs on: it starts, pauses, or tests for a key with one queued or too soon
               // after the last typing to count as waiting
    Polling,   // it tests for a key and none is queued: the script may type; a sleep takes its time
    Blocking,  // it reads a key and none is queued: it cannot go on until one comes, so a sleep
               // passes at once
};

void advance(KeyWait wait)
{
    for (;;) {
        if (sleep_until) {
            if (clock < *sleep_until) {
                if (wait != KeyWait::Blocking)
                    return;
                clock = *sleep_until;
            }
            sleep_until.reset();
        }
        if (next_step == script.steps.size()) {
            if (wait != KeyWait::None)
                throw RunStopped{Stop::Waiting, 0};
            return;
        }
        const ScriptStep& step = script.steps[next_step];
        switch (step.kind) {
        case ScriptStep::Kind::Now:
            type_next_at_once = true;
            ++next_step;
            break;
        case ScriptStep::Kind::Sleep:
            sleep_until = clock + step.sleep_ms;
            ++next_step;
            break;
        case ScriptStep::Kind::Wait:
            if (wait == KeyWait::None)
                return;
            ++next_step;
            break;
        case ScriptStep::Kind::Dump:
            if (wait == KeyWait::None)
                return;
            write_dump(step.dump, script.path_of(step));
            ++next_step;
            break;
        case ScriptStep::Kind::Keys:
            if (!moment_unfinished) {
                if (wait == KeyWait::None && !type_next_at_once)
                    return;
                type_next_at_once = false;
                begin_moment(step);
            }
            moment_unfinished = !go_on_typing(step);
            clock_at_last_typing = clock;
            // The program has a key now: it runs on.
            wait = KeyWait::None;
            if (moment_unfinished)
                return;
            break;
        }
    }
}

[[noreturn]] void cannot_write(const std::string& path, int error)
{
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

void write_bytes(const std::string& path, const void* data, std::size_t size)
{
    if (const int error = host_files::write_file(path, std::string_view(static_cast<const char*>(data), size)))
        cannot_write(path, error);
}

}  // namespace

void power_on(const Machine& new_machine)
{
    machine = new_machine;
    script = Script{};
    typed_in_step = 0;
    moment_unfinished = false;
    next_step = 0;
    type_next_at_once = false;
    sleep_until.reset();
    clock = 0;
    bell_count = 0;
    program_output.clear();
    wait_observer = nullptr;
    typing_observer = nullptr;
    ended = false;
    exit_status = 0;
    clock_at_last_typing = 0;
    paused_since_key_test = true;
    ::machine::power_on(machine.start_mode, machine.start_attribute);
}

void load_script(std::string_view text, std::string_view name)
{
    script = parse_script(text, name);
    next_step = 0;
    typed_in_step = 0;
    moment_unfinished = false;
}

Outcome run(const std::function<void()>& body)
{
    try {
        advance(KeyWait::None);
        body();
    } catch (const RunStopped& stopped) {
        ended = stopped.stop == Stop::Ended;
        exit_status = stopped.exit_status;
        return {stopped.stop, stopped.exit_status};
    }
    return {Stop::Returned, 0};
}

void type_now(std::initializer_list<std::uint8_t> codes)
{
    for (std::uint8_t code : codes)
        if (keyboard::push_code(code) && typing_observer)
            typing_observer(pc_keyboard::code(code));
}

std::uint64_t clock_ms() { return clock; }
unsigned bells() { return bell_count; }
const std::string& standard_output() { return program_output; }

void observe_waits(std::function<void(WaitKind, unsigned)> observer) { wait_observer = std::move(observer); }

void observe_typing(std::function<void(const pc_keyboard::Keystroke&)> observer)
{
    typing_observer = std::move(observer);
}

void set_picture_writer(bool (*writer)(const video::AdapterState&, const char*)) { picture_writer = writer; }

std::string screen_text()
{
    std::string text;
    text.reserve(25 * 81 * 3);
    char utf8[4];
    for (int row = 1; row <= video::screen_rows; ++row) {
        for (int column = 1; column <= video::screen_columns; ++column) {
            const char32_t shown = code_page_437::displayed(video::cell_at(column, row).character);
            text.append(utf8, code_page_437::encode_utf8(shown, utf8));
        }
        text += '\n';
    }
    return text;
}

std::string report_text()
{
    const video::AdapterState& state = video::state();
    std::string report;
    auto line = [&](const char* key, const std::string& value) {
        report += key;
        report += ": ";
        report += value;
        report += '\n';
    };
    char hex[8];
    line("ended", ended ? "yes" : "no");
    if (ended)
        line("exit-status", std::to_string(exit_status));
    line("clock-ms", std::to_string(clock));
    line("cursor", std::to_string(state.cursor_column) + " " + std::to_string(state.cursor_row));
    line("cursor-shape", state.cursor_shape_standard
                             ? std::string("standard")
                             : std::to_string(state.cursor_start) + " " + std::to_string(state.cursor_end));
    line("cursor-visible", video::cursor_visible() ? "yes" : "no");
    std::snprintf(hex, sizeof hex, "%02X", console::current_attribute());
    line("attribute", hex);
    line("video-mode", std::to_string(state.video_mode));
    line("display-page", std::to_string(state.display_page));
    line("font", state.user_font_loaded ? "loaded" : "standard");
    line("bells", std::to_string(bell_count));
    line("keys-waiting", std::to_string(keyboard::codes_waiting()));
    return report;
}

void write_dump(DumpKind kind, const std::string& path)
{
    switch (kind) {
    case DumpKind::Cells: write_bytes(path, video::state().cells.data(), video::cell_buffer_bytes); break;
    case DumpKind::Font: write_bytes(path, video::font_in_force().data(), video::font_table_bytes); break;
    case DumpKind::Text: {
        const std::string text = screen_source::write(video::state().cells);
        write_bytes(path, text.data(), text.size());
        break;
    }
    case DumpKind::Report: {
        const std::string report = report_text();
        write_bytes(path, report.data(), report.size());
        break;
    }
    case DumpKind::Picture:
        if (picture_writer == nullptr)
            throw std::runtime_error("pictures are not built into this harness");
        if (!picture_writer(video::state(), path.c_str()))
            cannot_write(path, errno);
        break;
    }
}

}  // namespace replay

// ---- The front end seam ----------------------------------------------------------------------

namespace front_end {

void wait_for_key()
{
    if (replay::wait_observer)
        replay::wait_observer(replay::WaitKind::KeyRead, 0);
    replay::advance(replay::KeyWait::Blocking);
}

void poll_keys()
{
    if (replay::wait_observer)
        replay::wait_observer(replay::WaitKind::KeyTest, 0);
    const bool nothing_queued = !keyboard::code_waiting() && !keyboard::break_requested();
    // A loop of key tests with no pause between them could never let time pass: its second test
    // counts as a wait too.
    const bool ready = replay::clock > replay::clock_at_last_typing || !replay::paused_since_key_test;
    replay::paused_since_key_test = false;
    replay::advance(nothing_queued && ready ? replay::KeyWait::Polling : replay::KeyWait::None);
}

void pause(unsigned milliseconds)
{
    if (replay::wait_observer)
        replay::wait_observer(replay::WaitKind::Pause, milliseconds);
    replay::clock += milliseconds;
    replay::paused_since_key_test = true;
    replay::advance(replay::KeyWait::None);
}

void ring_bell() { ++replay::bell_count; }

void write_standard_output(std::string_view bytes)
{
    replay::program_output.append(bytes);
    if (replay::machine.standard_output == replay::StandardOutput::Echoed)
        standard_output::write_all(bytes.data(), bytes.size());
}

void end_program(int status) { throw replay::RunStopped{replay::Stop::Ended, status}; }

}  // namespace front_end
