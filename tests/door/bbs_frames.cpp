// The frames a door sends, for ansi_bbs_check.py: the whole program run on the replay harness
// with random key scripts, and random screens besides; at every wait of the program the adapter's
// state goes through the ANSI-BBS dialect's encoder, and one JSON line gives the bytes sent
// (base64), the 2000 cells as the caller's terminal must show them and the cursor.
//
//   bbs_frames [--charset cp437|utf-8] [--seed N] [--runs N]
#include "front_ends/replay/replay.hpp"
#include "front_ends/terminal/dialect.hpp"
#include "front_ends/terminal/frame_encoder/frame_encoder.hpp"
#include "front_ends/terminal/remote/cterm.hpp"
#include "pc/code_page_437.hpp"
#include "shell/shell.hpp"
#include "tests/support/scratch_directory.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

using terminal::Charset;

std::string json_string(char32_t character)
{
    char utf8[4];
    const std::size_t length = code_page_437::encode_utf8(character, utf8);
    std::string text = "\"";
    if (character == U'"' || character == U'\\')
        text += '\\';
    text.append(utf8, length);
    return text + "\"";
}

// What the caller's terminal shows for a code: in code page 437 the byte the dialect sends for it,
// as the code page has it.
char32_t shown(std::uint8_t code, Charset charset)
{
    if (charset == Charset::CodePage437)
        return code_page_437::displayed(terminal::code_page_437_byte(code));
    return code_page_437::displayed(code);
}

class FrameWriter {
public:
    explicit FrameWriter(Charset charset) : charset_(charset), encoder_(terminal::ansi_bbs_dialect(charset).style) {}

    void write(const video::CellBuffer& cells, bool cursor_visible, int column, int row)
    {
        terminal::Frame frame;
        frame.cells = cells;
        frame.cursor_visible = cursor_visible;
        frame.cursor_column = column;
        frame.cursor_row = row;
        bytes_.clear();
        if (!taken_over_) {
            bytes_ += terminal::ansi_bbs_mode_strings.take_over;
            taken_over_ = true;
        }
        encoder_.encode(frame, bytes_);
        std::string line = "{\"charset\":\"";
        line += charset_ == Charset::CodePage437 ? "cp437" : "utf-8";
        line += "\",\"bytes\":\"";
        terminal::cterm::append_base64({reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()}, line);
        line += "\",\"cursor\":[";
        line += cursor_visible ? "true," : "false,";
        line += std::to_string(column) + "," + std::to_string(row) + "],\"cells\":[";
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i != 0)
                line += ',';
            line += "[" + json_string(shown(cells[i].character, charset_)) + "," + std::to_string(cells[i].attribute) +
                    "]";
        }
        line += "]}\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }

    void forget() { encoder_.forget(); }

private:
    Charset charset_;
    terminal::FrameEncoder encoder_;
    std::string bytes_;
    bool taken_over_ = false;
};

std::string random_keys(std::mt19937& random)
{
    static const char* const keys[] = {"Enter", "Enter", "Up", "Down", "Backspace", "Tab", "Esc", "F1", "Home"};
    std::uniform_int_distribution<int> length(1, 120);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<std::size_t> named(0, std::size(keys) - 1);
    std::string script;
    for (int i = length(random); i > 0; --i) {
        const int choice = percent(random);
        if (choice < 40) {
            script += keys[named(random)];
        } else {
            int code = choice < 80 ? 'a' + percent(random) % 26 : byte(random);
            if (code == '/' || code == 3)
                code = '.';
            script += "code:" + std::to_string(code);
        }
        script += ' ';
    }
    return script;
}

// Random cells, then a few random changes each frame, for codes and colours the program's own
// screens never show.
void random_screens(FrameWriter& writer, std::mt19937& random, int frames)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> cell(0, video::screen_cells - 1);
    std::uniform_int_distribution<int> changes(0, 40);
    std::uniform_int_distribution<int> column(1, video::screen_columns);
    std::uniform_int_distribution<int> row(1, video::screen_rows);
    video::CellBuffer cells{};
    for (auto& c : cells)
        c = {static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random))};
    writer.forget();
    for (int frame = 0; frame < frames; ++frame) {
        for (int i = changes(random); i > 0; --i) {
            auto& c = cells[static_cast<std::size_t>(cell(random))];
            c = {static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random))};
        }
        // The last column and the last row above all: where a careless write scrolls.
        video::cell_at(cells, video::screen_columns, row(random)) = {static_cast<std::uint8_t>(byte(random)),
                                                                     static_cast<std::uint8_t>(byte(random))};
        video::cell_at(cells, video::screen_columns, video::screen_rows).character =
            static_cast<std::uint8_t>(byte(random));
        writer.write(cells, byte(random) % 2 == 0, column(random), row(random));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Charset charset = Charset::CodePage437;
    unsigned seed = 20261222;
    int runs = 12;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--charset") == 0)
            charset = std::strcmp(argv[i + 1], "utf-8") == 0 ? Charset::Utf8 : Charset::CodePage437;
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
    }
    test_support::ScratchDirectory directory;
    std::mt19937 random(seed);
    FrameWriter writer(charset);
    for (int run = 0; run < runs; ++run) {
        random_screens(writer, random, 40);
        replay::power_on();
        replay::load_script(random_keys(random));
        writer.forget();
        int waits = 0;
        replay::observe_waits([&](replay::WaitKind, unsigned) {
            const video::AdapterState& state = video::state();
            writer.write(state.cells, video::cursor_visible(), state.cursor_column, state.cursor_row);
            if (++waits > 5000)
                throw replay::RunStopped{replay::Stop::Waiting, 0};
        });
        replay::run([] { shell::run_program(); });
    }
    return 0;
}
