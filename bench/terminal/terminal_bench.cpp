// Runs zuk on a pseudo-terminal read back through libvterm and prints what it costs: bytes per
// frame, CPU while it waits, key-to-screen latency, time to the first frame, peak memory beside
// that of Debian's dialog showing a menu in the same terminal.
#include "tests/terminal/pty_terminal.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pty_test::PtyTerminal;

constexpr int label_column = 31;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds of CPU the process has used, from the scheduler's own count.
double cpu_ms(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double on_cpu_ns = 0;
    in >> on_cpu_ns;
    return on_cpu_ns / 1e6;
}

long status_kib(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream fields(line.substr(key.size() + 1));
            long kib = 0;
            fields >> kib;
            return kib;
        }
    }
    return -1;
}

int highlighted_item(const PtyTerminal& zuk)
{
    for (int item = 1; item <= 3; ++item) {
        const auto cell = zuk.cell(label_column, 10 + item);
        if (cell.foreground == 15 && cell.background == 0)
            return item;
    }
    return 0;
}

// Bursts of output: reads closer together than `gap_ms` belong to one frame.
struct Burst {
    double at_ms;
    std::size_t offset;
    std::size_t size;
};

std::vector<Burst> bursts_since(const PtyTerminal& zuk, std::size_t offset, double gap_ms = 8)
{
    std::vector<Burst> bursts;
    double last_at = 0;
    for (const auto& chunk : zuk.chunks()) {
        if (chunk.offset + chunk.size <= offset)
            continue;
        const std::size_t start = std::max(chunk.offset, offset);
        const std::size_t size = chunk.offset + chunk.size - start;
        if (!bursts.empty() && chunk.at_ms - last_at < gap_ms)
            bursts.back().size += size;
        else
            bursts.push_back({chunk.at_ms, start, size});
        last_at = chunk.at_ms;
    }
    return bursts;
}

// CPU used over `seconds` of waiting, in percent of one core; the output is read meanwhile.
double idle_cpu_percent(PtyTerminal& zuk, double seconds)
{
    const double cpu_before = cpu_ms(zuk.pid());
    const double wall_before = zuk.now_ms();
    zuk.settle(static_cast<int>(seconds * 1000));
    const double cpu = cpu_ms(zuk.pid()) - cpu_before;
    const double wall = zuk.now_ms() - wall_before;
    return 100.0 * cpu / wall;
}

struct KeyCost {
    std::vector<double> bytes;
    std::vector<double> latency_ms;
};

// Types `key` and waits for `shown`; the bytes are all that the key brought.
void measure_key(PtyTerminal& zuk, const std::string& key, const std::function<bool()>& shown, KeyCost& cost)
{
    zuk.settle(30);
    const std::size_t before = zuk.output().size();
    const double typed = zuk.now_ms();
    zuk.type(key);
    if (!zuk.wait_until(shown, 2000)) {
        std::fprintf(stderr, "terminal_bench: the screen did not change for a key\n");
        return;
    }
    const double seen = zuk.chunks().back().at_ms;
    zuk.settle(30);
    cost.bytes.push_back(static_cast<double>(zuk.output().size() - before));
    cost.latency_ms.push_back(seen - typed);
}

}  // namespace

// Arguments go to zuk: `terminal_bench --colours 16` measures the 16-colour dialect. The first
// may be `--xterm-palette`, the bench's own: the terminal then reports stock xterm's colours.
int main(int argc, char** argv)
{
    pty_test::Options options;
    const bool xterm_palette = argc > 1 && std::string(argv[1]) == "--xterm-palette";
    options.reports_palette = xterm_palette;
    options.arguments.assign(argv + 1 + (xterm_palette ? 1 : 0), argv + argc);
    PtyTerminal zuk(ZUK_PROGRAM, options);

    // ---- Start-up and the title prompt ----
    if (!zuk.wait_for_text(3, 1, "Press a Key To Continue", 5000)) {
        std::fprintf(stderr, "terminal_bench: no title prompt\n%s", zuk.screen_text().c_str());
        return 1;
    }
    const double first_frame_ms = zuk.chunks().back().at_ms;
    // Right after the take-over the first frame starts with the clear.
    const std::size_t frame_start = zuk.output().find("\x1b[H\x1b[2J");
    zuk.settle(1000);
    const auto title_bursts = bursts_since(zuk, frame_start);
    const std::size_t first_frame_bytes = title_bursts.empty() ? 0 : title_bursts.front().size;
    std::vector<double> spinner_bytes;
    for (std::size_t i = 1; i < title_bursts.size(); ++i)
        spinner_bytes.push_back(static_cast<double>(title_bursts[i].size));

    const double title_cpu = idle_cpu_percent(zuk, 5);

    // ---- The menu ----
    zuk.type("x");
    zuk.wait_until([&] { return highlighted_item(zuk) == 1; });
    KeyCost menu_moves;
    for (int move = 0; move < 60; ++move) {
        const int next = highlighted_item(zuk) % 3 + 1;
        measure_key(
            zuk, "\x1b[B", [&] { return highlighted_item(zuk) == next; }, menu_moves);
    }
    while (highlighted_item(zuk) != 1) {
        const int next = highlighted_item(zuk) % 3 + 1;
        zuk.type("\x1b[B");
        zuk.wait_until([&] { return highlighted_item(zuk) == next; });
    }
    const double menu_cpu = idle_cpu_percent(zuk, 2);

    // ---- A field of the writer form ----
    KeyCost typed;
    double field_cpu = -1;
    zuk.type("\r");
    if (zuk.wait_until([&] { return zuk.cursor_visible() && zuk.cursor_row() == 6 && zuk.cursor_column() == 17; },
                       3000)) {
        field_cpu = idle_cpu_percent(zuk, 5);
        for (int i = 0; i < 18; ++i) {
            const int column = zuk.cursor_column() + 1;
            measure_key(
                zuk, std::string(1, static_cast<char>('a' + i)), [&] { return zuk.cursor_column() == column; }, typed);
        }
    }
    const long peak_kib = status_kib(zuk.pid(), "VmHWM");
    const long resident_kib = status_kib(zuk.pid(), "VmRSS");

    // ---- Debian's dialog in the same terminal, for its peak memory beside zuk's ----
    long dialog_peak_kib = -1;
    {
        pty_test::Options dialog_options;
        dialog_options.arguments = {"--menu", "Apply As", "12", "40", "3", "1", "Writer", "2", "Site", "3", "Quit"};
        PtyTerminal dialog("/usr/bin/dialog", dialog_options);
        if (dialog.wait_until([&] { return dialog.screen_text().find("Writer") != std::string::npos; }, 5000)) {
            dialog.settle(300);
            dialog_peak_kib = status_kib(dialog.pid(), "VmHWM");
        } else {
            std::fprintf(stderr, "terminal_bench: no dialog menu\n%s", dialog.screen_text().c_str());
        }
        dialog.type("\x1b");
        dialog.settle(300);
    }

    // ---- The closing sequence, in a second run: the flash, then the bouncing highlight ----
    std::vector<double> flash_bytes, scan_bytes;
    {
        PtyTerminal closing(ZUK_PROGRAM, options);
        closing.wait_for_text(3, 1, "Press a Key To Continue", 5000);
        closing.type("x");
        closing.wait_until([&] { return highlighted_item(closing) == 1; });
        closing.settle(30);
        const std::size_t from = closing.output().size();
        closing.type("\x1b[A\r");
        closing.wait_until([&] { return closing.row_text(16).find("Written By:") != std::string::npos; });
        closing.settle(2000);
        const auto bursts = bursts_since(closing, from);
        // Six flash writes 200 ms apart, then scan frames 40 ms apart; the first bursts are the
        // clear and the title.
        for (std::size_t i = 0; i < bursts.size(); ++i) {
            const double since_first = bursts[i].at_ms - bursts.front().at_ms;
            if (since_first > 0 && since_first < 1000)
                flash_bytes.push_back(static_cast<double>(bursts[i].size));
            else if (since_first > 1100)
                scan_bytes.push_back(static_cast<double>(bursts[i].size));
        }
        closing.type("x");
        closing.wait_for_end();
    }

    std::string shown_options = xterm_palette ? "TERM=xterm-256color, stock xterm's colours reported"
                                              : "TERM=xterm-256color";
    for (const std::string& argument : options.arguments)
        shown_options += " " + argument;
    std::printf("zuk on a pseudo-terminal (libvterm reading the screen), %s\n", shown_options.c_str());
    std::printf("  first frame:                 %zu bytes, on the screen %.1f ms after the start\n", first_frame_bytes,
                first_frame_ms);
    std::printf("  title spinner frame:         %.0f bytes (median of %zu)\n", median(spinner_bytes),
                spinner_bytes.size());
    std::printf("  credit line flash frame:     %.0f bytes (median of %zu)\n", median(flash_bytes), flash_bytes.size());
    std::printf("  credit line scan frame:      %.0f bytes (median of %zu)\n", median(scan_bytes), scan_bytes.size());
    std::printf("  menu move (Down):            %.0f bytes (median of %zu, max %.0f)\n", median(menu_moves.bytes),
                menu_moves.bytes.size(),
                menu_moves.bytes.empty() ? 0 : *std::max_element(menu_moves.bytes.begin(), menu_moves.bytes.end()));
    if (!typed.bytes.empty())
        std::printf("  typed character in a field:  %.0f bytes (median of %zu)\n", median(typed.bytes),
                    typed.bytes.size());
    else
        std::printf("  typed character in a field:  no writer form in this build\n");
    std::vector<double> latencies = menu_moves.latency_ms;
    latencies.insert(latencies.end(), typed.latency_ms.begin(), typed.latency_ms.end());
    std::printf("  key to screen:               %.3f ms median over %zu keys (menu %.3f, field %.3f)\n",
                median(latencies), latencies.size(), median(menu_moves.latency_ms), median(typed.latency_ms));
    std::printf("  CPU waiting at the title:    %.3f %% of one core over 5 s (spinner running)\n", title_cpu);
    std::printf("  CPU waiting at the menu:     %.3f %% of one core over 2 s\n", menu_cpu);
    if (field_cpu >= 0)
        std::printf("  CPU waiting in a field:      %.3f %% of one core over 5 s\n", field_cpu);
    std::printf("  peak memory:                 %ld KiB resident at most (%ld KiB now)\n", peak_kib, resident_kib);
    if (dialog_peak_kib >= 0)
        std::printf("  peak memory of dialog:       %ld KiB resident at most, a menu in the same terminal\n",
                    dialog_peak_kib);
    else
        std::printf("  peak memory of dialog:       dialog did not show its menu\n");
    return 0;
}
