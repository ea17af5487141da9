#!/bin/sh
# The set-up in tiers: building zuk asks for no browser, web server or terminal; only the test
# tier reaches npm, and never with the DESTDIR or PREFIX of zuk's own install; `make install` and
# `make package` ask for their tiers alone. dpkg-query and npm are stand-ins that say everything
# is installed and note how they were called, so nothing is installed here.
# Usage: tiers_test.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*" >&2
    exit 1
}

build_tier=$("$source/tools/install-dependencies" --print build)
test_tier=$("$source/tools/install-dependencies" --print test)
for package in cmake g++ libgtest-dev libtelnet-dev zlib1g-dev; do
    echo " $build_tier " | grep -q " $package " || fail "the build tier lacks $package: $build_tier"
done
for package in chromium firefox-esr lighttpd apache2 nginx xterm kitty emscripten libsdl2-dev lintian; do
    echo " $build_tier " | grep -q " $package " && fail "the build tier asks for $package"
    echo " $test_tier " | grep -q " $package " || fail "the test tier lacks $package"
done
echo "$build_tier" | grep -q npm && fail "the build tier asks for npm"
# The receiver's bench runs lighttpd under ab's load.
bench_tier=$("$source/tools/install-dependencies" --print bench)
for package in lighttpd apache2-utils; do
    echo " $bench_tier " | grep -q " $package " || fail "the bench tier lacks $package: $bench_tier"
done
echo "$test_tier" | grep -q 'npm: axe-core@' || fail "the test tier does not name axe-core"

mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo "install ok installed"
STUB
cat > "$work/bin/npm" <<STUB
#!/bin/sh
echo "npm \$* DESTDIR=\${DESTDIR-unset} PREFIX=\${PREFIX-unset}" >> "$work/npm.calls"
exit 1
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/npm"
for tier in build window package web bench fuzz; do
    DESTDIR=/staged PREFIX=/opt/zuk PATH="$work/bin:$PATH" "$source/tools/install-dependencies" $tier > /dev/null 2>&1 ||
        fail "the $tier tier fails when everything is installed"
done
[ -e "$work/npm.calls" ] && fail "a tier other than test ran npm: $(cat "$work/npm.calls")"
DESTDIR=/staged PREFIX=/opt/zuk PATH="$work/bin:$PATH" "$source/tools/install-dependencies" test > /dev/null 2>&1 || true
grep -q . "$work/npm.calls" || fail "the test tier never asked npm for axe-core"
grep -v 'DESTDIR=unset PREFIX=unset$' "$work/npm.calls" && fail "npm saw zuk's DESTDIR or PREFIX"

# What make would do (-n: nothing is run but the recursive makes, which only print too).
dry() { make -s -n -C "$source" BUILD="$work/build" "$@" 2>&1; }
tiers_of() { echo "$1" | sed -n 's|.*tools/install-dependencies \(.*\)$|\1|p' | sort -u | tr '\n' ' '; }
sorted() { echo "$@" | tr ' ' '\n' | sort -u | tr '\n' ' '; }
for task in "run build" "install build" "package package build"; do
    set -- $task
    target=$1
    shift
    commands=$(dry "$target" DESTDIR=/staged PREFIX=/opt/zuk)
    [ "$(tiers_of "$commands")" = "$(sorted "$@")" ] || fail "make $target asks for the tiers $(tiers_of "$commands"), not $*"
    echo "$commands" | grep -q npm && fail "make $target runs npm"
done
install=$(dry install DESTDIR=/staged PREFIX=/opt/zuk | grep 'cmake --install')
echo "$install" | grep -q '^DESTDIR=/staged cmake --install .* --prefix /opt/zuk$' || fail "make install runs: $install"
# make run starts zuk in a scratch folder of the build tree, not in the checkout.
dry run | grep -q "cd $work/build/run && $work/build/zuk" || fail "make run: $(dry run)"
echo "each task asks for its own tier"
