#!/usr/bin/env python3
"""The door as its callers meet it: the real `zuk --door` on a socket, read by pyte.

- A CTerm terminal gets the program's character set (the font bytes decode to what zuk-replay
  dumps) and font 0 again at every end; a plain ANSI-BBS terminal gets no font bytes.
- Idle callers, callers whose time runs out and callers who stop reading are warned and dropped
  with their own statuses, the screen put back.
- A caller smaller than 80x22 gets the size notice until telnet reports a large enough window.
- Hang-ups at random moments (the connection closed, or SIGHUP): the process ends by itself with
  the hang-up status (the slowest end is printed), no temporary file is left, and every file is
  whole.
- Many telnet callers (through systemd-socket-activate, one process each) finishing at once with
  the same name all keep their files, one log line each.

Usage: door_calls_test.py [--list | --only SCENARIO] ZUK ZUK_REPLAY"""

import base64
import fcntl
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from callers import (ANSI_CALLERS_TERMINAL, Caller, Failure, application_files, expect, free_port, naws,  # noqa: E402
                     part_files, run_scenarios, start_telnet_service, stream_fault, writer_answers)

HANG_UP_STATUS, IDLE_STATUS, OUT_OF_TIME_STATUS = 122, 120, 121
GIVE_BACK = b"\x1b[0m\x1b[?25h\x1b[?7h\x1b[25;1H\r\n"
# Long enough for a loaded machine; a run still going after it is one that does not end.
HANG_LIMIT = 20
HEADER = b"     Writer App\r\n" + b"-" * 80 + b"\r\n"


def writer_file(answer_letter):
    return HEADER + b"".join(b"\xc0\xc4\xc4\xfe" + answer_letter + b"\r\n" for _ in range(13))


def apply_as_writer(caller, name=b"ACE", letter="a"):
    """Title, menu, the writer form and the name; back at the menu."""
    expect(caller.wait_for("Press a Key To Continue"), "no title prompt")
    caller.send(b"x")
    expect(caller.wait_for("Apply As Writer"), "no menu")
    caller.send(b"\r")
    expect(caller.wait_for("Handle ["), "no writer form")
    caller.send(writer_answers(letter) + name[:1])
    expect(caller.wait_for("What Should We Name The FIle?"), "no naming screen")
    caller.send(name[1:] + b"\r")
    expect(caller.wait_for("Apply As Writer"), "no menu after the application")


def quit_program(caller):
    caller.send(b"\x1b[B\x1b[B\r")
    expect(caller.wait_for("Written By:"), "no credits")
    caller.send(b"x")


# ---- The CTerm font -----------------------------------------------------------------------------

def test_cterm_font(zuk, replay, work):
    font_dump = os.path.join(work, "font.bin")
    subprocess.run([replay, "--font", font_dump, "-"], input=b"", check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(font_dump, "rb") as dump:
        program_font = dump.read()
    expect(len(program_font) == 4096, f"zuk-replay's font dump is {len(program_font)} bytes")

    endings = {
        "Quit": (lambda caller: quit_program(caller), 0),
        "Ctrl-Break": (lambda caller: caller.send(b"\x03"), 255),
        "idle": (lambda caller: None, IDLE_STATUS),
    }
    for name, (end, status) in endings.items():
        inbox = tempfile.mkdtemp(dir=work)
        caller = Caller(zuk, ["--idle", "2"] if name == "idle" else [], inbox, terminal="cterm")
        try:
            expect(caller.wait_for("Press a Key To Continue"), "no title prompt")
            if name != "idle":
                caller.send(b"x")
                expect(caller.wait_for("Apply As Writer"), "no menu")
            end(caller)
            got = caller.wait_end(10)
            expect(got == status, f"CTerm, {name}: status {got}, not {status}")
        finally:
            caller.kill()
        data = bytes(caller.data)
        loads = re.findall(rb"\x1bPCTerm:Font:(\d+):([A-Za-z0-9+/=]*)\x1b\\", data)
        expect(len(loads) == 1, f"CTerm, {name}: {len(loads)} font loads")
        slot, encoded = loads[0]
        expect(slot == b"44", f"CTerm, {name}: the font went to slot {slot}, not the free slot 44")
        expect(base64.b64decode(encoded) == program_font, f"CTerm, {name}: the font is not the program's")
        selections = re.findall(rb"\x1b\[0;(\d+) D", data)
        expect(selections[:1] == [b"44"], f"CTerm, {name}: font selections {selections}")
        expect(selections[-1] == b"0", f"CTerm, {name}: the last font selection is {selections[-1]}, not 0")
        expect(data.rfind(b"\x1b[0;0 D") > data.rfind(b"\x1b[0;44 D"), f"CTerm, {name}: font 0 not at the end")
        expect(GIVE_BACK in data[data.rfind(b"\x1b[0;0 D"):], f"CTerm, {name}: the modes are not given back")

    inbox = tempfile.mkdtemp(dir=work)
    plain = Caller(zuk, [], inbox, terminal="ansi")
    try:
        expect(plain.wait_for("Press a Key To Continue"), "no title prompt")
        plain.send(b"x")
        expect(plain.wait_for("Apply As Writer"), "no menu")
        quit_program(plain)
        expect(plain.wait_end(10) == 0, "a plain terminal's run did not end with 0")
    finally:
        plain.kill()
    expect(b"CTerm" not in plain.data and not re.search(rb"\x1b\[[0-9;]* D", plain.data),
           "a plain ANSI-BBS terminal got font bytes")
    expect(plain.data.endswith(GIVE_BACK), "the modes are not given back at the end")
    print("CTerm font: loaded into the free slot, the program's own bytes, font 0 at every end; none elsewhere")


# ---- Time -----------------------------------------------------------------------------------------

def test_time_ends(zuk, work):
    inbox = tempfile.mkdtemp(dir=work)
    cases = [
        ("idle", ["--idle", "3"], IDLE_STATUS, "No key for a while: this call ends in"),
        ("time left", ["--minutes", "0"], OUT_OF_TIME_STATUS, None),
    ]
    for name, arguments, status, warning in cases:
        caller = Caller(zuk, arguments, inbox)
        try:
            started = time.monotonic()
            if warning:
                expect(caller.wait_for(warning, 5), f"{name}: no warning on row 25")
                expect(warning in caller.screen.display[24], f"{name}: the warning is not on row 25")
            got = caller.wait_end(10)
            expect(got == status, f"{name}: status {got}, not {status}")
            took = time.monotonic() - started
        finally:
            caller.kill()
        expect(bytes(caller.data).endswith(GIVE_BACK), f"{name}: the screen is not put back at the end")
        print(f"{name}: dropped with {status} after {took:.1f} s, the screen put back")

    # A key puts the idle end off; a caller who keeps typing but stops reading is dropped all the
    # same, since nothing can reach them.
    caller = Caller(zuk, ["--idle", "3"], inbox, socket_buffer=4096)
    try:
        started = time.monotonic()
        status = None
        while time.monotonic() - started < 15 and status is None:
            caller.send(b"H")  # a key that does nothing in the menu... and is typed in a field
            time.sleep(0.5)
            status = caller.process.poll()
        took = time.monotonic() - started
        expect(status == IDLE_STATUS, f"a caller who stops reading: status {status}, not {IDLE_STATUS}")
    finally:
        caller.kill()
    print(f"a caller who stops reading: dropped as idle after {took:.1f} s while typing")


def redraw_unread(caller, times=12):
    """Full redraws (a window size change each) while nothing is read: they fill the connection,
    and each one drops what is still queued. Spaced so that most are redraws of their own; the
    verdict does not depend on how many are."""
    for _ in range(times):
        caller.process.send_signal(signal.SIGWINCH)
        time.sleep(0.03)


def test_cut_off_frames(zuk, work, rounds=3):
    """A caller who stops reading part-way through a frame: what was queued is dropped for a full
    redraw, and later the run ends by a signal. The caller's terminal is never left inside a
    sequence, gets no byte that would end one (a BBS terminal shows it as a glyph), shows the
    screen redrawn, and gets the give-back."""
    inbox = tempfile.mkdtemp(dir=work)
    for round_number in range(rounds):
        caller = Caller(zuk, [], inbox, socket_buffer=4096)
        try:
            expect(caller.wait_for("Press a Key To Continue"), "no title prompt")
            caller.send(b"x")  # the menu
            redraw_unread(caller)
            expect(caller.wait_for("Apply As Writer"), f"round {round_number}: no menu after the redraws")
            caller.send(b"\r")  # the writer form
            redraw_unread(caller)
            caller.process.send_signal(signal.SIGTERM)
            while caller.pump(0.5):
                pass
        finally:
            caller.kill()
        data = bytes(caller.data)
        fault = stream_fault(data)
        expect(fault is None, f"cut-off frames, round {round_number}: {fault}")
        expect(data.endswith(GIVE_BACK), f"cut-off frames, round {round_number}: the screen is not put back")
    print("cut-off frames: dropped and ended whole, no sequence left unfinished, the screen put back")


# ---- Hang-ups -------------------------------------------------------------------------------------

def hang_up_once(zuk, inbox, rng):
    caller = Caller(zuk, [], inbox)
    try:
        moment = rng.uniform(0, 3.0)
        by_signal = rng.random() < 0.3
        started = time.monotonic()
        steps = [b"x", b"\r", writer_answers("h") + b"H", b"UP\r"]
        for step in steps:
            if time.monotonic() - started > moment:
                break
            caller.pump(rng.uniform(0, 0.3))
            caller.send(step)
        left = moment - (time.monotonic() - started)
        if left > 0:
            caller.pump(left)
        if by_signal:
            caller.process.send_signal(signal.SIGHUP)
        else:
            caller.hang_up()
        dropped = time.monotonic()
        # The bound only tells a run that goes on from one that ends; how fast it ends is printed.
        status = caller.wait_end(HANG_LIMIT)
        took = time.monotonic() - dropped
        return status, took, by_signal
    finally:
        caller.kill()


def test_hang_ups(zuk, work, runs=100, at_once=10):
    inbox = tempfile.mkdtemp(dir=work)
    rng = random.Random(20261222)
    results = []
    lock = threading.Lock()

    def run(seed):
        outcome = hang_up_once(zuk, inbox, random.Random(seed))
        with lock:
            results.append(outcome)

    seeds = [rng.randrange(1 << 30) for _ in range(runs)]
    for start in range(0, runs, at_once):
        threads = [threading.Thread(target=run, args=(seed,)) for seed in seeds[start:start + at_once]]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    slowest = 0.0
    for status, took, by_signal in results:
        how = "SIGHUP" if by_signal else "closed connection"
        # A run may have ended by itself just before the hang-up.
        expect(status in (HANG_UP_STATUS, 0), f"{how}: status {status}, not {HANG_UP_STATUS}")
        slowest = max(slowest, took)
    leftovers = part_files(inbox)
    expect(not leftovers, f"temporary files left: {leftovers}")
    files = application_files(inbox)
    for name in files:
        with open(os.path.join(inbox, name), "rb") as stored:
            expect(stored.read() == writer_file(b"h"), f"{name} is not a whole application")
    log_lines = 0
    if os.path.exists(os.path.join(inbox, "received.log")):
        with open(os.path.join(inbox, "received.log"), "rb") as log:
            log_lines = len(log.read().splitlines())
    expect(log_lines == len(files), f"{len(files)} files but {log_lines} log lines")
    print(f"{runs} hang-ups: every process gone within {slowest:.2f} s, no temporary file, "
          f"{len(files)} whole files and as many log lines")


# ---- Callers at once ------------------------------------------------------------------------------

def test_callers_at_once(zuk, work, callers=50):
    inbox = tempfile.mkdtemp(dir=work)
    port = free_port()
    service = start_telnet_service(zuk, inbox, port)
    failures = []
    lock = threading.Lock()

    def call(number):
        try:
            connection = socket.create_connection(("127.0.0.1", port), timeout=30)
            caller = Caller(zuk, [], inbox, connection=connection)
            apply_as_writer(caller, b"SAME", "c")
            quit_program(caller)
            deadline = time.monotonic() + 10
            while caller.pump(0.1) and time.monotonic() < deadline:
                pass
            if not caller.closed:
                raise Failure("the service did not end the call after Quit")
        except (Failure, OSError) as failure:
            with lock:
                failures.append(f"caller {number}: {failure}")

    try:
        threads = [threading.Thread(target=call, args=(number,)) for number in range(1, callers + 1)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        service.terminate()
        service.wait()
    expect(not failures, "; ".join(failures[:5]))
    files = application_files(inbox)
    expected = {"SAME.ZUK"} | {f"SAME-{n}.ZUK" for n in range(2, callers + 1)}
    expect(set(files) == expected, f"files: {files}")
    for name in files:
        with open(os.path.join(inbox, name), "rb") as stored:
            expect(stored.read() == writer_file(b"c"), f"{name} is not whole")
    with open(os.path.join(inbox, "received.log"), "rb") as log:
        lines = log.read().decode().splitlines()
    expect(len(lines) == callers, f"{len(lines)} log lines")
    expect(sorted(line.split("\t")[4] for line in lines) == sorted(files), "the log does not name every file")
    print(f"{callers} telnet callers at once, all naming SAME: {len(files)} whole files, {len(lines)} log lines")


# ---- A drop file's socket --------------------------------------------------------------------------

def test_drop_file_socket(zuk, work):
    """A DOOR32.SYS of comm type 2 names the inherited socket that is the caller's connection (as
    Maximus passes it, standard input and output left as they are); its node, alias and real name
    go to the log."""
    inbox = tempfile.mkdtemp(dir=work)
    ours, theirs = socket.socketpair()
    drop_file = os.path.join(work, "DOOR32.SYS")
    with open(drop_file, "wb") as door32:
        door32.write(b"\r\n".join([b"2", str(theirs.fileno()).encode(), b"38400", b"Some BBS", b"12", b"Grace Hopper",
                                    b"amazing", b"100", b"30", b"1", b"7"]) + b"\r\n")
    process = subprocess.Popen([zuk, "--door", drop_file, "--inbox", inbox], pass_fds=(theirs.fileno(),),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    caller = Caller(zuk, [], inbox, connection=ours)
    caller.process = process
    try:
        apply_as_writer(caller, b"GH", "g")
        quit_program(caller)
        status = caller.wait_end(10)
        expect(status == 0, f"a drop file's socket: status {status}")
        # The BBS shares the socket: it gets it back as it handed it over, blocking.
        expect(not fcntl.fcntl(theirs.fileno(), fcntl.F_GETFL) & os.O_NONBLOCK, "the socket is left non-blocking")
    finally:
        caller.kill()
        theirs.close()
    with open(os.path.join(inbox, "received.log"), encoding="utf-8") as log:
        fields = log.read().rstrip("\n").split("\t")
    expect(fields[1:] == ["7", "amazing", "Grace Hopper", "GH.ZUK", "", ANSI_CALLERS_TERMINAL], f"the log line: {fields}")
    print("DOOR32.SYS's socket: the caller's connection; its node, alias and real name in the log")


# ---- A small terminal -----------------------------------------------------------------------------

def test_small_terminal(zuk, work):
    """A caller smaller than 80x22 gets the notice and the program waits; the telnet
    client's window size, reported again, brings the screen."""
    inbox = tempfile.mkdtemp(dir=work)
    port = free_port()
    service = start_telnet_service(zuk, inbox, port)
    try:
        connection = socket.create_connection(("127.0.0.1", port), timeout=30)
        caller = Caller(zuk, [], inbox, connection=connection, size=(60, 20))
        caller.send(bytes([255, 251, 31]) + naws(60, 20))
        expect(caller.wait_for("zuk needs a window of at least 80x22; this one is 60x20."), "no size notice")
        caller.pump(0.5)
        expect(not caller.shows("Press a Key"), "the title shows on a terminal too small for it")
        caller.send(naws(100, 30))
        expect(caller.wait_for("Press a Key To Continue"), "no title once the window is large enough")
        caller.hang_up()
    finally:
        service.terminate()
        service.wait()
    print("a 60x20 caller: the size notice until the window size reported is large enough")


SCENARIOS = [
    ("cterm_font", lambda run: test_cterm_font(run.zuk, run.replay, run.work)),
    ("drop_file_socket", lambda run: test_drop_file_socket(run.zuk, run.work)),
    ("small_terminal", lambda run: test_small_terminal(run.zuk, run.work)),
    ("time_ends", lambda run: test_time_ends(run.zuk, run.work)),
    ("cut_off_frames", lambda run: test_cut_off_frames(run.zuk, run.work)),
    ("hang_ups", lambda run: test_hang_ups(run.zuk, run.work)),
    ("callers_at_once", lambda run: test_callers_at_once(run.zuk, run.work)),
]

if __name__ == "__main__":
    sys.exit(run_scenarios(SCENARIOS, sys.argv[1:], ("zuk", "replay")))
