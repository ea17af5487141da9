#!/usr/bin/env python3
"""zuk-inbox over inboxes the program itself made, compared with small goldens in golden/.

- "door": two calls of the real `zuk --door` (one with a DOOR32.SYS naming its node, alias and
  real name), five applications: a writer and a site under one name (ACE.ZUK, ACE-2.ZUK), a name
  of code page 437 letters (ÉTÉ.ZUK), names with "/" and "_" (A_B.ZUK, A_B-2.ZUK); answers with
  high bytes, control codes, an arrow key (0 and "H"), quotes, commas and a formula. And one the
  web page's receiver took (WEB.ZUK, node web, the sender's address logged).
- "replay": a writer and a site that zuk-replay wrote in the current directory, no received.log.
- "damaged": a cut file, an answer too long, a wrong header, a byte after the end, an empty file,
  a directory, a FIFO, a symbolic link, a file past the bound, a hidden part file.
- "empty": nothing at all.

The log's times and the files' times are set to fixed ones, so that the goldens hold. The CSV is
read back with the csv module and the JSON with json: every answer, decoded from the program's
characters to code page 437, is byte-equal to what was typed.

Usage: zuk_inbox_test.py [--list | --only SCENARIO] ZUK ZUK_REPLAY ZUK_RECEIVE ZUK_INBOX [--update]
(--update writes the goldens anew from this run: with --only goldens.)"""

import calendar
import contextlib
import csv
import io
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import types

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")
sys.path.insert(0, os.path.join(HERE, "..", "tests", "door"))
from callers import Caller  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import scenarios  # noqa: E402

UP = b"\x1b[A"  # an arrow key from the caller's terminal; the field keeps 0 and "H"
DOWN = b"\x1b[B"
HEADER_END = b"-" * 80 + b"\r\n"
MARKER = b"\xc0\xc4\xc4\xfe"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


# ---- Code page 437 as the program's characters ----------------------------------------------------

GLYPHS = ("\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
          "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def character_of(code):
    if code == 0:
        return "\0"
    if code < 0x20:
        return GLYPHS[code - 1]
    if code == 0x7F:
        return "\u2302"
    if code < 0x80:
        return chr(code)
    return bytes([code]).decode("cp437")


CODE_OF = {character_of(code): code for code in range(256)}


def to_cp437(text):
    return bytes(CODE_OF[character] for character in text)


# ---- Making the inboxes -----------------------------------------------------------------------------

def kept(keys):
    """What the field editor keeps of the keys a caller sends."""
    return keys.replace(UP, b"\0H")


def writer_keys(handle, first):
    return [handle, first, b"23", b"555", b"Gr\x82en, \"Writers\"", b"6 years", b"=1+1", b"Ada", b"Bob\tTab",
            b"\x90mile", b"lots" + UP, b"Because \xe1 and \x9b", b"second line \x06"]


def site_keys(handle):
    return [handle, b"Sysop", b"41", b"0201", b"The \x84rk BBS", b"+1 555 0100", b"FidoNet, WWIVnet", b"Carol",
            b"Dave", b"Eve", b"200 / 1:3", b"ZUK", b"fsxNet", b"Fast lines" + UP, b"-and a sysop"]


def apply(caller, kind, answers, name):
    expect(caller.wait_for("Apply As Writer"), "no menu")
    caller.send((DOWN if kind == "site" else b"") + b"\r")
    expect(caller.wait_for("Handle ["), f"no {kind} form")
    caller.send(b"".join(answer + b"\r" for answer in answers) + name[:1])
    expect(caller.wait_for("What Should We Name The FIle?"), "no naming screen")
    caller.send(name[1:] + b"\r")


def call(caller, applications):
    try:
        expect(caller.wait_for("Press a Key To Continue"), "no title prompt")
        caller.send(b"x")
        for kind, answers, name in applications:
            apply(caller, kind, answers, name)
        expect(caller.wait_for("Apply As Writer"), "no menu after the applications")
        caller.send(DOWN + DOWN + b"\r")
        expect(caller.wait_for("Written By:"), "no credits")
        caller.send(b"x")
        status = caller.wait_end(20)
        expect(status == 0, f"the call ended with {status}")
    finally:
        caller.kill()


def utc(text):
    return calendar.timegm(tuple(int(part) for part in text.replace("T", "-").replace(":", "-").split("-")) + (0, 0, 0))


def pin_times(inbox, start):
    """The log's times one minute apart from `start`, in the order of its lines; every file's time
    the same as its line's, or `start` when it has none."""
    times = {}
    log = os.path.join(inbox, "received.log")
    if os.path.exists(log):
        with open(log, "rb") as stream:
            lines = stream.read().splitlines()
        pinned = []
        for number, line in enumerate(lines):
            when = start + 60 * number
            fields = line.split(b"\t")
            fields[0] = time_text(when).encode()
            times[fields[4]] = when
            pinned.append(b"\t".join(fields))
        with open(log, "wb") as stream:
            stream.write(b"".join(line + b"\n" for line in pinned))
    for name in os.listdir(inbox):
        path = os.path.join(inbox, name)
        when = times.get(os.fsencode(name), start)
        os.utime(path, (when, when), follow_symlinks=False)


def time_text(when):
    import time
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(when))


def make_door_inbox(zuk, inbox, work):
    typed = {}
    ours, theirs = socket.socketpair()
    drop_file = os.path.join(work, "DOOR32.SYS")
    with open(drop_file, "wb") as door32:
        door32.write(b"\r\n".join([b"2", str(theirs.fileno()).encode(), b"38400", b"Some BBS", b"12",
                                   b"Gr\x83ce Hopper", b"amazing", b"100", b"30", b"1", b"7"]) + b"\r\n")
    process = subprocess.Popen([zuk, "--door", drop_file, "--inbox", inbox], pass_fds=(theirs.fileno(),),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    caller = Caller(zuk, [], inbox, connection=ours)
    caller.process = process
    first = [("writer", writer_keys(b"Ace \x06", b"Gr\x83ce"), b"ACE"),
             ("site", site_keys(b"Ace"), b"ACE"),
             ("writer", writer_keys(b"\x90t\x82", b"\x90lodie"), b"\x90T\x90")]
    try:
        call(caller, first)
    finally:
        theirs.close()
    second = [("writer", writer_keys(b"Slash", b"Sam"), b"A/B"), ("site", site_keys(b"Under"), b"A_B")]
    call(Caller(zuk, ["--node", "3"], inbox), second)
    stored = ["ACE.ZUK", "ACE-2.ZUK", "\u00c9T\u00c9.ZUK", "A_B.ZUK", "A_B-2.ZUK"]
    for name, (kind, keys, _) in zip(stored, first + second):
        typed[name] = (kind, [kept(key) for key in keys])
    # The inbox keeps its hourly counts in a hidden file of its own, which no reader lists.
    shown = [name for name in os.listdir(inbox) if not name.startswith(".")]
    expect(sorted(shown) == sorted(stored + ["received.log"]), f"the door's inbox: {shown}")
    return typed


def post(receive, inbox, path, name):
    """The web page's POST of a file, as a web server runs the receiver for it."""
    with open(path, "rb") as stream:
        body = stream.read()
    environment = {"GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "POST", "CONTENT_LENGTH": str(len(body)),
                   "CONTENT_TYPE": "application/octet-stream", "QUERY_STRING": "name=" + name,
                   "REMOTE_ADDR": "192.0.2.7", "ZUK_INBOX": inbox, "ZUK_LOG_ADDRESS": "1",
                   "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    result = subprocess.run([receive], input=body, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    expect(result.stdout.startswith(b"Status: 201"), f"zuk-receive: {result.stdout!r} {result.stderr!r}")


def replay_keys(keys):
    return " ".join("code:%d" % byte for byte in keys)


def make_replay_inbox(replay, inbox):
    writer = [b"Rita", b"Rose", b"30", b"0100", b"none", b"a week", b"fine", b"x", b"y", b"z", b"one", b"why", b"not"]
    site = [b"Sid", b"Sue", b"50", b"0200", b"Board", b"555", b"none", b"x", b"y", b"z", b"10", b"ZUK", b"none",
            b"why", b"not"]
    script = ['"x"', "Enter"]
    for kind, answers, name in (("writer", writer, b"RW"), ("site", site, b"RS")):
        if kind == "site":
            script += ["Down"]
        script += ["Enter"] + [replay_keys(answer) + " Enter" for answer in answers] + [replay_keys(name), "Enter"]
    script += ["Down", "Down", "Enter", '"x"']
    result = subprocess.run([replay, "--report", os.devnull, "-"], input="\n".join(script).encode(), cwd=inbox,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    expect(result.returncode == 0, f"zuk-replay: {result.returncode} {result.stderr!r}")
    expect(sorted(os.listdir(inbox)) == ["RS.ZUK", "RW.ZUK"], f"the replay's files: {os.listdir(inbox)}")
    pin_times(inbox, utc("2026-12-23T09:00:00"))
    os.utime(os.path.join(inbox, "RS.ZUK"), (utc("2026-12-23T09:05:00"),) * 2)
    return {"RW.ZUK": ("writer", writer), "RS.ZUK": ("site", site)}


def make_damaged_inbox(replayed, inbox):
    with open(os.path.join(replayed, "RW.ZUK"), "rb") as stream:
        good = stream.read()
    lines = good.split(b"\r\n")
    damaged = {
        "GOOD.ZUK": good,
        "CUT.ZUK": good[:150],
        "LONG.ZUK": b"\r\n".join(lines[:4] + [lines[4] + b"00"] + lines[5:]),  # Age: four characters
        "HEADER.ZUK": good.replace(b"Writer App", b"Wrote App"),
        "TAIL.ZUK": good + b"\x1a",
        "EMPTY.ZUK": b"",
        "BIG.ZUK": good * 400,
        ".zuk-99-1.part": good[:100],
    }
    for name, data in damaged.items():
        with open(os.path.join(inbox, name), "wb") as stream:
            stream.write(data)
    os.mkdir(os.path.join(inbox, "FOLDER.ZUK"))
    os.mkfifo(os.path.join(inbox, "PIPE.ZUK"))
    os.symlink("GOOD.ZUK", os.path.join(inbox, "LINK.ZUK"))
    with open(os.path.join(inbox, "received.log"), "wb") as log:
        log.write(b"2026-12-22T08:00:00Z\t2\tcarl\t\tCUT.ZUK\t\n2026-12-22T08:01:00Z\t2\tcarl\t\tGOOD.ZUK\t\n")
    pin_times(inbox, utc("2026-12-22T08:00:00"))


# ---- Running zuk-inbox ------------------------------------------------------------------------------

def run(zuk_inbox, arguments, cwd):
    result = subprocess.run([zuk_inbox] + arguments, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=30)
    return result.returncode, result.stdout, result.stderr


def compare(name, actual, update, failures):
    path = os.path.join(GOLDEN, name)
    if update:
        with open(path, "wb") as stream:
            stream.write(actual)
        return
    with open(path, "rb") as stream:
        expected = stream.read()
    if actual != expected:
        failures.append(f"{name} differs from the golden\n--- expected\n{expected.decode(errors='replace')}"
                        f"--- actual\n{actual.decode(errors='replace')}")


def goldens(zuk_inbox, work, update):
    failures = []
    files = {
        "door": ["ACE.ZUK", "ACE-2.ZUK", "\u00c9T\u00c9.ZUK", "A_B.ZUK", "A_B-2.ZUK", "WEB.ZUK"],
        "replay": ["RW.ZUK", "RS.ZUK"],
        "damaged": sorted(name for name in os.listdir(os.path.join(work, "damaged"))
                          if not name.startswith(".") and name != "received.log"),
    }
    cases = [
        ("door.list", ["list", "door"], 0),
        ("door.show", ["show"] + [f"door/{name}" for name in files["door"]], 0),
        ("door.json", ["export", "--json", "door"], 0),
        ("door-sites.list", ["list", "--kind", "site", "door"], 0),
        ("door-since.list", ["list", "--since", "2026-12-24T10:02", "door"], 0),
        ("replay.list", ["list", "replay"], 0),
        ("replay.show", ["show"] + [f"replay/{name}" for name in files["replay"]], 0),
        ("replay.csv", ["export", "replay"], 0),
        ("replay.json", ["export", "--json", "replay"], 0),
        ("damaged.list", ["list", "damaged"], 0),
        ("damaged.check", ["check"] + [f"damaged/{name}" for name in files["damaged"]], 1),
        ("damaged.csv", ["export", "--csv", "damaged"], 0),
        ("empty.list", ["list", "empty"], 0),
        ("empty.csv", ["export", "empty"], 0),
        ("empty.json", ["export", "--json", "empty"], 0),
        ("several.list", ["list", "door", "replay", "damaged", "empty"], 0),
    ]
    for golden, arguments, status in cases:
        got, output, errors = run(zuk_inbox, arguments, work)
        if got != status:
            failures.append(f"{' '.join(arguments)}: status {got}, not {status}; {errors.decode(errors='replace')}")
        compare(golden, output, update, failures)
    return failures


# ---- Reading the exports back -----------------------------------------------------------------------

def answers_of_record(record, kind, labels):
    """The answers of a record in the form's order: each question's lines split at line feeds."""
    answers = []
    for label in labels[kind]:
        answers += [to_cp437(line) for line in record[label].split("\n")]
    return answers


def read_back(zuk_inbox, work, typed):
    failures = []
    labels = form_questions()
    _, csv_bytes, _ = run(zuk_inbox, ["export", "--csv", "door", "replay"], work)
    _, json_bytes, _ = run(zuk_inbox, ["export", "--json", "door", "replay"], work)
    rows = list(csv.DictReader(io.StringIO(csv_bytes.decode("utf-8"), newline="")))
    records = json.loads(json_bytes.decode("utf-8"))
    for how, read in (("CSV", rows), ("JSON", records)):
        seen = {record["File"]: record for record in read}
        if sorted(seen) != sorted(typed):
            failures.append(f"{how}: the records are of {sorted(seen)}, not {sorted(typed)}")
            continue
        for path, (kind, answers) in typed.items():
            record = seen[path]
            if record["Kind"] != kind:
                failures.append(f"{how}: {path} is a {record['Kind']}'s")
            got = answers_of_record(record, kind, labels)
            if got != answers:
                failures.append(f"{how}: {path}: {got} is not what was typed: {answers}")
            other = "site" if kind == "writer" else "writer"
            for label in labels[other]:
                if label not in labels[kind] and record[label] not in ("", None):
                    failures.append(f"{how}: {path} has an answer to the {other}'s {label!r}")
    _, excel, _ = run(zuk_inbox, ["export", "--excel", "door"], work)
    if not excel.startswith(b"\xef\xbb\xbfFile,"):
        failures.append("--excel: no byte-order mark before the header")
    if not csv_bytes.startswith(b"File,"):
        failures.append("--csv: something before the header")
    spreadsheet = list(csv.DictReader(io.StringIO(excel[3:].decode("utf-8"), newline="")))
    formulas = [row["How Would You Rate Yourself"] for row in spreadsheet if row["Kind"] == "writer"]
    if formulas != ["'=1+1"] * 3:
        failures.append(f"--excel: the formula answers read {formulas}")
    return failures


def form_questions():
    """The questions of each form as the export names them, read from the forms' own tables."""
    questions = {}
    for kind in ("writer", "site"):
        labels = []
        with open(os.path.join(HERE, "..", "applications", "forms", kind + ".txt"), encoding="utf-8") as table:
            for line in table:
                if line.startswith("#") or not line.strip():
                    continue
                texts = " ".join(line.split('"')[1::2]) if '"' in line else ""
                labels.append(texts or None)
        questions[kind] = [label for label in labels if label]
    return questions


# ---- Statuses -----------------------------------------------------------------------------------------

def statuses(zuk_inbox, work):
    failures = []
    # A FIFO where the log belongs is named and never waited on; the file's time stands.
    fifo_log = os.path.join(work, "fifo-log")
    os.mkdir(fifo_log)
    shutil.copy(os.path.join(work, "replay", "RW.ZUK"), fifo_log)
    os.utime(os.path.join(fifo_log, "RW.ZUK"), (utc("2026-12-23T09:00:00"),) * 2)
    os.mkfifo(os.path.join(fifo_log, "received.log"))
    cases = [
        (["list", "fifo-log"], 0, b"2026-12-23T09:00:00Z  -  writer  RW.ZUK  Rita\n",
         b"zuk-inbox: fifo-log/received.log: a FIFO; the files' own times are used\n"),
        ([], 2, b"", b"usage: zuk-inbox list"),
        (["--help"], 0, b"usage: zuk-inbox list", b""),
        (["check", "replay/RW.ZUK"], 0, b"replay/RW.ZUK: a writer's application\n", b""),
        (["check", "damaged/LINK.ZUK"], 1, b"damaged/LINK.ZUK: a symbolic link (not followed)\n", b""),
        (["show", "damaged/CUT.ZUK"], 1, b"", b"zuk-inbox: damaged/CUT.ZUK: not an application: line 8: "),
        (["show", "damaged/PIPE.ZUK"], 1, b"", b"zuk-inbox: damaged/PIPE.ZUK: not an application: a FIFO\n"),
        (["list", "missing"], 1, b"", b"zuk-inbox: missing: No such file or directory\n"),
        (["list", "replay/RW.ZUK"], 1, b"", b"zuk-inbox: replay/RW.ZUK: not a directory\n"),
        (["list", "--kind", "both"], 2, b"", b"zuk-inbox: --kind is writer or site, not both\n"),
    ]
    for arguments, status, output_start, errors_start in cases:
        got, output, errors = run(zuk_inbox, arguments, work)
        if got != status or not output.startswith(output_start) or not errors.startswith(errors_start):
            failures.append(f"zuk-inbox {' '.join(arguments)}: status {got}, said {output!r} and {errors!r}")
    return failures


# ---- Folders, cut logs and names that start with "-" ---------------------------------------------

def copy_of_replay(work, inbox, names):
    """The replay's writer under each of `names` in a new `inbox`, the file's time kept."""
    os.mkdir(inbox)
    for name in names:
        shutil.copy2(os.path.join(work, "replay", "RW.ZUK"), os.path.join(inbox, name))


def folders(zuk_inbox, work):
    """A file moved into a folder of the inbox keeps its time, and so its line in the inbox's log,
    after its name is used again; the folder is not a file that is not an application."""
    failures = []
    moved = os.path.join(work, "moved")
    shutil.copytree(os.path.join(work, "door"), moved)
    os.makedirs(os.path.join(moved, "reviewed", "2026"))
    os.rename(os.path.join(moved, "ACE.ZUK"), os.path.join(moved, "reviewed", "2026", "ACE.ZUK"))
    shutil.copy2(os.path.join(work, "replay", "RW.ZUK"), os.path.join(moved, "ACE.ZUK"))
    os.utime(os.path.join(moved, "ACE.ZUK"), (utc("2026-12-24T11:00:00"),) * 2)
    with open(os.path.join(moved, "received.log"), "ab") as log:
        log.write(b"2026-12-24T11:00:00Z\t5\tlater\t\tACE.ZUK\t\t\n")
    cases = [
        (["list", "moved/reviewed/2026"], b"2026-12-24T10:00:00Z  node 7, amazing  writer  ACE.ZUK  Ace \xe2\x99\xa0\n"),
        (["show", "moved/reviewed/2026/ACE.ZUK"],
         "moved/reviewed/2026/ACE.ZUK: a writer's application\n"
         # What follows the real name (the caller's terminal) is the door's to say.
         "Received 2026-12-24T10:00:00Z from node 7, alias \"amazing\", real name \"Gr\u00e2ce Hopper\"".encode()),
        (["show", "moved/ACE.ZUK"],
         b"moved/ACE.ZUK: a writer's application\nReceived 2026-12-24T11:00:00Z from node 5, alias \"later\"\n"),
    ]
    for arguments, start in cases:
        status, output, errors = run(zuk_inbox, arguments, work)
        if status != 0 or not output.startswith(start) or errors:
            failures.append(f"zuk-inbox {' '.join(arguments)}: status {status}, said {output!r} and {errors!r}")
    status, listed, errors = run(zuk_inbox, ["list", "moved"], work)
    lines = listed.decode().splitlines()
    if status != 0 or errors or len(lines) != 6 or "Not applications" in listed.decode():
        failures.append(f"zuk-inbox list moved: status {status}, said {listed!r} and {errors!r}")
    elif " ".join(lines[-1].split()) != "2026-12-24T11:00:00Z node 5, later writer ACE.ZUK Rita":
        failures.append(f"zuk-inbox list moved: the new ACE.ZUK is listed as {lines[-1]!r}")
    return failures


def cut_logs(zuk_inbox, work):
    """A log whose last line has no line end (a failed write cut it short): of that line only the
    fields before its last tab are taken, and none when it was cut in the file's name."""
    failures = []
    whole = b"2026-12-23T09:00:00Z\t3\tamy\t\tA.ZUK\t192.0.2.1\tansi\n"
    cases = [
        (b"2026-12-23T09:01:00Z\t4\tbob\t\tB.ZUK\t192.0", "node 4, bob", None),
        (b"2026-12-23T09:01:00Z\t4\tbob\t\tB.ZUK\t192.0.2.2\tvt1", "node 4 192.0.2.2, bob", "192.0.2.2"),
        (b"2026-12-23T09:01:00Z\t4\tbob\t\tB.Z", "-", None),
    ]
    for number, (cut, sender, address) in enumerate(cases):
        inbox = os.path.join(work, f"cut{number}")
        copy_of_replay(work, inbox, ["A.ZUK", "B.ZUK"])
        with open(os.path.join(inbox, "received.log"), "wb") as log:
            log.write(whole + cut)
        _, listed, errors = run(zuk_inbox, ["list", inbox], work)
        senders = {line.split()[-2]: line[22:].split("  ")[0] for line in listed.decode().splitlines()}
        if senders != {"A.ZUK": "node 3 192.0.2.1, amy", "B.ZUK": sender} or errors:
            failures.append(f"{cut!r}: listed {listed!r}, said {errors!r}")
        _, exported, _ = run(zuk_inbox, ["export", "--json", inbox], work)
        records = {record["File"]: record for record in json.loads(exported)}
        if records["B.ZUK"]["Address"] != address or records["B.ZUK"]["Terminal"] is not None:
            failures.append(f"{cut!r}: B.ZUK exported as {records['B.ZUK']!r}")
        if (records["A.ZUK"]["Address"], records["A.ZUK"]["Terminal"]) != ("192.0.2.1", "ansi"):
            failures.append(f"{cut!r}: A.ZUK exported as {records['A.ZUK']!r}")
    return failures


def dashed_names(zuk_inbox, work):
    """Files and inboxes whose names start with "-", read as such after "--"."""
    failures = []
    names = ["-rf.ZUK", "--json.ZUK", "-h.ZUK"]
    copy_of_replay(work, os.path.join(work, "-inbox"), names)
    inbox = os.path.join(work, "-inbox")
    status, shown, errors = run(zuk_inbox, ["show", "--"] + names, inbox)
    if status != 0 or errors or shown.count(b": a writer's application\n") != 3:
        failures.append(f"zuk-inbox show -- {' '.join(names)}: status {status}, said {shown!r} and {errors!r}")
    status, listed, errors = run(zuk_inbox, ["list", "--", "-inbox"], work)
    if status != 0 or errors or sorted(line.split()[3] for line in listed.decode().splitlines()) != sorted(names):
        failures.append(f"zuk-inbox list -- -inbox: status {status}, said {listed!r} and {errors!r}")
    status, _, errors = run(zuk_inbox, ["show", "-rf.ZUK"], inbox)
    if status != 2 or not errors.startswith(b"zuk-inbox: unknown option -r\n"):
        failures.append(f"zuk-inbox show -rf.ZUK: status {status}, said {errors!r}")
    return failures


@contextlib.contextmanager
def inboxes(arguments):
    """The four inboxes in a scratch folder, made by the programs of the command line; gives the
    folder, what was typed into each application, zuk-inbox and whether to write the goldens."""
    update = "--update" in arguments
    programs = [argument for argument in arguments if argument != "--update"]
    if len(programs) != 4:
        raise Failure("zuk_inbox_test.py takes ZUK ZUK_REPLAY ZUK_RECEIVE ZUK_INBOX [--update]")
    zuk, replay, receive, zuk_inbox = (os.path.abspath(argument) for argument in programs)
    work = tempfile.mkdtemp(prefix="zuk-inbox-test-")
    try:
        made = {name: os.path.join(work, name) for name in ("door", "replay", "damaged", "empty")}
        for inbox in made.values():
            os.mkdir(inbox)
        typed = {"door/" + name: answers for name, answers in make_door_inbox(zuk, made["door"], work).items()}
        typed.update({"replay/" + name: answers for name, answers in make_replay_inbox(replay, made["replay"]).items()})
        post(receive, made["door"], os.path.join(made["replay"], "RS.ZUK"), "WEB")
        typed["door/WEB.ZUK"] = typed["replay/RS.ZUK"]
        pin_times(made["door"], utc("2026-12-24T10:00:00"))
        make_damaged_inbox(made["replay"], made["damaged"])
        yield types.SimpleNamespace(work=work, typed=typed, zuk_inbox=zuk_inbox, update=update)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def expect_none(failures):
    expect(not failures, "\n".join(failures))


def every_golden_holds(run):
    expect_none(goldens(run.zuk_inbox, run.work, run.update))
    print("every golden holds" if not run.update else "the goldens written anew")


def exports_read_back_as_typed(run):
    expect_none(read_back(run.zuk_inbox, run.work, run.typed))
    print(f"{len(run.typed)} applications of the door, the web page's receiver and the replay, read back from CSV "
          "and JSON as typed")


def statuses_and_messages(run):
    expect_none(statuses(run.zuk_inbox, run.work))


def folders_keep_their_lines(run):
    expect_none(folders(run.zuk_inbox, run.work))


def cut_last_lines(run):
    expect_none(cut_logs(run.zuk_inbox, run.work))


def names_after_dashes(run):
    expect_none(dashed_names(run.zuk_inbox, run.work))


SCENARIOS = [
    ("goldens", every_golden_holds),
    ("read_back", exports_read_back_as_typed),
    ("statuses", statuses_and_messages),
    ("folders", folders_keep_their_lines),
    ("cut_log", cut_last_lines),
    ("dashed_names", names_after_dashes),
]

if __name__ == "__main__":
    sys.exit(scenarios.run(SCENARIOS, sys.argv[1:], inboxes, expected=(Failure,)))
