#!/bin/sh
# The Debian packages as a maintainer takes them: each program in its package, the window's and
# the replay's libraries kept out of zuk, the documents Debian asks for, the maintainer scripts,
# and lintian's verdict (an error or a warning fails; an override must say why).
# Usage: package_test.sh PACKAGE_DIR   (where package_build put the packages)
set -eu
packages_made=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$packages_made"/*.deb "$work"/
fail() {
    echo "$*" >&2
    exit 1
}
contents() { dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's|^\./|/|'; }

zuk=$work/zuk_1.0.0_amd64.deb
replay=$work/zuk-replay_1.0.0_amd64.deb
[ -f "$zuk" ] || fail "no zuk package: $(ls "$work")"
[ -f "$replay" ] || fail "no zuk-replay package: $(ls "$work")"
packages="$zuk $replay"
window=$work/zuk-window_1.0.0_amd64.deb
[ -f "$window" ] && packages="$packages $window"

# Who holds what.
for program in zuk zuk-inbox zuk-receive zuk-crunch; do
    contents "$zuk" | grep -qx "/usr/bin/$program" || fail "zuk lacks /usr/bin/$program"
done
contents "$replay" | grep -qx /usr/bin/zuk-replay || fail "zuk-replay lacks its program"
contents "$zuk" | grep -q '/usr/bin/zuk-replay$\|/usr/bin/zuk-window$' && fail "zuk holds the replay or the window"
for page in man1/zuk.1 man1/zuk-inbox.1 man1/zuk-crunch.1 man5/zuk.conf.5 man7/zuk-door.7 man8/zuk-receive.8; do
    contents "$zuk" | grep -qx "/usr/share/man/$page.gz" || fail "zuk lacks the compressed $page"
done
contents "$zuk" | grep -qx /usr/lib/systemd/system/zuk-telnet.socket || fail "zuk lacks the telnet socket"
# The settings every way in reads: root's, readable by every writer, and the administrator's to
# change (a conffile, kept over an upgrade).
settings=$(dpkg-deb -c "$zuk" | awk '$6 == "./etc/zuk/zuk.conf" { print $1, $2 }')
[ "$settings" = "-rw-r--r-- root/root" ] || fail "zuk's /etc/zuk/zuk.conf is \"$settings\""
[ "$(dpkg-deb -I "$zuk" conffiles)" = /etc/zuk/zuk.conf ] || fail "zuk's conffiles: $(dpkg-deb -I "$zuk" conffiles)"

# A headless server: zuk needs no display library, no SDL2 and no libpng.
depends=$(dpkg-deb -f "$zuk" Depends)
echo "zuk depends on: $depends"
echo "$depends" | grep -q 'libsdl\|libpng\|libx' && fail "zuk depends on a display or picture library"
echo "$depends" | grep -q 'adduser' || fail "zuk's maintainer scripts use adduser, which it does not depend on"
[ -f "$window" ] && { dpkg-deb -f "$window" Depends | grep -q libsdl2 || fail "zuk-window does not depend on SDL2"; }
dpkg-deb -f "$replay" Depends | grep -q libpng || fail "zuk-replay does not depend on libpng"

# The description names every way in and the reader.
description=$(dpkg-deb -f "$zuk" Description)
for way in "zuk --door" "zuk --telnet" "SSH" "zuk-receive" "zuk-inbox"; do
    echo "$description" | grep -q -- "$way" || fail "zuk's description does not name $way"
done
maintainer=$(dpkg-deb -f "$zuk" Maintainer)
echo "$maintainer" | grep -q 'localhost' && fail "the maintainer is $maintainer"

# Each package's copyright is the Expat licence of LICENSE.
for deb in $packages; do
    name=$(dpkg-deb -f "$deb" Package)
    dpkg-deb -x "$deb" "$work/$name"
    grep -qx 'License: Expat' "$work/$name/usr/share/doc/$name/copyright" || fail "$name: no Expat copyright"
    zcat "$work/$name/usr/share/doc/$name/changelog.gz" | head -1 | grep -q "^zuk (1.0.0)" ||
        fail "$name: its changelog does not start with this version"
done

lintian_status=0
# shellcheck disable=SC2086
lintian --pedantic --info --display-info --fail-on error,warning $packages > "$work/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.log" | grep '^[EWIPO]:' || true
if [ "$lintian_status" -ne 0 ]; then
    grep -v '^running with root privileges' "$work/lintian.log" >&2
    fail "lintian finds errors or warnings"
fi
echo "the packages are complete and lintian passes them"
