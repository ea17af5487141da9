#!/usr/bin/env python3
"""The telnet service's quick try of the README and zuk-door(7), pasted into a fresh shell at the
top of a checkout as printed (only the port is a free one, and the inbox a scratch folder), and
called by Debian's telnet client in tmux showing UTF-8: the title in the program's words, a whole
writer application, its file and its log line in the inbox the commands made.

Usage: telnet_quick_try_test.py BUILD_DIR README MANUAL_PAGE"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from documents import manual_has_commands, readme_block  # noqa: E402

SKIP = 77


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Tmux:
    def __init__(self, work, command):
        self.socket = os.path.join(work, "tmux.socket")
        self.base = ["tmux", "-u", "-S", self.socket]
        subprocess.run(self.base + ["-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", command],
                       check=True, env=dict(os.environ, LANG="C.UTF-8", TERM="xterm-256color"))

    def screen(self):
        return subprocess.run(self.base + ["capture-pane", "-p"], capture_output=True, text=True).stdout

    def wait_for(self, text, seconds=30):
        deadline = time.monotonic() + seconds
        while text not in self.screen():
            expect(time.monotonic() < deadline, "the caller never saw %r:\n%s" % (text, self.screen()))
            time.sleep(0.1)

    def keys(self, *keys):
        subprocess.run(self.base + ["send-keys"] + list(keys), check=True)

    def text(self, text):
        subprocess.run(self.base + ["send-keys", "-l", text], check=True)

    def wait_for_end(self, seconds=30):
        """telnet ends when the program hangs up, and the session with it."""
        deadline = time.monotonic() + seconds
        while subprocess.run(self.base + ["has-session"], capture_output=True).returncode == 0:
            expect(time.monotonic() < deadline, "the call did not end:\n" + self.screen())
            time.sleep(0.1)

    def close(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True)


def main(arguments):
    if len(arguments) != 3:
        raise Failure("telnet_quick_try_test.py takes BUILD_DIR README MANUAL_PAGE")
    build, readme, page = arguments
    for program in ("systemd-socket-activate", "telnet", "tmux", "man"):
        if shutil.which(program) is None:
            print("skipped: %s is not installed" % program)
            return SKIP
    commands = readme_block(readme, "A quick try of the telnet service")
    missing = manual_has_commands(page, commands)
    expect(not missing, "zuk-door(7) lacks the README's quick try: %r" % missing)
    # The plain service: the caller's terminal is asked what it shows.
    expect("--telnet --inbox" in commands and "--utf8" not in commands and "mkdir -p /tmp/zuk-inbox" in commands,
           "the quick try:\n" + commands)

    work = tempfile.mkdtemp(prefix="zuk-quick-try-")
    checkout = os.path.join(work, "checkout")
    os.makedirs(os.path.join(checkout, "build"))
    os.symlink(os.path.join(os.path.abspath(build), "zuk"), os.path.join(checkout, "build", "zuk"))
    inbox = os.path.join(work, "inbox")
    port = free_port()
    pasted = commands.replace("/tmp/zuk-inbox", inbox).replace("127.0.0.1:2323", "127.0.0.1:%d" % port)
    log = open(os.path.join(work, "shell.log"), "w")
    # A fresh shell: no variables of this one but a PATH without the build tree on it.
    shell = subprocess.Popen(["env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + work, "sh", "-c", pasted],
                             cwd=checkout, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    tmux = None
    try:
        deadline = time.monotonic() + 30
        while True:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            expect(shell.poll() is None and time.monotonic() < deadline,
                   "the quick try does not listen:\n" + open(log.name).read())
            time.sleep(0.1)
        tmux = Tmux(work, "telnet 127.0.0.1 %d" % port)
        tmux.wait_for("Press a Key")
        tmux.wait_for("Zukandervollmar")
        tmux.text(" ")
        tmux.wait_for("Apply As Writer")
        tmux.keys("Enter")
        tmux.wait_for("Handle")
        for field in range(13):
            tmux.text("t%d" % (field % 10))
            tmux.keys("Enter")
        tmux.wait_for("Kick a Key")
        tmux.text("TEL")
        tmux.keys("Enter")
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(inbox, "TEL.ZUK")):
            expect(time.monotonic() < deadline, "no TEL.ZUK in the inbox:\n" + tmux.screen())
            time.sleep(0.1)
        tmux.wait_for("Apply As Writer")
        tmux.keys("Up", "Enter")
        tmux.wait_for("Written By:")
        tmux.text(" ")
        tmux.wait_for_end()
        stored = open(os.path.join(inbox, "TEL.ZUK"), "rb").read()
        expect(stored.startswith(b"     Writer App\r\n") and b"t1\r\n" in stored, "TEL.ZUK holds %r" % stored)
        lines = open(os.path.join(inbox, "received.log")).read().splitlines()
        expect(len(lines) == 1 and lines[0].split("\t")[4] == "TEL.ZUK", "received.log holds %r" % lines)
    finally:
        if tmux:
            tmux.close()
        os.killpg(shell.pid, signal.SIGTERM)
        shell.wait(timeout=10)
        log.close()
        shutil.rmtree(work, ignore_errors=True)
    print("the quick try, pasted as printed, takes a telnet caller's application")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
