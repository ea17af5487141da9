"""One caller of `zuk --door` as a BBS would start it: the program on one end of a socket pair,
its screen read by pyte (an ANSI interpreter nobody here wrote) after code page 437 decoding, the
start's questions answered as a plain ANSI-BBS terminal answers them. Enough for a whole writer
application, for the tests that check where it lands."""

import select
import socket
import subprocess
import time

import pyte

KEY_UP = b"\x1b[A"


class DoorCaller:
    def __init__(self, command, timeout=60):
        """`command` starts the door: its standard input and output are the caller's connection."""
        ours, theirs = socket.socketpair()
        self.process = subprocess.Popen(command, stdin=theirs, stdout=theirs, stderr=subprocess.PIPE)
        theirs.close()
        self.socket = ours
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.timeout = timeout
        self.heard = bytearray()

    def _read(self, seconds):
        ready, _, _ = select.select([self.socket], [], [], seconds)
        if not ready:
            return True
        data = self.socket.recv(65536)
        if not data:
            return False
        self.heard += data
        # The size asked for with a cursor report, and the device attributes of a VT.
        if b"\x1b[6n" in data:
            self.socket.sendall(b"\x1b[25;80R")
        if b"\x1b[c" in data:
            self.socket.sendall(b"\x1b[?1;0c")
        self.stream.feed(data.decode("cp437"))
        return True

    def row(self, number):
        return self.screen.display[number - 1]

    def wait_for(self, row, text):
        deadline = time.monotonic() + self.timeout
        while text not in self.row(row):
            if time.monotonic() > deadline or not self._read(0.2):
                raise AssertionError("the caller never saw %r on row %d; the screen:\n%s" %
                                     (text, row, "\n".join(self.screen.display)))

    def send(self, data):
        self.socket.sendall(data)

    def finish(self):
        """The end of the call: the program's status and what it said on standard error."""
        deadline = time.monotonic() + self.timeout
        while self.process.poll() is None and time.monotonic() < deadline:
            if not self._read(0.2):
                break
        try:
            status = self.process.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.socket.close()
        return status, self.process.stderr.read().decode(errors="replace")


def apply_as_writer(caller, name, answer="x"):
    """A whole writer application stored as NAME, then Quit and the credits: the call ends."""
    caller.wait_for(1, "Press a Key")
    caller.send(b" ")
    caller.wait_for(11, "Apply As Writer")
    caller.send(b"\r")
    caller.wait_for(6, "Handle")
    caller.send((answer + "\r").encode() * 13)
    caller.wait_for(24, "Kick a Key")
    caller.send(name.encode("cp437") + b"\r")
    caller.wait_for(11, "Apply As Writer")
    caller.send(KEY_UP + b"\r")
    caller.wait_for(16, "Written By:")
    caller.send(b" ")
    return caller.finish()


if __name__ == "__main__":
    import sys
    print(apply_as_writer(DoorCaller(sys.argv[2:]), sys.argv[1]))
