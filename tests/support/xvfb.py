"""A virtual X server for the tests that run real windows and terminals: it picks a free display
itself and says its number once it is ready."""

import os
import select
import shutil
import subprocess
import tempfile
import time


class Unavailable(Exception):
    """No X server could be started here; the tests that need one skip."""


def start(screen, hang_limit):
    """Starts Xvfb with one screen of `screen` ("WxHxD"); returns (process, display name)."""
    if shutil.which("Xvfb") is None:
        raise Unavailable("Xvfb is not installed")
    read_end, write_end = os.pipe()
    # Its messages go to a file: a pipe nobody reads would stop the server once it is full.
    messages = tempfile.TemporaryFile()
    try:
        # -noreset: by default the server resets each time its last client goes, as it does between
        # two runs of a test, and refuses a client that connects meanwhile.
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", screen, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=messages)
    except OSError as error:
        os.close(read_end)
        os.close(write_end)
        raise Unavailable(f"Xvfb cannot start: {error}")
    os.close(write_end)
    # The display number comes once the server is ready; the pipe ends when the server does.
    number = b""
    deadline = time.monotonic() + hang_limit
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if not select.select([read_end], [], [], deadline - time.monotonic())[0]:
            break
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        messages.seek(0)
        raise Unavailable(f"Xvfb gave no display number: {messages.read().decode(errors='replace').strip()[-300:]}")
    return server, ":" + number.decode().strip()
