#!/usr/bin/env python3
"""The callers' inbox as the real `zuk --door` keeps it, read by pyte:

- Something planted at received.log (a link, a directory, a FIFO): before the call, the inbox is
  refused at the start with status 2 and the reason; during the call, the application is not
  stored (it would lack its line) and the call ends with the program's own file error.
- A disk that fills at the log (a small tmpfs, as root): the application is not stored, no part of
  its line is left, the call ends with the disk error 101; once there is room, the next one is
  stored and logged whole.
- SIGHUP or SIGTERM at the moment of storing, with /proc and without it (a mount namespace whose
  /proc is an empty tmpfs), over a few dozen trials: every stored file has its log line, and no
  part file is left.
- An inbox that cannot take a file is refused at the start with status 2, naming the directory:
  not writable by this user (run as nobody), on a read-only file system, full (small tmpfs
  mounts in a mount namespace of their own).
- The most one call stores: past it the caller reads why on row 25 and the call ends with 123.
- Typed names with a 0 in them (Up, Left) still end in .ZUK; the log is UTF-8 whatever the drop
  file's alias is.

The parts that mount or change user need root; they say SKIP without it.

Usage: inbox_calls_test.py [--list | --only SCENARIO] ZUK"""

import contextlib
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from callers import (ANSI_CALLERS_TERMINAL, Caller, application_files, expect, part_files, run_scenarios,  # noqa: E402
                     writer_answers)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scenarios import Skip  # noqa: E402

MOST_STATUS = 123
NOBODY = 65534


def is_root():
    return os.geteuid() == 0


def write_wrapper(work, name, script):
    """A program that runs `script` with the real zuk as "$0" and zuk's arguments as "$@"; every
    step execs, so the process the test signals is zuk itself."""
    path = os.path.join(work, name)
    with open(path, "w") as wrapper:
        wrapper.write("#!/bin/sh\n" + script + "\n")
    os.chmod(path, 0o755)
    return path


def without_proc(work, zuk):
    """zuk in a mount namespace whose /proc is an empty tmpfs, as in a container without one."""
    return write_wrapper(work, "zuk-without-proc",
                         f"exec unshare --mount --propagation private sh -c "
                         f"'mount -t tmpfs none /proc && exec \"$0\" \"$@\"' {zuk} \"$@\"")


def log_lines(inbox):
    path = os.path.join(inbox, "received.log")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8") as log:
        return [line.split("\t") for line in log.read().splitlines()]


def to_naming_screen(caller, letter="a", first=b"A"):
    """Title, menu, the writer form; the first letter of the name typed."""
    expect(caller.wait_for("Press a Key To Continue"), "no title prompt")
    caller.send(b"x")
    expect(caller.wait_for("Apply As Writer"), "no menu")
    caller.send(b"\r")
    expect(caller.wait_for("Handle ["), "no writer form")
    caller.send(writer_answers(letter) + first)
    expect(caller.wait_for("What Should We Name The FIle?"), "no naming screen")


def quit_program(caller):
    caller.send(b"\x1b[B\x1b[B\r")
    expect(caller.wait_for("Written By:"), "no credits")
    caller.send(b"x")


# ---- received.log --------------------------------------------------------------------------------

def plant(planted, log, outside):
    if planted == "link":
        os.symlink(outside, log)
    elif planted == "directory":
        os.mkdir(log)
    else:
        os.mkfifo(log)


# The program's file error for each: a link is a path not found, a directory access denied, a FIFO
# a device not ready.
PLANTED = {"link": ("it is a symbolic link", 3), "directory": ("it is a directory", 5),
           "FIFO": ("it is not a regular file", 152)}


def test_planted_log(zuk, work):
    outside = os.path.join(work, "outside")
    with open(outside, "w") as kept:
        kept.write("keep")
    for planted, (reason, error_number) in PLANTED.items():
        # Before the call: refused at the start, before the caller sees anything.
        inbox = tempfile.mkdtemp(dir=work)
        plant(planted, os.path.join(inbox, "received.log"), outside)
        status, said = refusal_at_start([zuk], inbox)
        expected = f"zuk: cannot use {inbox} as the inbox: cannot add lines to its received.log: {reason}\n"
        expect(status == 2 and said == expected, f"{planted} at the start: status {status}, said {said!r}")
        # During the call: the application would lack its line, so it is not kept.
        inbox = tempfile.mkdtemp(dir=work)
        caller = Caller(zuk, [], inbox)
        try:
            to_naming_screen(caller)
            os.unlink(os.path.join(inbox, "received.log"))
            plant(planted, os.path.join(inbox, "received.log"), outside)
            caller.send(b"CE\r")
            status = caller.wait_end(10)
        finally:
            caller.kill()
        expect(status == error_number, f"{planted} during the call: status {status}, not {error_number}")
        expect(application_files(inbox) == [], f"{planted} during the call: {application_files(inbox)} kept")
        expect(not part_files(inbox), f"{planted} during the call: part files {part_files(inbox)}")
        with open(outside) as kept:
            expect(kept.read() == "keep", f"{planted} at received.log: the file outside was written")
        print(f"{planted} at received.log: refused at the start ('{reason}'); during a call, the application "
              f"not kept and the call ended with {error_number}")


# ---- A full disk at the log ----------------------------------------------------------------------

@contextlib.contextmanager
def small_tmpfs(folder, size):
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "none", folder], check=True)
    try:
        yield folder
    finally:
        subprocess.run(["umount", "-l", folder], check=False)


def fill(folder):
    """Fills the file system of `folder` but for one page: what a file of one application takes."""
    filler = os.path.join(folder, ".filler")
    descriptor = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        # Whole pages, each taken or refused whole.
        while os.write(descriptor, b"\0" * 4096) == 4096:
            pass
    except OSError:
        pass
    finally:
        os.close(descriptor)
    os.truncate(filler, os.path.getsize(filler) // 4096 * 4096 - 4096)
    return filler


def test_log_disk_full(zuk, work):
    if not is_root():
        raise Skip("a small tmpfs for the inbox needs root")
    mounted = os.path.join(work, "small")
    os.mkdir(mounted)
    with small_tmpfs(mounted, "1m") as inbox:
        caller = Caller(zuk, [], inbox)
        try:
            to_naming_screen(caller)
            caller.send(b"CE\r")
            expect(caller.wait_for("Apply As Writer"), "no menu after the first application")
            quit_program(caller)
            expect(caller.wait_end(10) == 0, "the first call did not end with 0")
        finally:
            caller.kill()
        # The log ends a few bytes before its page does, so that the next line needs a page more.
        log_path = os.path.join(inbox, "received.log")
        with open(log_path, "rb") as log:
            first_line = log.read()
        padding = b"# " + b"-" * (4096 - len(first_line) - 24) + b"\n"
        with open(log_path, "ab") as log:
            log.write(padding)
        before = first_line + padding
        filler = fill(inbox)
        caller = Caller(zuk, [], inbox)
        try:
            to_naming_screen(caller, "f", b"F")
            caller.send(b"ULL\r")
            status = caller.wait_end(10)
        finally:
            caller.kill()
        with open(log_path, "rb") as log:
            after = log.read()
        expect(status == 101, f"a full disk at the log: status {status}, not the disk error 101")
        expect(after == before, f"a full disk at the log: the log became {after[len(before) - 10:]!r}")
        expect(application_files(inbox) == ["ACE.ZUK"], f"a full disk at the log: {application_files(inbox)}")
        expect(part_files(inbox) == [".filler"], f"a full disk at the log: part files {part_files(inbox)}")
        os.unlink(filler)
        caller = Caller(zuk, [], inbox)
        try:
            to_naming_screen(caller, "r", b"R")
            caller.send(b"OOM\r")
            expect(caller.wait_for("Apply As Writer"), "no menu after room came back")
            quit_program(caller)
            expect(caller.wait_end(10) == 0, "the call after room came back did not end with 0")
        finally:
            caller.kill()
        lines = log_lines(inbox)
        expect(application_files(inbox) == ["ACE.ZUK", "ROOM.ZUK"], f"after room: {application_files(inbox)}")
        expect([fields[4] for fields in lines if len(fields) > 4] == ["ACE.ZUK", "ROOM.ZUK"], f"after room: {lines}")
        with open(log_path, "rb") as log:
            expect(log.read().endswith(b"\n"), "the log does not end with its line end")
    print("a full disk at the log: no file without its line, no part of a line, status 101; "
          "the next application after room came back stored and logged whole")


# ---- Signals at the store ------------------------------------------------------------------------

def signal_at_store(zuk, inbox, rng, signal_number):
    """A whole application up to its name, then the name's Enter and the signal within a few
    milliseconds of each other, either first."""
    caller = Caller(zuk, [], inbox)
    try:
        to_naming_screen(caller, "s", b"S")
        caller.send(b"IG")
        caller.pump(0.2)
        gap = rng.uniform(-0.004, 0.004)
        if gap < 0:
            caller.process.send_signal(signal_number)
            time.sleep(-gap)
            caller.send(b"\r")
        else:
            caller.send(b"\r")
            time.sleep(gap)
            caller.process.send_signal(signal_number)
        return caller.process.wait(20)
    finally:
        caller.kill()


def test_signals_at_store(zuk, work, trials=24, at_once=6):
    if not is_root():
        print("SKIP: signals at the store without /proc need root for a mount namespace")
    kinds = [("with /proc", zuk)] + ([("without /proc", without_proc(work, zuk))] if is_root() else [])
    rng = random.Random(20261225)
    for kind, program in kinds:
        if kind == "without /proc":
            checked = subprocess.run([write_wrapper(work, "proc-check", "exec unshare --mount --propagation private "
                                                    "sh -c 'mount -t tmpfs none /proc && test ! -e /proc/self/fd'")])
            expect(checked.returncode == 0, "the mount namespace still has /proc")
        for signal_number in (signal.SIGHUP, signal.SIGTERM):
            inbox = tempfile.mkdtemp(dir=work)
            seeds = [rng.randrange(1 << 30) for _ in range(trials)]
            statuses = []
            lock = threading.Lock()

            def run(seed):
                status = signal_at_store(program, inbox, random.Random(seed), signal_number)
                with lock:
                    statuses.append(status)

            for start in range(0, trials, at_once):
                threads = [threading.Thread(target=run, args=(seed,)) for seed in seeds[start:start + at_once]]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
            name = signal.Signals(signal_number).name
            files = application_files(inbox)
            logged = sorted(fields[4] for fields in log_lines(inbox))
            expect(not part_files(inbox), f"{name} {kind}: part files left: {part_files(inbox)}")
            expect(sorted(files) == logged, f"{name} {kind}: files {files}, but the log names {logged}")
            expect(len(statuses) == trials, f"{name} {kind}: {trials - len(statuses)} runs did not end")
            print(f"{name} at the store {kind}: {trials} trials, {len(files)} files stored, each with its line, "
                  f"no part file")


# ---- Refused at the start ------------------------------------------------------------------------

def refusal_at_start(command, inbox):
    """zuk's status and standard error when it is started for a caller with `inbox`."""
    ours, theirs = socket.socketpair()
    ours.close()  # a run that starts finds its caller gone at once
    try:
        run = subprocess.run(command + ["--door", "--inbox", inbox], stdin=theirs, stdout=theirs,
                             stderr=subprocess.PIPE, timeout=20)
    finally:
        theirs.close()
    return run.returncode, run.stderr.decode()


def test_refused_at_start(zuk, work):
    if not is_root():
        raise Skip("an unwritable, read-only or full inbox at the start needs root")
    os.chmod(work, 0o755)
    unwritable = os.path.join(work, "unwritable")
    os.mkdir(unwritable, 0o755)  # root's own: nobody cannot write it
    mounted = os.path.join(work, "mounted")
    os.mkdir(mounted)
    cases = [
        ("not writable by this user",
         ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", zuk], unwritable,
         "it is not writable by this user"),
        ("read-only",
         [write_wrapper(work, "zuk-read-only", f"exec unshare --mount --propagation private sh -c "
                        f"'mount -t tmpfs -o ro none {mounted} && exec \"$0\" \"$@\"' {zuk} \"$@\"")], mounted,
         "it is on a read-only file system"),
        ("full",
         [write_wrapper(work, "zuk-full", f"exec unshare --mount --propagation private sh -c "
                        f"'mount -t tmpfs -o size=16k none {mounted} && "
                        f"(head -c 65536 /dev/zero > {mounted}/filler; true) 2>/dev/null && "
                        f"exec \"$0\" \"$@\"' {zuk} \"$@\"")], mounted,
         "it has no room for one application"),
    ]
    for name, command, inbox, reason in cases:
        status, said = refusal_at_start(command, inbox)
        expect(status == 2, f"{name} inbox: status {status}, standard error {said!r}")
        expected = f"zuk: cannot use {inbox} as the inbox: {reason}"
        expect(said.startswith(expected), f"{name} inbox: standard error says {said!r}, not {expected!r}")
        expect(said.count("\n") == 1, f"{name} inbox: more than one line said: {said!r}")
    # An inbox that nobody may write is taken from nobody: the check refuses only what it must.
    writable = tempfile.mkdtemp(dir=work)
    os.chmod(writable, 0o777)
    status, said = refusal_at_start(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", zuk],
                                    writable)
    expect(status != 2, f"an inbox nobody may write was refused to nobody: {said!r}")
    print("an inbox not writable by this user, read-only or full: refused at the start with 2, the directory named")


# ---- The most one call stores --------------------------------------------------------------------

def test_most(zuk, work):
    inbox = tempfile.mkdtemp(dir=work)
    caller = Caller(zuk, ["--most", "1"], inbox)
    try:
        to_naming_screen(caller)
        caller.send(b"CE\r")
        expect(caller.wait_for("Apply As Writer"), "no menu after the first application")
        to_naming_screen_from_menu(caller)
        caller.send(b"GAIN\r")
        message = "One call may send 1 application, no more: this one is not kept. Goodbye."
        expect(caller.wait_for(message, 10), "no word of the cap")
        expect(message in caller.screen.display[24], "the cap is not said on row 25")
        started = time.monotonic()
        status = caller.wait_end(20)
        took = time.monotonic() - started
        expect(status == MOST_STATUS, f"past the most: status {status}, not {MOST_STATUS}")
    finally:
        caller.kill()
    expect(application_files(inbox) == ["ACE.ZUK"], f"past the most: {application_files(inbox)}")
    expect([fields[4] for fields in log_lines(inbox)] == ["ACE.ZUK"], "past the most: the log")
    expect(not part_files(inbox), f"past the most: part files {part_files(inbox)}")
    print(f"--most 1: the second application refused on row 25, the call ended with {MOST_STATUS} "
          f"{took:.1f} s later")


def to_naming_screen_from_menu(caller, letter="b", first=b"A"):
    caller.send(b"\r")
    expect(caller.wait_for("Handle ["), "no writer form")
    caller.send(writer_answers(letter) + first)
    expect(caller.wait_for("What Should We Name The FIle?"), "no naming screen")


# ---- Names and log text --------------------------------------------------------------------------

def test_names_with_a_zero(zuk, work):
    """Up and Left are 0 and a scan code to the program; in the inbox the 0 is "_"."""
    cases = [(b"\x1b[A", "AB_H.ZUK"), (b"\x1b[D", "AB_K.ZUK")]
    for key, stored in cases:
        inbox = tempfile.mkdtemp(dir=work)
        caller = Caller(zuk, [], inbox)
        try:
            to_naming_screen(caller)
            caller.send(b"B" + key + b"\r")
            expect(caller.wait_for("Apply As Writer"), f"{stored}: no menu after the application")
            quit_program(caller)
            expect(caller.wait_end(10) == 0, f"{stored}: the run did not end with 0")
        finally:
            caller.kill()
        expect(application_files(inbox) == [stored], f"AB then {key!r}: {application_files(inbox)}, not {stored}")
        expect([fields[4] for fields in log_lines(inbox)] == [stored], f"{stored}: the log")
    print("names with Up or Left in them: stored as AB_H.ZUK and AB_K.ZUK")


def test_log_text(zuk, work):
    """DOOR32.SYS's alias and real name reach the log as UTF-8: code page 437 taken as such, C1
    characters as "_"."""
    cases = [
        (b"Al\x82ias", "Al\u00e9ias"),           # code page 437's e acute
        (b"\x9b2J", "\u00a22J"),                 # a raw C1 CSI: code page 437's cent sign
        ("Zo\u00eb".encode(), "Zo\u00eb"),       # UTF-8 as it is
        ("\u009b2J".encode(), "_2J"),            # UTF-8 C1 CSI
    ]
    for alias, logged in cases:
        inbox = tempfile.mkdtemp(dir=work)
        ours, theirs = socket.socketpair()
        drop_file = os.path.join(work, "DOOR32.SYS")
        with open(drop_file, "wb") as door32:
            door32.write(b"\r\n".join([b"2", str(theirs.fileno()).encode(), b"38400", b"Some BBS", b"12", alias,
                                        alias, b"100", b"30", b"1", b"7"]) + b"\r\n")
        process = subprocess.Popen([zuk, "--door", drop_file, "--inbox", inbox], pass_fds=(theirs.fileno(),),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        caller = Caller(zuk, [], inbox, connection=ours)
        caller.process = process
        try:
            to_naming_screen(caller)
            caller.send(b"CE\r")
            expect(caller.wait_for("Apply As Writer"), f"alias {alias!r}: no menu after the application")
            quit_program(caller)
            expect(caller.wait_end(10) == 0, f"alias {alias!r}: the run did not end with 0")
        finally:
            caller.kill()
            theirs.close()
        fields = log_lines(inbox)
        expect(len(fields) == 1 and fields[0][1:] == ["7", logged, logged, "ACE.ZUK", "", ANSI_CALLERS_TERMINAL],
               f"alias {alias!r}: the log line {fields}")
    print("the log is UTF-8: code page 437 aliases converted, UTF-8 kept, C1 characters as _")


SCENARIOS = [
    ("signals_at_store", lambda run: test_signals_at_store(run.zuk, run.work)),
    ("planted_log", lambda run: test_planted_log(run.zuk, run.work)),
    ("log_disk_full", lambda run: test_log_disk_full(run.zuk, run.work)),
    ("names_with_a_zero", lambda run: test_names_with_a_zero(run.zuk, run.work)),
    ("log_text", lambda run: test_log_text(run.zuk, run.work)),
    ("most", lambda run: test_most(run.zuk, run.work)),
    ("refused_at_start", lambda run: test_refused_at_start(run.zuk, run.work)),
]

if __name__ == "__main__":
    sys.exit(run_scenarios(SCENARIOS, sys.argv[1:], ("zuk",)))
