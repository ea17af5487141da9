#!/bin/sh
# Installs into a temporary prefix and checks what a user gets: exactly the programs, their
# manual pages and the README; the installed harness running from elsewhere; pages that render
# cleanly; a package with its dependencies.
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
    echo "share/man/man1/$program.1" >> "$expected"
done
echo "share/doc/zuk/README.md" >> "$expected"
echo "share/man/man7/zuk-door.7" >> "$expected"
echo "bin/zuk-receive" >> "$expected"
echo "share/man/man8/zuk-receive.8" >> "$expected"
echo "lib/systemd/system/zuk-telnet.socket" >> "$expected"
echo "lib/systemd/system/zuk-telnet@.service" >> "$expected"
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

for page in $(for program in $programs; do echo "$prefix/share/man/man1/$program.1"; done) \
            "$prefix/share/man/man7/zuk-door.7" "$prefix/share/man/man8/zuk-receive.8"; do
    name=$(basename "$page" | sed 's/\.[0-9]$//')
    warnings=$(MANWIDTH=80 man -l --warnings=all "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
        echo "man $name: $warnings" >&2
        exit 1
    fi
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "$name"
done

# The service runs the zuk it was installed with, for each caller of the socket.
grep -qx "ExecStart=$prefix/bin/zuk --telnet --inbox /var/lib/zuk/inbox" "$prefix/lib/systemd/system/zuk-telnet@.service"
grep -qx "Accept=yes" "$prefix/lib/systemd/system/zuk-telnet.socket"

cd "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
}
deb=$(ls "$work"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package $(basename "$deb") depends on: $depends"
echo "$depends" | grep -q 'libc6'
for program in $programs; do
    dpkg-deb -c "$deb" | grep -q "/usr/bin/$program\$"
done
dpkg-deb -c "$deb" | grep -q "/usr/lib/systemd/system/zuk-telnet.socket\$"
echo "install tree and package are complete"
