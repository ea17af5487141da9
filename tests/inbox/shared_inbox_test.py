#!/usr/bin/env python3
"""One inbox that every way in shares, set up as the package sets it up, with the real programs:

- three writers as three users: the telnet service started as its unit says (by
  systemd-socket-activate, as the service's user, umask 0007), a door run as a BBS's user (umask
  0022), zuk-receive under lighttpd as the web server's user (umask 0077), all three reading one
  settings file; then zuk-inbox as a member of the group. Every file has its line, the log is
  appended by all three, every file is the group's, and `list` names each caller with node and
  address. The users and the group are made for the test (root only; skipped otherwise).
- floods from one address and from several, over telnet and the web together: the inbox's hourly
  limit and each address's hold (the files are counted), the telnet caller reads the refusal on
  row 25, the poster gets 429 with its reason and Retry-After.
- names a shell would take for options (-rf, --json, -h): through the door stored as _rf.ZUK,
  _-json.ZUK and _h.ZUK, refused by the receiver, and `zuk-inbox show -- *.ZUK` reads them all.

Usage: shared_inbox_test.py [--list | --only SCENARIO] ZUK ZUK_RECEIVE ZUK_INBOX MANUAL_PAGE"""

import contextlib
import grp
import http.client
import json
import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "door"))
sys.path.insert(0, os.path.join(HERE, "..", "receive"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from callers import Caller, Failure, application_files, expect, free_port, part_files, writer_answers  # noqa: E402
from receive_server_test import RECEIVER_URL, Server, writer_file  # noqa: E402
import scenarios  # noqa: E402
from scenarios import Skip  # noqa: E402

ADDRESS_REFUSAL = "No more from this address this hour: this one is not kept."
INBOX_REFUSAL = "The group takes no more this hour: this one is not kept."


def is_root():
    return os.geteuid() == 0


def write_settings(work, inbox, hourly="none", per_address="none"):
    path = os.path.join(work, "zuk.conf")
    with open(path, "w") as f:
        f.write(f"inbox = {inbox}\nhourly_limit = {hourly}\nhourly_limit_per_address = {per_address}\n"
                "log_address = yes\n")
    os.chmod(path, 0o644)
    return path


def make_inbox(work, owner=None, group=None):
    """The inbox as the package makes it: set-group-ID, the group's, mode 2770."""
    inbox = os.path.join(work, "inbox")
    os.mkdir(inbox)
    if owner is not None:
        os.chown(inbox, owner, group)
    os.chmod(inbox, 0o2770)
    return inbox


def log_lines(inbox):
    path = os.path.join(inbox, "received.log")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as log:
        data = log.read()
    expect(not data or data.endswith(b"\n"), "the log does not end with a line end")
    return [line.split("\t") for line in data.decode().splitlines()]


def expect_every_file_logged(inbox, what):
    files = application_files(inbox)
    logged = sorted(fields[4] for fields in log_lines(inbox))
    expect(sorted(files) == logged, f"{what}: files {files}, the log names {logged}")
    expect(not part_files(inbox), f"{what}: part files {part_files(inbox)}")
    return files


def wrapper(work, name, command, umask):
    """A program that runs `command` and then the program it is given, with `umask`, as exec."""
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\numask {umask:04o}\nexec {command} \"$@\"\n")
    os.chmod(path, 0o755)
    return path


def as_user(user):
    return f"{shutil.which('setpriv')} --reuid={user} --regid={pwd.getpwnam(user).pw_gid} --init-groups"


# ---- The callers --------------------------------------------------------------------------------

def apply(caller, name, letter="a"):
    """A writer application named `name` (bytes); True when the menu came back after it, False
    when the call ended with the refusal that `caller.refusal` then holds."""
    expect(caller.wait_for("Press a Key To Continue"), "no title prompt")
    caller.send(b"x")
    expect(caller.wait_for("Apply As Writer"), "no menu")
    caller.send(b"\r")
    expect(caller.wait_for("Handle ["), "no writer form")
    caller.send(writer_answers(letter) + name[:1])
    expect(caller.wait_for("What Should We Name The FIle?"), "no naming screen")
    caller.send(name[1:] + b"\r")
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if caller.shows("Apply As Writer"):
            return True
        for words in (ADDRESS_REFUSAL, INBOX_REFUSAL):
            if words in caller.screen.display[24]:
                caller.refusal = words
                return False
        if not caller.pump(0.05):
            break
    raise Failure("neither the menu nor a refusal after the application: " + caller.screen.display[24])


def quit_program(caller):
    caller.send(b"\x1b[B\x1b[B\r")
    expect(caller.wait_for("Written By:"), "no credits")
    caller.send(b"x")


def telnet_call(zuk, inbox, port, source, name):
    """One telnet caller from `source` storing `name`: the refusal's words, or None when stored.
    A refused call ends by itself."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=30, source_address=(source, 0))
    caller = Caller(zuk, [], inbox, connection=connection)
    caller.refusal = None
    try:
        if apply(caller, name):
            quit_program(caller)
        deadline = time.monotonic() + 15
        while caller.pump(0.1) and time.monotonic() < deadline:
            pass
        expect(caller.closed, "the call did not end")
        return caller.refusal
    finally:
        caller.socket.close()


def start_telnet_service(port, command, settings):
    """systemd-socket-activate as the unit has it: one zuk --telnet per connection, the settings
    passed on; `command` is what runs (zuk, or a wrapper that makes it another user)."""
    service = subprocess.Popen(["systemd-socket-activate", "--accept", "--inetd", "-l", f"127.0.0.1:{port}",
                                "-E", f"ZUK_CONFIG={settings}", command, "--telnet"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 10
    said = b""
    while b"Listening on" not in said and time.monotonic() < deadline:
        said += os.read(service.stderr.fileno(), 4096)
    expect(b"Listening on" in said, f"the telnet service does not listen: {said!r}")
    return service


@contextlib.contextmanager
def served(service):
    try:
        yield service
    finally:
        service.terminate()
        service.wait()


def post(port, name, body, source="127.0.0.1"):
    """A POST of `body` as the page sends it, from `source`: the status, the headers, the JSON."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(source, 0))
    try:
        connection.request("POST", f"{RECEIVER_URL}?name={name}", body=body,
                           headers={"Content-Type": "application/octet-stream"})
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, json.loads(response.read())
    finally:
        connection.close()


@contextlib.contextmanager
def lighttpd(run, work, settings, user="nobody", umask=0o022):
    """lighttpd with the manual's configuration, the receiver reading `settings` alone (no
    ZUK_INBOX: the settings file's inbox), run as `user` with `umask`."""
    before = os.umask(umask)
    try:
        server = Server(os.path.join(work, "server"), run.receiver, run.page, {"ZUK_CONFIG": settings}, user=user)
    finally:
        os.umask(before)
    try:
        yield server
    finally:
        server.stop()


# ---- Three writers as three users ---------------------------------------------------------------

@contextlib.contextmanager
def group_users(prefix):
    """A group like the package's and four users: the service's (its primary group is the
    group), a BBS's, a web server's and a reader who join it. Removed at the end."""
    group = prefix
    users = {role: f"{prefix}{role}" for role in ("svc", "bbs", "web", "rdr")}
    made = []
    try:
        subprocess.run(["groupadd", "--system", group], check=True)
        for role, user in users.items():
            options = ["-g", group] if role == "svc" else ["-G", group, "-U"]
            subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin"] + options +
                           [user], check=True)
            made.append(user)
        yield types.SimpleNamespace(group=group, gid=grp.getgrnam(group).gr_gid, **users)
    finally:
        for user in made:
            subprocess.run(["userdel", user], check=False, stderr=subprocess.DEVNULL)
        subprocess.run(["groupdel", group], check=False, stderr=subprocess.DEVNULL)


def test_three_users(run):
    if not is_root():
        raise Skip("making users and a group, and running as them, needs root")
    work = run.work
    with group_users(f"zk{os.getpid() % 100000}") as who:
        inbox = make_inbox(work, pwd.getpwnam(who.svc).pw_uid, who.gid)
        settings = write_settings(work, inbox)
        # The telnet unit: User= and Group= the service's, UMask=0007, the unit's command line.
        port = free_port()
        telnet = wrapper(work, "zuk-as-service", f"{as_user(who.svc)} {run.zuk}", 0o007)
        with served(start_telnet_service(port, telnet, settings)):
            expect(telnet_call(run.zuk, inbox, port, "127.0.0.1", b"TEL") is None, "the telnet caller was refused")
        # A door as the BBS's user, with the BBS's umask.
        door = wrapper(work, "zuk-as-bbs", f"env ZUK_CONFIG={settings} {as_user(who.bbs)} {run.zuk}", 0o022)
        caller = Caller(door, [], inbox)
        try:
            expect(apply(caller, b"DOOR"), "the door caller was refused")
            quit_program(caller)
            status = caller.wait_end(10)
            expect(status == 0, f"the door ended with {status}")
        finally:
            caller.kill()
        # zuk-receive under lighttpd as the web server's user, with a strict umask.
        with lighttpd(run, work, settings, user=who.web, umask=0o077) as server:
            status, _, answer = post(server.port, "WEB", writer_file(b"w"))
            expect(status == 201, f"the web's post: {status} {answer}")

        files = expect_every_file_logged(inbox, "three writers")
        expect(files == ["DOOR.ZUK", "TEL.ZUK", "WEB.ZUK"], f"the inbox holds {files}")
        nodes = {fields[4]: (fields[1], fields[5]) for fields in log_lines(inbox)}
        expect(nodes == {"TEL.ZUK": ("telnet", "127.0.0.1"), "DOOR.ZUK": ("1", ""), "WEB.ZUK": ("web", "127.0.0.1")},
               f"the log's callers: {nodes}")
        for name, mode in [(f, 0o640) for f in files] + [("received.log", 0o660), (".zuk-hourly", 0o660)]:
            status = os.stat(os.path.join(inbox, name))
            expect(stat.S_IMODE(status.st_mode) == mode and status.st_gid == who.gid,
                   f"{name}: mode {stat.S_IMODE(status.st_mode):04o}, group {status.st_gid}, not {mode:04o} "
                   f"of {who.group}")
        owners = {pwd.getpwuid(os.stat(os.path.join(inbox, f)).st_uid).pw_name for f in files}
        expect(owners == {who.svc, who.bbs, who.web}, f"the files' owners: {owners}")

        # A member of the group reads the inbox.
        listed = subprocess.run(as_user(who.rdr).split() + [run.zuk_inbox, "list", inbox], capture_output=True,
                                text=True)
        expect(listed.returncode == 0, f"zuk-inbox list as a member: {listed.returncode} {listed.stderr}")
        for name, node in (("TEL.ZUK", "telnet 127.0.0.1"), ("DOOR.ZUK", "node 1"), ("WEB.ZUK", "web 127.0.0.1")):
            line = [line for line in listed.stdout.splitlines() if name in line]
            expect(line and node in line[0], f"zuk-inbox list names {name}'s caller as {line}, not {node!r}")
        outsider = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   run.zuk_inbox, "list", inbox], capture_output=True, text=True)
        expect(outsider.returncode != 0, "someone outside the group reads the inbox")
    print("three writers as three users (umasks 0007, 0022, 0077): every file the group's (0640), the log "
          "and the counts 0660, every file with its line, the callers telnet, node 1 and web listed by a member")


# ---- Floods -------------------------------------------------------------------------------------

def make_shared_inbox(work):
    """An inbox that every writer of these tests may write: nobody's, when the receiver runs as
    nobody."""
    return make_inbox(work, 65534, 65534) if is_root() else make_inbox(work)


def flood(run, work, phases):
    """Telnet callers and posts into an inbox that takes 6 an hour and 3 from one address: each
    phase, {source: (telnet callers, posts)}, all at once, after the one before. What each got,
    by source and way."""
    inbox = make_shared_inbox(work)
    settings = write_settings(work, inbox, hourly=6, per_address=3)
    port = free_port()
    results = []
    lock = threading.Lock()
    with served(start_telnet_service(port, run.zuk, settings)), lighttpd(run, work, settings) as server:
        def telnet(source, number):
            got = telnet_call(run.zuk, inbox, port, source, b"T%d" % number)
            with lock:
                results.append((source, "telnet", got))

        def web(source, number):
            status, headers, answer = post(server.port, "W%d" % number, writer_file(b"w"), source)
            if status == 429:
                retry = int(headers.get("retry-after", "0"))
                expect(1 <= retry <= 3660, f"Retry-After {headers.get('retry-after')}")
            with lock:
                results.append((source, "web", None if status == 201 else answer.get("error", str(status))))

        failures = []

        def guarded(way):
            def call(*arguments):
                try:
                    way(*arguments)
                except Exception as failure:  # noqa: BLE001 -- said after the join
                    with lock:
                        failures.append(str(failure))
            return call

        number = 0
        for phase in phases:
            threads = []
            for source, counts in phase.items():
                for way, count in zip((telnet, web), counts):
                    for _ in range(count):
                        number += 1
                        threads.append(threading.Thread(target=guarded(way), args=(source, number)))
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        expect(not failures, "; ".join(failures[:3]))
    files = expect_every_file_logged(inbox, "a flood")
    return inbox, files, results


def test_flood_from_one_address(run):
    # Two telnet callers first, then posts and callers together: the address's 3 are counted over
    # both ways.
    inbox, files, results = flood(run, run.work, [{"127.0.0.1": (2, 0)}, {"127.0.0.1": (3, 5)}])
    stored = [r for r in results if r[2] is None]
    expect(len(files) == 3 and len(stored) == 3, f"one address: {len(files)} files, {len(stored)} stored, not 3")
    expect(len([r for r in stored if r[1] == "telnet"]) >= 2, f"the first telnet callers were refused: {results}")
    refused = [r for r in results if r[2] is not None]
    for source, way, said in refused:
        expected = ADDRESS_REFUSAL if way == "telnet" else "from this address in the last hour"
        expect(expected in said, f"a refused {way} caller got {said!r}")
    ways = {fields[1] for fields in log_lines(inbox)}
    print(f"a flood from one address, over telnet and the web together: {len(files)} stored ({sorted(ways)}), "
          f"{len(refused)} refused with the address's limit on row 25 or in the 429")


def test_flood_from_several_addresses(run):
    sources = ["127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"]
    inbox, files, results = flood(run, run.work, [{source: (2, 2) for source in sources}])
    expect(len(files) == 6, f"several addresses: {len(files)} files, not the inbox's 6")
    by_address = {}
    for fields in log_lines(inbox):
        by_address[fields[5]] = by_address.get(fields[5], 0) + 1
    expect(all(count <= 3 for count in by_address.values()), f"an address passed its 3: {by_address}")
    refused = [r for r in results if r[2] is not None]
    expect(len(refused) == len(results) - 6, f"{len(refused)} refused of {len(results)}")
    for source, way, said in refused:
        expected = ((INBOX_REFUSAL, ADDRESS_REFUSAL) if way == "telnet" else
                    ("in the last hour, its limit",))
        expect(any(words in said for words in expected), f"a refused {way} caller got {said!r}")
    print(f"a flood from {len(sources)} addresses over telnet and the web: 6 stored, by address {by_address}, "
          f"{len(refused)} refused, each told why")


# ---- Names a shell would take for options -------------------------------------------------------

def test_option_like_names(run):
    inbox = make_shared_inbox(run.work)
    settings = write_settings(run.work, inbox)
    door = wrapper(run.work, "zuk-door", f"env ZUK_CONFIG={settings} {run.zuk}", 0o022)
    for typed in (b"-rf", b"--json", b"-h"):
        caller = Caller(door, [], inbox)
        try:
            expect(apply(caller, typed), f"{typed!r}: refused")
            quit_program(caller)
            expect(caller.wait_end(10) == 0, f"{typed!r}: the door did not end with 0")
        finally:
            caller.kill()
    files = expect_every_file_logged(inbox, "names like options")
    expect(files == ["_-json.ZUK", "_h.ZUK", "_rf.ZUK"], f"stored as {files}")
    with lighttpd(run, run.work, settings) as server:
        for typed in ("-rf", "--json", "-h"):
            status, _, answer = post(server.port, typed, writer_file(b"w"))
            expect(status == 400 and answer.get("error") == 'the name starts with "-"',
                   f"the web's {typed}: {status} {answer}")
    expect(application_files(inbox) == files, "a refused post reached the inbox")
    # The group's shell: every stored name is a file, none an option.
    shown = subprocess.run(["sh", "-c", f'cd "$1" && exec "$2" show -- *.ZUK', "sh", inbox, run.zuk_inbox],
                           capture_output=True, text=True)
    expect(shown.returncode == 0, f"zuk-inbox show -- *.ZUK: {shown.returncode} {shown.stderr}")
    for name in files:
        expect(name in shown.stdout, f"zuk-inbox show -- *.ZUK does not show {name}")
    removed = subprocess.run(["sh", "-c", 'cd "$1" && ls *.ZUK', "sh", inbox], capture_output=True, text=True)
    expect(removed.returncode == 0 and removed.stdout.split() == files, f"ls *.ZUK: {removed.stdout!r}")
    print("names -rf, --json and -h: stored through the door as _rf.ZUK, _-json.ZUK and _h.ZUK, refused by the "
          "receiver, and zuk-inbox show -- *.ZUK reads them all")


@contextlib.contextmanager
def setup(arguments):
    if len(arguments) != 4:
        raise Failure("shared_inbox_test.py takes ZUK ZUK_RECEIVE ZUK_INBOX MANUAL_PAGE")
    work = tempfile.mkdtemp(prefix="zuk-shared-inbox-")
    os.chmod(work, 0o755)
    try:
        # The programs where every user of the test may run them.
        programs = os.path.join(work, "bin")
        os.mkdir(programs)
        copies = []
        for program in arguments[:3]:
            copy = os.path.join(programs, os.path.basename(program))
            shutil.copy(program, copy)
            os.chmod(copy, 0o755)
            copies.append(copy)
        yield types.SimpleNamespace(work=work, zuk=copies[0], receiver=copies[1], zuk_inbox=copies[2],
                                    page=os.path.abspath(arguments[3]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


SCENARIOS = [
    ("three_users", test_three_users),
    ("flood_from_one_address", test_flood_from_one_address),
    ("flood_from_several_addresses", test_flood_from_several_addresses),
    ("option_like_names", test_option_like_names),
]

if __name__ == "__main__":
    sys.exit(scenarios.run(SCENARIOS, sys.argv[1:], setup, expected=(Failure,)))
