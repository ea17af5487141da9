#!/usr/bin/env python3
"""zuk-receive under Apache (mod_cgi) and under nginx through fcgiwrap, each configured with the
blocks of zuk-receive(8) as they stand there, inside a configuration of the test's own that
listens on a loopback port: an application stored byte for byte, the refusals that each server
or the receiver gives, a fault's cause in the server's error log, and nginx's per-address limit.

Apache is given Debian's default closing of the whole file system (<Directory />), so that the
manual's configuration is shown to open the receiver's address itself.

Usage: other_servers_test.py [--list | --only SCENARIO] apache|nginx ZUK_RECEIVE ZUK_REPLAY MANUAL_PAGE"""

import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from receive_server_test import (Failure, Served, application, expect, free_port, inbox_state,  # noqa: E402
                                 log_lines, make_inbox, manual_blocks, replay_files, writer_file, RECEIVER_URL)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scenarios  # noqa: E402

NOBODY = os.geteuid() == 0


class Apache(Served):
    name = "Apache"

    def __init__(self, work, receiver, page, inbox):
        os.makedirs(work)
        os.chmod(work, 0o755)
        self.port = free_port()
        self.error_log = os.path.join(work, "error.log")
        block = manual_blocks(page, "Apache (mod_cgi)")[0]
        block = block.replace("/usr/bin/zuk-receive", receiver).replace("/var/lib/zuk/inbox", inbox)
        modules = "/usr/lib/apache2/modules"
        lines = [
            "ServerRoot " + work,
            "ServerName localhost",
            "Listen 127.0.0.1:%d" % self.port,
            "PidFile " + os.path.join(work, "httpd.pid"),
            "ErrorLog " + self.error_log,
        ] + ["LoadModule %s_module %s/mod_%s.so" % (module, modules, module)
             for module in ("mpm_prefork", "authz_core", "alias", "env", "cgi")] + [
            "<Directory />", "    Require all denied", "</Directory>",
        ]
        if NOBODY:
            lines += ["User nobody", "Group nogroup"]
        config = os.path.join(work, "httpd.conf")
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n" + block + "\n")
        check = subprocess.run(["apache2", "-t", "-f", config], capture_output=True, text=True)
        expect(check.returncode == 0, "Apache refuses the manual's configuration:\n" + check.stderr)
        self.process = subprocess.Popen(["apache2", "-f", config, "-X"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.STDOUT)
        self.wait_listening()


class Nginx(Served):
    name = "nginx"

    def __init__(self, work, receiver, page, inbox, per_address_limit=False):
        os.makedirs(work)
        os.chmod(work, 0o755)
        self.port = free_port()
        self.error_log = os.path.join(work, "error.log")
        if NOBODY:
            # fcgiwrap, as nobody, makes its socket here.
            os.chown(work, 65534, 65534)
        socket_path = os.path.join(work, "fcgiwrap.socket")
        self.wrapper = subprocess.Popen(
            # -f, as Debian's fcgiwrap service runs it: the program's standard error goes to nginx.
            ["fcgiwrap", "-f", "-s", "unix:" + socket_path],
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
            preexec_fn=(lambda: (os.setgid(65534), os.setuid(65534))) if NOBODY else None)
        deadline = time.monotonic() + 10
        while not os.path.exists(socket_path):
            expect(self.wrapper.poll() is None and time.monotonic() < deadline, "fcgiwrap does not listen")
            time.sleep(0.05)

        location = manual_blocks(page, "nginx through fcgiwrap")[0]
        location = (location.replace("/usr/bin/zuk-receive", receiver).replace("/var/lib/zuk/inbox", inbox)
                    .replace("/run/fcgiwrap.socket", socket_path)
                    .replace("include fastcgi_params;", "include /etc/nginx/fastcgi_params;"))
        in_http = ""
        if per_address_limit:
            limits = manual_blocks(page, "nginx")[0]
            in_http, in_location = limits.split("# in the location of the receiver\n")
            location = location.replace("{\n", "{\n" + in_location, 1)
        temporary = "\n".join("    %s_temp_path %s;" % (kind, os.path.join(work, kind))
                              for kind in ("client_body", "fastcgi", "proxy", "uwsgi", "scgi"))
        config = os.path.join(work, "nginx.conf")
        with open(config, "w") as f:
            f.write("daemon off;\npid %s;\nerror_log %s;\n" % (os.path.join(work, "nginx.pid"), self.error_log) +
                    ("user nobody nogroup;\n" if NOBODY else "") +
                    "events {}\nhttp {\n    access_log off;\n" + temporary + "\n" + in_http +
                    "server {\n    listen 127.0.0.1:%d;\n" % self.port + location + "}\n}\n")
        check = subprocess.run(["nginx", "-t", "-c", config, "-p", work], capture_output=True, text=True)
        expect(check.returncode == 0, "nginx refuses the manual's configuration:\n" + check.stderr)
        self.process = subprocess.Popen(["nginx", "-c", config, "-p", work], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.STDOUT)
        self.wait_listening()

    def stop(self):
        super().stop()
        self.wrapper.terminate()
        self.wrapper.wait(timeout=10)


def exercise(server, inbox, files):
    for query, stored in (("name=%C3%A9AB", "\u00e9AB.ZUK"), ("name=VAULT", "VAULT.ZUK")):
        status, headers, body = server.post(query, files[stored])
        expect(status == 201 and json.loads(body)["stored"] == stored, "%s: %d %r" % (stored, status, body))
        expect(inbox_state(inbox)[stored] == files[stored], "%s differs" % stored)
    expect([line[1] for line in log_lines(inbox)] == ["web", "web"], "log %r" % log_lines(inbox))

    before = inbox_state(inbox)
    writer = writer_file()
    for what, status, send in (
        ("a byte after the last CR LF", 400, lambda: server.post("name=ACE", writer + b"\x1a")),
        ("a site file with 13 answers", 400,
         lambda: server.post("name=ACE", application(b"     Site App\r\n", [b"s"] * 13))),
        ("the name ../x", 400, lambda: server.post("name=..%2Fx", writer)),
        ("GET", 405, lambda: server.request("GET", RECEIVER_URL + "?name=ACE")),
        ("a chunked body", 411, lambda: server.post("name=ACE", iter([writer[:100], writer[100:]]))),
        ("5000 bytes", 413, lambda: server.post("name=ACE", b"x" * 5000)),
    ):
        got = send()[0]
        expect(got == status, "%s: %d, not %d" % (what, got, status))
        expect(inbox_state(inbox) == before, "%s: the inbox changed" % what)


@contextlib.contextmanager
def receiver_setup(arguments):
    """A scratch folder the server's user can read, with the receiver copied where that user can
    run it; the programs and the manual page of the command line."""
    if len(arguments) != 4 or arguments[0] not in SERVERS:
        raise Failure("other_servers_test.py takes apache|nginx ZUK_RECEIVE ZUK_REPLAY MANUAL_PAGE")
    which = arguments[0]
    work = tempfile.mkdtemp(prefix="zuk-receive-%s-" % which)
    os.chmod(work, 0o755)
    try:
        receiver = os.path.join(work, "zuk-receive")
        shutil.copy(arguments[1], receiver)
        os.chmod(receiver, 0o755)
        yield types.SimpleNamespace(work=work, receiver=receiver, replay=os.path.abspath(arguments[2]),
                                    page=os.path.abspath(arguments[3]), which=which, make=SERVERS[which])
    finally:
        shutil.rmtree(work, ignore_errors=True)


def stored_and_refused(run):
    files = replay_files(run.replay, run.work)
    inbox = make_inbox(run.work)
    server = run.make(os.path.join(run.work, "server"), run.receiver, run.page, inbox)
    try:
        exercise(server, inbox, files)
    finally:
        server.stop()


def missing_inbox(run):
    missing = os.path.join(run.work, "missing")
    server = run.make(os.path.join(run.work, "server-missing"), run.receiver, run.page, missing)
    try:
        status = server.post("name=ACE", writer_file())[0]
        expect(status == 503, "a missing inbox: %d" % status)
        deadline = time.monotonic() + 5
        while missing not in server.log() and time.monotonic() < deadline:
            time.sleep(0.05)
        expect("zuk-receive: cannot use " + missing in server.log(),
               "the error log says %r" % server.log()[-600:])
    finally:
        server.stop()


def per_address_limit(run):
    limited = make_inbox(run.work, "limited")
    server = Nginx(os.path.join(run.work, "server-limited"), run.receiver, run.page, limited, per_address_limit=True)
    try:
        statuses = [server.post("name=ACE", writer_file())[0] for _ in range(8)]
        # One, and the burst of 5 at once; then 10 a minute.
        expect(statuses == [201] * 6 + [429] * 2, "statuses %r" % statuses)
        expect(len(log_lines(limited)) == 6, "%d log lines" % len(log_lines(limited)))
    finally:
        server.stop()


SERVERS = {"apache": Apache, "nginx": Nginx}
# The manual gives a per-address limit for nginx alone.
SCENARIOS = {
    "apache": [("stored_and_refused", stored_and_refused), ("missing_inbox", missing_inbox)],
    "nginx": [("stored_and_refused", stored_and_refused), ("missing_inbox", missing_inbox),
              ("per_address_limit", per_address_limit)],
}


def main():
    # The server named decides which scenarios there are: --list is given it too.
    which = next((argument for argument in sys.argv[1:] if argument in SERVERS), None)
    if which is None:
        print(__doc__, file=sys.stderr)
        return 2
    return scenarios.run(SCENARIOS[which], sys.argv[1:], receiver_setup, expected=(Failure,))


if __name__ == "__main__":
    sys.exit(main())
