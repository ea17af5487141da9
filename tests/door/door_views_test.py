#!/usr/bin/env python3
"""Windows of every common size, and callers who stop reading, as they meet the real zuk.

- 80x24, the size most windows open at, shows the whole screen (rows 1-24; row 25 is blank on
  every resting screen), locally in a pseudo-terminal and for a telnet caller whose window is
  reported by NAWS; 80x23 (a tmux pane in such a window) and 80x22 show the rows that hold
  something, the blank ones left out from the bottom up and then between; 80x21 and 79x25 get the
  notice, wrapped to the width.
- Keys typed while the notice shows do nothing: the program is where it was once the window is
  large enough.
- Ctrl-Break (byte 3, or telnet's Interrupt Process) from a caller who stopped reading ends the
  run at once, over a pipe, a socket pair or a pseudo-terminal.
- A caller who breaks off sees "^C" once.

Usage: door_views_test.py [--list | --only SCENARIO] ZUK ZUK_REPLAY"""

import fcntl
import os
import pty
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from callers import BbsScreen, Caller, expect, free_port, naws, run_scenarios, start_telnet_service  # noqa: E402

BREAK_STATUS = 255
# Long enough for a loaded machine; a run still going after it is one that does not end.
END_LIMIT = 15
NOTICE = "zuk needs a window of at least 80x22"
IAC, WILL, IP = 255, 251, 244
NAWS = 31


def replay_rows(replay, keys, work):
    """The 25 rows of characters zuk-replay shows after `keys`, as text."""
    folder = tempfile.mkdtemp(dir=work)
    script = os.path.join(folder, "keys.script")
    with open(script, "w") as out:
        out.write(keys + " wait text:screen.txt\n")
    subprocess.run([replay, script], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "screen.txt"), encoding="utf-8") as dump:
        lines = dump.read().split("\n")
    start = lines.index("characters") + 2
    return [solid_as_blank(line[3:].ljust(80)) for line in lines[start:start + 25]]


def solid_as_blank(text):
    """A full block is sent as a blank on its colour: as text, without colours, the two are one."""
    return text.replace("\u2588", " ")


def text_of(screen):
    """The screen's rows with the replay's look: blanks for what pyte shows as nothing."""
    return [solid_as_blank(line.ljust(80)) for line in screen.display]


# ---- A local window --------------------------------------------------------------------------------

class LocalWindow:
    """zuk in a pseudo-terminal of a given size, read by pyte as UTF-8."""

    def __init__(self, zuk, columns, rows, folder):
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.environ.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "COLORTERM": ""})
            os.execv(zuk, [zuk])
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.kill(self.pid, signal.SIGWINCH)
        self.status = None

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.stream.feed(os.read(self.master, 65536))
                except OSError:
                    return

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.05)
            if any(text in line for line in self.screen.display):
                return True
        return False

    def resize(self, columns, rows):
        self.screen.resize(rows, columns)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.kill(self.pid, signal.SIGWINCH)

    def send(self, data):
        os.write(self.master, data)

    def end(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(self.master)


def telnet_caller(zuk, inbox, port, columns, rows):
    connection = socket.create_connection(("127.0.0.1", port), timeout=30)
    caller = Caller(zuk, [], inbox, connection=connection, size=(columns, rows))
    caller.screen = BbsScreen(columns, rows)
    caller.stream = pyte.Stream(caller.screen)
    caller.send(bytes([IAC, WILL, NAWS]) + naws(columns, rows))
    return caller


def menu_rows(menu, rows):
    """The menu's rows a window of `rows` shows: its blank rows left out from the bottom up, then
    those between (the menu's row 18)."""
    left_out = {24: [25], 23: [24, 25], 22: [18, 24, 25]}[rows]
    return [line for number, line in enumerate(menu, 1) if number not in left_out]


def check_at_size(what, client, columns, rows, menu, grow):
    """`client` (a local window or a telnet caller) at `columns` x `rows`: the menu's rows that
    hold something where it fits, else the notice, with keys typed at it that do nothing once
    `grow` has made the window 80x25."""
    where = f"{what} {columns}x{rows}"
    if rows >= 22 and columns >= 80:
        expect(client.wait_for("Press a Key To Continue"), f"{where}: no title")
        client.send(b"x")
        expect(client.wait_for("Apply As Writer"), f"{where}: no menu")
        client.pump(0.3)
        shown = text_of(client.screen)
        expect(shown == menu_rows(menu, rows), f"{where}: the rows are not the replay's: " + "\n".join(shown))
        return
    expect(client.wait_for(NOTICE), f"{where}: no notice")
    expect(client.wait_for(f"this one is {columns}x{rows}"), f"{where}: no size")
    # Past the title and down to "Quit To DOS", blind: nothing of it may happen.
    client.send(b"x\x1b[B\x1b[B\r")
    client.pump(0.5)
    grow()
    expect(client.wait_for("Press a Key To Continue"), f"{where}: keys at the notice moved the program on")


def test_sizes(zuk, replay, work):
    """The menu in every size, and the keys typed at the notice."""
    menu = replay_rows(replay, "wait \"x\"", work)
    expect(menu[24].strip() == "", "the replay's menu has something on row 25")
    inbox = tempfile.mkdtemp(dir=work)
    port = free_port()
    service = start_telnet_service(zuk, inbox, port)
    try:
        for columns, rows in [(80, 24), (80, 23), (80, 22), (80, 21), (79, 25)]:
            window = LocalWindow(zuk, columns, rows, inbox)
            try:
                check_at_size("local", window, columns, rows, menu, lambda: window.resize(80, 25))
            finally:
                window.end()
            caller = telnet_caller(zuk, inbox, port, columns, rows)

            def grow():
                expect(not caller.closed, "the call ended at the notice")
                caller.send(naws(80, 25))
                caller.screen.resize(25, 80)
            try:
                check_at_size("telnet", caller, columns, rows, menu, grow)
            finally:
                caller.hang_up()
            fits = rows >= 22 and columns >= 80
            print(f"{columns}x{rows}: " + ("the menu's rows but its blank ones, locally and for a telnet caller" if fits else
                                           "the notice, keys at it doing nothing, locally and for a telnet caller"))
    finally:
        service.terminate()
        service.wait()


# ---- Callers who stop reading --------------------------------------------------------------------

def stalled_call(zuk, inbox, kind, protocol):
    """A call on `kind` ("pipe", "socketpair", "pty") whose reader never reads: returns the
    process and the descriptor to type on."""
    arguments = [zuk, "--telnet" if protocol == "telnet" else "--door", "--inbox", inbox]
    if kind == "pipe":
        keys_read, keys_written = os.pipe()
        screen_read, screen_written = os.pipe()
        fcntl.fcntl(screen_written, 1031, 4096)  # F_SETPIPE_SZ: the smallest pipe there is
        process = subprocess.Popen(arguments, stdin=keys_read, stdout=screen_written, stderr=subprocess.DEVNULL)
        os.close(keys_read)
        os.close(screen_written)
        return process, keys_written, [screen_read]
    if kind == "socketpair":
        ours, theirs = socket.socketpair()
        theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1024)
        ours.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        process = subprocess.Popen(arguments, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL)
        theirs.close()
        return process, ours.detach(), []
    master, slave = pty.openpty()
    process = subprocess.Popen(arguments, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    return process, master, []


def test_stalled_break(zuk, work):
    inbox = tempfile.mkdtemp(dir=work)
    cases = [("pipe", "door", b"\x03"), ("socketpair", "door", b"\x03"), ("pty", "door", b"\x03"),
             ("pipe", "telnet", b"\x03"), ("socketpair", "telnet", bytes([IAC, IP])), ("pty", "telnet", bytes([IAC, IP]))]
    for kind, protocol, key in cases:
        process, keys, keep = stalled_call(zuk, inbox, kind, protocol)
        try:
            time.sleep(2.5)  # past the discovery, which nobody answers
            # Full redraws fill whatever the reader does not take.
            for _ in range(40):
                process.send_signal(signal.SIGWINCH)
                time.sleep(0.02)
            os.write(keys, key)
            started = time.monotonic()
            try:
                status = process.wait(END_LIMIT)
            except subprocess.TimeoutExpired:
                status = None
            took = time.monotonic() - started
            expect(status == BREAK_STATUS,
                   f"a stalled {protocol} caller on a {kind}, {key!r}: status {status}, not {BREAK_STATUS}")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            os.close(keys)
            for descriptor in keep:
                os.close(descriptor)
        print(f"a stalled {protocol} caller on a {kind}: {key!r} ends the run in {took:.1f} s")


def test_one_break_mark(zuk, work):
    inbox = tempfile.mkdtemp(dir=work)
    caller = Caller(zuk, [], inbox)
    try:
        expect(caller.wait_for("Press a Key To Continue"), "no title")
        caller.send(b"x")
        expect(caller.wait_for("Apply As Writer"), "no menu")
        caller.send(b"\x03")
        status = caller.wait_end(END_LIMIT)
        expect(status == BREAK_STATUS, f"Ctrl-Break: status {status}")
    finally:
        caller.kill()
    marks = bytes(caller.data).count(b"^C")
    expect(marks == 1, f"the caller sees ^C {marks} times")
    print("Ctrl-Break: the caller sees ^C once")


SCENARIOS = [
    ("sizes", lambda run: test_sizes(run.zuk, run.replay, run.work)),
    ("stalled_break", lambda run: test_stalled_break(run.zuk, run.work)),
    ("one_break_mark", lambda run: test_one_break_mark(run.zuk, run.work)),
]

if __name__ == "__main__":
    sys.exit(run_scenarios(SCENARIOS, sys.argv[1:], ("zuk", "replay")))
