// Runs a program on a pseudo-terminal of its own (its controlling terminal) and feeds what it
// writes to libvterm, a terminal emulator nobody here wrote, so that tests read the screen a
// user would see: characters, colours, cursor.
#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace pty_test {

struct Options {
    int columns = 80;
    int rows = 25;
    std::vector<std::string> environment;  // NAME=value, added to a small fixed environment
    std::vector<std::string> arguments;    // the program's command line after its name
    bool answers_queries = true;           // false: a terminal that answers nothing it is asked
    bool reports_palette = false;          // its sixteen colours and entry 255 asked for, as stock xterm has them
    std::string working_directory;         // empty: the test's own
    std::string standard_output_path;      // empty: the terminal
    bool standard_output_unread = false;   // a pipe whose reader has gone, instead of either
    long file_size_limit = -1;             // bytes (RLIMIT_FSIZE); -1: none
};

struct ShownCell {
    std::string text;     // UTF-8; a blank is " "
    int foreground = -1;  // adapter colour 0-15, -1 the terminal's default
    int background = -1;
    bool blink = false;
    bool direct = false;       // the foreground was given in 24 bits
    bool palette_256 = false;  // the foreground is one of the fixed entries of 256 colours
    bool underline = false;
};

struct Ending {
    bool exited = false;
    int status = 0;  // exit status, or the signal that killed it
    bool stopped = false;
};

class PtyTerminal {
public:
    PtyTerminal(const std::string& program, const Options& options = {});
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Reads the program's output until `condition` holds or `timeout_ms` passes. The bounds only
    // say how long a broken run takes to be reported: a machine under full load (a sanitizer
    // build among a parallel run of every test) may take seconds for what takes milliseconds.
    static constexpr int patience_ms = 20000;
    bool wait_until(const std::function<bool()>& condition, int timeout_ms = patience_ms);
    bool wait_for_text(int column, int row, std::string_view text, int timeout_ms = patience_ms);
    // Reads whatever comes within `milliseconds`.
    void settle(int milliseconds);
    // Reads everything written on the terminal until now, however late the kernel hands it over.
    void drain();

    std::string row_text(int row) const;  // 1-based, the whole row
    std::string screen_text() const;
    ShownCell cell(int column, int row) const;
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_column() const;
    int cursor_row() const;
    bool alternate_screen() const { return alternate_screen_; }
    int cursor_shape() const { return cursor_shape_; }       // VTERM_PROP_CURSORSHAPE_*
    const std::string& answers() const { return answers_; }  // what libvterm answered
    int bells() const { return bells_; }
    const std::string& output() const { return output_; }

    // Each read of the program's output: when (ms since the program was started) and where in
    // `output`.
    struct Chunk {
        double at_ms;
        std::size_t offset;
        std::size_t size;
    };
    const std::vector<Chunk>& chunks() const { return chunks_; }
    double now_ms() const;

    void type(std::string_view bytes);
    void resize(int columns, int rows);
    void send_signal(int signal_number);
    // Closes the terminal's far end, as a closed window or a dropped connection does.
    void hang_up();
    // While false the program's output is left unread, as by a paused terminal or a stalled
    // link: waits go on, the terminal's buffer fills.
    void set_reading(bool reading) { reading_ = reading; }
    // Fills what is left of the terminal's output buffer, so that the program's next write
    // finds no room while nobody reads. The filling is NUL bytes, which terminals ignore.
    void fill_output_buffer();
    // The terminal's device, for a second program of the test's own on it.
    std::string device_path() const;

    // Waits for the program to end (or stop, when `stopped_too`), reading its output meanwhile.
    std::optional<Ending> wait_for_end(int timeout_ms = patience_ms, bool stopped_too = false);
    // True once the program has ended; its ending is then what `wait_for_end` returns.
    bool has_ended();

    // The terminal's modes now, and as they were before the program started.
    termios modes() const;
    const termios& modes_at_start() const { return modes_at_start_; }
    // Bytes typed that nobody has read.
    int unread_input() const;

    pid_t pid() const { return pid_; }

private:
    void pump(int timeout_ms);
    // Output read: to libvterm, and its answers back.
    void take(std::string_view bytes);

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    Ending ending_{};
    bool reading_ = true;
    termios modes_at_start_{};
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::string output_;
    std::vector<Chunk> chunks_;
    long long started_ns_ = 0;
    bool cursor_visible_ = true;
    bool alternate_screen_ = false;
    int cursor_shape_ = 1;
    bool answers_queries_ = true;
    bool reports_palette_ = false;
    std::string answers_;  // what libvterm answered, sent back or not
    int bells_ = 0;
    friend struct Callbacks;
};

// Two sets of modes are the same as far as a shell can tell.
bool same_modes(const termios& a, const termios& b);
std::string describe_modes(const termios& modes);

}  // namespace pty_test
