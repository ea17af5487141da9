#!/usr/bin/env python3
"""SSH as a way in, as the README and zuk-door(7) print it: in a minimal Debian with the zuk
package and Debian's OpenSSH server installed (a chroot, as in chroot_test.py), the account made
with the printed commands, the printed Match block appended to sshd_config, and sshd listening on
a loopback port; Debian's OpenSSH client in tmux (a private socket, UTF-8) logs in with a key and
types a whole writer application. The file is in the package's inbox with its log line: node ssh
and the address the SSH connection came from.

Usage: ssh_test.py PACKAGE_DIR WORK_DIR README MANUAL_PAGE
Root only: anyone else gets status 77 (skipped)."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
from chroot_test import Chroot, Failure, expect, install, make_base, release_and_mirror, run  # noqa: E402
from documents import manual_has_commands, readme_block  # noqa: E402
from telnet_quick_try_test import Tmux, free_port  # noqa: E402

SKIP = 77
INBOX = "/var/lib/zuk/inbox"


def main(arguments):
    if len(arguments) != 4:
        raise Failure("ssh_test.py takes PACKAGE_DIR WORK_DIR README MANUAL_PAGE")
    if os.geteuid() != 0:
        print("skipped: a chroot with an SSH server in it needs root")
        return SKIP
    for program in ("debootstrap", "ssh", "ssh-keygen", "tmux", "man"):
        if shutil.which(program) is None:
            print("skipped: %s is not installed" % program)
            return SKIP
    packages, cache, readme, page = arguments
    match_block = readme_block(readme, "Over SSH, one account")
    account = readme_block(readme, "and the account, a member of the group")
    for block in (match_block, account):
        missing = manual_has_commands(page, block)
        expect(not missing, "zuk-door(7) lacks the README's lines %r" % missing)
    expect(match_block.startswith("Match User apply\n") and "ForceCommand" in match_block, match_block)

    os.makedirs(cache, exist_ok=True)
    release, mirror = release_and_mirror()
    base = make_base(cache, release, mirror, extra=("openssh-server",))
    work = tempfile.mkdtemp(prefix="zuk-ssh-", dir=cache)
    root = os.path.join(work, "root")
    os.mkdir(root)
    chroot = Chroot(root)
    mounts = []
    sshd = tmux = None
    try:
        run(["tar", "-xf", base, "-C", root])
        for kind, target, options in (("proc", "/proc", []),
                                      ("devpts", "/dev/pts", ["-o", "newinstance,ptmxmode=0666,mode=620,gid=5"])):
            os.makedirs(chroot.path(target), exist_ok=True)
            run(["mount", "-t", kind, kind, chroot.path(target)] + options)
            mounts.append(chroot.path(target))
        # The chroot's own pseudo-terminals: /dev/ptmx is its devpts' multiplexer.
        if not os.path.exists(chroot.path("/dev/ptmx")):
            open(chroot.path("/dev/ptmx"), "w").close()
        run(["mount", "--bind", chroot.path("/dev/pts/ptmx"), chroot.path("/dev/ptmx")])
        mounts.insert(0, chroot.path("/dev/ptmx"))

        install(chroot, os.path.join(packages, "zuk_1.0.0_amd64.deb"))

        # The printed commands, as root: no sudo, and no running systemd to reload sshd (it is
        # started below, once `sshd -t` has passed the configuration), whose service would have
        # made sshd's folder in /run.
        os.makedirs(chroot.path("/run/sshd"), exist_ok=True)
        with open(chroot.path("/etc/ssh/sshd_config"), "a") as f:
            f.write("\n" + match_block)
        for line in account.splitlines():
            command = line.replace("sudo ", "").replace(" && systemctl reload ssh", "")
            chroot.run("sh", "-c", command)
        key = os.path.join(work, "key")
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key])
        chroot.run("install", "-d", "-o", "apply", "-g", "apply", "-m", "700", "/home/apply/.ssh")
        shutil.copy(key + ".pub", chroot.path("/home/apply/.ssh/authorized_keys"))
        chroot.run("chown", "apply:apply", "/home/apply/.ssh/authorized_keys")
        port = free_port()
        sshd = subprocess.Popen(["chroot", root, "/usr/sbin/sshd", "-D", "-e", "-p", str(port),
                                 "-o", "ListenAddress=127.0.0.1"], stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(work, "sshd.log"), "w"))
        deadline = time.monotonic() + 20
        while socket.socket().connect_ex(("127.0.0.1", port)) != 0:
            expect(sshd.poll() is None and time.monotonic() < deadline,
                   "sshd does not listen:\n" + open(os.path.join(work, "sshd.log")).read())
            time.sleep(0.05)

        tmux = Tmux(work, "ssh -p %d -i %s -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                          "-o LogLevel=ERROR apply@127.0.0.1" % (port, key))
        tmux.wait_for("Press a Key")
        tmux.wait_for("Zukandervollmar")
        tmux.text(" ")
        tmux.wait_for("Apply As Writer")
        tmux.keys("Enter")
        tmux.wait_for("Handle")
        for field in range(13):
            tmux.text("s%d" % (field % 10))
            tmux.keys("Enter")
        tmux.wait_for("Kick a Key")
        tmux.text("SSH")
        tmux.keys("Enter")
        tmux.wait_for("Apply As Writer")
        tmux.keys("Up", "Enter")
        tmux.wait_for("Written By:")
        tmux.text(" ")
        tmux.wait_for_end()

        stored = open(chroot.path(INBOX + "/SSH.ZUK"), "rb").read()
        expect(stored.startswith(b"     Writer App\r\n") and b"s1\r\n" in stored, "SSH.ZUK holds %r" % stored)
        lines = [line.split("\t") for line in open(chroot.path(INBOX + "/received.log")).read().splitlines()]
        # Node ssh, and the caller's address as the SSH connection gives it.
        expect(len(lines) == 1 and lines[0][1] == "ssh" and lines[0][4] == "SSH.ZUK" and lines[0][5] == "127.0.0.1",
               "received.log holds %r" % lines)
        print("received.log: " + "\t".join(lines[0]))
    finally:
        if tmux:
            tmux.close()
        if sshd:
            sshd.terminate()
            sshd.wait(timeout=10)
        for mount in mounts:
            subprocess.run(["umount", mount])
        if not any(os.path.ismount(mount) for mount in mounts):
            shutil.rmtree(work, ignore_errors=True)
    print("an SSH caller's application is in the inbox with its line")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
