#!/usr/bin/env python3
"""zuk-receive's requests a second under lighttpd (mod_cgi), posted to by ApacheBench (ab) with 50
posters at once, every post a whole writer application under one name: into an inbox with an
empty log, and into one whose log holds an hour of 10,000 lines (the hourly counts made from it
by the first request), beside a shell CGI that only stores the body. Each is measured in three
rounds taken in turns, so that the machine's other load falls on all alike; the median is
printed. Figures, not a test: the aims are printed beside them.

Usage: receive_bench.py ZUK_RECEIVE [REQUESTS]"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

POSTERS = 50
ROUNDS = 3
HOUR_LINES = 10000
MARKER = b"\xc0\xc4\xc4\xfe"
WRITER = b"     Writer App\r\n" + b"-" * 80 + b"\r\n" + b"".join(MARKER + b"a\r\n" for _ in range(13))
NOBODY = 65534

STORE_SH = """#!/bin/sh
# Stores the body, and nothing else: what a CGI program costs at the least.
file=$(mktemp "$INBOX/post.XXXXXX") && head -c "$CONTENT_LENGTH" > "$file" || exit 1
printf 'Status: 201 Created\\r\\nContent-Type: application/json\\r\\n\\r\\n{"stored":"%s"}\\n' "${file##*/}"
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_inbox(work, name):
    inbox = os.path.join(work, name)
    os.mkdir(inbox)
    if os.geteuid() == 0:
        os.chown(inbox, NOBODY, NOBODY)
    os.chmod(inbox, 0o2770 if os.geteuid() == 0 else 0o700)
    return inbox


def write_hour_of_lines(inbox):
    """10,000 lines of the last hour, as every way in writes them: door callers without an
    address, telnet and web callers from a few hundred."""
    now = time.time()
    lines = []
    for n in range(HOUR_LINES):
        when = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now - 3500 + n * 3400 / HOUR_LINES))
        node, address = (("7", "") if n % 3 == 0 else
                         ("telnet", "198.51.100.%d" % (n % 250)) if n % 3 == 1 else
                         ("web", "203.0.113.%d" % (n % 250)))
        lines.append("%s\t%s\tada\tAda L\tOLD-%d.ZUK\t%s\t\n" % (when, node, n, address))
    path = os.path.join(inbox, "received.log")
    with open(path, "w") as log:
        log.write("".join(lines))
    if os.geteuid() == 0:
        os.chown(path, NOBODY, NOBODY)


def requests_a_second(port, path, requests, body):
    """ab's figure for `requests` posts, 50 at once; the answers that were not 2xx."""
    run = subprocess.run([shutil.which("ab"), "-q", "-n", str(requests), "-c", str(POSTERS), "-p", body,
                          "-T", "application/octet-stream", "http://127.0.0.1:%d%s" % (port, path)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit("ab failed: " + run.stderr)
    rate = float(re.search(r"Requests per second:\s+([\d.]+)", run.stdout).group(1))
    refused = re.search(r"Non-2xx responses:\s+(\d+)", run.stdout)
    return rate, int(refused.group(1)) if refused else 0


def main(arguments):
    if len(arguments) not in (1, 2):
        raise SystemExit("usage: receive_bench.py ZUK_RECEIVE [REQUESTS]")
    requests = int(arguments[1]) if len(arguments) == 2 else 4000
    found = {program: shutil.which(program, path="/usr/sbin:/sbin:" + os.environ.get("PATH", ""))
             for program in ("lighttpd", "ab")}
    missing = [program for program, path in found.items() if path is None]
    if missing:
        print("zuk-receive's figures: skipped, %s not installed (Debian: lighttpd, apache2-utils)" % ", ".join(missing))
        return 0
    work = tempfile.mkdtemp(prefix="zuk-receive-bench-")
    os.chmod(work, 0o755)
    server = None
    try:
        receiver = os.path.join(work, "zuk-receive")
        shutil.copy(arguments[0], receiver)
        store = os.path.join(work, "store.sh")
        with open(store, "w") as f:
            f.write(STORE_SH)
        for program in (receiver, store):
            os.chmod(program, 0o755)
        body = os.path.join(work, "writer.ZUK")
        with open(body, "wb") as f:
            f.write(WRITER)
        # Limits far above what the bench sends: counted, never reached.
        settings = os.path.join(work, "zuk.conf")
        with open(settings, "w") as f:
            f.write("hourly_limit = 1000000\nhourly_limit_per_address = 1000000\nlog_address = yes\n")
        os.chmod(settings, 0o644)
        inboxes = {name: make_inbox(work, name) for name in ("shell", "empty", "hour")}
        write_hour_of_lines(inboxes["hour"])

        port = free_port()
        log = os.path.join(work, "error.log")
        config = [
            'server.document-root = "%s"' % work,
            'server.bind = "127.0.0.1"',
            "server.port = %d" % port,
            'server.errorlog = "%s"' % log,
            'server.modules = ("mod_alias", "mod_cgi", "mod_setenv")',
            'server.max-connections = 1024',
        ]
        if os.geteuid() == 0:
            config += ['server.username = "nobody"', 'server.groupname = "nogroup"']
            open(log, "w").close()
            os.chown(log, NOBODY, NOBODY)
        for name in ("empty", "hour"):
            config.append('$HTTP["url"] =^ "/%s/" {\n  alias.url = ("/%s/zuk-receive" => "%s")\n'
                          '  cgi.assign = ("" => "")\n  setenv.set-environment = ("ZUK_CONFIG" => "%s", '
                          '"ZUK_INBOX" => "%s")\n}' % (name, name, receiver, settings, inboxes[name]))
        config.append('$HTTP["url"] =^ "/shell/" {\n  alias.url = ("/shell/store.sh" => "%s")\n'
                      '  cgi.assign = (".sh" => "/bin/sh")\n  setenv.set-environment = ("INBOX" => "%s")\n}'
                      % (store, inboxes["shell"]))
        config_path = os.path.join(work, "lighttpd.conf")
        with open(config_path, "w") as f:
            f.write("\n".join(config) + "\n")
        server = subprocess.Popen([found["lighttpd"], "-D", "-f", config_path], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while socket.socket().connect_ex(("127.0.0.1", port)) != 0:
            if server.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("lighttpd does not start: " + (open(log).read() if os.path.exists(log) else ""))
            time.sleep(0.05)

        cases = [("a shell CGI that only stores the body", "/shell/store.sh"),
                 ("zuk-receive, an empty log", "/empty/zuk-receive?name=BENCH"),
                 ("zuk-receive, an hour of %d lines" % HOUR_LINES, "/hour/zuk-receive?name=BENCH")]
        print("zuk-receive under lighttpd (mod_cgi): requests a second, %d posts of a writer application by "
              "%d posters at once (ab), the median of %d rounds" % (requests, POSTERS, ROUNDS))
        for _, path in cases:
            requests_a_second(port, path, POSTERS, body)  # the first makes the counts from the log
        measured = {path: [] for _, path in cases}
        refused = {path: 0 for _, path in cases}
        for _ in range(ROUNDS):
            for _, path in cases:
                rate, not_stored = requests_a_second(port, path, requests, body)
                measured[path].append(rate)
                refused[path] += not_stored
        rates = {path: sorted(figures)[len(figures) // 2] for path, figures in measured.items()}
        for what, path in cases:
            print("  %-44s %8.0f /s  (rounds: %s)%s" % (what, rates[path], ", ".join("%.0f" % r for r in measured[path]),
                                                      "" if not refused[path] else "  %d not stored" % refused[path]))
        shell, empty, hour = (rates[path] for _, path in cases)
        print("  an hour of lines against an empty log: %.0f%% (aim: within 10%%); zuk-receive against the shell "
              "CGI: %.0f%% (aim: at least 50%%)" % (100 * hour / empty, 100 * min(empty, hour) / shell))
        stored = len([name for name in os.listdir(inboxes["hour"]) if name.endswith(".ZUK")])
        lines = sum(1 for _ in open(os.path.join(inboxes["hour"], "received.log")))
        print("  that inbox now: %d files, the last BENCH-%d.ZUK, and %d log lines" % (stored, stored, lines))
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
