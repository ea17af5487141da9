#!/usr/bin/env python3
"""zuk --telnet through a client nobody here wrote: Debian's telnet, in tmux on a private socket,
connected to systemd-socket-activate, which starts one zuk --telnet per connection. The title,
the menu, a whole writer application into the inbox, Quit. At each resting point the screen the
client shows must be, character for character, zuk-replay's screen after the same keys.

tmux is a UTF-8 terminal; what the client writes goes to it through cp437_to_utf8.py, which turns
each code page 437 byte into its character with Python's own code page table.

Usage: telnet_client_test.py ZUK ZUK_REPLAY"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from callers import application_files, free_port, start_telnet_service  # noqa: E402

SKIP = 77
UTF8_LOCALE = {"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}


class Failure(Exception):
    pass


class Tmux:
    def __init__(self, command):
        self.name = f"zuk-telnet-{os.getpid()}"
        self.environment = dict(os.environ, **UTF8_LOCALE)
        self.environment.pop("TMUX", None)
        self.run("-u", "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", command)

    def run(self, *arguments, check=True):
        return subprocess.run(["tmux", "-L", self.name] + list(arguments), env=self.environment, check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def screen(self):
        """The 25 rows the client shows, as code page 437 text."""
        result = self.run("capture-pane", "-p", check=False)
        if result.returncode != 0:
            return None
        rows = [line.decode("utf-8", errors="replace").rstrip() for line in result.stdout.split(b"\n")[:25]]
        return rows + [""] * (25 - len(rows))

    def type(self, keys):
        self.run("send-keys", "-l", keys)

    def press(self, key):
        self.run("send-keys", key)

    def alive(self):
        return self.run("has-session", check=False).returncode == 0

    def close(self):
        self.run("kill-server", check=False)


def replay_screen(replay, script, work):
    path = os.path.join(work, "replay.txt")
    subprocess.run([replay, "--text", path, "-"], input=script.encode(), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(path, encoding="utf-8") as dump:
        lines = dump.read().split("\n")
    start = lines.index("characters") + 2
    return [line[3:].rstrip() for line in lines[start:start + 25]]


def wait_for(tmux, text, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        screen = tmux.screen()
        if screen and any(text in row for row in screen):
            return screen
        time.sleep(0.05)
    raise Failure(f"the client never showed {text!r}:\n" + "\n".join(tmux.screen() or []))


def wait_for_screen(tmux, expected, what, timeout=10):
    deadline = time.monotonic() + timeout
    screen = None
    while time.monotonic() < deadline:
        screen = tmux.screen()
        if screen == expected:
            return
        time.sleep(0.05)
    differences = [f"row {n + 1}: client {got!r}\n        replay {want!r}"
                   for n, (got, want) in enumerate(zip(screen or [""] * 25, expected)) if got != want]
    raise Failure(f"{what}: the client's screen is not zuk-replay's:\n" + "\n".join(differences[:6]))


def main():
    zuk, replay = sys.argv[1], sys.argv[2]
    for tool in ("tmux", "telnet", "systemd-socket-activate"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed (tools/install-dependencies installs it)")
            return 1
    with tempfile.TemporaryDirectory() as work:
        inbox = os.path.join(work, "inbox")
        os.mkdir(inbox)
        port = free_port()
        service = start_telnet_service(zuk, inbox, port)
        show_cp437 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cp437_to_utf8.py")
        tmux = Tmux(f"telnet 127.0.0.1 {port} | {sys.executable} {show_cp437}")
        try:
            wait_for(tmux, "Press a Key To Continue")
            tmux.type("x")
            wait_for_screen(tmux, replay_screen(replay, '"x"', work), "the menu")
            tmux.press("Enter")
            wait_for(tmux, "Handle [")
            script = '"x" Enter'
            for answer in ["Ace", "Ada", "33", "555", "Net", "Pens", "Zines", "Ten", "One", "Two", "Three", "Four",
                           "Five"]:
                tmux.type(answer)
                tmux.press("Enter")
                script += f' "{answer}" Enter'
            tmux.type("A")
            wait_for(tmux, "What Should We Name The FIle?")
            tmux.type("CE")
            tmux.press("Enter")
            script += ' "A" "CE" Enter'
            wait_for_screen(tmux, replay_screen(replay, script, work), "the menu after the application")
            tmux.press("Down")
            tmux.press("Down")
            tmux.press("Enter")
            wait_for(tmux, "Written By:")
            tmux.type("q")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and "Connection closed by foreign host." not in "\n".join(
                    tmux.screen() or ["Connection closed by foreign host."]):
                time.sleep(0.05)
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1
        finally:
            tmux.close()
            service.terminate()
            service.wait()
        files = application_files(inbox)
        if files != ["ACE.ZUK"]:
            print(f"FAIL: the inbox holds {files}")
            return 1
        # The caller as the log has them: how they came, and from where.
        with open(os.path.join(inbox, "received.log"), encoding="utf-8") as log:
            fields = [line.split("\t") for line in log.read().splitlines()]
        if len(fields) != 1 or fields[0][1] != "telnet" or fields[0][5] != "127.0.0.1":
            print(f"FAIL: the log says {fields}, not node telnet from 127.0.0.1")
            return 1
        with open(os.path.join(inbox, "ACE.ZUK"), "rb") as stored:
            lines = stored.read().split(b"\r\n")
        if lines[0] != b"     Writer App" or lines[2] != b"\xc0\xc4\xc4\xfeAce" or len(lines) != 16:
            print(f"FAIL: ACE.ZUK is not the application typed: {lines[:4]}")
            return 1
        with open(os.path.join(inbox, "received.log"), encoding="utf-8") as log:
            entries = log.read().splitlines()
        # The file, and the terminal the telnet client named (TTYPE, from TERM in tmux).
        if len(entries) != 1 or entries[0].split("\t")[4:5] != ["ACE.ZUK"] or not entries[0].split("\t")[6]:
            print(f"FAIL: received.log: {entries}")
            return 1
    print("Debian's telnet showed zuk-replay's screens; the application is in the inbox and logged")
    return 0


if __name__ == "__main__":
    sys.exit(main())
