#!/usr/bin/env python3
"""The ANSI-BBS byte stream of the door, fed to an interpreter nobody here wrote (pyte, from
Debian) after code page 437 decoding, must give exactly the emulated screen after every frame,
and must never make the terminal scroll.

The frames come from the generator named on the command line: one JSON object a line with the
bytes sent for the frame (base64), the 2000 cells expected (the character each shows and its
attribute), the cursor and the character set of the bytes. Two terminals read the stream: pyte as it is (a VT that wraps when
the next character comes), and pyte changed to wrap as soon as the last column is written, as
CTerm does; autowrap off must keep both from wrapping."""

import argparse
import base64
import json
import os
import subprocess
import sys

import pyte
from pyte import modes

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from callers import show_c0  # noqa: E402

COLUMNS, ROWS = 80, 25
# What pyte calls the eight ANSI colours, by adapter colour (whose red and blue bits lie the
# other way round).
ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
VGA_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


class Failure(Exception):
    pass


class CountingScreen(pyte.Screen):
    """A screen that counts the times its content moved up (a scroll) and keeps blinking, which
    this pyte reads past, as its strike-through, which the door never sends."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.scrolls = 0

    def select_graphic_rendition(self, *attrs, **options):
        super().select_graphic_rendition(*[{5: 9, 25: 29}.get(attr, attr) for attr in attrs], **options)

    def erase_in_display(self, how=0, *args, **kwargs):
        # This pyte erases only the cells it has stored; a terminal erases every cell, in the
        # current colours (CTerm: "Erased characters are set to the current attribute").
        if how == 2:
            for y in range(self.lines):
                for x in range(self.columns):
                    self.buffer[y][x] = self.cursor.attrs
            self.dirty.update(range(self.lines))
            return
        super().erase_in_display(how, *args, **kwargs)

    def index(self):
        bottom = self.margins.bottom if self.margins else self.lines - 1
        if self.cursor.y == bottom:
            self.scrolls += 1
        super().index()


class EagerWrapScreen(CountingScreen):
    """CTerm: the cursor moves to the next line as soon as the last column is written."""

    def draw(self, data):
        for char in data:
            super().draw(char)
            if self.cursor.x == self.columns:
                if modes.DECAWM in self.mode:
                    self.carriage_return()
                    self.linefeed()
                else:
                    self.cursor.x = self.columns - 1


def decode_cp437(data):
    # Control bytes stay what they are; the rest is the code page.
    return "".join(chr(b) if b < 0x80 else bytes([b]).decode("cp437") for b in data)


def check_subset(data, where):
    """Every escape sequence must be one of the ANSI-BBS subset: CUP, SGR, ED 2, EL, CUF and the
    private modes 25 (the cursor) and 7 (autowrap); nothing else is sure to be understood."""
    i = 0
    while True:
        i = data.find(b"\x1b", i)
        if i < 0:
            return
        if data[i + 1:i + 2] != b"[":
            raise Failure(f"{where}: ESC {data[i + 1:i + 2]!r} at byte {i} is not a control sequence")
        end = i + 2
        while end < len(data) and not 0x40 <= data[end] <= 0x7E:
            end += 1
        if end == len(data):
            raise Failure(f"{where}: an unfinished sequence at byte {i}")
        parameters, final = data[i + 2:end].decode("latin-1"), chr(data[end])
        plain = all(c.isdigit() or c == ";" for c in parameters)
        allowed = ((final in "HmKC" and plain) or (final == "J" and parameters == "2")
                   or (final in "hl" and parameters in ("?25", "?7")))
        if not allowed:
            raise Failure(f"{where}: ESC [{parameters}{final} is not in the ANSI-BBS subset")
        i = end + 1


# The blocks, by the quarters they fill: top left, top right, bottom left, bottom right.
BLOCKS = {"\u2588": (1, 1, 1, 1), "\u2580": (1, 1, 0, 0), "\u2584": (0, 0, 1, 1), "\u258c": (1, 0, 1, 0),
          "\u2590": (0, 1, 0, 1)}


def look(character, foreground, background, blink):
    """How the PC draws a cell: a blank or a block as the colours of its quarters in both phases
    of blinking, any other glyph as itself in its colours."""
    if character == " ":
        return ("quarters",) + ((background, background),) * 4
    if character in BLOCKS:
        ink, paper = (foreground, background if blink else foreground), (background, background)
        return ("quarters",) + tuple(ink if filled else paper for filled in BLOCKS[character])
    return (character, foreground, background, blink)


def check_cell(screen, name, frame_number, column, row, want, attribute, pc_font):
    """The cell looks as the PC draws it. A terminal of code page 437 draws in a PC font, where a
    block may stand for a blank or its other half in other colours; a terminal's own font may leave
    a line around a block, so there a dark full block must be a blank and any other block must keep
    its glyph and colours."""
    char = screen.buffer[row - 1][column - 1]
    where = f"{name}, frame {frame_number}, cell {column},{row}"
    got = char.data if char.data else " "
    # An ANSI-BBS terminal's default colours are light grey on black.
    fg_shown = "white" if char.fg == "default" else char.fg
    bg_shown = "black" if char.bg == "default" else char.bg
    fg_name, bg_name = (bg_shown, fg_shown) if char.reverse else (fg_shown, bg_shown)
    if fg_name not in ANSI_NAMES or bg_name not in ANSI_NAMES:
        raise Failure(f"{where}: colours {fg_name} on {bg_name} are not the PC's")
    got_fg = VGA_TO_ANSI[ANSI_NAMES.index(fg_name)] | (8 if char.bold else 0)
    got_bg = VGA_TO_ANSI[ANSI_NAMES.index(bg_name)]
    want_fg, want_bg, want_blink = attribute & 0x0F, (attribute >> 4) & 7, bool(attribute & 0x80)
    shown = (got, got_fg, got_bg, char.strikethrough)
    if look(*shown) != look(want, want_fg, want_bg, want_blink):
        raise Failure(f"{where}: shows {shown}, not {(want, want_fg, want_bg, want_blink)}")
    if not pc_font and want == "\u2588" and not want_blink and want_fg < 8 and got != " ":
        raise Failure(f"{where}: a full block shows as {got!r}, not as a blank on its colour")
    if not pc_font and want in BLOCKS and not (want == "\u2588" and not want_blink and want_fg < 8):
        if shown != (want, want_fg, want_bg, want_blink):
            raise Failure(f"{where}: shows {shown}, not the block {(want, want_fg, want_bg, want_blink)}")


def check(generator_command):
    screens = [("pyte", CountingScreen(COLUMNS, ROWS)), ("eager wrap", EagerWrapScreen(COLUMNS, ROWS))]
    streams = [pyte.Stream(screen) for _, screen in screens]
    output = subprocess.run(generator_command, check=True, stdout=subprocess.PIPE).stdout
    frames = 0
    total_bytes = 0
    for frame_number, line in enumerate(output.decode().splitlines()):
        frame = json.loads(line)
        data = base64.b64decode(frame["bytes"])
        total_bytes += len(data)
        check_subset(data, f"frame {frame_number}")
        text = decode_cp437(data) if frame.get("charset", "cp437") == "cp437" else data.decode("utf-8")
        text = show_c0(text)
        for stream in streams:
            stream.feed(text)
        cells = frame["cells"]
        for name, screen in screens:
            if screen.scrolls:
                raise Failure(f"{name}, frame {frame_number}: the terminal scrolled")
            for index, (character, attribute) in enumerate(cells):
                check_cell(screen, name, frame_number, index % COLUMNS + 1, index // COLUMNS + 1, character,
                           attribute, frame.get("charset", "cp437") == "cp437")
            visible, column, row = frame["cursor"]
            if visible:
                if screen.cursor.hidden:
                    raise Failure(f"{name}, frame {frame_number}: the cursor is hidden")
                if (screen.cursor.x + 1, screen.cursor.y + 1) != (column, row):
                    raise Failure(f"{name}, frame {frame_number}: the cursor is at "
                                  f"{screen.cursor.x + 1},{screen.cursor.y + 1}, not {column},{row}")
            elif not screen.cursor.hidden:
                raise Failure(f"{name}, frame {frame_number}: the cursor shows")
        frames += 1
    if frames == 0:
        raise Failure("the generator gave no frames")
    return frames, total_bytes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("generator", nargs=argparse.REMAINDER, help="the frame generator and its arguments")
    arguments = parser.parse_args()
    try:
        frames, total_bytes = check(arguments.generator)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    print(f"{frames} frames, {total_bytes} bytes: every frame shows the emulated screen, nothing scrolled")
    return 0


if __name__ == "__main__":
    sys.exit(main())
