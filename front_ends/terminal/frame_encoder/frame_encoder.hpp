// Turns the emulated screen into the bytes a terminal needs to show it: only the cells that look
// different from the frame sent before, as ECMA-48 text, cursor moves and colour changes. Pure:
// the caller writes the bytes. The parts, beside this file: cell_forms (what a cell may be sent
// as), pens (the SGR that changes the colours), cursor_moves, row_search (the cheapest way to
// paint a row), frame_encoder.cpp (a frame: the clear, its rows, the cursor) and oracles (what a
// frame could cost at the least, for tests and benchmarks).
#pragma once

#include "front_ends/terminal/charset.hpp"
#include "pc/video_adapter.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace terminal {

enum class ColourDepth {
    Sixteen,     // the 16 colours of the terminal's own palette
    Palette256,  // the colour cube and grey ramp of a 256-colour terminal, nearest to the adapter's
    Direct,      // 24-bit colour: the adapter's exact palette
};

enum class Brightness {
    BrightColours,  // SGR 90-97 for the light foregrounds
    Bold,           // SGR 1 and 22 with 30-37, for the Linux console, where bold is bright
};

enum class Subset {
    Ecma48,   // what xterm and its kin understand
    AnsiBbs,  // what every BBS terminal understands: SGR 0, 1, 5, 7, 30-37 and 40-47 only, so a
              // light foreground or blinking is ended with SGR 0; and nothing relies on where
              // the cursor is after the last column, which some of them leave at once
};

// What SGR 0 leaves in the ANSI-BBS subset: the PC's light grey on black, as ANSI.SYS and CTerm
// have it, or, on a terminal whose own defaults are its user's choice, only those of the two it
// reported as the PC's; the others go with every cell, and with every clear.
enum class DefaultColours : std::uint8_t { Pcs, PcsForeground, PcsBackground, Terminals };

// What one kind of terminal is sent.
struct EncoderStyle {
    ColourDepth colours = ColourDepth::Sixteen;
    Brightness brightness = Brightness::BrightColours;
    Charset charset = Charset::Utf8;
    Subset subset = Subset::Ecma48;
    // In 256 colours, the PC's colours (a bit for each, 0-15) that the terminal's own sixteen show
    // as the PC does, by what it reported of them: these go by their short codes.
    std::uint16_t own_colours = 0;
    DefaultColours default_colours = DefaultColours::Pcs;
};

// What the terminal is to show: the 80x25 cells and the cursor, 1-based. A terminal of 24 rows
// is sent the first 24 rows of `cells` alone.
struct Frame {
    video::CellBuffer cells{};
    bool cursor_visible = false;
    int cursor_column = 1;
    int cursor_row = 1;
    int rows = video::screen_rows;
    // The cursor drawn in the cells rather than by the terminal (whose own cursor stays hidden):
    // while `cursor_visible`, the cell under it underlined in its own text colour, as the PC's
    // cursor is. For a terminal whose cursor cannot be coloured and given back as it was.
    bool cursor_in_cells = false;
};

// The byte a code page 437 terminal is sent for a code: the code itself, but for the codes of
// control bytes (1-31, 127), which go as a look-alike that cannot act, and 0, a space.
std::uint8_t code_page_437_byte(std::uint8_t code);

namespace encoding {

class RowSearch;

// The row search an encoder owns, made when first needed. It keeps nothing from one row to the
// next, so a copy of an encoder gets no copy of it but a search of its own: encoders are values,
// and any two may be used turn about or at once.
class OwnedRowSearch {
public:
    OwnedRowSearch() noexcept;
    OwnedRowSearch(const OwnedRowSearch&) noexcept;
    OwnedRowSearch& operator=(const OwnedRowSearch&) noexcept { return *this; }
    ~OwnedRowSearch();

    RowSearch& get();

private:
    std::unique_ptr<RowSearch> search_;
};

}  // namespace encoding

class FrameEncoder {
public:
    explicit FrameEncoder(EncoderStyle style = {}) : style_(style) {}

    // Appends to `out` what changes the terminal's screen from the last frame into `next`. The
    // first frame, and the first after `forget`, clears the terminal and paints every cell.
    void encode(const Frame& next, std::string& out);

    // The least any encoder of this dialect that paints in reading order could send for `next`
    // now: every form of every cell, every pen after each, a move or a rewrite over every gap,
    // rows joined by the pen left at their ends. `encode` may send less, by painting a row in two
    // passes. For measuring; it allocates and takes time. Defined in zuk_frame_oracles, which only
    // tests and benchmarks link.
    std::size_t least_bytes(const Frame& next) const;

    // Fewer bytes than this no encoder of this dialect could send for `next` now, in any order:
    // the clear of a fresh start, a byte for each cell that must change, the least a way into
    // each row and over each gap before a run of changes could cost, the shortest SGR for each
    // pen some cell cannot do without. For measuring, as `least_bytes`.
    std::size_t floor_bytes(const Frame& next) const;

    // The terminal's screen is no longer known (a resize, a return from the background, the
    // size notice): the next frame repaints everything.
    void forget();

    // The terminal has just been sent SGR 0 and told to hide its cursor, as the take-over does:
    // the next frame, which starts afresh, need not say so again.
    void after_take_over();

    // The terminal has reported which of its own sixteen colours are the PC's; what it shows stays.
    void use_own_colours(std::uint16_t colours) { style_.own_colours = colours; }

    // The colours the terminal writes with; -1 where not known.
    struct Pen {
        int foreground = -1;
        int background = -1;
        int blink = -1;
        friend bool operator==(const Pen&, const Pen&) = default;
    };

private:
    enum class RowOrder { Downwards, Upwards };
    enum class Start { FromWhatIsShown, Afresh };
    void paint_cheaper(const Frame& next, std::string& out, Start start, RowOrder order);
    void paint(const Frame& next, std::string& out, RowOrder order, encoding::RowSearch& search);
    void start_frame(const Frame& next, std::string& out);
    // The pens a pass painted changed cells with, the first few, and how many changes it sent.
    struct PensUsed {
        std::array<Pen, 6> pens{};
        int count = 0;
        int changes = 0;
    };
    PensUsed paint_pass(int row, const video::ScreenCell* cells, const bool* changed, const bool* scratch,
                        encoding::RowSearch& search, std::string& out);
    void paint_row(int row, const video::ScreenCell* cells, const bool* changed, encoding::RowSearch& search,
                   std::string& out);
    void cell_written(int column);
    void move_cursor_to(const Frame& next, std::string& out);
    void draw_cursor_cell(const Frame& next, std::string& out);
    void move_to(int column, int row, std::string& out);
    std::size_t cost_of_move(int column, int row) const;

    EncoderStyle style_;
    Frame shown_{};
    bool shown_valid_ = false;
    Pen pen_{};
    int cursor_column_ = 0;  // where the terminal's cursor is; 0: not known
    int cursor_row_ = 0;
    bool cursor_visible_ = false;
    bool taken_over_ = false;     // SGR 0 and a hidden cursor were sent just before the first frame
    int cursor_cell_column_ = 0;  // the cell drawn as the cursor; 0: none
    int cursor_cell_row_ = 0;
    encoding::OwnedRowSearch search_;
};

}  // namespace terminal
