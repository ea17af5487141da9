#!/usr/bin/env python3
"""zuk-receive as a web server runs it: a real lighttpd on a loopback port, configured with the
lighttpd blocks of zuk-receive(8) as they stand there, running the built receiver under mod_cgi.

- A whole writer and a whole site application made by zuk-replay are stored byte for byte, with
  their log lines (node web), under the names the answers say.
- Each refused request gets its status, and the inbox is left as it was.
- 50 posts at once with one name: 50 files NAME.ZUK, NAME-2.ZUK ... NAME-50.ZUK, 50 log lines.
- The hourly limit: 429 with Retry-After, nothing stored.
- A missing or unwritable inbox: 503, and the cause in the server's error log.
- CORS: the preflight answered with ZUK_ALLOW_ORIGIN, refused without it.
- The manual's per-address limit (mod_magnet) answers 429 past 10 requests a minute.

When run as root, lighttpd runs the receiver as nobody, so that an inbox nobody may write to is
one the receiver cannot write to.

Usage: receive_server_test.py [--list | --only SCENARIO] ZUK_RECEIVE ZUK_REPLAY MANUAL_PAGE"""

import contextlib
import grp
import http.client
import json
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scenarios  # noqa: E402

HEADER_WRITER = b"     Writer App\r\n"
MARKER = b"\xc0\xc4\xc4\xfe"
SEPARATOR = b"-" * 80 + b"\r\n"
RECEIVER_URL = "/cgi-bin/zuk-receive"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def application(header, answers):
    return header + SEPARATOR + b"".join(MARKER + answer + b"\r\n" for answer in answers)


def writer_file(letter=b"a"):
    return application(HEADER_WRITER, [letter] * 13)


def inbox_state(inbox):
    """Every file of the inbox with its bytes (the ids' folder, which the page's ids make, aside)."""
    state = {}
    for name in sorted(os.listdir(inbox)):
        if os.path.isdir(os.path.join(inbox, name)):
            continue
        with open(os.path.join(inbox, name), "rb") as f:
            state[name] = f.read()
    return state


def manual_blocks(page, section):
    """The example blocks (.EX ... .EE) of a subsection (.SS) of the manual page."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    start = text.index(".SS " + section + "\n")
    end = text.find("\n.SS ", start + 1)
    end = text.find("\n.SH ", start + 1) if end < 0 else min(end, text.find("\n.SH ", start + 1))
    part = text[start:end]
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE$", part, re.S | re.M)
    expect(blocks, "the manual has no example under " + section)
    # The page's escapes, as man shows them.
    return [block.replace("\\e", "\\").replace("\\-", "-") for block in blocks]


class Served:
    """A web server of the test's, started on a free loopback port: requests to it, its end."""

    name = "the server"

    def wait_listening(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    raise Failure(self.name + " ended: " + self.log())
                expect(time.monotonic() < deadline, self.name + " does not listen")
                time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def log(self, path=None):
        path = path or self.error_log
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as f:
            return f.read()

    def request(self, method, target, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, target, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def post(self, name_query, body, headers=None):
        all_headers = {"Content-Type": "application/octet-stream"}
        all_headers.update(headers or {})
        return self.request("POST", RECEIVER_URL + "?" + name_query, body, all_headers)

    def raw(self, data):
        """Bytes sent as they are; the status of the answer."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        return int(answer.split(b" ", 2)[1]), answer


class Server(Served):
    """lighttpd in the foreground on a free loopback port, with the manual's configuration for
    the receiver and `settings` in its environment; run by root, it runs the receiver as `user`
    and that user's group."""

    name = "lighttpd"

    def __init__(self, work, receiver, page, settings, per_address_limit=False, user="nobody"):
        self.work = work
        self.port = free_port()
        self.error_log = os.path.join(work, "error.log")
        documents = os.path.join(work, "documents")
        os.makedirs(documents, exist_ok=True)
        os.chmod(work, 0o755)
        with open(os.path.join(documents, "index.html"), "w") as f:
            f.write("<!doctype html><title>page</title>\n")

        # The test's settings file, not this machine's: no hourly limits, unless a test says.
        if "ZUK_CONFIG" not in settings:
            settings = dict(settings, ZUK_CONFIG=os.path.join(work, "zuk.conf"))
            with open(settings["ZUK_CONFIG"], "w") as f:
                f.write("hourly_limit = none\nhourly_limit_per_address = none\n")
            os.chmod(settings["ZUK_CONFIG"], 0o644)
        config = manual_blocks(page, "lighttpd (mod_cgi)")[0]
        self.breakage_log = os.path.join(work, "breakage.log")
        config = config.replace("/usr/bin/zuk-receive", receiver)
        config = config.replace("/var/log/lighttpd/breakage.log", self.breakage_log)
        # The manual's inbox and limit give way to the test's settings.
        config = re.sub(r'setenv\.set-environment = \(.*?\n    \)',
                        "setenv.set-environment = (\n" + ",\n".join(
                            '        "%s" => "%s"' % item for item in settings.items()) + "\n    )",
                        config, flags=re.S)
        if per_address_limit:
            limit_config, script = manual_blocks(page, "lighttpd")
            script_path = os.path.join(work, "limit.lua")
            with open(script_path, "w") as f:
                f.write(script)
            config += limit_config.replace("/etc/lighttpd/zuk-receive-limit.lua", script_path)
        lines = [
            'server.document-root = "%s"' % documents,
            'server.bind = "127.0.0.1"',
            "server.port = %d" % self.port,
            'server.errorlog = "%s"' % self.error_log,
            'server.modules = ()',
            'index-file.names = ("index.html")',
            'mimetype.assign = (".html" => "text/html", ".css" => "text/css", ".js" => "text/javascript",'
            '                   ".wasm" => "application/wasm")',
        ]
        if os.geteuid() == 0:
            account = pwd.getpwnam(user)
            lines += ['server.username = "%s"' % user, 'server.groupname = "%s"' % grp.getgrgid(account.pw_gid).gr_name]
            # lighttpd opens its error log as that user.
            for log in (self.error_log, self.breakage_log):
                open(log, "w").close()
                os.chown(log, account.pw_uid, account.pw_gid)
        self.config_path = os.path.join(work, "lighttpd.conf")
        with open(self.config_path, "w") as f:
            f.write("\n".join(lines) + "\n" + config + "\n")
        check = subprocess.run(["lighttpd", "-tt", "-f", self.config_path], capture_output=True, text=True)
        expect(check.returncode == 0, "lighttpd refuses the manual's configuration:\n" + check.stdout + check.stderr)
        self.process = subprocess.Popen(["lighttpd", "-D", "-f", self.config_path],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        self.wait_listening()


def make_inbox(work, name="inbox"):
    inbox = os.path.join(work, name)
    os.mkdir(inbox)
    if os.geteuid() == 0:
        os.chown(inbox, 65534, 65534)
    return inbox


def replay_files(replay, work):
    """A whole writer and a whole site application typed into zuk-replay: its files by name."""
    folder = os.path.join(work, "replay")
    os.mkdir(folder)
    script = (
        '"x" Enter\n'
        '"Quill" Enter "Dana" Enter "31" Enter "212" Enter "Ink Ring" Enter "Nine years" Enter\n'
        '"Eight of ten" Enter "Aphex" Enter "Sable" Enter "Morrow" Enter "Forty pages" Enter\n'
        '"I write ANSI art and text and keep to the dates we set" Enter "and caf\u00e9 reviews" Enter\n'
        '"\u00e9AB" Enter\n'
        'Down Enter\n'
        '"Sysop" Enter "Dana" Enter "31" Enter "212" Enter "The Vault" Enter "+1 212 555 0199" Enter\n'
        '"ANSI Row" Enter "Aphex" Enter "Sable" Enter "Morrow" Enter "300 / 1:4" Enter "KyQ" Enter\n'
        '"NetRing" Enter "Twelve nodes" Enter "and a wall of disks" Enter\n'
        '"VAULT" Enter\n'
    )
    run = subprocess.run([replay, "--report", "report", "-"], input=script.encode(), cwd=folder,
                         capture_output=True, timeout=60)
    expect(run.returncode == 0, "zuk-replay failed: %r" % run.stderr)
    files = {}
    for name in os.listdir(folder):
        if name.endswith(".ZUK"):
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
    expect(sorted(files) == sorted(["\u00e9AB.ZUK", "VAULT.ZUK"]), "zuk-replay wrote %r" % sorted(files))
    return files


def log_lines(inbox):
    path = os.path.join(inbox, "received.log")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f]


def test_replay_files_are_stored_byte_equal(server, inbox, files):
    # The page sends the name as typed, the code page's characters in UTF-8, percent-encoded.
    for query, stored in (("name=%C3%A9AB", "\u00e9AB.ZUK"), ("name=VAULT", "VAULT.ZUK")):
        status, headers, body = server.post(query, files[stored])
        expect(status == 201, "%s: %d %r" % (stored, status, body))
        expect(headers.get("content-type") == "application/json", "content type %r" % headers)
        answer = json.loads(body)
        expect(answer == {"stored": stored, "message": "Stored as %s." % stored}, "answer %r" % answer)
        expect("access-control-allow-origin" not in headers, "CORS header without ZUK_ALLOW_ORIGIN")
    expect(inbox_state(inbox).get("\u00e9AB.ZUK") == files["\u00e9AB.ZUK"], "the writer file differs")
    expect(inbox_state(inbox).get("VAULT.ZUK") == files["VAULT.ZUK"], "the site file differs")
    lines = log_lines(inbox)
    # Node, alias, real name, file, address; the fields after them are the inbox's business.
    expect([line[1:6] for line in lines] == [["web", "", "", "\u00e9AB.ZUK", "127.0.0.1"],
                                             ["web", "", "", "VAULT.ZUK", "127.0.0.1"]],
           "log lines %r" % lines)


def refused_requests(server):
    """(what, send) pairs; send() returns the status and the receiver's error or None."""
    writer = writer_file()
    too_long = writer.replace(MARKER + b"a\r\n", MARKER + b"a" * 20 + b"\r\n", 1)
    site_13 = application(b"     Site App\r\n", [b"s"] * 13)

    def post(query, body, headers=None):
        def send():
            status, _, answer = server.post(query, body, headers)
            try:
                return status, json.loads(answer).get("error")
            except ValueError:
                return status, None
        return send

    def get():
        status, _, answer = server.request("GET", RECEIVER_URL + "?name=ACE")
        return status, json.loads(answer).get("error")

    def chunked():
        # A body of unknown length: http.client sends it in chunks.
        status, _, answer = server.request("POST", RECEIVER_URL + "?name=ACE", iter([writer[:100], writer[100:]]),
                                           {"Content-Type": "application/octet-stream"})
        return status, json.loads(answer).get("error")

    def no_length():
        status, _ = server.raw(b"POST " + RECEIVER_URL.encode() + b"?name=ACE HTTP/1.0\r\nHost: x\r\n"
                               b"Content-Type: application/octet-stream\r\n\r\n" + writer)
        return status, None

    return [
        ("a wrong header", 400, post("name=ACE", b"    Writer App\r\n" + writer[17:])),
        ("a site file with 13 answers", 400, post("name=ACE", site_13)),
        ("an answer past its field", 400, post("name=ACE", too_long)),
        ("a byte after the last CR LF", 400, post("name=ACE", writer + b"\x1a")),
        ("1 MB of body", 413, post("name=ACE", b"x" * (1 << 20))),
        ("the name ../x", 400, post("name=..%2Fx", writer)),
        ("the name .x", 400, post("name=.x", writer)),
        ("a name of one character", 400, post("name=A", writer)),
        ("a name of nine", 400, post("name=ABCDEFGHI", writer)),
        ("no name", 400, post("", writer)),
        ("a form's content type", 400, post("name=ACE", writer, {"Content-Type": "text/plain"})),
        ("no Content-Length", 411, no_length),
        ("GET", 405, get),
        ("a chunked body", 411, chunked),
    ]


def test_refusals_leave_the_inbox_as_it_was(server, inbox):
    before = inbox_state(inbox)
    for what, status, send in refused_requests(server):
        got, error = send()
        expect(got == status, "%s: status %d, not %d (%r)" % (what, got, status, error))
        expect(status == 411 and error is None or error, "%s: no reason in words" % what)
        expect(inbox_state(inbox) == before, "%s: the inbox changed" % what)


def test_fifty_posts_at_once(server, inbox):
    results = [None] * 50
    start = threading.Barrier(50)

    def send(index):
        start.wait()
        results[index] = server.post("name=SAME", writer_file(b"%d" % (index % 10)))

    threads = [threading.Thread(target=send, args=(i,)) for i in range(50)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    statuses = sorted({status for status, _, _ in results})
    expect(statuses == [201], "statuses %r" % statuses)
    stored = sorted(json.loads(body)["stored"] for _, _, body in results)
    expected = sorted(["SAME.ZUK"] + ["SAME-%d.ZUK" % n for n in range(2, 51)])
    expect(stored == expected, "stored as %r" % stored)
    files = {name: data for name, data in inbox_state(inbox).items() if name.startswith("SAME")}
    expect(sorted(files) == expected, "the inbox holds %r" % sorted(files))
    expect(all(data.startswith(HEADER_WRITER) and len(data) == 190 for data in files.values()), "a file is not whole")
    lines = [line for line in log_lines(inbox) if line[4].startswith("SAME")]
    expect(len(lines) == 50 and sorted(line[4] for line in lines) == expected, "%d log lines" % len(lines))
    expect(not [name for name in os.listdir(inbox) if name.startswith(".") and name != ".zuk-hourly"],
           "a temporary file is left")


def test_hourly_limit(server, inbox):
    for letter in (b"a", b"b"):
        status, _, body = server.post("name=LIM", writer_file(letter))
        expect(status == 201, "below the limit: %d %r" % (status, body))
    before = inbox_state(inbox)
    status, headers, body = server.post("name=LIM", writer_file(b"c"))
    expect(status == 429, "past the limit: %d %r" % (status, body))
    # Counted by the minute: the first place frees 60 to 61 minutes after it was taken.
    retry = int(headers.get("retry-after", "0"))
    expect(3590 <= retry <= 3660, "Retry-After %r" % headers.get("retry-after"))
    expect("error" in json.loads(body), "no reason: %r" % body)
    expect(inbox_state(inbox) == before, "the inbox changed past the limit")


def test_inbox_that_cannot_take_files(work, receiver, page):
    unwritable = os.path.join(work, "unwritable")
    os.mkdir(unwritable, 0o555)
    os.chmod(unwritable, 0o555)
    for inbox, cause in ((os.path.join(work, "missing"), "No such file or directory"),
                         (unwritable, "not writable")):
        server = Server(os.path.join(work, "server-" + os.path.basename(inbox)), receiver, page, {"ZUK_INBOX": inbox})
        try:
            status, _, body = server.post("name=ACE", writer_file())
            expect(status == 503, "%s: %d %r" % (inbox, status, body))
            expect("error" in json.loads(body), "no reason: %r" % body)
            deadline = time.monotonic() + 5
            while "zuk-receive: " not in server.log(server.breakage_log) and time.monotonic() < deadline:
                time.sleep(0.05)
            log = server.log(server.breakage_log)
            expect("zuk-receive: " in log and cause in log and inbox in log,
                   "%s: the server's log of CGI errors says %r" % (inbox, log[-500:]))
        finally:
            server.stop()
    expect(os.listdir(unwritable) == [], "something reached the unwritable inbox")


def test_cors(work, receiver, page):
    origin = "http://page.example:8080"
    for allowed in (True, False):
        inbox = make_inbox(work, "cors-inbox-%s" % allowed)
        settings = {"ZUK_INBOX": inbox}
        if allowed:
            settings["ZUK_ALLOW_ORIGIN"] = origin
        server = Server(os.path.join(work, "server-cors-%s" % allowed), receiver, page, settings)
        try:
            status, headers, _ = server.request("OPTIONS", RECEIVER_URL + "?name=ACE", None, {
                "Origin": origin, "Access-Control-Request-Method": "POST",
                "Access-Control-Request-Headers": "content-type"})
            if allowed:
                expect(status == 204, "preflight: %d" % status)
                expect(headers.get("access-control-allow-origin") == origin, "preflight headers %r" % headers)
                expect(headers.get("access-control-allow-methods") == "POST", "preflight headers %r" % headers)
                expect(headers.get("access-control-allow-headers") == "Content-Type", "preflight headers %r" % headers)
                expect(headers.get("access-control-max-age") == "600", "preflight headers %r" % headers)
                expect(headers.get("vary") == "Origin", "preflight headers %r" % headers)
            else:
                expect(status == 405, "preflight without ZUK_ALLOW_ORIGIN: %d" % status)
                expect("access-control-allow-origin" not in headers, "CORS header without ZUK_ALLOW_ORIGIN")
            status, headers, _ = server.post("name=ACE", writer_file(), {"Origin": origin})
            expect(status == 201, "post: %d" % status)
            expect(headers.get("access-control-allow-origin") == (origin if allowed else None),
                   "post headers %r" % headers)
            status, headers, _ = server.post("name=ACE", writer_file(), {"Origin": "http://other.example"})
            expect("access-control-allow-origin" not in headers, "another origin is allowed")
        finally:
            server.stop()


def test_per_address_limit(work, receiver, page):
    inbox = make_inbox(work, "limited-inbox")
    server = Server(os.path.join(work, "server-limited"), receiver, page, {"ZUK_INBOX": inbox},
                    per_address_limit=True)
    try:
        statuses = [server.post("name=ACE", writer_file())[0] for _ in range(12)]
        expect(statuses == [201] * 10 + [429] * 2, "statuses %r" % statuses)
        status, headers, body = server.post("name=ACE", writer_file())
        expect(status == 429 and 1 <= int(headers.get("retry-after", "0")) <= 60, "Retry-After %r" % headers)
        expect(headers.get("content-type") == "application/json" and "error" in json.loads(body),
               "the refusal %r %r" % (headers, body))
        # The page itself is not limited.
        expect(server.request("GET", "/index.html")[0] == 200, "the page is limited too")
        expect(len(log_lines(inbox)) == 10, "%d log lines" % len(log_lines(inbox)))
    finally:
        server.stop()


@contextlib.contextmanager
def receiver_setup(arguments):
    """A scratch folder the server's user can read, with the receiver copied where that user can
    run it; the programs and the manual page of the command line."""
    if len(arguments) != 3:
        raise Failure("receive_server_test.py takes ZUK_RECEIVE ZUK_REPLAY MANUAL_PAGE")
    work = tempfile.mkdtemp(prefix="zuk-receive-test-")
    os.chmod(work, 0o755)
    try:
        receiver = os.path.join(work, "zuk-receive")
        shutil.copy(arguments[0], receiver)
        os.chmod(receiver, 0o755)
        yield types.SimpleNamespace(work=work, receiver=receiver, replay=os.path.abspath(arguments[1]),
                                    page=os.path.abspath(arguments[2]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


@contextlib.contextmanager
def served(run, settings, name="server", per_address_limit=False):
    """lighttpd with the manual's configuration and `settings`, stopped at the end."""
    server = Server(os.path.join(run.work, name), run.receiver, run.page, settings,
                    per_address_limit=per_address_limit)
    try:
        yield server
    finally:
        server.stop()


def stored_byte_equal(run):
    files = replay_files(run.replay, run.work)
    inbox = make_inbox(run.work)
    with served(run, {"ZUK_INBOX": inbox}) as server:
        test_replay_files_are_stored_byte_equal(server, inbox, files)


def refusals(run):
    # Refused among applications already stored, as a group's inbox is.
    files = replay_files(run.replay, run.work)
    inbox = make_inbox(run.work)
    with served(run, {"ZUK_INBOX": inbox}) as server:
        for query, name in (("name=%C3%A9AB", "\u00e9AB.ZUK"), ("name=VAULT", "VAULT.ZUK")):
            expect(server.post(query, files[name])[0] == 201, "%s is not stored" % name)
        test_refusals_leave_the_inbox_as_it_was(server, inbox)


def fifty_posts_at_once(run):
    inbox = make_inbox(run.work)
    with served(run, {"ZUK_INBOX": inbox}) as server:
        test_fifty_posts_at_once(server, inbox)


def hourly_limit(run):
    limited = make_inbox(run.work, "hourly-inbox")
    with served(run, {"ZUK_INBOX": limited, "ZUK_HOURLY_LIMIT": "2"}, "server-hourly") as server:
        test_hourly_limit(server, limited)


SCENARIOS = [
    ("stored_byte_equal", stored_byte_equal),
    ("refusals", refusals),
    ("fifty_posts_at_once", fifty_posts_at_once),
    ("hourly_limit", hourly_limit),
    ("inbox_that_cannot_take_files", lambda run: test_inbox_that_cannot_take_files(run.work, run.receiver, run.page)),
    ("cors", lambda run: test_cors(run.work, run.receiver, run.page)),
    ("per_address_limit", lambda run: test_per_address_limit(run.work, run.receiver, run.page)),
]

if __name__ == "__main__":
    sys.exit(scenarios.run(SCENARIOS, sys.argv[1:], receiver_setup, expected=(Failure,)))
