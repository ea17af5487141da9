// The window front end's side of the seam: SDL's events become key codes, waits block in SDL's
// event wait (waking only for an event or the next blink), and the end of the run closes the
// window or, after an early end, keeps its last screen in view.
#include "pc/front_end.hpp"

#include "front_ends/window/display.hpp"
#include "front_ends/window/key_mapping.hpp"
#include "front_ends/window/window.hpp"
#include "pc/keyboard.hpp"
#include "pc/standard_output.hpp"
#include "pc/video_adapter.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace window {
namespace {

std::uint64_t started_ms = 0;
// The last key press was taken as a key of its own: the text SDL reports for it is not typed.
bool swallow_text = false;
// The user closed the window: the run ends as with Ctrl-Break, and the window is not kept.
bool closed = false;
AltKeypadEntry alt_keypad;

SDL_AudioDeviceID bell_device = 0;
bool bell_tried = false;

std::uint64_t elapsed_ms() { return SDL_GetTicks64() - started_ms; }

void take(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        closed = true;
        keyboard::request_break();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            closed = true;
            keyboard::request_break();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN: invalidate_display(); break;
        default: break;
        }
        break;
    case SDL_KEYDOWN: {
        const SDL_Keysym& keysym = event.key.keysym;
        if (alt_keypad.press(keysym.sym, keysym.mod)) {
            swallow_text = true;
            break;
        }
        const KeyPressResult result = map_key_press(keysym.scancode, keysym.sym, keysym.mod);
        swallow_text = result.swallows_text;
        keyboard::push(result.key);
        break;
    }
    case SDL_KEYUP:
        if (const std::optional<std::uint8_t> code = alt_keypad.release(event.key.keysym.sym))
            keyboard::push(pc_keyboard::code(*code));
        break;
    case SDL_TEXTINPUT: {
        if (swallow_text) {
            swallow_text = false;
            break;
        }
        const TextCodes text = map_text(event.text.text);
        for (std::size_t i = 0; i < text.count; ++i)
            keyboard::push(pc_keyboard::code(text.codes[i]));
        break;
    }
    default: break;
    }
}

void take_all_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1)
        take(event);
}

// Blocks until an event comes or `deadline_ms` (elapsed time) passes; none means no deadline.
// Returns whether an event came, leaving it in `event`.
bool wait_for_event(std::optional<std::uint64_t> deadline_ms, SDL_Event& event)
{
    if (!deadline_ms)
        return SDL_WaitEvent(&event) == 1;
    const std::uint64_t now = elapsed_ms();
    if (*deadline_ms <= now)
        return SDL_PollEvent(&event) == 1;
    const std::uint64_t timeout = std::min<std::uint64_t>(*deadline_ms - now, 60'000);
    return SDL_WaitEventTimeout(&event, static_cast<int>(timeout)) == 1;
}

bool stop_waiting() { return keyboard::code_waiting() || keyboard::break_requested(); }

std::optional<std::uint64_t> earlier(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// What a press on the final screen must not count as: a modifier or lock on its own.
bool is_modifier(SDL_Scancode scancode)
{
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) || scancode == SDL_SCANCODE_CAPSLOCK ||
           scancode == SDL_SCANCODE_NUMLOCKCLEAR || scancode == SDL_SCANCODE_SCROLLLOCK ||
           scancode == SDL_SCANCODE_MODE;
}

[[noreturn]] void leave(int status)
{
    std::fflush(stdout);
    if (bell_device != 0)
        SDL_CloseAudioDevice(bell_device);
    // No SDL_Quit: on X11 it can trip over SDL's own wake-up message to the window it has just
    // destroyed and end the process with status 1. The display server takes the window away
    // when the process ends.
    std::exit(status);
}

// After an early end: the last screen (the report, written through the teletype, at the cursor)
// until a key or a close.
void keep_final_screen()
{
    const video::AdapterState& final_screen = video::state();
    // Keys typed before the end belong to the run, not to this screen.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    invalidate_display();
    for (;;) {
        show(final_screen, elapsed_ms());
        SDL_Event event;
        if (!wait_for_event(next_redraw(final_screen, elapsed_ms()), event))
            continue;
        if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
            return;
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0 && !is_modifier(event.key.keysym.scancode))
            return;
        if (event.type == SDL_WINDOWEVENT)
            take(event);
    }
}

}  // namespace

bool start(int scale, ScaleChoice choice)
{
    if (!open_display(scale, choice, "zuk"))
        return false;
    SDL_StartTextInput();
    started_ms = SDL_GetTicks64();
    return true;
}

}  // namespace window

// ---- The front end seam ----------------------------------------------------------------------

namespace front_end {

using namespace window;

void wait_for_key()
{
    for (;;) {
        take_all_events();
        if (stop_waiting())
            return;
        show(video::state(), elapsed_ms());
        SDL_Event event;
        if (wait_for_event(next_redraw(video::state(), elapsed_ms()), event))
            take(event);
    }
}

void poll_keys()
{
    show(video::state(), elapsed_ms());
    take_all_events();
}

void pause(unsigned milliseconds)
{
    const std::uint64_t deadline = elapsed_ms() + milliseconds;
    for (;;) {
        take_all_events();
        show(video::state(), elapsed_ms());
        // A break is acted on at the next output call: end the pause for it.
        if (elapsed_ms() >= deadline || keyboard::break_requested())
            return;
        SDL_Event event;
        if (wait_for_event(earlier(deadline, next_redraw(video::state(), elapsed_ms())), event))
            take(event);
    }
}

void ring_bell()
{
    // The PC speaker's beep: a square wave of about 896 Hz for a fifth of a second.
    if (!bell_tried) {
        bell_tried = true;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec wanted{};
            wanted.freq = 44100;
            wanted.format = AUDIO_S16SYS;
            wanted.channels = 1;
            wanted.samples = 1024;
            bell_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
            if (bell_device != 0)
                SDL_PauseAudioDevice(bell_device, 0);
        }
    }
    if (bell_device == 0)
        return;
    constexpr int rate = 44100;
    constexpr int samples = rate / 5;
    constexpr int half_period = rate / (2 * 896);
    // One beep queued at most: a burst of bells sounds as one long tone, not a backlog.
    if (SDL_GetQueuedAudioSize(bell_device) > samples * sizeof(std::int16_t))
        return;
    std::vector<std::int16_t> wave(samples);
    for (int i = 0; i < samples; ++i)
        wave[static_cast<std::size_t>(i)] = (i / half_period) % 2 == 0 ? 6000 : -6000;
    SDL_QueueAudio(bell_device, wave.data(), static_cast<Uint32>(wave.size() * sizeof(std::int16_t)));
}

void write_standard_output(std::string_view bytes) { standard_output::write_all(bytes.data(), bytes.size()); }

void end_program(int status)
{
    std::fflush(stdout);
    if (status != 0 && !closed && display_open())
        keep_final_screen();
    leave(status);
}

}  // namespace front_end
