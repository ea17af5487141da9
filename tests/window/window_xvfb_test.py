#!/usr/bin/env python3
"""zuk-window end to end on a virtual X server: xdotool types a script's keys into the real
window, xwd photographs it, and each photograph must be, pixel for pixel at the window's scale,
the replay harness's picture after the same keys. Also the ways a run ends: Ctrl-Break (the
screen kept until a key, status 255), the window closed (255 at once) and the normal end (the
window closes, status 0).

Every wait ends on what it waits for: a run's window is taken from the X server's MapNotify
event, the end of a run from the process itself; the screen, which sends no event, is
photographed until it is right. The time bounds only end a run that hangs.

Each scenario runs alone with --only NAME (--list names them), on an X server of its own. Exit
status 77 (a skip) only when the virtual X server cannot run here."""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xpictures  # noqa: E402
import xwatch  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scenarios  # noqa: E402
import xvfb  # noqa: E402

SCALE = 2
# Bounds for a program that hangs or a screen that never comes right. Every wait ends as soon as
# what it waits for is there, so these only say how long a broken run takes to be reported.
HANG_LIMIT = 120
# A keycode that the virtual X server's keymap leaves without a key.
SPARE_KEYCODE = 248


class Failure(Exception):
    pass


def start_x_server():
    """Starts Xvfb on a free display; returns (process, display name)."""
    if shutil.which("Xvfb") is None:
        raise scenarios.Skip("Xvfb is not installed")
    for tool in ("xdotool", "xwd", "xmodmap"):
        if shutil.which(tool) is None:
            # The X server could run: a missing tool is a fault of the set-up, not a skip.
            raise Failure(f"{tool} is not installed (tools/install-dependencies installs it)")
    # -noreset (in xvfb.start): a server that resets whenever its last client goes refuses a
    # client meanwhile, and SDL would then have taken its offscreen driver with no window at all.
    try:
        server, display = xvfb.start("2400x1600x24", HANG_LIMIT)
    except xvfb.Unavailable as reason:
        raise scenarios.Skip(str(reason))
    # The server's keymap has no key for é. xdotool would map a spare key to it for the moment
    # of typing and map it back, and a loaded machine let the window look the key up after that,
    # when it stood for nothing: é gets a key of its own for the whole run.
    subprocess.run(["xmodmap", "-display", display, "-e", f"keycode {SPARE_KEYCODE} = eacute Eacute"], check=True)
    return server, display


class Harness:
    def __init__(self, window_program, replay_program, display, workdir):
        self.window_program = window_program
        self.replay_program = replay_program
        self.display = display
        self.workdir = workdir
        # The program sees this X server and nothing of the session the tests run in: no Wayland
        # display it could open instead, no session bus or input method that could take its keys
        # (nor a bus started for it on this display).
        self.env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy",
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(workdir, "no-session-bus"))
        for variable in ("SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XMODIFIERS", "SDL_IM_MODULE"):
            self.env.pop(variable, None)
        self.pictures = 0

    def replay(self, tokens, cwd=None):
        """Runs the harness on `tokens`; returns the paths of its picture, cell, font and report
        dumps and what it wrote on standard output."""
        self.pictures += 1
        base = os.path.join(self.workdir, f"replay{self.pictures}")
        script = base + ".script"
        with open(script, "w", encoding="utf-8") as f:
            f.write(" ".join(tokens) + "\n")
        dumps = {"png": base + ".png", "cells": base + ".cells", "font": base + ".font", "report": base + ".report"}
        result = subprocess.run([self.replay_program, "--png", dumps["png"], "--cells", dumps["cells"], "--font",
                                 dumps["font"], "--report", dumps["report"], script], cwd=cwd or self.workdir,
                                stdout=subprocess.PIPE, check=False, timeout=60)
        if not os.path.exists(dumps["png"]):
            raise Failure(f"zuk-replay wrote no picture for: {' '.join(tokens)}")
        return dumps, result.stdout

    def replay_picture(self, tokens, scale=SCALE):
        """The harness's picture after `tokens`, scaled as the window shows it."""
        dumps, _ = self.replay(tokens)
        return xpictures.scaled(xpictures.read_png(dumps["png"]), scale)


class Run:
    """One run of zuk-window."""

    def __init__(self, harness, name):
        self.harness = harness
        self.name = name
        self.rundir = os.path.join(harness.workdir, name)
        os.makedirs(self.rundir, exist_ok=True)
        self.output = open(os.path.join(self.rundir, "stdout"), "wb")
        self.errors = open(os.path.join(self.rundir, "stderr"), "wb")
        watch = xwatch.MapWatch(harness.display)
        try:
            self.process = subprocess.Popen([harness.window_program, "--scale", str(SCALE)], cwd=self.rundir,
                                            env=harness.env, stdout=self.output, stderr=self.errors)
            self.window = self.find_window(watch)
        finally:
            watch.close()
        self.xdotool("windowfocus", "--sync", self.window)
        self.shots = 0

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *arguments], env=self.harness.env, capture_output=True, text=True,
                                timeout=HANG_LIMIT)
        return result.stdout.strip()

    def find_window(self, watch):
        """The window, the moment the X server maps it."""
        try:
            return watch.wait_for_window_of(self.process, HANG_LIMIT)
        except xwatch.ProcessEnded as ended:
            raise Failure(f"{self.name}: zuk-window ended at once with {ended}: {self.standard_error()}")
        except xwatch.WindowTimeout as timeout:
            raise Failure(f"{self.name}: no window appeared {timeout}: {self.standard_error()}")

    def screenshot(self):
        self.shots += 1
        path = os.path.join(self.rundir, f"shot{self.shots}.xwd")
        subprocess.run(["xwd", "-silent", "-id", self.window, "-out", path], env=self.harness.env, check=True,
                       timeout=HANG_LIMIT)
        return xpictures.read_xwd(path)

    def wait_for_picture(self, expected, what, timeout=HANG_LIMIT):
        """Photographs the window until it shows `expected`: it may still be drawing, or its cursor
        may be in the other half of its blink."""
        deadline = time.monotonic() + timeout
        difference = "no photograph"
        while time.monotonic() < deadline:
            difference = xpictures.first_difference(self.screenshot(), expected)
            if difference is None:
                return
            time.sleep(0.05)
        raise Failure(f"{self.name}: {what}: {difference}")

    def wait_for_drawing(self):
        deadline = time.monotonic() + HANG_LIMIT
        while time.monotonic() < deadline:
            if any(self.screenshot().rgb):
                return
            time.sleep(0.05)
        raise Failure(f"{self.name}: the window stayed black")

    def wait_for_end(self, timeout=HANG_LIMIT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def standard_error(self):
        self.errors.flush()
        with open(os.path.join(self.rundir, "stderr"), "rb") as f:
            return f.read().decode(errors="replace").strip()[-2000:]

    def window_exists(self):
        return self.window in self.xdotool("search", "--pid", str(self.process.pid)).split()

    def close_window(self):
        xwatch.close_window(self.harness.display, int(self.window))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.output.close()
        self.errors.close()

    def standard_output(self):
        self.output.flush()
        with open(os.path.join(self.rundir, "stdout"), "rb") as f:
            return f.read()


def typed_steps(run, harness, steps, tokens):
    """Types each step's keys into the window and compares it with the harness's picture after
    the same tokens."""
    for replay_tokens, xdotool_arguments, what in steps:
        tokens.extend(replay_tokens)
        run.xdotool(*xdotool_arguments)
        run.wait_for_picture(harness.replay_picture(tokens), what)


def ctrl_break_keeps_the_final_screen(harness):
    run = Run(harness, "ctrl-break")
    try:
        run.wait_for_drawing()
        tokens = []
        typed_steps(run, harness, [
            (['" "'], ["key", "space"], "the menu after the opening"),
            (["Down"], ["key", "Down"], "the highlight on item 2"),
            (["Down", "Down"], ["key", "Down", "Down"], "the highlight wrapped to item 1"),
            (["Enter"], ["key", "Return"], "the writer form"),
            (['"Ann"', "code:130"], ["type", "--delay", "40", "Anné"], "typed text, é as code 130"),
            (["code:130"], ["keydown", "Alt_L", "key", "KP_1", "KP_3", "KP_0", "keyup", "Alt_L"],
             "Alt with 1 3 0 typed on the keypad"),
            (["Backspace", "Tab"], ["key", "BackSpace", "Tab"], "Backspace, and Tab kept as code 9"),
            (["Left", "F12", "code:1", "Esc", "code:0", "code:30"], ["key", "Left", "F12", "ctrl+a", "Escape", "alt+a"],
             "extended keys as 0 and their scan codes, Ctrl-A, Esc, Alt-A"),
            (["Break"], ["key", "ctrl+c"], "the screen after Ctrl-C"),
        ], tokens)
        time.sleep(0.5)
        if run.process.poll() is not None:
            raise Failure("after Ctrl-Break the window did not wait for a key")
        run.wait_for_picture(harness.replay_picture(tokens), "the final screen kept")
        run.xdotool("key", "space")
        status = run.wait_for_end()
        if status != 255:
            raise Failure(f"after Ctrl-Break and a key the status is {status}, not 255")
    finally:
        run.stop()


def a_failed_file_step_shows_its_report_at_the_cursor(harness):
    """A name whose file cannot be created: the report goes to standard output and, as on the
    PC's console, onto the screen at the cursor; the screen stays until a key, and the status is
    the error number. A directory of that name is refused (5), and so is a FIFO, at once, with
    no wait for a reader that would hold the window where no key or close reaches it (152)."""
    failed_file_step(harness, "directory", os.makedirs, 5)
    failed_file_step(harness, "fifo", os.mkfifo, 152)


def failed_file_step(harness, obstacle, make_obstacle, error_number):
    answers = 13  # the writer form
    tokens = ['" "', "Enter"] + ['"x"', "Enter"] * answers + ['"A"', '"B"', "Enter"]
    replay_dir = os.path.join(harness.workdir, f"failed-step-{obstacle}-replay")
    os.makedirs(replay_dir)
    make_obstacle(os.path.join(replay_dir, "AB.ZUK"))
    dumps, report = harness.replay(tokens, cwd=replay_dir)
    if not report.startswith(b"Runtime error %03d " % error_number):
        raise Failure(f"the harness shows no failed step {error_number} for these keys: {report!r}")
    with open(dumps["report"], encoding="utf-8") as f:
        facts = dict(line.split(": ", 1) for line in f.read().splitlines())
    column, row = (int(n) for n in facts["cursor"].split())
    status = int(facts["exit-status"])
    with open(dumps["cells"], "rb") as f:
        cells = f.read()
    text = report.rstrip(b"\r\n")
    # The harness's screen shows the report as well: written at the cursor, its CR LF leaves the
    # cursor at the start of the next row.
    if column != 1 or row < 2:
        raise Failure(f"after the report the harness's cursor is at {column} {row}, not at a row's start")
    report_row = bytes(cells[(row - 2) * 160:(row - 1) * 160:2])
    if text not in report_row:
        raise Failure(f"the harness's screen shows no report on the row above the cursor: {report_row!r}")
    expected = xpictures.scaled(xpictures.read_png(dumps["png"]), SCALE)

    run = Run(harness, f"failed-step-{obstacle}")
    make_obstacle(os.path.join(run.rundir, "AB.ZUK"))
    try:
        run.wait_for_drawing()
        typed_steps(run, harness, [(['" "'], ["key", "space"], "the menu after the opening"),
                                   (["Enter"], ["key", "Return"], "the writer form")], [])
        for _ in range(answers):
            run.xdotool("type", "--delay", "20", "x")
            run.xdotool("key", "Return")
        run.xdotool("type", "--delay", "20", "AB")
        run.xdotool("key", "Return")
        # The cursor has moved on to the next row: in its dark half the screen is exactly the
        # harness's, the report included.
        run.wait_for_picture(expected, "the report written at the cursor")
        if run.process.poll() is not None:
            raise Failure(f"the window did not stay after the failed step (status {run.process.returncode})")
        if run.standard_output() != report:
            raise Failure(f"standard output is {run.standard_output()!r}, not {report!r}")
        run.xdotool("key", "space")
        if run.wait_for_end() != status:
            raise Failure(f"the status is {run.process.returncode}, not the error number {status}")
    finally:
        run.stop()


def resizing_keeps_a_whole_scale_and_closing_is_ctrl_break(harness):
    run = Run(harness, "resize-and-close")
    try:
        run.wait_for_drawing()
        tokens = []
        typed_steps(run, harness, [(['" "'], ["key", "space"], "the menu after the opening")], tokens)
        # Too small for three times: twice, centred, with black borders.
        run.xdotool("windowmove", "--sync", run.window, "0", "0")
        run.xdotool("windowsize", "--sync", run.window, "1500", "1000")
        run.wait_for_picture(xpictures.letterboxed(harness.replay_picture(tokens), 1500, 1000, 110, 100),
                             "the menu in a 1500x1000 window")
        run.xdotool("windowsize", "--sync", run.window, "1920", "1200")
        run.wait_for_picture(harness.replay_picture(tokens, scale=3), "the menu in a 1920x1200 window")
        run.close_window()
        status = run.wait_for_end()
        if status != 255:
            raise Failure(f"after closing the window the status is {status}, not 255")
    finally:
        run.stop()


def the_normal_end_closes_the_window(harness):
    run = Run(harness, "normal-end")
    try:
        run.wait_for_drawing()
        typed_steps(run, harness, [
            (['" "'], ["key", "space"], "the menu after the opening"),
            (["Up"], ["key", "Up"], "the highlight wrapped to Quit"),
        ], [])
        # Keys wait their turn: the space is read once the credits have begun, whenever it comes.
        run.xdotool("key", "Return", "space")
        status = run.wait_for_end()
        if status != 0:
            raise Failure(f"after Quit and a key the status is {status}, not 0")
        if run.standard_output():
            raise Failure(f"the normal end wrote {run.standard_output()!r} to standard output")
    finally:
        run.stop()


@contextlib.contextmanager
def x_session(arguments):
    """A virtual X server of the scenario's own, and the harness in a scratch folder."""
    parser = argparse.ArgumentParser(prog="window_xvfb_test.py")
    parser.add_argument("--window", required=True)
    parser.add_argument("--replay", required=True)
    options = parser.parse_args(arguments)
    server, display = start_x_server()
    try:
        with tempfile.TemporaryDirectory(prefix="zuk-window-test-") as workdir:
            yield Harness(options.window, options.replay, display, workdir)
    finally:
        server.terminate()
        server.wait(timeout=10)


def telling_the_runs(test):
    """A scenario that, failing, shows what each of its runs wrote on standard error; with
    ZUK_WINDOW_TEST_KEEP, a folder, it keeps the runs' folders there."""
    def scenario(harness):
        try:
            test(harness)
        except Failure:
            for name in sorted(os.listdir(harness.workdir)):
                errors = os.path.join(harness.workdir, name, "stderr")
                if os.path.exists(errors) and os.path.getsize(errors) > 0:
                    with open(errors, encoding="utf-8", errors="replace") as f:
                        print(f"  {name} wrote on standard error:\n    " + f.read()[-2000:].replace("\n", "\n    "))
            keep = os.environ.get("ZUK_WINDOW_TEST_KEEP")
            if keep:
                shutil.copytree(harness.workdir, keep, dirs_exist_ok=True)
            raise
    return scenario


SCENARIOS = [(test.__name__, telling_the_runs(test)) for test in (
    ctrl_break_keeps_the_final_screen, a_failed_file_step_shows_its_report_at_the_cursor,
    resizing_keeps_a_whole_scale_and_closing_is_ctrl_break, the_normal_end_closes_the_window)]

if __name__ == "__main__":
    sys.exit(scenarios.run(SCENARIOS, sys.argv[1:], x_session, expected=(Failure,)))
