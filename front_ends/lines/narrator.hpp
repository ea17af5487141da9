// The line mode: the program said as lines of plain text, for a caller or a user without a screen
// (a screen reader, a braille display, an ASCII terminal, a script). It only watches: at each wait
// of the program it looks at what the screen shows and at the key codes the program took since,
// and says what is new: the words of a new screen, a menu as numbered items and each move in it,
// each question with the size of its field and the answer echoed as it is typed, what was stored
// and where, and whatever else the screen shows. The program never knows it is watched.
//
// No colour, no cursor movement, no box drawing: printable ASCII, the answers' own characters as
// the terminal takes them, a backspace to take one back, and lines within 79 columns.
#pragma once

#include "front_ends/screen_text/screen_text.hpp"
#include "pc/video_adapter.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace lines {

// How the terminal takes the characters of an answer past ASCII: as UTF-8, or as the code page
// 437 bytes themselves.
enum class Encoding : std::uint8_t { Utf8, CodePage437 };

// What ends a line: CR LF for a terminal in raw mode or a telnet caller, LF for a file.
enum class LineEnd : std::uint8_t { CrLf, Lf };

inline constexpr int widest_line = 79;

class Narrator {
public:
    Narrator(Encoding encoding, LineEnd line_end);

    // `code` went into the program's key queue, after every code queued before it.
    void queued(std::uint8_t code);

    // The program waits. `state` is what the screen shows (with whatever the front end shows over
    // it), `codes_waiting` how many of the queued codes the program has not taken yet. Appends to
    // `out` what there is to say.
    void look(const video::AdapterState& state, std::size_t codes_waiting, std::string& out);

    // An application file was stored as `name` in `place` ("the current directory"); said after
    // the keys that led to it, at the next look.
    void stored(std::string_view name, std::string_view place);

    // What the program wrote to its standard output (a failed file step's report); said at the
    // next look, in place of the screen it also landed on.
    void standard_output(std::string_view bytes);

    // The run ends on `state`: a last look, and the line in progress ended.
    void end(const video::AdapterState& state, std::size_t codes_waiting, std::string& out);

private:
    enum class FieldKind : std::uint8_t { Answer, Name };

    // The field the program reads, as far as its codes have been followed.
    struct Field {
        bool active = false;
        FieldKind kind = FieldKind::Answer;
        int row = 0;
        int opening = 0;  // the column of its "["
        std::size_t size = 0;
        std::string answer;  // the codes it kept
        bool full_said = false;
    };

    std::size_t type_into_field(std::string_view codes, std::string& out);
    void field_shown(const screen_text::ScreenWords& now, const video::AdapterState& state, bool followed_field,
                     std::string_view codes, std::string& out);
    void menu_shown(const screen_text::ScreenWords& now, std::string& out);
    void rows_shown(const screen_text::ScreenWords& now, int cursor_row, std::string& out);
    void bottom_row_shown(const screen_text::ScreenWords& now, std::string& out);
    void say_notices(std::string& out);

    // Output: whole lines, wrapped at `widest_line`; the echo of an answer, which stays open.
    void say(std::string_view words, std::string& out);
    void end_line(std::string& out);
    void echo(std::uint8_t code, std::string& out);
    void take_back(std::string& out);
    void echo_answer(std::string& out);
    std::string plain(std::string_view utf8) const;
    std::string encoded(std::string_view utf8) const;
    std::string rendered(std::uint8_t code) const;

    Encoding encoding_;
    LineEnd line_end_;
    // The codes queued and not yet seen taken, oldest first.
    std::deque<std::uint8_t> pending_;
    // The screen's words at the last look; none before the first.
    bool seen_any_ = false;
    screen_text::ScreenWords seen_;
    std::array<std::uint8_t, video::screen_cells> seen_characters_{};
    int seen_cursor_row_ = 0;
    bool seen_cursor_visible_ = false;
    Field field_;
    // Set by "Kick a Key": the next field is the application's name.
    bool name_next_ = false;
    int selected_ = 0;
    std::string chosen_item_;
    // The bottom row as last said, its counts left out, so that a countdown is said once.
    std::string said_bottom_;
    std::string notices_;
    std::string standard_output_;
    // Columns used on the line being written; true while it waits for its line end.
    int columns_ = 0;
    bool line_open_ = false;
};

}  // namespace lines
