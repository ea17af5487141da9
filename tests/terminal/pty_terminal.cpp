// The program's terminal: a pseudo-terminal whose other end is libvterm.
#include "tests/terminal/pty_terminal.hpp"

#include "pc/code_page_437.hpp"
#include "pc/palette.hpp"

#include <vterm.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pty_test {

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system's time cannot stretch or cut short a wait. The
// result is cut to whole milliseconds: 20.9 ms counts as 20.
int elapsed_ms(Clock::time_point since)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The adapter colour a cell shows: an indexed colour through the ANSI order (red and blue bits
// the other way round), a 24-bit colour looked up in the adapter's palette.
int adapter_colour(const VTermColor& colour, bool is_foreground)
{
    // Tested first because libvterm marks a default colour with a flag on top of an ordinary
    // indexed or RGB value. Further down, that value would pass for a colour the program had
    // chosen.
    if (is_foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
        const int index = colour.indexed.idx;
        return palette::vga_colour_of_ansi(index);
    }
    const std::uint32_t rgb =
        static_cast<std::uint32_t>(colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
    if (VTERM_COLOR_IS_RGB(&colour)) {
        const int found = palette::vga_colour_of_rgb(rgb);
        // 200 stands for a colour that was set but matches nothing in the adapter's palette, which
        // keeps it apart from the -1 of a default colour.
        return found >= 0 ? found : 200;
    }
    // A fixed entry of 256 colours, as xterm defines them (libvterm's own cube is another): the
    // adapter colour within 10 of each channel.
    const std::uint32_t entry = palette::rgb_of_palette_256(colour.indexed.idx);
    for (int i = 0; i < palette::colour_count; ++i) {
        const std::uint32_t wanted = palette::vga_rgb[static_cast<std::size_t>(i)];
        bool near = true;
        // The shifts 0, 8 and 16 pick blue, green and red in turn. A channel of 95 against 85
        // differs by exactly 10 and still matches; one channel further off rules the entry out.
        for (int shift = 0; shift <= 16; shift += 8)
            near = near && std::abs(int((entry >> shift) & 0xFF) - int((wanted >> shift) & 0xFF)) <= 10;
        if (near)
            return i;
    }
    return 200;
}

// Four bytes hold the longest UTF-8 form. The buffer gets no terminator, so the string is built
// from the length that the encoder returns.
std::string utf8(std::uint32_t c)
{
    char bytes[4];
    return {bytes, code_page_437::encode_utf8(static_cast<char32_t>(c), bytes)};
}

// Turns a waitpid status into an exit code or, when `exited` is false, the number of the signal
// that killed the program. A stopped status must not come here: wait_for_end sorts it out
// beforehand, and has_ended does not ask for one.
Ending ending_of(int status)
{
    Ending ending;
    ending.exited = WIFEXITED(status);
    ending.status = ending.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return ending;
}

}  // namespace

// libvterm takes plain C function pointers, so these are static and find their terminal through
// the user pointer registered in the constructor. They run inside vterm_input_write, and so in the
// middle of take(), and also during the constructor's screen reset. Returning 1 tells libvterm
// that the event was handled.
struct Callbacks {
    static int settermprop(VTermProp property, VTermValue* value, void* user)
    {
        auto* terminal = static_cast<PtyTerminal*>(user);
        if (property == VTERM_PROP_CURSORVISIBLE)
            terminal->cursor_visible_ = value->boolean != 0;
        if (property == VTERM_PROP_CURSORSHAPE)
            terminal->cursor_shape_ = value->number;
        if (property == VTERM_PROP_ALTSCREEN)
            terminal->alternate_screen_ = value->boolean != 0;
        return 1;
    }
    static int bell(void* user)
    {
        ++static_cast<PtyTerminal*>(user)->bells_;
        return 1;
    }
};

namespace {
// The entries are positional and must follow the order of libvterm's struct. libvterm keeps the
// pointer rather than a copy, so the table has to outlive every terminal; hence its static
// lifetime.
const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, &Callbacks::settermprop, &Callbacks::bell, nullptr, nullptr, nullptr,
};
}  // namespace

PtyTerminal::PtyTerminal(const std::string& program, const Options& options)
{
    // The size is given as the pair is opened, so the program finds the right one the first time
    // it asks.
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &modes_at_start_);

    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    // An entry of the test's replaces the fixed one of its name.
    for (const std::string& entry : options.environment) {
        // The name keeps its '=', so that "TERM=vt100" replaces "TERM=xterm-256color" but would
        // leave an entry such as "TERMINFO=x" alone. As earlier entries of the test's are searched
        // as well, the last one of a name wins.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& fixed) { return fixed.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    // The pointers lead into the strings of `environment`, so they are collected only once that
    // vector is complete: adding an entry later could move the strings. execve needs the null
    // pointer at the end.
    std::vector<char*> environment_pointers;
    for (std::string& entry : environment)
        environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);
    // execve wants pointers to non-const characters, so the program's name and arguments are
    // copied. By convention the first argument is the program itself.
    std::string program_copy = program;
    std::vector<std::string> argument_copies = options.arguments;
    std::vector<char*> arguments = {program_copy.data()};
    for (std::string& argument : argument_copies)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    // Taken just before the fork, so the times from now_ms include the program's start-up.
    started_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    // The child leads a new session before it claims the terminal, since only a session leader
    // without a terminal can take one. That claim is what lets SIGWINCH and SIGHUP reach the
    // program later. dup2 drops the close-on-exec flag from its copies, while the original
    // descriptors close at execve. _exit leaves alone the exit handlers and stream buffers
    // inherited from the test; 126 means that the set-up failed, 127 that the program could not be
    // started.
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(slave_, 0);
        ::dup2(slave_, 2);
        // With the only read end closed, a write to standard output raises SIGPIPE, or fails with
        // EPIPE if the program ignores that signal. Input and standard error stay on the terminal.
        if (options.standard_output_unread) {
            int ends[2];
            if (::pipe(ends) != 0)
                ::_exit(126);
            ::close(ends[0]);
            ::dup2(ends[1], 1);
        } else if (options.standard_output_path.empty()) {
            ::dup2(slave_, 1);
        } else {
            const int out = ::open(options.standard_output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
        }
        if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0)
            ::_exit(126);
        // The crashes the tests send leave no core files behind.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // Zero is a real limit, so a negative value stands for none. SIGXFSZ goes back to its
        // default below, so a write past the limit kills the program unless it ignores or catches
        // the signal.
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Default dispositions, whatever the test runner set up.
        for (int s = 1; s < NSIG; ++s)
            ::signal(s, SIG_DFL);
        // A signal mask survives execve, so signals blocked in the test runner would otherwise
        // stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program_copy.c_str(), arguments.data(), environment_pointers.data());
        ::_exit(127);
    }

    answers_queries_ = options.answers_queries;
    reports_palette_ = options.reports_palette;
    vterm_ = vterm_new(options.rows, options.columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    // The callbacks go in before the reset, because the reset reports the initial cursor and
    // screen properties through them, which gives the members their starting values.
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_reset(screen_, 1);
}

PtyTerminal::~PtyTerminal()
{
    // Once the program has been reaped, its number may belong to another process, so the signal is
    // sent only while `ended_` is false. The waitpid after it leaves no zombie behind.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (vterm_ != nullptr)
        vterm_free(vterm_);
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

// Makes at most one read and returns as soon as it has something, so callers loop to fill a
// period.
void PtyTerminal::pump(int timeout_ms)
{
    // Sleeping for the full time keeps the waiting loops from spinning after hang_up or while
    // reading is switched off.
    if (master_ < 0 || !reading_) {
        ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
        return;
    }
    pollfd readable{master_, POLLIN, 0};
    if (::poll(&readable, 1, timeout_ms) <= 0)
        return;
    char bytes[65536];
    const ssize_t count = ::read(master_, bytes, sizeof bytes);
    if (count <= 0)
        return;
    take({bytes, static_cast<std::size_t>(count)});
}

void PtyTerminal::drain()
{
    if (master_ < 0 || !reading_)
        return;
    // The kernel hands what was written on the terminal's side to this side in the background,
    // in order: once a mark written after the program's last byte comes out, all of it has.
    constexpr std::string_view mark = "\x1b[zuk-pty-drained]";
    // A descriptor of its own, so non-blocking mode does not touch `slave_`: with a full buffer
    // the write of the mark fails at once and the loop can read to make room. O_NOCTTY keeps the
    // test process from acquiring this as its controlling terminal.
    const int writer = ::open(device_path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0)
        throw std::runtime_error("cannot open the terminal's device");
    std::size_t written = 0;
    std::string read_back;
    const auto start = Clock::now();
    // If the mark has not come out after 30 seconds, the loop ends and what was read is still
    // taken.
    while (elapsed_ms(start) < 30000) {
        if (written < mark.size()) {
            const ssize_t done = ::write(writer, mark.data() + written, mark.size() - written);
            if (done > 0)
                written += static_cast<std::size_t>(done);
        }
        pollfd readable{master_, POLLIN, 0};
        if (::poll(&readable, 1, 20) <= 0)
            continue;
        char bytes[65536];
        const ssize_t count = ::read(master_, bytes, sizeof bytes);
        if (count <= 0)
            continue;
        read_back.append(bytes, static_cast<std::size_t>(count));
        if (const std::size_t at = read_back.find(mark); at != std::string::npos) {
            // The mark is cut out, so neither `output_` nor libvterm sees it.
            read_back.erase(at, mark.size());
            break;
        }
        // All but what may be the start of the mark.
        const std::size_t keep = std::min(read_back.size(), mark.size() - 1);
        // The mark has 18 bytes, so up to 17 are held back: of 100 bytes read, 83 go on now and 17
        // wait for the next read. The view points into `read_back`, so the erase has to follow.
        take(std::string_view(read_back).substr(0, read_back.size() - keep));
        read_back.erase(0, read_back.size() - keep);
    }
    ::close(writer);
    take(read_back);
}

// Both pump and drain hand their bytes to this method, which keeps the raw record, the chunk list
// and libvterm's screen in step.
void PtyTerminal::take(std::string_view bytes)
{
    if (bytes.empty())
        return;
    const std::size_t count = bytes.size();
    // Recorded before the append, while the size of `output_` is still the chunk's offset. With
    // 120 bytes held, a chunk of 30 gets offset 120 and the next one 150.
    chunks_.push_back({now_ms(), output_.size(), count});
    output_.append(bytes);
    vterm_input_write(vterm_, bytes.data(), count);
    // libvterm's answers to the program's queries go back as a terminal's would. libvterm does
    // not say its cursor colour: it is answered here as xterm does, first, as the question was.
    if (answers_queries_ && bytes.find("\x1b]12;?") != std::string_view::npos) {
        constexpr std::string_view cursor_colour = "\x1b]12;rgb:ffff/ffff/ffff\x1b\\";
        answers_.append(cursor_colour);
        type(cursor_colour);
    }
    if (answers_queries_ && reports_palette_ && bytes.find("\x1b]4;") != std::string_view::npos) {
        // Stock xterm's sixteen and its entry 255, each in an answer of its own as xterm gives them.
        constexpr std::array<std::uint32_t, 17> xterm_colours{
            0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5, 0x7F7F7F,
            0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0xEEEEEE};
        std::string palette;
        for (std::size_t entry = 0; entry < xterm_colours.size(); ++entry) {
            // Each 8-bit channel is written twice to make 16 bits: entry 1, 0xCD0000, is answered
            // as cdcd/0000/0000. The seventeenth value is sent under number 255.
            const std::uint32_t rgb = xterm_colours[entry];
            char answer[64];
            std::snprintf(answer, sizeof answer, "\x1b]4;%zu;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\",
                          entry < 16 ? entry : 255, rgb >> 16, rgb >> 16, (rgb >> 8) & 0xFF, (rgb >> 8) & 0xFF,
                          rgb & 0xFF, rgb & 0xFF);
            palette += answer;
        }
        answers_.append(palette);
        type(palette);
    }
    char answers[1024];
    // Emptied in a loop even when nothing is to be typed back, so old answers do not pile up in
    // libvterm's buffer; `answers_` records them either way.
    for (std::size_t length; (length = vterm_output_read(vterm_, answers, sizeof answers)) > 0;) {
        answers_.append(answers, length);
        if (answers_queries_)
            type({answers, length});
    }
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0, and it gets a last look after the final pump. Slices of at most 20 ms let it notice things
// that bring no output.
bool PtyTerminal::wait_until(const std::function<bool()>& condition, int timeout_ms)
{
    const auto start = Clock::now();
    for (;;) {
        if (condition())
            return true;
        const int left = timeout_ms - elapsed_ms(start);
        if (left <= 0)
            return false;
        pump(std::min(left, 20));
    }
}

bool PtyTerminal::wait_for_text(int column, int row, std::string_view text, int timeout_ms)
{
    return wait_until(
        [&] {
            const std::string line = row_text(row);
            // Columns count characters, not bytes.
            std::size_t offset = 0;
            // Steps over one whole character per column. For column 3 of "é│x" it passes two bytes
            // and then three, so the comparison starts at offset 5. Only the given text has to
            // match; the rest of the row may hold anything.
            for (int c = 1; c < column && offset < line.size(); ++c) {
                ++offset;
                while (offset < line.size() &&
                       code_page_437::is_utf8_continuation(static_cast<std::uint8_t>(line[offset])))
                    ++offset;
            }
            return line.compare(offset, text.size(), text) == 0;
        },
        timeout_ms);
}

double PtyTerminal::now_ms() const
{
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    return static_cast<double>(now - started_ns_) / 1e6;
}

void PtyTerminal::settle(int milliseconds)
{
    // pump returns at the first output, so the remaining time is worked out again after each call.
    // The full period is always spent, whether or not the terminal falls quiet.
    const auto start = Clock::now();
    for (int left = milliseconds; left > 0; left = milliseconds - elapsed_ms(start))
        pump(left);
}

ShownCell PtyTerminal::cell(int column, int row) const
{
    VTermScreenCell raw{};
    // Columns and rows count from 1 here and from 0 in libvterm, whose position also puts the row
    // first: column 5 of row 2 is {1, 4}.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
    ShownCell shown;
    // A cell never written to holds 0 and reads as a space, which keeps the later columns of
    // row_text in place. Only the first code point of a cell is used.
    shown.text = raw.chars[0] == 0 ? std::string(" ") : utf8(raw.chars[0]);
    shown.foreground = adapter_colour(raw.fg, true);
    shown.background = adapter_colour(raw.bg, false);
    shown.palette_256 = VTERM_COLOR_IS_INDEXED(&raw.fg) && raw.fg.indexed.idx >= 16;
    shown.blink = raw.attrs.blink != 0;
    shown.underline = raw.attrs.underline != 0;
    // The default foreground may itself be stored as an RGB value, so it is excluded here.
    shown.direct = VTERM_COLOR_IS_RGB(&raw.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
    return shown;
}

std::string PtyTerminal::row_text(int row) const
{
    int rows = 0, columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    std::string text;
    for (int column = 1; column <= columns; ++column)
        text += cell(column, row).text;
    return text;
}

std::string PtyTerminal::screen_text() const
{
    int rows = 0, columns = 0;
    vterm_get_size(vterm_, &rows, &columns);
    std::string text;
    for (int row = 1; row <= rows; ++row)
        text += row_text(row) + "\n";
    return text;
}

int PtyTerminal::cursor_column() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

int PtyTerminal::cursor_row() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

void PtyTerminal::type(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                // Reading output lets a program that is blocked on writing move on and take its
                // input, which makes room for the rest of these bytes.
                pump(5);
                continue;
            }
            throw std::runtime_error("cannot type into the terminal");
        }
        done += static_cast<std::size_t>(written);
    }
}

void PtyTerminal::resize(int columns, int rows)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // libvterm's screen changes before the program hears of the new size, so whatever it redraws
    // in answer lands on a screen of that size.
    vterm_set_size(vterm_, rows, columns);
    // The kernel sends SIGWINCH to the terminal's foreground process group.
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void PtyTerminal::fill_output_buffer()
{
    const int writer = ::open(device_path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0)
        throw std::runtime_error("cannot open the terminal's device");
    const char nothing[4096] = {};
    // Writes until the kernel refuses with EAGAIN; errno counts only after a failed write. Nothing
    // may read the other end meanwhile, and the next pump or drain makes room again.
    while (::write(writer, nothing, sizeof nothing) > 0 || errno == EINTR) {
    }
    // A last partial block: the buffer takes no byte more.
    while (::write(writer, nothing, 1) > 0 || errno == EINTR) {
    }
    ::close(writer);
}

// The name is asked of the master end, so drain and fill_output_buffer depend on that end being
// open.
std::string PtyTerminal::device_path() const
{
    char name[128] = {};
    ::ptsname_r(master_, name, sizeof name);
    return name;
}

void PtyTerminal::send_signal(int signal_number) { ::kill(pid_, signal_number); }

void PtyTerminal::hang_up()
{
    ::close(master_);
    // Closing the master makes the kernel hang up the program's session. The -1 then makes pump
    // sleep, drain return at once and the destructor skip its close.
    master_ = -1;
}

std::optional<Ending> PtyTerminal::wait_for_end(int timeout_ms, bool stopped_too)
{
    const auto start = Clock::now();
    for (;;) {
        // has_ended may have reaped the program without reading its last output, so this path
        // drains too. The stored ending also serves repeated calls, since a process can be reaped
        // only once.
        if (ended_) {
            drain();
            return ending_;
        }
        int status = 0;
        // WNOHANG lets the loop go on pumping, without which a program with much to write would
        // block on a full terminal and never end.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG | (stopped_too ? WUNTRACED : 0));
        if (done == pid_) {
            // What the program wrote before it ended is still to be read.
            drain();
            Ending ending;
            if (WIFSTOPPED(status)) {
                // A stopped program can still continue, so `ended_` stays false and a later call
                // waits for it again.
                ending.stopped = true;
                ending.status = WSTOPSIG(status);
                return ending;
            }
            ended_ = true;
            ending_ = ending_of(status);
            return ending_;
        }
        if (elapsed_ms(start) > timeout_ms)
            return std::nullopt;
        pump(10);
    }
}

bool PtyTerminal::has_ended()
{
    if (!ended_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            ending_ = ending_of(status);
        }
    }
    return ended_;
}

// The test keeps its own descriptor for the program's side, so the modes can still be read after
// the program has ended and compared with those saved at the start.
termios PtyTerminal::modes() const
{
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
}

// Counts what was typed but not yet read by the program. While the terminal is in line mode, the
// kernel counts only finished lines.
int PtyTerminal::unread_input() const
{
    int count = 0;
    ::ioctl(slave_, FIONREAD, &count);
    return count;
}

// Compares field by field, because a memcmp of the whole struct could trip over padding. The line
// discipline is not compared.
bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// The flags are printed in octal, the base in which the system headers define them: on Linux,
// ICANON and ECHO together show as lflag 12.
std::string describe_modes(const termios& modes)
{
    char text[160];
    std::snprintf(text, sizeof text, "iflag %o oflag %o cflag %o lflag %o vmin %d vtime %d",
                  static_cast<unsigned>(modes.c_iflag), static_cast<unsigned>(modes.c_oflag),
                  static_cast<unsigned>(modes.c_cflag), static_cast<unsigned>(modes.c_lflag), modes.c_cc[VMIN],
                  modes.c_cc[VTIME]);
    return text;
}

}  // namespace pty_test
