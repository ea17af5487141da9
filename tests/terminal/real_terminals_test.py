#!/usr/bin/env python3
"""zuk in the real terminals people use, each on a virtual X server (Xvfb), typed into with
xdotool: the mouse wheel in a field types nothing, Alt with a letter gives the PC's Alt code, and
the terminal's modes (cursor style and colour, alternate scroll, metaSendsEscape, mouse reports)
are as they were once zuk has ended, as the terminal itself reports them; the cursor can be seen
blinking in a field; the block art has no seams; stock xterm, whose own light grey is nearly
white, shows the PC's light grey.

Every wait is for an event: a file the terminal's shell writes, the terminal's modes on its
pseudo-terminal, the program's reading of what was typed. Each terminal is a scenario of its own
on an X server of its own (--list names them, --only NAME runs one); one whose terminal is not
installed, or for which no X server can run, is skipped (status 77)."""

import argparse
import contextlib
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scenarios  # noqa: E402
import xvfb  # noqa: E402

HANG_LIMIT = 60  # seconds for anything to happen: far beyond a loaded machine's slowest

# How each terminal runs a command; a size of at least 80x25 everywhere.
TERMINALS = {
    "xterm": ["xterm", "-geometry", "90x30", "-e"],
    "xterm with DejaVu": ["xterm", "-fa", "DejaVu Sans Mono", "-fs", "11", "-geometry", "90x30", "-e"],
    "lxterminal": ["lxterminal", "--geometry=90x30", "-e"],
    "kitty": ["kitty", "-o", "initial_window_width=90c", "-o", "initial_window_height=30c", "-e"],
    "st": ["st", "-g", "90x30", "-e"],
    "urxvt": ["urxvt", "-geometry", "90x30", "-e"],
    "mlterm": ["mlterm", "-g", "90x30", "-e"],
    "alacritty": ["alacritty", "-o", "window.dimensions.columns=90", "-o", "window.dimensions.lines=30", "-e"],
}

# Terminals that do not see xdotool's Alt on a virtual X server without a window manager.
ALT_UNSEEN = {"alacritty"}

# Terminals that draw every cursor style steady: st's and xterm's cursors, coloured by the program
# since st reports its own colour and xterm names itself, show without blinking here, so no
# picture tells them from the cell beneath (real_clients_test finds xterm's light grey in the field).
STEADY_CURSOR = {"st", "xterm", "xterm with DejaVu"}

# Terminals whose windows' pixels do not reach a picture of the root window in their own colours
# on the virtual X server (they draw through OpenGL or in a visual of their own).
UNREAD_PIXELS = {"kitty", "lxterminal", "alacritty"}

# Asked of the terminal before and after zuk: its cursor style (DECRQSS), alternate scroll,
# metaSendsEscape and mouse reports (DECRQM), its cursor colour (OSC 12). Each followed by DA1,
# whose answer ends the wait for it.
QUERIES = [b"\x1bP$q q\x1b\\", b"\x1b[?1007$p", b"\x1b[?1036$p", b"\x1b[?1000$p", b"\x1b]12;?\x1b\\"]


def probe(path):
    """Run inside the terminal: writes what it answers to QUERIES into `path`."""
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    answers = []
    try:
        for query in QUERIES:
            os.write(fd, query + b"\x1b[c")
            got = b""
            deadline = time.monotonic() + HANG_LIMIT
            # DA1's answer is "CSI ? ... c"; every other answer comes before it.
            while not (b"\x1b[?" in got and got.endswith(b"c")) and time.monotonic() < deadline:
                if select.select([fd], [], [], deadline - time.monotonic())[0]:
                    got += os.read(fd, 1024)
            answers.append(got[:got.rfind(b"\x1b[?")].hex())
    finally:
        termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
    with open(path + ".part", "w") as out:
        out.write("\n".join(answers) + "\n")
    os.rename(path + ".part", path)


def wait_for(what, condition):
    deadline = time.monotonic() + HANG_LIMIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def terminal_modes(tty_path):
    """The local modes of zuk's terminal, and how much output the terminal has not read yet."""
    fd = os.open(tty_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        lflag = termios.tcgetattr(fd)[3]
        unread_output = struct.unpack("i", fcntl.ioctl(fd, termios.TIOCOUTQ, b"\0\0\0\0"))[0]
        return lflag, unread_output
    finally:
        os.close(fd)


def process_state(parent, name):
    """The state letter of the child `name` of process `parent`; None when there is none."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read()
        except OSError:
            continue
        command = fields[fields.find("(") + 1:fields.rfind(")")]
        state, ppid = fields[fields.rfind(")") + 2:].split()[:2]
        if command == name and ppid == parent:
            return state
    return None


def changed_area(first, second):
    """The box (left, top, right, bottom) of the pixels that differ between two xwd pictures of
    the same screen; None when none does."""
    header = struct.unpack(">25I", first[:100])
    start = header[0] + header[19] * 12
    bytes_per_line, height = header[12], header[5]
    box = None
    for y in range(height):
        a = first[start + y * bytes_per_line:start + (y + 1) * bytes_per_line]
        b = second[start + y * bytes_per_line:start + (y + 1) * bytes_per_line]
        if a == b:
            continue
        differing = [i for i in range(0, len(a), 4) if a[i:i + 4] != b[i:i + 4]]
        left, right = differing[0] // 4, differing[-1] // 4
        box = (left, y, right, y) if box is None else (min(box[0], left), box[1], max(box[2], right), y)
    return box


def expect_cursor_blinking(env):
    """The first field's cursor can be seen: once the form has been drawn, the only change on the
    screen is the cursor blinking, in a box of about one cell. A
    cursor drawn in the colour under it (black on the field's black) changes nothing."""
    pictures = []
    # Two seconds: the slowest blink (st's) is 0.8 s each way.
    for _ in range(16):
        pictures.append(subprocess.run(["xwd", "-root", "-silent"], env=env, check=True,
                                       stdout=subprocess.PIPE).stdout)
        time.sleep(0.1)
    boxes = [box for box in (changed_area(pictures[0], later) for later in pictures[1:]) if box]
    if not boxes:
        raise AssertionError("no cursor to be seen in the first field: nothing on the screen changes")
    for left, top, right, bottom in boxes:
        if right - left > 40 or bottom - top > 40:
            raise AssertionError(f"more than the cursor changes: pixels {left},{top} to {right},{bottom}")


def expect_unbroken_blocks(env):
    """The writer form's first column is green full blocks from row 1 to row 21: a line down its
    middle is green all the way, where a font's block shorter than the cell would leave a line of
    the background at every row's edge."""
    picture = subprocess.run(["xwd", "-root", "-silent"], env=env, check=True, stdout=subprocess.PIPE).stdout
    header = struct.unpack(">25I", picture[:100])
    start = header[0] + header[19] * 12
    width, height, bytes_per_line = header[4], header[5], header[12]

    def green(x, y):
        at = start + y * bytes_per_line + x * 4
        blue, grn, red = picture[at], picture[at + 1], picture[at + 2]
        return grn > red + 40 and grn > blue + 40

    left = next((x for x in range(width) if sum(green(x, y) for y in range(0, height, 4)) > 20), None)
    if left is None:
        raise AssertionError("no green block art on the screen")
    runs, inside = 0, False
    for y in range(height):
        now = green(left + 2, y)
        runs += now and not inside
        inside = now
    if runs != 1:
        raise AssertionError(f"the first column's blocks are broken into {runs} pieces down x={left + 2}")


def run_in(name, command, zuk, display, folder):
    """One writer application in terminal `name`; returns (first answer, modes before, after)."""
    script = os.path.join(folder, "run.sh")
    with open(script, "w") as out:
        out.write(f"""#!/bin/sh
cd '{folder}'
echo $$ > shell.part && mv shell.part shell
tty > tty.part && mv tty.part tty
'{sys.executable}' '{os.path.abspath(__file__)}' --probe before
'{zuk}' 2> zuk.err
echo $? > status.part
'{sys.executable}' '{os.path.abspath(__file__)}' --probe after
mv status.part status
""")
    os.chmod(script, 0o755)
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", TERM_PROGRAM="",
               DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(folder, "no-session-bus"))
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("COLORTERM", None)
    terminal = subprocess.Popen(command + [script], env=env, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(folder, "terminal.err"), "w"), start_new_session=True)

    def xdotool(*arguments):
        subprocess.run(["xdotool", *arguments], env=env, check=True)

    try:
        wait_for("the terminal's shell", lambda: os.path.exists(os.path.join(folder, "before")))
        tty_path = open(os.path.join(folder, "tty")).read().strip()
        # Taken over: raw mode, and the terminal has read the modes that came with it.
        shell = open(os.path.join(folder, "shell")).read().strip()

        def waiting_for_keys():
            """Taken over and asleep, with all it wrote read by the terminal: the modes and the
            first frame are the terminal's."""
            if os.path.exists(os.path.join(folder, "status")):
                raise AssertionError("zuk ended at once: " + open(os.path.join(folder, "zuk.err")).read())
            local_modes, unread_output = terminal_modes(tty_path)
            return ((local_modes & termios.ICANON) == 0 and unread_output == 0 and
                    process_state(shell, "zuk") == "S")

        wait_for("zuk's take-over", waiting_for_keys)
        # No window manager: the keys go to the window under the pointer.
        xdotool("mousemove", "200", "150")
        xdotool("key", "--delay", "30", "x", "Return")
        wait_for("the writer form", waiting_for_keys)
        # Once the form has been drawn: its scans take about a second.
        time.sleep(2)
        if name not in STEADY_CURSOR:
            expect_cursor_blinking(env)
        if name not in UNREAD_PIXELS:
            expect_unbroken_blocks(env)
        # The wheel in the first field, both ways, then Alt-x and two letters.
        for button in ("4", "4", "4", "5", "5", "5"):
            xdotool("click", button)
        xdotool("key", "--delay", "30", "alt+x", "a", "b", "Return")
        for _ in range(12):
            xdotool("key", "--delay", "30", "q", "Return")
        # "Kick a Key" takes the n, the first of the name; then Quit and a key for the credits.
        xdotool("key", "--delay", "30", "n", "m", "Return", "Up", "Return", "x")
        wait_for("the end of the run", lambda: os.path.exists(os.path.join(folder, "status")))
    finally:
        os.killpg(terminal.pid, 15)
        terminal.wait()
    status = open(os.path.join(folder, "status")).read().strip()
    if status != "0":
        raise AssertionError(f"zuk ended with {status}: {open(os.path.join(folder, 'zuk.err')).read()}")
    lines = open(os.path.join(folder, "nm.ZUK"), "rb").read().split(b"\r\n")
    return lines[2][4:], open(os.path.join(folder, "before")).read(), open(os.path.join(folder, "after")).read()


def screen_colours(display):
    """Every colour on the X screen with how many pixels show it, from xwd's picture of the root
    window (32 bits a pixel, as Xvfb's 24-bit screen is kept)."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True,
                          stdout=subprocess.PIPE).stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height, bits_per_pixel, bytes_per_line, colour_entries = (
        header[0], header[4], header[5], header[11], header[12], header[19])
    if bits_per_pixel != 32:
        raise AssertionError(f"xwd gives {bits_per_pixel} bits a pixel")
    start = header_size + colour_entries * 12
    counts = {}
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        for x in range(0, len(row), 4):
            colour = (row[x + 2], row[x + 1], row[x])
            counts[colour] = counts.get(colour, 0) + 1
    return counts


def light_grey_in_stock_xterm(zuk, display, folder):
    """xterm as Debian starts it (TERM=xterm, its own palette, whose light grey is nearly white):
    the title's light grey text is drawn within a few levels of the PC's 170."""
    script = os.path.join(folder, "title.sh")
    with open(script, "w") as out:
        out.write(f"#!/bin/sh\ncd '{folder}'\nexec '{zuk}' 2> zuk.err\n")
    os.chmod(script, 0o755)
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", TERM="xterm")
    env.pop("COLORTERM", None)
    terminal = subprocess.Popen(["xterm", "-geometry", "90x30", "-e", script], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        # The title's text is light grey on black; xterm's own light grey is 229.
        def greys():
            counts = screen_colours(display)
            near = sum(n for (r, g, b), n in counts.items() if r == g == b and abs(r - 170) <= 4)
            return near, counts.get((229, 229, 229), 0)
        wait_for("the title in light grey", lambda: greys()[0] > 500)
        time.sleep(0.5)
        near, stock = greys()
        assert stock == 0, f"{stock} pixels in xterm's own light grey (229)"
    finally:
        os.killpg(terminal.pid, 15)
        terminal.wait()
    return near


@contextlib.contextmanager
def on_x_server(folder_prefix):
    """A virtual X server of the scenario's own and a scratch folder: (display, folder)."""
    try:
        server, display = xvfb.start("1280x1024x24", HANG_LIMIT)
    except xvfb.Unavailable as reason:
        raise scenarios.Skip(str(reason))
    try:
        with tempfile.TemporaryDirectory(prefix=folder_prefix) as folder:
            yield display, folder
    finally:
        server.terminate()
        server.wait()


def installed(program):
    if shutil.which(program) is None:
        raise scenarios.Skip(f"{program} is not installed")


def in_terminal(name, command):
    def scenario(zuk):
        installed(command[0])
        with on_x_server(f"zuk-{name}-") as (display, folder):
            answer, before, after = run_in(name, command, zuk, display, folder)
        # The wheel typed nothing; Alt-x is 0 and its scan code 45 ("-"). alacritty is not told of
        # the Alt that xdotool holds on a server without a window manager, and sends the letter
        # alone.
        alt_x = b"x" if name in ALT_UNSEEN else b"\x00-"
        assert answer == alt_x + b"ab", f"the first answer is {answer!r}, not {alt_x!r} and 'a', 'b'"
        assert before == after, f"the terminal's modes changed:\nbefore {before}\nafter  {after}"
    return scenario


def stock_xterm_light_grey(zuk):
    installed("xterm")
    with on_x_server("zuk-xterm-colours-") as (display, folder):
        near = light_grey_in_stock_xterm(zuk, display, folder)
    print(f"stock xterm draws light grey within 4 levels of 170 ({near} pixels)")


@contextlib.contextmanager
def programs(arguments):
    parser = argparse.ArgumentParser(prog="real_terminals_test.py")
    parser.add_argument("--zuk", required=True)
    options = parser.parse_args(arguments)
    for tool in ("xdotool",):
        if shutil.which(tool) is None:
            raise AssertionError(f"{tool} is not installed (tools/install-dependencies installs it)")
    yield os.path.abspath(options.zuk)


# One scenario a terminal, named as the terminal in snake case; a terminal not installed skips.
SCENARIOS = [(re.sub(r"[^a-z0-9]+", "_", name.lower()), in_terminal(name, command))
             for name, command in TERMINALS.items()] + [("stock_xterm_light_grey", stock_xterm_light_grey)]

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--probe":
        probe(sys.argv[2])
        sys.exit(0)
    sys.exit(scenarios.run(SCENARIOS, sys.argv[1:], programs, expected=(AssertionError,)))
