#!/usr/bin/env python3
"""Real clients against the plain `zuk --telnet` (systemd-socket-activate starting one per call)
and real terminals running zuk locally, each on a virtual X server of its own, typed into with
xdotool and photographed with xwd. A photograph is read cell by cell in the terminal's own
palette and compared with zuk-replay's screen after the same keys, as the screen looks: the
colours of a blank's or a block's four quarters, the background of a letter.

- PuTTY at its defaults (UTF-8) and set for a code page 437 caller as zuk-door(7) says; Debian's
  telnet in xterm, dark and light (stock xterm, black on white), and in tmux: the title, the menu
  and the writer form as the replay shows them, Backspace erasing (the stored file is the
  replay's for the same keys).
- A scripted client answering as a CTerm BBS terminal: code page 437 bytes, and its 127 is Delete.
- urxvt locally: the title stays until a key, urxvt's own answers (ended by a lone ESC) typed
  nothing.
- Stock xterm locally: its own cursor light grey in the field, its colour as it was after the run.
- tmux in an 80x24 window: the title, the menu and a form in the 23-row pane, an application
  typed there stored as the replay stores it.

Every wait is for an event (the screen as expected, a file, a process's end). A scenario whose
programs are not installed, or for which no X server runs, is skipped.

Usage: real_clients_test.py [--list | --only SCENARIO] ZUK ZUK_REPLAY"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from callers import Caller, Failure, application_files, expect, free_port, run_scenarios, start_telnet_service  # noqa: E402
import scenarios  # noqa: E402
import xvfb  # noqa: E402

HANG_LIMIT = 60  # seconds for anything to happen: far beyond a loaded machine's slowest
FONT = "DejaVu Sans Mono"
LOCALE = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}

# The sixteen colours of each terminal, as it reports them (OSC 4) or documents them, in the ANSI
# order: black, red, green, yellow, blue, magenta, cyan, white, then the bright ones.
XTERM = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205),
         (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255), (255, 0, 255),
         (0, 255, 255), (255, 255, 255)]
URXVT = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 205), (205, 0, 205), (0, 205, 205),
         (229, 229, 229), (77, 77, 77), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
         (0, 255, 255), (255, 255, 255)]
PUTTY = [(0, 0, 0), (187, 0, 0), (0, 187, 0), (187, 187, 0), (0, 0, 187), (187, 0, 187), (0, 187, 187),
         (187, 187, 187), (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85), (85, 85, 255), (255, 85, 255),
         (85, 255, 255), (255, 255, 255)]
# A terminal of 256 colours that zuk draws locally in them (stock xterm's light grey is nearly
# white) shows the PC's own colours.
VGA = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170), (0, 170, 170),
       (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85), (85, 85, 255), (255, 85, 255),
       (85, 255, 255), (255, 255, 255)]

BLOCKS = {" ": (1, 1, 1, 1), "\u2588": (0, 0, 0, 0), "\u2580": (0, 0, 1, 1), "\u2584": (1, 1, 0, 0),
          "\u258c": (0, 1, 0, 1), "\u2590": (1, 0, 1, 0)}  # quarters: 0 ink, 1 paper


def ansi_of(pc_colour):
    """The ANSI index of a PC colour: its red and blue bits change places."""
    return (pc_colour & 8) | ((pc_colour & 1) << 2) | (pc_colour & 2) | ((pc_colour & 4) >> 2)


# ---- zuk-replay's screens -------------------------------------------------------------------------

class Cell:
    def __init__(self, character, foreground, background, blink):
        self.character, self.foreground, self.background, self.blink = character, foreground, background, blink


def replay(zuk_replay, script, work):
    """The replay's 25 rows of cells after `script`, and the application file it stored (or None)."""
    folder = tempfile.mkdtemp(dir=work)
    path = os.path.join(folder, "screen.txt")
    subprocess.run([zuk_replay, "--text", path, "-"], input=script.encode(), cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path, encoding="utf-8") as dump:
        lines = dump.read().split("\n")
    legend = {}
    for line in lines[1:lines.index("characters")]:
        if "=" in line:
            key, rest = line.split("=", 1)
            words = rest.split("#")[0].split()
            legend[key.strip()] = (int(words[0]), int(words[2]), "blink" in rest)
    characters = lines[lines.index("characters") + 2:][:25]
    colours = lines[lines.index("colours") + 2:][:25]
    rows = []
    for text, layer in zip(characters, colours):
        text, layer = text[3:].ljust(80), layer[3:].ljust(80)
        rows.append([Cell(c, *legend.get(k, (7, 0, False))) for c, k in zip(text, layer)])
    stored = [name for name in os.listdir(folder) if name.endswith(".ZUK")]
    files = {name: open(os.path.join(folder, name), "rb").read() for name in stored}
    return rows, files


def shown_rows(rows, count):
    """The rows a terminal of `count` rows shows of a screen with no cursor on its blank rows: the
    blank ones left out from the bottom up, then from the top, then between."""
    def blank(row):
        return all(cell.character == " " and cell.background == 0 for cell in row)
    numbers = list(range(len(rows)))
    left_out = []
    for n in reversed(numbers):
        if len(rows) - len(left_out) == count or not blank(rows[n]):
            break
        left_out.append(n)
    for n in numbers:
        if len(rows) - len(left_out) == count or not blank(rows[n]) or n in left_out:
            break
        left_out.append(n)
    for n in reversed(numbers):
        if len(rows) - len(left_out) == count:
            break
        if n not in left_out and blank(rows[n]):
            left_out.append(n)
    return [row for n, row in enumerate(rows) if n not in left_out][:count]


# ---- Photographs --------------------------------------------------------------------------------

class Picture:
    """An xwd picture of one window, 32 bits a pixel."""

    def __init__(self, data):
        header = struct.unpack(">25I", data[:100])
        self.width, self.height, self.bytes_per_line = header[4], header[5], header[12]
        if header[11] != 32:
            raise Failure(f"xwd gives {header[11]} bits a pixel")
        self.start = header[0] + header[19] * 12
        self.data = data

    def pixel(self, x, y):
        at = self.start + y * self.bytes_per_line + x * 4
        return self.data[at + 2], self.data[at + 1], self.data[at]


def nearest(palette, colour):
    return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], colour)))


def mismatches(picture, rows, palette, columns=80, top_rows=None):
    """The cells of `picture` (a window of `columns` x len(rows) cells, or of `top_rows` rows of
    which the first len(rows) are compared) that do not look as `rows` say: a blank's or a block's
    quarters not in its colours, a letter not on its background (above its ink)."""
    count = top_rows or len(rows)
    width, height = picture.width / columns, picture.height / count
    wrong = []
    for r, row in enumerate(rows):
        for c, cell in enumerate(row):
            if cell.blink:
                continue
            x0, y0 = c * width, r * height
            ink = ansi_of(cell.foreground)
            paper = ansi_of(cell.background)

            def at(fx, fy):
                return nearest(palette, picture.pixel(int(x0 + fx * width), int(y0 + fy * height)))
            if cell.character in BLOCKS:
                quarters = [at(0.25, 0.3), at(0.75, 0.3), at(0.25, 0.7), at(0.75, 0.7)]
                expected = [paper if part else ink for part in BLOCKS[cell.character]]
                if quarters != expected:
                    wrong.append((c + 1, r + 1, cell.character, quarters, expected))
            elif cell.character.isalnum():
                # Along the top of the cell, above any letter's ink.
                samples = [at(fx / 6, 0.05) for fx in range(1, 6)]
                commonest = max(set(samples), key=samples.count)
                if commonest != paper:
                    wrong.append((c + 1, r + 1, cell.character, commonest, paper))
    return wrong


class Display:
    """A virtual X server of the scenario's own, and the programs on it."""

    def __init__(self, folder):
        try:
            self.server, self.name = xvfb.start("1280x1024x24", HANG_LIMIT)
        except xvfb.Unavailable as reason:
            raise scenarios.Skip(str(reason))
        self.folder = folder
        self.env = dict(os.environ, DISPLAY=self.name, HOME=folder, **LOCALE)
        for name in ("WAYLAND_DISPLAY", "COLORTERM", "TMUX"):
            self.env.pop(name, None)
        self.programs = []

    def start(self, command, env=None):
        process = subprocess.Popen(command, env=env or self.env, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(self.folder, "terminal.err"), "a"), start_new_session=True)
        self.programs.append(process)
        return process

    def window(self, class_name):
        """The window of that class once it is mapped; the pointer put over it, as no window
        manager gives the keyboard to anyone else."""
        deadline = time.monotonic() + HANG_LIMIT
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", class_name], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                # The terminal's window, not a dialog beside it: the largest.
                window = max(found, key=lambda w: self.picture(w).width * self.picture(w).height)
                subprocess.run(["xdotool", "mousemove", "--window", window, "20", "20"], env=self.env, check=True)
                return window
            time.sleep(0.1)
        raise Failure(f"no {class_name} window")

    def picture(self, window):
        return Picture(subprocess.run(["xwd", "-id", window, "-silent"], env=self.env, check=True,
                                      stdout=subprocess.PIPE).stdout)

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "40", *keys], env=self.env, check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "40", text], env=self.env, check=True)

    def close(self):
        for process in self.programs:
            try:
                os.killpg(process.pid, 15)
            except ProcessLookupError:
                pass
            process.wait()
        self.server.terminate()
        self.server.wait()


def wait_for_screen(display, window, rows, palette, what, top_rows=None, tolerance=4):
    """Waits until the window looks as `rows` say, but for `tolerance` cells (a spinner, a cursor)."""
    deadline = time.monotonic() + HANG_LIMIT
    wrong = []
    while time.monotonic() < deadline:
        wrong = mismatches(display.picture(window), rows, palette, top_rows=top_rows)
        if len(wrong) <= tolerance:
            return
        time.sleep(0.2)
    raise Failure(f"{what}: {len(wrong)} cells do not look as the replay's, the first {wrong[:5]}")


def wait_for(what, condition):
    deadline = time.monotonic() + HANG_LIMIT
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.1)


# ---- A writer application typed in a client -------------------------------------------------------

# The keys typed, as xdotool's and as the replay's: a Backspace that takes back a letter typed.
FIRST_ANSWER = (["a", "x", "BackSpace", "c"], '"ax" Backspace "c"')
ANSWERS = ["Ada", "33", "555", "Net", "Pens", "Zines", "Ten", "One", "Two", "Three", "Four", "Five"]


def apply_in(display, window, zuk_replay, work, palette, inbox, rows=25, top_rows=None):
    """The title, the menu, the writer form compared with the replay's; a whole application typed
    (a Backspace in its first answer), stored in `inbox` as the replay stores it."""
    def screen(script):
        return shown_rows(replay(zuk_replay, script, work)[0], rows)
    wait_for_screen(display, window, screen("wait"), palette, "the title", top_rows)
    display.type("x")
    wait_for_screen(display, window, screen('"x"'), palette, "the menu", top_rows)
    display.keys("Return")
    wait_for_screen(display, window, screen('"x" Enter'), palette, "the writer form", top_rows)
    display.keys(*FIRST_ANSWER[0], "Return")
    script = f'"x" Enter {FIRST_ANSWER[1]} Enter'
    for answer in ANSWERS:
        display.type(answer)
        display.keys("Return")
        script += f' "{answer}" Enter'
    display.type("NM")
    display.keys("Return")
    script += ' "NM" Enter'
    wait_for_screen(display, window, screen(script), palette, "the menu after the application", top_rows)
    wait_for("the application in the inbox", lambda: "NM.ZUK" in application_files(inbox))
    _, files = replay(zuk_replay, script, work)
    with open(os.path.join(inbox, "NM.ZUK"), "rb") as stored:
        got = stored.read()
    expect(got == files["NM.ZUK"], f"the stored file is not the replay's: {got[:120]!r}, not {files['NM.ZUK'][:120]!r}")
    first_answer = got.split(b"\r\n")[2]
    expect(first_answer.endswith(b"ac"), f"Backspace did not erase: {first_answer!r}")


def logged_terminal(inbox):
    with open(os.path.join(inbox, "received.log"), encoding="utf-8") as log:
        return [line.split("\t")[6] for line in log.read().splitlines()]


def installed(*programs):
    for program in programs:
        if shutil.which(program) is None:
            raise scenarios.Skip(f"{program} is not installed")


# ---- The telnet service's callers -----------------------------------------------------------------

def telnet_caller(client, palette, class_name, logged, tmux=False):
    """A telnet call by `client(display, port)` to the plain zuk --telnet; under tmux the window
    has a row more, tmux's status line."""
    def scenario(run):
        installed("xdotool", "xwd", "systemd-socket-activate", *(["tmux"] if tmux else []))
        display = Display(run.work)
        inbox = os.path.join(run.work, "inbox")
        os.mkdir(inbox)
        port = free_port()
        service = start_telnet_service(run.zuk, inbox, port)
        try:
            client(display, port)
            window = display.window(class_name)
            apply_in(display, window, run.replay, run.work, palette, inbox, top_rows=26 if tmux else None)
            said = logged_terminal(inbox)
            expect(said == [logged], f"the log says the terminal was {said}, not {logged!r}")
        finally:
            display.close()
            service.terminate()
            service.wait()
            subprocess.run(["tmux", "-L", f"zuk-clients-{os.getpid()}", "kill-server"], capture_output=True)
        print(f"{logged}: the replay's screens, Backspace erases, the file is the replay's")
    return scenario


def putty(session=None):
    def client(display, port):
        installed("putty")
        sessions = os.path.join(display.folder, ".putty", "sessions")
        os.makedirs(sessions, exist_ok=True)
        # No scroll bar, no border: the window is the 80x25 cells.
        settings = {"ScrollBar": "0", "WindowBorder": "0", "TermWidth": "80", "TermHeight": "25"}
        settings.update(session or {})
        with open(os.path.join(sessions, "zuk"), "w") as out:
            out.write("".join(f"{key}={value}\n" for key, value in settings.items()))
        display.start(["putty", "-load", "zuk", "-fn", f"client:{FONT} 11", "-telnet", "-P", str(port), "127.0.0.1"])
    return client


def xterm_telnet(colours):
    def client(display, port):
        installed("xterm", "telnet")
        display.start(["xterm", "-b", "0", "-fa", FONT, "-fs", "11", "-geometry", "80x25", *colours,
                       "-e", "telnet", "127.0.0.1", str(port)])
    return client


def tmux_telnet(display, port):
    installed("xterm", "telnet", "tmux")
    # An 80x26 window: the pane under tmux's status line is 80x25.
    display.start(["xterm", "-b", "0", "-fa", FONT, "-fs", "11", "-geometry", "80x26", "-e", "tmux", "-L",
                   f"zuk-clients-{os.getpid()}", "-f", "/dev/null", "new-session", f"telnet 127.0.0.1 {port}"])


# ---- A scripted CTerm terminal --------------------------------------------------------------------

class CtermCaller(Caller):
    """SyncTERM as the door meets it: it names itself CTerm 1.318, has font slot 44 free, and
    shows the probe's two bytes as two code page 437 characters."""

    def _answer(self):
        text = bytes(self.data)
        asked = text.count(b"\x1b[6n")
        while self.answers.get("reports", 0) < asked:
            first = self.answers.get("reports", 0) == 0
            self.answers["reports"] = self.answers.get("reports", 0) + 1
            self.send(b"\x1b[25;80R" if first else b"\x1b[2;3R")
        for question, answer in [(b"\x1b[c", b"\x1b[=67;84;101;114;109;1;318c"),
                                 (b"\x1b[=1n", b"\x1b[=1;44;99;0;0;0;0n")]:
            while self.answers.get(question, 0) < text.count(question):
                self.answers[question] = self.answers.get(question, 0) + 1
                self.send(answer)


def test_cterm(run):
    installed("systemd-socket-activate")
    inbox = os.path.join(run.work, "inbox")
    os.mkdir(inbox)
    port = free_port()
    service = start_telnet_service(run.zuk, inbox, port)
    import socket
    try:
        caller = CtermCaller(run.zuk, [], inbox, terminal="cterm",
                             connection=socket.create_connection(("127.0.0.1", port), timeout=30))
        # A BBS terminal's Delete is 127: in an answer it is the PC's Delete, 0 and its scan code.
        expect(caller.wait_for("Press a Key To Continue"), "no title")
        caller.send(b"x")
        expect(caller.wait_for("Apply As Writer"), "no menu")
        caller.send(b"\r")
        expect(caller.wait_for("Handle ["), "no writer form")
        caller.send(b"ab\x7fc\r" + b"".join(answer.encode() + b"\r" for answer in ANSWERS) + b"NM\r")
        expect(caller.wait_for("Apply As Writer"), "no menu after the application")
        caller.hang_up()
    finally:
        service.terminate()
        service.wait()
    data = bytes(caller.data)
    expect(b"\xe2\x96" not in data and b"\xe2\x95" not in data, "UTF-8 blocks or lines reached a CTerm terminal")
    expect(b"\xdb" in data, "no code page 437 full block reached the terminal")
    _, files = replay(run.replay, '"x" Enter "ab" Del "c" Enter ' + " ".join(f'"{a}" Enter' for a in ANSWERS) +
                      ' "NM" Enter', run.work)
    with open(os.path.join(inbox, "NM.ZUK"), "rb") as stored:
        got = stored.read()
    expect(got == files["NM.ZUK"], f"the stored file is not the replay's with Delete: {got[:100]!r}")
    said = logged_terminal(inbox)
    expect(said == ["CTerm 1.318; telnet ANSI; code page 437; 127 Delete; PC colours"] or
           (len(said) == 1 and said[0].startswith("CTerm 1.318;") and said[0].endswith(
               "code page 437; 127 Delete; PC colours")), f"the log says {said}")
    print("a CTerm terminal: code page 437, its 127 the PC's Delete")


# ---- Local terminals ------------------------------------------------------------------------------

def local_run(display, command, zuk, folder, before=""):
    """zuk in a terminal of `command`, from a script that writes its status when it ends."""
    script = os.path.join(folder, "run.sh")
    with open(script, "w") as out:
        out.write(f"#!/bin/sh\ncd '{folder}'\n{before}'{zuk}' 2> zuk.err\necho $? > status.part\n"
                  f"{after_probe(folder)}mv status.part status\n")
    os.chmod(script, 0o755)
    display.start(command + [script])


def after_probe(folder):
    """Asks the terminal its cursor colour after the run, into cursor.after."""
    return (f"'{sys.executable}' '{os.path.abspath(__file__)}' --cursor-colour '{folder}/cursor.after'\n")


def cursor_colour_probe(path):
    """Run inside the terminal: its answer to OSC 12's question, into `path`."""
    import select
    import termios
    import tty
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        os.write(fd, b"\x1b]12;?\x1b\\\x1b[c")
        got = b""
        deadline = time.monotonic() + HANG_LIMIT
        while not (b"\x1b[?" in got and got.endswith(b"c")) and time.monotonic() < deadline:
            if select.select([fd], [], [], 1)[0]:
                got += os.read(fd, 1024)
    finally:
        termios.tcsetattr(fd, termios.TCSANOW, saved)
    with open(path + ".part", "wb") as out:
        out.write(got[:got.rfind(b"\x1b[?")])
    os.rename(path + ".part", path)


def test_urxvt_title(run):
    installed("urxvt", "xdotool", "xwd")
    display = Display(run.work)
    try:
        local_run(display, ["urxvt", "-b", "0", "+sb", "-fn", f"xft:{FONT}:pixelsize=15", "-geometry", "80x25",
                            "-e"], run.zuk, run.work)
        window = display.window("urxvt")
        title = replay(run.replay, "wait", run.work)[0]
        wait_for_screen(display, window, title, URXVT, "the title")
        # Its answers are in: the title stays, however long, until a key.
        time.sleep(3)
        expect(len(mismatches(display.picture(window), title, URXVT)) <= 4, "the title did not stay until a key")
        display.type("x")
        wait_for_screen(display, window, replay(run.replay, '"x"', run.work)[0], URXVT, "the menu after a key")
        display.keys("Up", "Return", "x")
        wait_for("the end of the run", lambda: os.path.exists(os.path.join(run.work, "status")))
    finally:
        display.close()
    print("urxvt: the title stays until a key")


def test_stock_xterm_cursor(run):
    installed("xterm", "xdotool", "xwd")
    display = Display(run.work)
    try:
        before = after_probe(run.work).replace("cursor.after", "cursor.before")
        env = dict(display.env, TERM="xterm")
        script = os.path.join(run.work, "run.sh")
        with open(script, "w") as out:
            out.write(f"#!/bin/sh\ncd '{run.work}'\n{before}'{run.zuk}' 2> zuk.err\necho $? > status.part\n"
                      f"{after_probe(run.work)}mv status.part status\n")
        os.chmod(script, 0o755)
        display.start(["xterm", "-b", "0", "-fa", FONT, "-fs", "11", "-geometry", "80x25", "-e", script], env=env)
        window = display.window("xterm")
        wait_for("the colour asked before", lambda: os.path.exists(os.path.join(run.work, "cursor.before")))
        wait_for_screen(display, window, replay(run.replay, "wait", run.work)[0], VGA, "the title")
        display.type("x")
        display.keys("Return")
        form = replay(run.replay, '"x" Enter', run.work)[0]
        wait_for_screen(display, window, form, VGA, "the writer form")
        # The cursor in the first field, light grey, drawn by xterm itself: the field's cell at
        # column 17 of row 6 shows the PC's light grey at some moment of its blinking.
        picture_cells = []
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            picture = display.picture(window)
            width, height = picture.width / 80, picture.height / 25
            picture_cells += [picture.pixel(int(16 * width + x), int(5 * height + y))
                              for x in range(int(width)) for y in range(int(height))]
            time.sleep(0.1)
        greys = sum(1 for colour in picture_cells if all(abs(part - 170) <= 8 for part in colour))
        expect(greys > 0, "no light grey cursor in the first field")
        display.keys("Escape")
        for _ in range(13):
            display.keys("q", "Return")
        display.type("NM")
        display.keys("Return", "Up", "Return", "x")
        wait_for("the end of the run", lambda: os.path.exists(os.path.join(run.work, "status")))
    finally:
        display.close()
    with open(os.path.join(run.work, "cursor.before"), "rb") as got:
        before_colour = got.read()
    with open(os.path.join(run.work, "cursor.after"), "rb") as got:
        after_colour = got.read()
    expect(before_colour == after_colour, f"the cursor colour was {before_colour!r}, is {after_colour!r}")
    print(f"stock xterm: its own cursor light grey, and its colour ({before_colour!r}) back after the run")


def test_tmux_pane(run):
    installed("xterm", "tmux", "xdotool", "xwd")
    display = Display(run.work)
    socket_name = f"zuk-pane-{os.getpid()}"
    try:
        script = os.path.join(run.work, "run.sh")
        with open(script, "w") as out:
            out.write(f"#!/bin/sh\ncd '{run.work}'\n'{run.zuk}' 2> zuk.err\necho $? > status\nsleep 60\n")
        os.chmod(script, 0o755)
        display.start(["xterm", "-b", "0", "-fa", FONT, "-fs", "11", "-geometry", "80x24", "-e", "tmux", "-L",
                       socket_name, "-f", "/dev/null", "new-session", script])
        window = display.window("xterm")
        # The pane is 23 rows under tmux's status line; the window's picture is 24. Under
        # TERM=tmux-256color zuk draws in the 256 colours nearest the PC's.
        inbox = run.work
        apply_in(display, window, run.replay, run.work, VGA, inbox, rows=23, top_rows=24)
    finally:
        display.close()
        subprocess.run(["tmux", "-L", socket_name, "kill-server"], capture_output=True)
    print("tmux in an 80x24 window: the title, the menu and the form in its 23 rows, the application stored")


SCENARIOS = [
    ("putty_defaults", telnet_caller(putty(), PUTTY, "putty", "telnet XTERM; UTF-8; 127 Backspace; colours sent")),
    ("putty_cp437", telnet_caller(putty({"LineCodePage": "CP437", "UTF8Override": "0"}), PUTTY, "putty",
                                  "telnet XTERM; code page 437; 127 Backspace; colours sent")),
    ("telnet_in_dark_xterm", telnet_caller(xterm_telnet(["-bg", "black", "-fg", "grey"]), XTERM, "xterm",
                                           "XTerm(379); telnet XTERM; UTF-8; 127 Backspace; foreground sent")),
    ("telnet_in_stock_xterm", telnet_caller(xterm_telnet([]), XTERM, "xterm",
                                            "XTerm(379); telnet XTERM; UTF-8; 127 Backspace; colours sent")),
    ("telnet_in_tmux", telnet_caller(tmux_telnet, XTERM, "xterm",
                                     "tmux 3.3a; telnet TMUX-256COLOR; UTF-8; 127 Backspace; colours sent", tmux=True)),
    ("cterm_client", test_cterm),
    ("urxvt_title", test_urxvt_title),
    ("stock_xterm_cursor", test_stock_xterm_cursor),
    ("tmux_pane", test_tmux_pane),
]

if __name__ == "__main__":
    if sys.argv[1:2] == ["--cursor-colour"]:
        cursor_colour_probe(sys.argv[2])
        sys.exit(0)
    sys.exit(run_scenarios(SCENARIOS, sys.argv[1:], ["zuk", "replay"]))
