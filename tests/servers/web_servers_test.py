#!/usr/bin/env python3
"""zuk-receive(8)'s whole configuration for each web server, as printed, inside Debian's own
configuration of that server as its package installs it (copied from /etc, with Debian's cgi
module enabled beside it for lighttpd and Apache): the page served at /apply/, an application
stored, nothing below the receiver's address sent as a file, and every one of the 256 byte values
as a character of a name, sent as UTF-8 of the code page's character, answered exactly as the
receiver answers it when run by itself, and as that byte's name: stored under its character, or
refused as a control character. The manual's blocks are the files the install writes for
/usr. Only what must differ on this machine is changed: the port, the receiver's and the inbox's
paths, the logs, the settings file (the one of the tests that are not about the hourly limits,
tests/support/no_limits.conf, named by ZUK_CONFIG, which lifts them for the 256 names).

Usage: web_servers_test.py lighttpd|apache|nginx BUILD_DIR MANUAL_PAGE
Root only (the servers drop to www-data as Debian runs them); anyone else gets status 77."""

import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIP = 77
RECEIVER_URL = "/cgi-bin/zuk-receive"
SECTIONS = {"lighttpd": "lighttpd (mod_cgi)", "apache": "Apache (mod_cgi)", "nginx": "nginx through fcgiwrap"}
EXAMPLES = {"lighttpd": "lighttpd-zuk.conf", "apache": "apache-zuk.conf", "nginx": "nginx-zuk.conf"}
PROGRAMS = {"lighttpd": ["lighttpd"], "apache": ["apache2", "a2enmod", "a2enconf"], "nginx": ["nginx", "fcgiwrap"]}
# The glyphs of code page 437's codes 0-31 and 127, as the program's screen and the page show them.
LOW_GLYPHS = (" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
              "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def character(byte):
    """The character of `byte` in a name as the page sends it: the file's own name, which a 0
    ends, as it ends the name the program gives the file."""
    if byte == 0:
        return ""
    if byte < 0x20:
        return LOW_GLYPHS[byte]
    if byte == 0x7F:
        return "\u2302"
    return bytes([byte]).decode("cp437")


def name_query(byte):
    """The name "A" and that byte's character, in UTF-8, percent-encoded."""
    return "name=" + urllib.parse.quote("A" + character(byte), safe="")


def expected_answer(byte):
    """What the receiver answers the name of `byte`: the file stored under the name's characters,
    or the reason it refuses a name the inbox would change."""
    if byte == 0:
        return 400, {"error": "the name has 1 character; a name takes 2 to 8"}
    if byte < 0x20 or byte == 0x7F:
        return 400, {"error": "the name holds a control character"}
    if byte in b"/\\":
        return 400, {"error": 'the name holds a "/" or a "\\"'}
    stored = "A" + character(byte) + ".ZUK"
    return 201, {"stored": stored, "message": "Stored as %s." % stored}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def manual_block(page, section):
    text = open(page, encoding="utf-8").read()
    start = text.index(".SS " + section + "\n")
    block = re.search(r"^\.EX\n(.*?)^\.EE$", text[start:], re.S | re.M).group(1)
    return block.replace("\\e", "\\").replace("\\-", "-")


def writer_file():
    marker = b"\xc0\xc4\xc4\xfe"
    return b"     Writer App\r\n" + b"-" * 80 + b"\r\n" + b"".join(marker + b"x\r\n" for _ in range(13))


class Setup:
    """A scratch folder the server's user reaches: the receiver copied into it, an inbox that user
    writes, the page's folder."""

    def __init__(self, build):
        self.work = tempfile.mkdtemp(prefix="zuk-servers-")
        os.chmod(self.work, 0o755)
        self.receiver = os.path.join(self.work, "zuk-receive")
        shutil.copy(os.path.join(build, "zuk-receive"), self.receiver)
        self.inbox = self.folder("inbox", 0o2770)
        self.direct_inbox = self.folder("direct-inbox", 0o2770)
        self.page = self.folder("page", 0o755)
        with open(os.path.join(self.page, "index.html"), "w") as f:
            f.write("<!doctype html><title>the page</title>\n")
        self.logs = self.folder("logs", 0o755)
        self.port = free_port()
        self.settings = os.path.join(self.work, "no_limits.conf")
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "no_limits.conf"),
                    self.settings)
        os.chmod(self.settings, 0o644)

    def folder(self, name, mode):
        path = os.path.join(self.work, name)
        os.mkdir(path)
        os.chmod(path, mode)
        shutil.chown(path, "www-data", "www-data")
        return path

    def adapted(self, block):
        return (block.replace("/usr/bin/zuk-receive", self.receiver).replace("/var/lib/zuk/inbox", self.inbox)
                .replace("/var/www/zuk/", self.page + "/").replace("/var/www/zuk", self.page)
                .replace("/var/log/lighttpd/breakage.log", os.path.join(self.logs, "breakage.log"))
                .replace('"ZUK_INBOX" => "%s"\n' % self.inbox,
                         '"ZUK_INBOX" => "%s",\n        "ZUK_CONFIG" => "%s"\n' % (self.inbox, self.settings))
                .replace("SetEnv ZUK_INBOX %s\n" % self.inbox,
                         "SetEnv ZUK_INBOX %s\n    SetEnv ZUK_CONFIG %s\n" % (self.inbox, self.settings))
                .replace("fastcgi_param ZUK_INBOX %s;\n" % self.inbox,
                         "fastcgi_param ZUK_INBOX %s;\n    fastcgi_param ZUK_CONFIG %s;\n" % (self.inbox, self.settings)))

    def copy_etc(self, name):
        target = os.path.join(self.work, "etc-" + name)
        shutil.copytree("/etc/" + name, target, symlinks=True)
        return target


def edit(path, *changes):
    text = open(path).read()
    for old, new in changes:
        expect(old in text, "%s has no %r" % (path, old))
        text = text.replace(old, new)
    with open(path, "w") as f:
        f.write(text)


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    expect(result.returncode == 0, "%s: %s%s" % (" ".join(command), result.stdout, result.stderr))


def start_lighttpd(setup, block):
    etc = setup.copy_etc("lighttpd")
    for log in ("error.log", "breakage.log"):
        open(os.path.join(setup.logs, log), "w").close()
        shutil.chown(os.path.join(setup.logs, log), "www-data", "www-data")
    uploads = setup.folder("uploads", 0o750)
    conf = os.path.join(etc, "lighttpd.conf")
    edit(conf, ("/etc/lighttpd", etc), ("server.port                 = 80", "server.port = %d" % setup.port),
         ('"/var/log/lighttpd/error.log"', '"%s/error.log"' % setup.logs),
         ('"/run/lighttpd.pid"', '"%s/lighttpd.pid"' % setup.work), ('"/var/cache/lighttpd/uploads"', '"%s"' % uploads))
    with open(os.path.join(etc, "conf-available", "50-zuk.conf"), "w") as f:
        f.write(setup.adapted(block))
    # What lighty-enable-mod does: a link in conf-enabled, for Debian's cgi module and for zuk.
    for module in ("10-cgi.conf", "50-zuk.conf"):
        os.symlink("../conf-available/" + module, os.path.join(etc, "conf-enabled", module))
    run(["lighttpd", "-tt", "-f", conf])
    return [subprocess.Popen(["lighttpd", "-D", "-f", conf], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)]


def start_apache(setup, block):
    etc = setup.copy_etc("apache2")
    environment = dict(os.environ, APACHE_CONFDIR=etc, APACHE_RUN_USER="www-data", APACHE_RUN_GROUP="www-data",
                       APACHE_PID_FILE=os.path.join(setup.work, "apache2.pid"),
                       APACHE_RUN_DIR=setup.folder("apache-run", 0o755),
                       APACHE_LOCK_DIR=setup.folder("apache-lock", 0o755), APACHE_LOG_DIR=setup.logs)
    # What apache2ctl makes before it starts the server: the folder of mod_cgid's socket.
    os.makedirs(os.path.join(environment["APACHE_RUN_DIR"], "socks"))
    shutil.chown(os.path.join(environment["APACHE_RUN_DIR"], "socks"), "www-data", "www-data")
    edit(os.path.join(etc, "ports.conf"), ("Listen 80\n", "Listen 127.0.0.1:%d\n" % setup.port))
    edit(os.path.join(etc, "sites-available", "000-default.conf"), ("<VirtualHost *:80>", "<VirtualHost *:%d>" %
                                                                     setup.port))
    with open(os.path.join(etc, "conf-available", "cgi-bin-zuk-receive.conf"), "w") as f:
        f.write(setup.adapted(block))
    run(["a2enmod", "-q", "cgi"], env=environment)
    run(["a2enconf", "-q", "cgi-bin-zuk-receive"], env=environment)
    expect(os.path.exists(os.path.join(etc, "conf-enabled", "serve-cgi-bin.conf")),
           "Debian's serve-cgi-bin.conf is not enabled")
    run(["apache2", "-d", etc, "-t"], env=environment)
    return [subprocess.Popen(["apache2", "-d", etc, "-DFOREGROUND"], env=environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.STDOUT)]


def start_nginx(setup, block):
    etc = setup.copy_etc("nginx")
    socket_path = os.path.join(setup.folder("fcgiwrap", 0o755), "fcgiwrap.socket")
    # fcgiwrap as Debian's service runs it: as www-data, with -f.
    wrapper = subprocess.Popen(["setpriv", "--reuid=www-data", "--regid=www-data", "--init-groups", "--",
                                "fcgiwrap", "-f", "-s", "unix:" + socket_path],
                               stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    edit(os.path.join(etc, "nginx.conf"), ("/etc/nginx", etc), ("pid /run/nginx.pid;", "pid %s/nginx.pid;" % setup.work),
         ("/var/log/nginx", setup.logs))
    with open(os.path.join(etc, "snippets", "zuk.conf"), "w") as f:
        f.write(setup.adapted(block).replace("/run/fcgiwrap.socket", socket_path))
    # Debian's link in sites-enabled names /etc/nginx: this copy's own takes its place.
    enabled = os.path.join(etc, "sites-enabled", "default")
    os.remove(enabled)
    os.symlink("../sites-available/default", enabled)
    default = os.path.join(etc, "sites-available", "default")
    edit(default, ("listen 80 default_server;", "listen 127.0.0.1:%d default_server;" % setup.port),
         ("listen [::]:80 default_server;", ""), ("server_name _;\n", "server_name _;\n\tinclude snippets/zuk.conf;\n"))
    deadline = time.monotonic() + 10
    while not os.path.exists(socket_path):
        expect(wrapper.poll() is None and time.monotonic() < deadline, "fcgiwrap does not listen")
        time.sleep(0.05)
    conf = os.path.join(etc, "nginx.conf")
    run(["nginx", "-t", "-c", conf])
    return [subprocess.Popen(["nginx", "-c", conf, "-g", "daemon off;"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT), wrapper]


def request(port, method, url, body=None, headers=None):
    """The status, the type and the body of the answer, which must come whole (Apache's mod_cgid
    resets the connection of a CGI program that answers before it has read the body)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request(method, url, body=body, headers=headers or {})
        response = connection.getresponse()
        content = response.read()
    except (http.client.HTTPException, ConnectionError) as cut:
        raise Failure("%s %s: the answer was cut short: %r" % (method, url, cut))
    finally:
        connection.close()
    return response.status, response.getheader("Content-Type") or "", content


def direct(setup, query, body):
    """The receiver run by itself as a CGI program, as the server's user, into its own inbox."""
    environment = {"GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "POST", "QUERY_STRING": query,
                   "CONTENT_TYPE": "application/octet-stream", "CONTENT_LENGTH": str(len(body)),
                   "REMOTE_ADDR": "127.0.0.1", "ZUK_INBOX": setup.direct_inbox, "ZUK_CONFIG": setup.settings}
    result = subprocess.run(["setpriv", "--reuid=www-data", "--regid=www-data", "--init-groups", "--", "env", "-i"] +
                            ["%s=%s" % item for item in environment.items()] + [setup.receiver],
                            input=body, capture_output=True)
    head, _, answer = result.stdout.partition(b"\r\n\r\n")
    status = int(re.search(rb"^Status: (\d+)", head, re.M).group(1))
    return status, answer


def exercise(server, setup, manual):
    status, _, body = request(setup.port, "GET", "/apply/")
    expect(status == 200 and b"the page" in body, "GET /apply/: %d %r" % (status, body[:200]))

    writer = writer_file()
    headers = {"Content-Type": "application/octet-stream"}
    status, kind, body = request(setup.port, "POST", RECEIVER_URL + "?name=ACE", writer, headers)
    expect(status == 201 and json.loads(body)["stored"] == "ACE.ZUK", "POST ACE: %d %r" % (status, body))
    expect(open(os.path.join(setup.inbox, "ACE.ZUK"), "rb").read() == writer, "ACE.ZUK differs")

    for below in (RECEIVER_URL + "/x", RECEIVER_URL + "/"):
        status, kind, body = request(setup.port, "GET", below)
        expect(b"\x7fELF" not in body, "%s %s sends the receiver's executable" % (server, below))

    differing = []
    for byte in range(256):
        query = name_query(byte)
        status, kind, body = request(setup.port, "POST", RECEIVER_URL + "?" + query, writer, headers)
        alone = direct(setup, query, writer)
        if (status, body) != alone:
            differing.append("%02X: %d %r, alone %d %r" % (byte, status, body[:80], alone[0], alone[1][:80]))
        elif (status, json.loads(body)) != expected_answer(byte):
            differing.append("%02X: %d %r, not %r" % (byte, status, body[:80], expected_answer(byte)))
    expect(not differing, "%s answers %d names otherwise than the receiver alone does for that byte:\n  %s" % (
        server, len(differing), "\n  ".join(differing[:20])))
    stored = sorted(os.listdir(setup.inbox))
    expect(stored == sorted(os.listdir(setup.direct_inbox) + ["ACE.ZUK"]),
           "the inbox behind %s holds other files than the receiver alone stored" % server)


def main(arguments):
    if len(arguments) != 3 or arguments[0] not in SECTIONS:
        raise Failure("web_servers_test.py takes lighttpd|apache|nginx BUILD_DIR MANUAL_PAGE")
    server, build, manual = arguments
    if os.geteuid() != 0:
        print("skipped: the servers run as Debian runs them, dropping to www-data, which needs root")
        return SKIP
    missing = [program for program in PROGRAMS[server] + ["setpriv"] if not shutil.which(program)]
    if missing or not os.path.isdir("/etc/" + {"apache": "apache2"}.get(server, server)):
        print("skipped: %s is not installed with Debian's configuration" % ", ".join(missing or [server]))
        return SKIP

    block = manual_block(manual, SECTIONS[server])
    # The manual's block is the file the install writes for /usr; another prefix gets its own bin/.
    for prefix in ("/usr", "/usr/local"):
        staged = tempfile.mkdtemp(prefix="zuk-examples-")
        try:
            run(["cmake", "--install", build, "--prefix", prefix, "--component", "zuk"],
                env=dict(os.environ, DESTDIR=staged))
            example = open(os.path.join(staged + prefix, "share/doc/zuk/examples", EXAMPLES[server])).read()
        finally:
            shutil.rmtree(staged)
        expect(example == block.replace("/usr/bin/", prefix + "/bin/"),
               "the installed %s (prefix %s) is not the manual's block:\n%s" % (EXAMPLES[server], prefix, example))

    setup = Setup(build)
    processes = []
    try:
        processes = {"lighttpd": start_lighttpd, "apache": start_apache, "nginx": start_nginx}[server](setup, block)
        deadline = time.monotonic() + 20
        while socket.socket().connect_ex(("127.0.0.1", setup.port)) != 0:
            expect(processes[0].poll() is None and time.monotonic() < deadline,
                   "%s does not listen: %s" % (server, open(os.path.join(setup.logs, "error.log")).read()
                                               if os.path.exists(os.path.join(setup.logs, "error.log")) else ""))
            time.sleep(0.05)
        exercise(server, setup, manual)
    except Failure:
        if processes and processes[0].poll() is not None and processes[0].stdout:
            print(processes[0].stdout.read().decode(errors="replace"), file=sys.stderr)
        raise
    finally:
        for process in processes:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(setup.work, ignore_errors=True)
    print("%s with the manual's configuration passes every name to the receiver as it was sent" % server)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
