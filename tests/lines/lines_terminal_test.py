#!/usr/bin/env python3
"""The line mode as its users and callers meet it: the real zuk, against zuk-replay for the same keys.

- A BBS caller whose drop file says ASCII (DOOR32.SYS line 10, DOOR.SYS's graphics field,
  DORINFO's) gets both forms as lines of printable ASCII within 79 columns, never an escape
  sequence, and the same text zuk-replay --lines says; the inbox gets the files a caller with a
  screen gets for the same keys, byte for byte, and the same log lines but for their time and the
  terminal's description.
- A caller's notices (an idle call's countdown, the goodbye past the most applications) are said
  as lines, a countdown once.
- TERM=dumb, once refused, gets the line mode; `zuk --lines` in tmux (a socket of its own) shows
  the session as zuk-replay --lines says it.
- Random keys over both forms (Backspace, full fields, control keys in answers), typed ahead into
  a pseudo-terminal all at once: the application files are the screen's for the same keys, byte for
  byte, and the text is zuk-replay --lines's.

Usage: lines_terminal_test.py [--list | --only SCENARIO] ZUK ZUK_REPLAY"""

import contextlib
import os
import pty
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scenarios  # noqa: E402

# The test's own settings, with no hourly limits, not this machine's.
os.environ["ZUK_CONFIG"] = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                         "support", "no_limits.conf"))
LOG = "received.log"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


# ---- Keys -------------------------------------------------------------------------------------------
# A key as the replay's script names it and as a terminal sends it: locally (xterm's Backspace is
# 127, characters are UTF-8) and from a BBS terminal (Backspace 8, code page 437 bytes).

class Key:
    def __init__(self, token, local, bbs=None):
        self.token, self.local, self.bbs = token, local, local if bbs is None else bbs


def char(c):
    token = '"' + c.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return Key(token, c.encode(), c.encode("cp437"))


def text(words):
    return [char(c) for c in words]


ENTER = Key("Enter", b"\r")
BACKSPACE = Key("Backspace", b"\x7f", b"\x08")
ESC = Key("Esc", b"\x1b")
TAB = Key("Tab", b"\t")
UP = Key("Up", b"\x1b[A")
DOWN = Key("Down", b"\x1b[B")
CTRL_G = Key("code:7", b"\x07")
CTRL_J = Key("code:10", b"\n")


def answers(*words):
    keys = []
    for word in words:
        keys += (text(word) if isinstance(word, str) else word) + [ENTER]
    return keys


# Both forms and the way out: the menu's first item, then the second; Backspace, a full field,
# control keys and a character past ASCII among the answers; a name refused for its length.
BOTH_FORMS = (text("x") + [ENTER]
              + answers("Quin", "Quinn", "19", "555", "Nightfall Press", "Six years", "A solid seven", "Ada", "Grace",
                        "Ken", "Four stories", "I finish what I start and I read everything twice.", "Ask anyone.")
              + text("WRITER") + [ENTER]
              + [DOWN, DOWN, UP, ENTER]
              + answers("Sysop Zed", text("Zedd") + [BACKSPACE], "1234", "555", "The Abyss BBS", "555-0199", "None",
                        text("a") + [ESC, TAB, UP, CTRL_G] + text("b"), "Grace", "Caf\u00e9 Ken", "120 / 1:3",
                        "Nightfall", "FidoNet", "Ten nodes, all night.", "We run the group's echo.")
              + text("S") + [ENTER] + text("SITE") + [ENTER]
              + [UP, ENTER] + text("z"))


def script_of(keys):
    return " ".join(key.token for key in keys) + "\n"


def send_keys(write, keys, bbs=False):
    """Types every key at once, as a paste would, but for a lone Esc, which only a pause tells from
    the start of a sequence."""
    pending = b""
    for key in keys:
        pending += key.bbs if bbs else key.local
        if key is ESC:
            write(pending)
            pending = b""
            time.sleep(0.15)
    write(pending)


# ---- zuk-replay -------------------------------------------------------------------------------------

def replay(zuk_replay, keys, folder, lines=True):
    """Runs the keys in zuk-replay in `folder`: what --lines says (LF line ends), the exit status
    and the files left there."""
    os.makedirs(folder, exist_ok=True)
    command = [zuk_replay, "--report", "/dev/null"] + (["--lines", "-"] if lines else []) + ["-"]
    done = subprocess.run(command, input=script_of(keys).encode(), cwd=folder, capture_output=True, timeout=60)
    return done.stdout if lines else b"", done.returncode, files_in(folder)


def files_in(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        if name != LOG and not name.startswith("."):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read()
    return found


def as_shown(data):
    """Text (LF line ends) as a terminal without cursor addressing leaves it: a backspace steps back
    on its line and what follows is written over it; blanks at a line's end are not seen."""
    shown = []
    for line in data.decode("utf-8", "replace").split("\n"):
        cells, column = [], 0
        for c in line:
            if c == "\b":
                column = max(column - 1, 0)
                continue
            if column == len(cells):
                cells.append(c)
            else:
                cells[column] = c
            column += 1
        shown.append("".join(cells).rstrip())
    while shown and not shown[-1]:
        shown.pop()
    return shown


def check_plain_lines(data, what, allowed=b""):
    """Printable ASCII, CR LF, backspaces and the answers' own bytes only; no line past 79 columns."""
    escape = data.find(b"\x1b")
    expect(escape < 0, f"{what}: an escape byte at {escape}")
    for number, line in enumerate(data.split(b"\r\n"), 1):
        columns = 0
        for byte in line:
            expect(0x20 <= byte <= 0x7E or byte == 0x08 or bytes([byte]) in allowed,
                   f"{what}: byte {byte:#04x} on line {number}: {line!r}")
            columns += -1 if byte == 0x08 else 1
            expect(columns <= 79, f"{what}: line {number} is wider than 79 columns: {line!r}")


def same_text(said, replayed, what, place=None, code_page=False):
    """The terminal's text, CR LF as LF (code page 437 as UTF-8, and the inbox named as the replay
    names the current directory), is the replay's; a run stopped while it waited has its last line
    unended."""
    ours = said.replace(b"\r\n", b"\n")
    if code_page:
        ours = ours.decode("cp437").encode()
    if place:
        ours = ours.replace(b" in " + place + b".", b" in the current directory.")
    if ours.rstrip(b"\n") != replayed.rstrip(b"\n"):
        a, b = ours.split(b"\n"), replayed.split(b"\n")
        at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        raise Failure(f"{what}: the text differs from zuk-replay --lines's at line {at + 1}: "
                      f"{a[at] if at < len(a) else b'(end)'!r} against {b[at] if at < len(b) else b'(end)'!r}")


# ---- A terminal of our own ---------------------------------------------------------------------------

class Terminal:
    """zuk on a pseudo-terminal of its own (its controlling terminal), as a user runs it."""

    def __init__(self, zuk, folder, arguments, term):
        self.data = b""
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            # No echo of its own: keys typed after the run has ended are not shown as if said.
            modes = termios.tcgetattr(0)
            modes[3] &= ~termios.ECHO
            termios.tcsetattr(0, termios.TCSANOW, modes)
            os.chdir(folder)
            os.environ.update({"TERM": term, "LANG": "C.UTF-8"})
            os.environ.pop("LC_ALL", None)
            os.execv(zuk, [zuk] + arguments)
        self.status = None

    def pump(self, seconds):
        """Reads for `seconds`; False once the terminal has closed."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return False
                if not chunk:
                    return False
                self.data += chunk
        return True

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in self.data and time.monotonic() < deadline:
            if not self.pump(0.05):
                break
        return text in self.data

    def wait_quiet(self, quiet=1.5, timeout=60):
        """Reads until nothing has come for `quiet` seconds or the run has ended."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            before = len(self.data)
            alive = self.pump(quiet)
            if not alive or len(self.data) == before:
                return

    def send(self, data):
        os.write(self.master, data)

    def end(self):
        """The exit status of a run that ended by itself, or None after ending it."""
        finished, status = os.waitpid(self.pid, os.WNOHANG)
        if finished == 0:
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
            result = None
        else:
            result = os.waitstatus_to_exitcode(status)
        os.close(self.master)
        return result


# ---- The door -----------------------------------------------------------------------------------------

def drop_file(form, folder, socket_fd, emulation):
    """A drop file of `form` for a caller with (emulation "screen") or without a screen."""
    ascii_caller = emulation == "ascii"
    if form == "DOOR32.SYS":
        values = ["2", str(socket_fd), "38400", "Some BBS", "12", "Ada Lovelace", "ada", "100", "30",
                  "0" if ascii_caller else "1", "3"]
    elif form == "DOOR.SYS":
        values = ["0"] * 52
        values[0], values[3], values[9], values[18], values[35] = "COM0:", "2", "GRACE HOPPER", "30", "amazing"
        values[19] = "NG" if ascii_caller else "GR"
    else:
        values = ["BBS", "SYS", "OP", "COM0", "0 BAUD", "0", "Linus", "Torvalds", "Helsinki",
                  "0" if ascii_caller else "1", "10", "25"]
    path = os.path.join(folder, form)
    with open(path, "w", newline="") as f:
        f.write("".join(value + "\r\n" for value in values))
    return path


def door_call(zuk, work, form, emulation, keys, prompt, arguments=()):
    """A call through the door with a drop file of `form`: keys typed at once once `prompt` shows.
    Returns what the caller got, the exit status, the inbox's files and its log lines."""
    inbox = tempfile.mkdtemp(dir=work)
    ours, theirs = socket.socketpair()
    folder = tempfile.mkdtemp(dir=work)
    drop = drop_file(form, folder, theirs.fileno(), emulation)
    command = [zuk, "--door", drop, "--inbox", inbox] + list(arguments)
    if form == "DOOR32.SYS":
        process = subprocess.Popen(command, pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    else:
        process = subprocess.Popen(command, stdin=theirs, stdout=theirs, stderr=subprocess.PIPE)
    theirs.close()
    data = b""

    def read(seconds):
        nonlocal data
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([ours], [], [], 0.05)
            if ready:
                chunk = ours.recv(65536)
                if not chunk:
                    return False
                data += chunk
        return True

    try:
        deadline = time.monotonic() + 15
        while prompt not in data and time.monotonic() < deadline and read(0.05):
            pass
        expect(prompt in data, f"{form}, {emulation}: no title prompt in {data[:200]!r}")
        send_keys(ours.sendall, keys, bbs=True)
        status = None
        deadline = time.monotonic() + 30
        while status is None and time.monotonic() < deadline:
            read(0.05)
            status = process.poll()
        read(0.2)
        expect(status is not None, f"{form}, {emulation}: the call did not end")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        ours.close()
    log = []
    if os.path.exists(os.path.join(inbox, LOG)):
        with open(os.path.join(inbox, LOG), encoding="utf-8") as f:
            log = [line.split("\t") for line in f.read().splitlines()]
    return data, status, files_in(inbox), log


def test_ascii_callers(zuk, zuk_replay, work):
    said, status, files = replay(zuk_replay, BOTH_FORMS, os.path.join(work, "replay"))
    expect(status == 0 and sorted(files) == ["SITE.ZUK", "WRITER.ZUK"], f"the replay: {status}, {sorted(files)}")
    for form in ("DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF"):
        data, got, stored, log = door_call(zuk, work, form, "ascii", BOTH_FORMS, b"Press a Key To Continue")
        expect(got == 0, f"{form}: status {got}")
        check_plain_lines(data, form, allowed=b"\x82")
        same_text(data, said, form, place=b"the group's inbox", code_page=True)
        expect(stored == files, f"{form}: the inbox holds {sorted(stored)}, not the replay's files byte for byte")
        screen, screen_status, screen_stored, screen_log = door_call(zuk, work, form, "screen", BOTH_FORMS,
                                                                     b"Continue")
        expect(b"\x1b[" in screen, f"{form}: a caller whose drop file says ANSI got no screen")
        expect(screen_status == 0 and screen_stored == stored, f"{form}: a caller with a screen stored otherwise")
        # The time and the terminal's description aside, the log says what it says of the caller with a screen.
        expect([line[1:6] for line in log] == [line[1:6] for line in screen_log] and len(log) == 2,
               f"{form}: the log lines {log} are not a screen caller's {screen_log}")
        print(f"{form} saying ASCII: {len(data)} bytes of plain lines, the replay's text; the files and log "
              f"lines of a caller with a screen")


def test_caller_notices(zuk, work):
    """What a caller with a screen reads on row 25, an ASCII caller is told as a line: a countdown
    once, not every second; the goodbye of a call past its most applications."""
    data, status, _, _ = door_call(zuk, work, "DORINFO1.DEF", "ascii", [], b"Press a Key To Continue",
                                   ["--idle", "3"])
    check_plain_lines(data, "an idle caller")
    lines = data.split(b"\r\n")
    warnings = [line for line in lines if line.startswith(b"No key for a while: this call ends in ")]
    expect(status == 120 and len(warnings) == 1, f"an idle caller: status {status}, warnings {warnings}")

    keys = text("x") + [ENTER] + answers(*"hf12glrpqsmwv") + text("AB") + [ENTER] + [ENTER] + answers(
        *"hf12glrpqsmwv") + text("CD") + [ENTER]
    data, status, stored, _ = door_call(zuk, work, "DOOR.SYS", "ascii", keys, b"Press a Key To Continue",
                                        ["--most", "1"])
    check_plain_lines(data, "a caller past the most")
    goodbye = b"One call may send 1 application, no more: this one is not kept. Goodbye."
    expect(status == 123 and goodbye in data.split(b"\r\n") and sorted(stored) == ["AB.ZUK"],
           f"a caller past the most: status {status}, files {sorted(stored)}, the end {data[-300:]!r}")
    print("an idle caller's countdown said once; the goodbye of one past the most said as a line")


# ---- A local terminal -------------------------------------------------------------------------------------

def local_run(zuk, work, keys, arguments, term):
    folder = tempfile.mkdtemp(dir=work)
    terminal = Terminal(zuk, folder, arguments, term)
    try:
        expect(terminal.wait_for(b"Press a Key To Continue"), f"TERM={term} {arguments}: no title prompt in "
                                                              f"{terminal.data[:300]!r}")
        send_keys(terminal.send, keys)
        terminal.wait_quiet()
    finally:
        status = terminal.end()
    return terminal.data, status, files_in(folder)


def test_term_dumb(zuk, zuk_replay, work):
    said, replay_status, files = replay(zuk_replay, BOTH_FORMS, os.path.join(work, "replay"))
    data, status, stored = local_run(zuk, work, BOTH_FORMS, [], "dumb")
    expect(status == replay_status == 0, f"TERM=dumb: status {status}")
    check_plain_lines(data, "TERM=dumb", allowed="\u00e9".encode())
    same_text(data, said, "TERM=dumb")
    expect(stored == files, f"TERM=dumb: the files {sorted(stored)} are not the replay's byte for byte")
    print("TERM=dumb: the line mode, the replay's text and files")


def test_tmux(zuk, zuk_replay, work):
    tmux = shutil.which("tmux")
    if not tmux:
        raise scenarios.Skip("tmux is not installed")
    said, _, files = replay(zuk_replay, BOTH_FORMS, os.path.join(work, "replay"))
    folder = tempfile.mkdtemp(dir=work)
    server = ["tmux", "-L", f"zuk-lines-{os.getpid()}", "-f", "/dev/null"]
    run = lambda *arguments: subprocess.run(server + list(arguments), check=True, capture_output=True)  # noqa: E731
    run("new-session", "-d", "-s", "lines", "-x", "80", "-y", "40", "-e", "LANG=C.UTF-8",
        f"cd '{folder}' && '{zuk}' --lines; echo zuk ended $?; sleep 60")
    try:
        run("set-option", "-t", "lines", "history-limit", "5000")

        def pane():
            return subprocess.run(server + ["capture-pane", "-p", "-J", "-S", "-", "-t", "lines"], check=True,
                                  capture_output=True).stdout.decode()

        deadline = time.monotonic() + 10
        while "Press a Key To Continue" not in pane() and time.monotonic() < deadline:
            time.sleep(0.1)
        names = {ENTER: "Enter", BACKSPACE: "BSpace", ESC: "Escape", TAB: "Tab", UP: "Up", DOWN: "Down",
                 CTRL_G: "C-g", CTRL_J: "C-j"}
        for key in BOTH_FORMS:
            if key in names:
                run("send-keys", "-t", "lines", names[key])
            else:
                run("send-keys", "-t", "lines", "-l", key.local.decode())
            time.sleep(0.15 if key is ESC else 0.01)
        deadline = time.monotonic() + 20
        while "zuk ended" not in pane() and time.monotonic() < deadline:
            time.sleep(0.2)
        shown = [line.rstrip() for line in pane().splitlines()]
    finally:
        subprocess.run(server + ["kill-server"], capture_output=True)
    expect("zuk ended 0" in shown, f"tmux: the run did not end with 0: {shown[-5:]}")
    ended = shown.index("zuk ended 0")
    expect(shown[:ended] == as_shown(said), "tmux: the pane is not the session zuk-replay --lines says:\n"
           + "\n".join(f"{a!r:40} {b!r}" for a, b in zip(shown[:ended], as_shown(said)) if a != b)[:2000])
    expect(files_in(folder) == files, "tmux: the files are not the replay's byte for byte")
    print(f"tmux: {ended} lines, as zuk-replay --lines says them")


# ---- Random keys -------------------------------------------------------------------------------------------

def random_keys(rng, count):
    """Keys over both forms: words to fill fields past their end, Backspace, Enter often enough to
    get through them, control keys and arrows."""
    pool = ([ENTER] * 8 + [BACKSPACE] * 3 + [ESC, TAB, UP, DOWN, CTRL_G, CTRL_J, Key("code:1", b"\x01")]
            + [char(c) for c in "aZ09 .-"])
    keys = text("x") + [ENTER if rng.random() < 0.5 else DOWN]
    while len(keys) < count:
        if rng.random() < 0.1:
            keys += text(rng.choice(["0123456789", "Quartz and Fen ", "xy", "Caf\u00e9"]))
        else:
            keys.append(rng.choice(pool))
    return keys


def test_random_keys(zuk, zuk_replay, work, runs=6, count=260):
    seed = int(os.environ.get("ZUK_TEST_SEED", random.randrange(1 << 30)))
    print(f"seed {seed} (ZUK_TEST_SEED={seed} runs these keys again)")
    rng = random.Random(seed)
    for run_number in range(runs):
        keys = random_keys(rng, count)
        _, _, screen_files = replay(zuk_replay, keys, os.path.join(work, f"screen-{run_number}"), lines=False)
        said, _, _ = replay(zuk_replay, keys, os.path.join(work, f"lines-{run_number}"))
        data, _, stored = local_run(zuk, work, keys, ["--lines"], "xterm-256color")
        expect(stored == screen_files, f"run {run_number}: the files {sorted(stored)} are not the screen's "
                                       f"{sorted(screen_files)} byte for byte; keys:\n{script_of(keys)}")
        check_plain_lines(data, f"run {run_number}", allowed="\u00e9".encode())
        same_text(data, said, f"run {run_number}")
        print(f"run {run_number}: {len(stored)} files as the screen stores them, the replay's text")


SCENARIOS = [
    ("ascii_callers", lambda run: test_ascii_callers(run.zuk, run.zuk_replay, run.work)),
    ("caller_notices", lambda run: test_caller_notices(run.zuk, run.work)),
    ("term_dumb", lambda run: test_term_dumb(run.zuk, run.zuk_replay, run.work)),
    ("tmux", lambda run: test_tmux(run.zuk, run.zuk_replay, run.work)),
    ("random_keys", lambda run: test_random_keys(run.zuk, run.zuk_replay, run.work)),
]


@contextlib.contextmanager
def programs(arguments):
    if len(arguments) != 2:
        raise Failure("lines_terminal_test.py takes two programs: zuk and zuk-replay")
    with tempfile.TemporaryDirectory() as work:
        yield types.SimpleNamespace(work=work, zuk=os.path.abspath(arguments[0]),
                                    zuk_replay=os.path.abspath(arguments[1]))


if __name__ == "__main__":
    sys.exit(scenarios.run(SCENARIOS, sys.argv[1:], programs, expected=(Failure,)))
