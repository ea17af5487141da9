#!/bin/sh
# Installs into a temporary prefix and checks what a user gets: exactly the programs, their
# manual pages, the README, the copyright and the changelog; the installed harness running from
# elsewhere; pages that render cleanly. The packages have a test of their own (tests/packaging).
set -eu
build=$1
programs=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" > "$work/install.log"

expected="$work/expected"
: > "$expected"
for program in $programs; do
    echo "bin/$program" >> "$expected"
    echo "share/man/man1/$program.1.gz" >> "$expected"
done
for package in zuk zuk-replay $( (echo "$programs" | grep -qw zuk-window) && echo zuk-window); do
    echo "share/doc/$package/copyright" >> "$expected"
    echo "share/doc/$package/changelog.gz" >> "$expected"
done
cat >> "$expected" <<EOF
share/doc/zuk/README.md
share/doc/zuk/examples/lighttpd-zuk.conf
share/doc/zuk/examples/apache-zuk.conf
share/doc/zuk/examples/nginx-zuk.conf
share/man/man5/zuk.conf.5.gz
share/man/man7/zuk-door.7.gz
bin/zuk-receive
share/man/man8/zuk-receive.8.gz
lib/systemd/system/zuk-telnet.socket
lib/systemd/system/zuk-telnet@.service
EOF
sort -o "$expected" "$expected"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) > "$work/actual"
if ! diff -u "$expected" "$work/actual"; then
    echo "the install tree holds other files than expected" >&2
    exit 1
fi

mkdir "$work/elsewhere"
cd "$work/elsewhere"
printf '"x" Up Enter "y"\n' | "$prefix/bin/zuk-replay" --report report --text screen.txt - > out
grep -qx 'ended: yes' report
grep -qx 'exit-status: 0' report
# The text dump is a screen source: 25 rows of characters and 25 of colours.
[ "$(grep -c '^[0-9][0-9]|' screen.txt)" -eq 50 ]

for page in $(for program in $programs; do echo "$prefix/share/man/man1/$program.1.gz"; done) \
            "$prefix/share/man/man7/zuk-door.7.gz" "$prefix/share/man/man8/zuk-receive.8.gz"; do
    name=$(basename "$page" | sed 's/\.[0-9]\.gz$//')
    warnings=$(MANWIDTH=80 man -l --warnings=all "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
        echo "man $name: $warnings" >&2
        exit 1
    fi
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "$name"
done

# The service runs the zuk it was installed with, for each caller of the socket.
grep -qx "ExecStart=$prefix/bin/zuk --telnet" "$prefix/lib/systemd/system/zuk-telnet@.service"
grep -qx "Accept=yes" "$prefix/lib/systemd/system/zuk-telnet.socket"
# The web servers' configurations name the receiver of this prefix.
for example in lighttpd-zuk.conf apache-zuk.conf nginx-zuk.conf; do
    grep -q "$prefix/bin/zuk-receive" "$prefix/share/doc/zuk/examples/$example"
    ! grep -q "@ZUK_BINDIR@\|/usr/bin/zuk-receive" "$prefix/share/doc/zuk/examples/$example"
done
# Each caller runs as the package's user zuk, storing into the inbox every way in shares.
grep -qx "User=zuk" "$prefix/lib/systemd/system/zuk-telnet@.service"
! grep -q "DynamicUser\|StateDirectory" "$prefix/lib/systemd/system/zuk-telnet@.service"

echo "the install tree is complete"
