#!/usr/bin/env python3
"""The zuk package in a minimal Debian, as a group's administrator installs it: a chroot made by
debootstrap from the mirror this machine's apt is configured with, the package installed with
apt, the user, group and inbox it makes, its settings file, `zuk --version`, its manual pages, a
door call as a BBS's user who joined the group (into the inbox the settings file names), the receiver as the web server's user, `zuk-inbox` as a member and as
a stranger; then purged twice: once with the group's applications still in the inbox (kept, and
the administrator told how to remove them), once with an empty inbox. Each time nothing of the
package is left.

Usage: chroot_test.py PACKAGE_DIR WORK_DIR
PACKAGE_DIR holds the packages package_build made. Root only: anyone else gets status 77
(skipped) and a line that says why. The base system is kept as a tar file in WORK_DIR, so that
only the first run downloads it."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_caller import DoorCaller, apply_as_writer  # noqa: E402

SKIP = 77
INBOX = "/var/lib/zuk/inbox"
# What changes in any system as packages come and go, and is no trace of this one.
NOT_COMPARED = ("proc", "dev", "sys", "run", "tmp", "var/lib/dpkg", "var/lib/apt", "var/cache", "var/log")
ACCOUNTS = ("etc/passwd", "etc/group", "etc/shadow", "etc/gshadow")


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def release_and_mirror():
    """The release this machine runs and the first mirror apt is configured with for it."""
    release = None
    with open("/etc/os-release") as f:
        for line in f:
            if line.startswith("VERSION_CODENAME="):
                release = line.split("=", 1)[1].strip().strip('"')
    expect(release, "/etc/os-release names no VERSION_CODENAME")
    entries = []  # (uri, suites, components)
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        if os.path.exists(path):
            for line in open(path):
                words = re.sub(r"\[[^]]*\]", "", line.split("#", 1)[0]).split()
                if len(words) >= 4 and words[0] == "deb":
                    entries.append((words[1], [words[2]], words[3:]))
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        for stanza in open(path).read().split("\n\n"):
            fields = {}
            for line in stanza.splitlines():
                if ":" in line and not line.startswith((" ", "#")):
                    name, value = line.split(":", 1)
                    fields[name.strip().lower()] = value.split()
            if "deb" in fields.get("types", []) and fields.get("enabled", ["yes"]) != ["no"]:
                for uri in fields.get("uris", []):
                    entries.append((uri, fields.get("suites", []), fields.get("components", [])))
    for uri, suites, components in entries:
        if release in suites and "main" in components:
            return release, uri
    raise Failure("apt is configured with no mirror of %s main" % release)


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    expect(result.returncode == 0, "%s: status %d\n%s%s" % (" ".join(command), result.returncode, result.stdout,
                                                             result.stderr))
    return result


class Chroot:
    def __init__(self, root):
        self.root = root

    def path(self, inside):
        return os.path.join(self.root, inside.lstrip("/"))

    def run(self, *command, user=None, check=True, **options):
        """A command inside, as root or as `user` with the groups the chroot's own database gives
        that user (as a login would)."""
        prefix = ["chroot", self.root]
        if user:
            prefix += ["setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups", "--"]
        result = subprocess.run(prefix + list(command), capture_output=True, **options)
        if check:
            expect(result.returncode == 0, "in the chroot, %s: status %d\n%s%s" % (
                " ".join(command), result.returncode, result.stdout, result.stderr))
        return result

    def text(self, *command, **options):
        return self.run(*command, **options).stdout.decode()

    def snapshot(self):
        """Every path outside the ever-changing folders, and the accounts."""
        paths = set()
        for folder, folders, files in os.walk(self.root):
            relative = os.path.relpath(folder, self.root)
            folders[:] = [f for f in folders if os.path.normpath(os.path.join(relative, f)) not in NOT_COMPARED]
            for name in folders + files:
                path = os.path.normpath(os.path.join(relative, name))
                if not re.fullmatch(r"etc/(passwd|group|shadow|gshadow|subuid|subgid)-", path):
                    paths.add(path)
        accounts = {name: open(self.path(name)).read() for name in ACCOUNTS}
        return paths, accounts


def make_base(cache, release, mirror, extra=()):
    """A minimal Debian of `release` with apt's lists and adduser, the one dependency that such
    a system lacks, and the `extra` packages, whose services are not started (a policy-rc.d that
    says no stays); made once, kept as a tar file."""
    cached = os.path.join(cache, "chroot-%s%s.tar" % (release, "".join("-" + name for name in extra)))
    if os.path.exists(cached):
        return cached
    work = tempfile.mkdtemp(prefix="zuk-debootstrap-", dir=cache)
    try:
        root = os.path.join(work, "root")
        print("debootstrap --variant=minbase %s from %s" % (release, mirror), flush=True)
        run(["debootstrap", "--variant=minbase", release, root, mirror])
        shutil.copy("/etc/resolv.conf", os.path.join(root, "etc/resolv.conf"))
        chroot = Chroot(root)
        chroot.run("apt-get", "update", "-qq")
        if extra:
            policy = chroot.path("/usr/sbin/policy-rc.d")
            with open(policy, "w") as f:
                f.write("#!/bin/sh\nexit 101\n")
            os.chmod(policy, 0o755)
        chroot.run("apt-get", "install", "-y", "-qq", "--no-install-recommends", "adduser", *extra,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        with tarfile.open(cached + ".part", "w") as tar:
            tar.add(root, arcname=".")
        os.rename(cached + ".part", cached)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return cached


def install(chroot, package):
    shutil.copy(package, chroot.path("/tmp"))
    result = chroot.run("apt-get", "install", "-y", "--no-install-recommends", "/tmp/" + os.path.basename(package),
                        env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    return result.stdout.decode() + result.stderr.decode()


def check_installed(chroot):
    user = chroot.text("getent", "passwd", "zuk").strip().split(":")
    expect(int(user[2]) < 1000 and user[5] == "/var/lib/zuk" and user[6] == "/usr/sbin/nologin",
           "the user zuk is %r" % user)
    group = chroot.text("getent", "group", "zuk").strip().split(":")
    expect(user[3] == group[2], "the user zuk is not in the group zuk: %r %r" % (user, group))
    inbox = os.stat(chroot.path(INBOX))
    expect(oct(inbox.st_mode & 0o7777) == "0o2770" and (inbox.st_uid, inbox.st_gid) == (int(user[2]), int(group[2])),
           "the inbox is %o, %d:%d" % (inbox.st_mode, inbox.st_uid, inbox.st_gid))

    settings = os.stat(chroot.path("/etc/zuk/zuk.conf"))
    expect(oct(settings.st_mode & 0o7777) == "0o644" and (settings.st_uid, settings.st_gid) == (0, 0),
           "/etc/zuk/zuk.conf is %o, %d:%d" % (settings.st_mode, settings.st_uid, settings.st_gid))
    expect("\ninbox = %s\n" % INBOX in open(chroot.path("/etc/zuk/zuk.conf")).read(),
           "/etc/zuk/zuk.conf does not name the inbox")

    version = chroot.text("/usr/bin/zuk", "--version")
    expect(version.startswith("zuk 1.0.0\n") and "Expat (MIT)" in version, "zuk --version says %r" % version)
    for page in ("man1/zuk.1", "man1/zuk-inbox.1", "man1/zuk-crunch.1", "man7/zuk-door.7", "man8/zuk-receive.8"):
        path = chroot.path("/usr/share/man/%s.gz" % page)
        shown = subprocess.run(["man", "-l", path], capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
        name = os.path.basename(page).rsplit(".", 1)[0]
        expect(shown.returncode == 0 and name in shown.stdout, "man -l %s: %s" % (page, shown.stderr))


def use(chroot):
    """A BBS's user and the web server's user join the group as zuk-door(7) and zuk-receive(8)
    say; each stores an application; a member reads the inbox and a stranger cannot."""
    chroot.run("adduser", "--system", "--quiet", "--group", "bbs")
    chroot.run("adduser", "--quiet", "bbs", "zuk")
    chroot.run("adduser", "--quiet", "www-data", "zuk")

    # The door as the BBS runs it, with a umask that leaves the group its share (as the telnet
    # service's UMask does), into the inbox the package's /etc/zuk/zuk.conf names.
    door = ["chroot", chroot.root, "setpriv", "--reuid=bbs", "--regid=bbs", "--init-groups", "--",
            "sh", "-c", "umask 007; exec /usr/bin/zuk --door"]
    status, errors = apply_as_writer(DoorCaller(door), "DOOR")
    expect(status == 0, "the door call ended with %d: %s" % (status, errors))
    stored = chroot.path(INBOX + "/DOOR.ZUK")
    expect(os.path.exists(stored), "the door's application is not in the inbox: %s" % os.listdir(chroot.path(INBOX)))
    group = int(chroot.text("getent", "group", "zuk").split(":")[2])
    expect(os.stat(stored).st_gid == group, "the door's application is not the group's")
    body = open(stored, "rb").read()

    environment = ["env", "-i", "GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=POST", "QUERY_STRING=name=WEB",
                   "CONTENT_TYPE=application/octet-stream", "CONTENT_LENGTH=%d" % len(body),
                   "REMOTE_ADDR=127.0.0.1", "ZUK_INBOX=" + INBOX]
    answer = chroot.run("sh", "-c", "umask 007; exec \"$@\"", "sh", *environment, "/usr/bin/zuk-receive",
                        user="www-data", input=body).stdout.decode()
    expect(answer.startswith("Status: 201"), "the receiver answered %r" % answer)
    expect(open(chroot.path(INBOX + "/WEB.ZUK"), "rb").read() == body, "the receiver stored other bytes")

    log = [line.split("\t") for line in open(chroot.path(INBOX + "/received.log")).read().splitlines()]
    expect([(line[1], line[4]) for line in log] == [("1", "DOOR.ZUK"), ("web", "WEB.ZUK")],
           "received.log holds %r" % log)
    print("received.log:\n  " + "\n  ".join("\t".join(line) for line in log))
    listed = chroot.text("/usr/bin/zuk-inbox", "list", INBOX, user="bbs")
    expect("DOOR.ZUK" in listed and "WEB.ZUK" in listed, "zuk-inbox list as a member: %r" % listed)
    stranger = chroot.run("/usr/bin/zuk-inbox", "list", INBOX, user="nobody", check=False)
    expect("DOOR.ZUK" not in stranger.stdout.decode(), "a stranger reads the inbox: %r" % stranger.stdout)


def purge(chroot):
    result = chroot.run("apt-get", "purge", "-y", "zuk", env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    return result.stdout.decode() + result.stderr.decode()


def expect_unchanged(chroot, before, when):
    paths, accounts = chroot.snapshot()
    expect(paths == before[0], "%s, paths came or went: %s" % (when, sorted(paths ^ before[0])))
    for name in ACCOUNTS:
        expect(accounts[name] == before[1][name], "%s, %s changed:\n%s" % (when, name, accounts[name]))


def main(arguments):
    if len(arguments) != 2:
        raise Failure("chroot_test.py takes PACKAGE_DIR WORK_DIR")
    if os.geteuid() != 0:
        print("skipped: a chroot, debootstrap and installing a package need root")
        return SKIP
    for program in ("debootstrap", "chroot", "man"):
        if shutil.which(program) is None:
            print("skipped: %s is not installed" % program)
            return SKIP
    packages, cache = arguments
    os.makedirs(cache, exist_ok=True)
    release, mirror = release_and_mirror()
    base = make_base(cache, release, mirror)

    work = tempfile.mkdtemp(prefix="zuk-chroot-", dir=cache)
    package = os.path.join(packages, "zuk_1.0.0_amd64.deb")
    expect(os.path.exists(package), "no %s: package_build makes it" % package)
    root = os.path.join(work, "root")
    os.mkdir(root)
    chroot = Chroot(root)
    mounted = False
    try:
        with tarfile.open(base) as tar:
            tar.extractall(root)
        run(["mount", "-t", "proc", "proc", chroot.path("/proc")])
        mounted = True
        before = chroot.snapshot()

        # With the group's applications in the inbox, purging keeps them and says how to remove them.
        install(chroot, package)
        check_installed(chroot)
        use(chroot)
        said = purge(chroot)
        expect(not os.path.exists(chroot.path("/usr/bin/zuk")), "purged, /usr/bin/zuk is still there")
        expect({"DOOR.ZUK", "WEB.ZUK", "received.log"} <= set(os.listdir(chroot.path(INBOX))),
               "purged, the inbox holds %s" % os.listdir(chroot.path(INBOX)))
        expect(chroot.run("getent", "passwd", "zuk", check=False).returncode == 0, "purged, the inbox's owner is gone")
        removal = re.search(r"to remove them: (.*)", said)
        expect(removal, "the purge does not say how to remove the inbox:\n" + said)
        print("the purge says: " + removal.group(0))
        chroot.run("sh", "-c", removal.group(1))
        chroot.run("deluser", "--system", "--quiet", "bbs")
        expect_unchanged(chroot, before, "after the purge and the administrator's removal")

        # With an empty inbox, purging takes everything the package made.
        install(chroot, package)
        check_installed(chroot)
        chroot.run("apt-get", "remove", "-y", "zuk")
        expect(os.path.isdir(chroot.path(INBOX)), "removed (not purged), the inbox is gone")
        purge(chroot)
        expect_unchanged(chroot, before, "after the purge of an empty inbox")
    finally:
        if mounted:
            subprocess.run(["umount", chroot.path("/proc")])
        if not mounted or not os.path.ismount(chroot.path("/proc")):
            shutil.rmtree(work, ignore_errors=True)
    print("the package installs, runs, and purges without a trace in a minimal %s" % release)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
