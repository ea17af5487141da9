"""A remote caller of the real zuk for the door's tests: the program runs as `zuk --door` on one
end of a socket pair (or is reached over TCP), and what it sends is read by pyte, an ANSI
interpreter nobody here wrote, after code page 437 decoding. The caller answers the start's
questions as the terminal it plays would: a plain ANSI-BBS terminal, a CTerm one, or none."""

import contextlib
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
import types

import pyte

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scenarios  # noqa: E402

# Every zuk these tests start reads the test's settings, not this machine's: no hourly limits,
# unless a test names settings of its own.
NO_LIMITS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "no_limits.conf")
os.environ.setdefault("ZUK_CONFIG", os.path.abspath(NO_LIMITS))
# What the inbox keeps beside the applications: the log, and the hourly counts.
LOG, COUNTS = "received.log", ".zuk-hourly"

COLUMNS, ROWS = 80, 25
CTERM_ATTRIBUTES = b"\x1b[=67;84;101;114;109;1;318c"
# What the log says of the "ansi" caller's terminal: it names nothing, answers the device
# attributes as a VT100 does (so it is taken for an xterm-like one, whose 127 is Backspace and
# whose own colours are its user's), and answers the probe's cursor report with the size, not
# one column on: code page 437.
ANSI_CALLERS_TERMINAL = "unnamed; code page 437; 127 Backspace; colours sent"


# The C0 bytes a BBS terminal acts on (CTerm's list); it shows every other one as its code page
# 437 glyph, so a stray one is a character on the caller's screen.
ACTED_ON = {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1B}
C0_GLYPHS = (" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
             "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def show_c0(text):
    return "".join(C0_GLYPHS[ord(c)] if ord(c) < 0x20 and ord(c) not in ACTED_ON else c for c in text)


def decode_cp437(data):
    return show_c0("".join(chr(b) if b < 0x80 else bytes([b]).decode("cp437") for b in data))


def stream_fault(data):
    """What in the bytes a BBS terminal would show wrongly: a C0 byte it shows as a glyph, or an
    escape sequence left unfinished before the next one (or at the end); None when there is none."""
    i = 0
    while i < len(data):
        byte = data[i]
        if byte < 0x20 and byte not in ACTED_ON:
            return f"C0 byte {byte:#04x} at {i}"
        if byte != 0x1B:
            i += 1
            continue
        kind = data[i + 1:i + 2]
        if kind == b"P":
            end = data.find(b"\x1b\\", i + 2)
            if end < 0:
                return f"a device control string unfinished at {i}"
            i = end + 2
            continue
        if kind != b"[":
            return f"ESC {kind!r} at {i}"
        end = i + 2
        while end < len(data) and 0x20 <= data[end] <= 0x3F:
            end += 1
        if end == len(data) or not 0x40 <= data[end] <= 0x7E:
            return f"a control sequence unfinished at {i}: {bytes(data[i:end + 1])!r}"
        i = end + 1
    return None


class BbsScreen(pyte.Screen):
    """pyte takes CTerm's font selection (CSI Ps1 ; Ps2 SP D) for a cursor move: it is no move.
    And it erases only the cells it has stored, where a terminal erases every cell."""

    def erase_in_display(self, how=0, *args, **kwargs):
        if how == 2:
            for y in range(self.lines):
                for x in range(self.columns):
                    self.buffer[y][x] = self.cursor.attrs
            return
        super().erase_in_display(how, *args, **kwargs)

    def cursor_back(self, count=None, *font_selection):
        if not font_selection:
            super().cursor_back(count)


class Caller:
    def __init__(self, zuk, arguments, inbox, terminal="ansi", socket_buffer=None, connection=None, size=(80, 25)):
        """`terminal`: "ansi" answers the size and the device attributes as a VT would, "cterm"
        as SyncTERM with a free font slot 44, "none" answers nothing."""
        self.terminal = terminal
        self.size = size
        self.data = bytearray()
        self.screen = BbsScreen(COLUMNS, ROWS)
        self.fed = 0
        self.stream = pyte.Stream(self.screen)
        self.process = None
        if connection is not None:
            self.socket = connection
        else:
            ours, theirs = socket.socketpair()
            if socket_buffer:
                theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, socket_buffer)
                ours.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, socket_buffer)
            self.process = subprocess.Popen([zuk, "--door", "--inbox", inbox] + list(arguments), stdin=theirs,
                                            stdout=theirs, stderr=subprocess.PIPE)
            theirs.close()
            self.socket = ours
        self.closed = False
        self.answers = {}

    def _answer(self):
        # Each question as often as it was asked, in the order of the kinds below.
        if self.terminal == "none":
            return
        text = bytes(self.data)
        attributes = CTERM_ATTRIBUTES if self.terminal == "cterm" else b"\x1b[?1;0c"
        # A terminal answers in the order it was asked, and the device attributes are always asked
        # last: the font state, asked in the same round, is answered before them.
        questions = [(b"\x1b[6n", b"\x1b[%d;%dR" % (self.size[1], self.size[0]))]
        if self.terminal == "cterm":
            questions.append((b"\x1b[=1n", b"\x1b[=1;44;99;0;0;0;0n"))
        questions.append((b"\x1b[c", attributes))
        for question, answer in questions:
            asked = text.count(question)
            while self.answers.get(question, 0) < asked:
                self.answers[question] = self.answers.get(question, 0) + 1
                self.send(answer)

    def _feed_screen(self):
        # Device control strings (the CTerm font) are not for the screen; pyte does not know them.
        while self.fed < len(self.data):
            start = self.data.find(b"\x1bP", self.fed)
            end = len(self.data) if start < 0 else start
            if start < 0 and self.data.endswith(b"\x1b"):
                end -= 1  # perhaps the start of one
            self.stream.feed(decode_cp437(bytes(self.data[self.fed:end])))
            self.fed = end
            if start < 0:
                return
            terminator = self.data.find(b"\x1b\\", start)
            if terminator < 0:
                return
            self.fed = terminator + 2

    def pump(self, seconds):
        """Reads what comes for `seconds`; False once the far end has closed."""
        deadline = time.monotonic() + seconds
        while not self.closed:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.socket], [], [], min(left, 0.05))
            if not ready:
                continue
            try:
                chunk = self.socket.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                self.closed = True
                break
            self.data += chunk
            self._feed_screen()
            self._answer()
        return not self.closed

    def shows(self, text):
        return any(text in line for line in self.screen.display)

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.shows(text):
                return True
            if not self.pump(0.05):
                return self.shows(text)
        return False

    def send(self, data):
        try:
            self.socket.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            self.closed = True

    def hang_up(self):
        self.socket.close()
        self.closed = True

    def wait_end(self, timeout=10):
        """The exit status, reading the output meanwhile; None when it did not end in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.closed:
                self.pump(0.05)
            status = self.process.poll()
            if status is not None:
                if not self.closed:
                    self.pump(0.2)
                return status
            if self.closed:
                time.sleep(0.01)
        return None

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def run_scenarios(table, argv, programs):
    """Runs a door script's scenarios, (name, test) pairs, as tests/support/scenarios.py does,
    with `argv`, its command line: each test gets the programs it names, as attributes called as
    `programs` says, and `work`, a scratch folder of the test's own."""

    @contextlib.contextmanager
    def start(arguments):
        if len(arguments) != len(programs):
            raise Failure(f"{os.path.basename(sys.argv[0])} takes {len(programs)} programs: {', '.join(programs)}")
        with tempfile.TemporaryDirectory() as work:
            yield types.SimpleNamespace(work=work, **{name: os.path.abspath(path)
                                                      for name, path in zip(programs, arguments)})

    return scenarios.run(table, argv, start, expected=(Failure,))


def naws(columns, rows):
    """A telnet client's report of its window size (NAWS)."""
    return bytes([255, 250, 31, columns >> 8, columns & 255, rows >> 8, rows & 255, 255, 240])


def writer_answers(name_letter="a"):
    """Keys that fill the writer form: 13 answers, the key that ends "Kick a Key" and starts the
    name, and the rest of the name."""
    return b"".join(name_letter.encode() + b"\r" for _ in range(13))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def application_files(inbox):
    return sorted(name for name in os.listdir(inbox) if name != LOG and not name.startswith("."))


def part_files(inbox):
    """Hidden files the inbox did not mean to keep: parts of applications left behind."""
    return sorted(name for name in os.listdir(inbox) if name.startswith(".") and name != COUNTS)


def start_telnet_service(zuk, inbox, port):
    """systemd-socket-activate hands each connection to a new zuk --telnet, as a systemd socket
    with Accept=yes does."""
    # It passes its children only the environment it is told to.
    service = subprocess.Popen(["systemd-socket-activate", "--accept", "--inetd", "-l", f"127.0.0.1:{port}",
                                "-E", "ZUK_CONFIG", zuk, "--telnet", "--inbox", inbox], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    # It says so on standard error once it listens.
    said = b""
    deadline = time.monotonic() + 10
    while b"Listening on" not in said and time.monotonic() < deadline:
        ready, _, _ = select.select([service.stderr], [], [], 0.1)
        if ready:
            chunk = os.read(service.stderr.fileno(), 4096)
            if not chunk:
                break
            said += chunk
    if b"Listening on" not in said:
        service.kill()
        raise RuntimeError(f"the telnet service does not listen: {said.decode(errors='replace')}")
    return service
