#!/usr/bin/env bash
# Builds the Debian packages from the tree's files, lints them, installs
# them with apt, uses what they install as a user would, and purges them,
# checking that none of their files is left.  The package build skips the
# suite (DEB_BUILD_OPTIONS=nocheck) unless told otherwise: make test runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
for need in dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian fakeroot:fakeroot git:git; do
  command -v "${need%%:*}" >/dev/null ||
    { echo "deb: ${need%%:*} missing (apt-get install ${need#*:})"; exit 1; }
done
version=$(dpkg-parsechangelog -S Version)
work=build/deb
rm -rf "$work"
mkdir -p "$work/samplestream-$version"
git ls-files -z | xargs -0 cp --parents -t "$work/samplestream-$version"
(cd "$work/samplestream-$version" &&
  DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS-nocheck} dpkg-buildpackage -us -uc -b >../build.log 2>&1) ||
  { tail -n 40 "$work/build.log"; exit 1; }
packages=(libsamplestream1 libsamplestream-dev samplestream-tools python3-samplestream)
debs=()
for p in "${packages[@]}"; do
  arch=$([ "$p" = python3-samplestream ] && echo all || dpkg --print-architecture)
  debs+=("$(readlink -f "$work/${p}_${version}_$arch.deb")")
done

# No error and no warning; what lintian says beyond those is shown.
lintian --fail-on error,warning --display-info "${debs[@]}" | tee "$work/lintian.log"

DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${debs[@]}" >"$work/apt.log" 2>&1 ||
  { tail -n 20 "$work/apt.log"; exit 1; }
files=$(dpkg -L "${packages[@]}" | sort -u)
trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y "${packages[@]}" >/dev/null 2>&1 || true' EXIT

# As a user: the installed programs, a filter built against the
# development package with pkg-config, the manual pages.
[ "$(command -v hsum)" = /usr/bin/hsum ] || { echo "deb: hsum is not /usr/bin/hsum"; exit 1; }
/usr/bin/hsum -L2048 1 0.5 0 | /usr/bin/sethead NAME=sine RATE=48000 | /usr/bin/streaminfo | tee "$work/streaminfo.txt"
grep -qx '  NAME=sine' "$work/streaminfo.txt"
grep -qx 'samples: 2048' "$work/streaminfo.txt"
/usr/bin/streaminfo --version | grep -qx "streaminfo (samplestream) $version"
cc -std=c11 -Wall -Werror examples/gain.c $(pkg-config --cflags --libs samplestream) -lm -o "$work/gain"
ldd "$work/gain" | grep -Eq 'libsamplestream\.so\.1 => /(usr/)?lib/'
/usr/bin/hsum -L2048 1 0.5 0 | /usr/bin/sethead NAME=sine RATE=48000 | "$work/gain" 0.5 | /usr/bin/streaminfo |
  grep -qx 'peak: 0.25 at index 512'
man -P cat hsum 2>/dev/null | grep -q 'hsum'
man -P cat 3 emitsamples 2>/dev/null | grep -q 'emitsamples'
# The Python package, from the system's python3, on the same stream.
/usr/bin/hsum -L2048 1 0.5 0 | /usr/bin/sethead NAME=sine RATE=48000 |
  (cd / && /usr/bin/python3 -c 'import sys, samplestream
s = samplestream.read(sys.stdin.buffer)
assert samplestream.__file__.startswith("/usr/lib/python3/dist-packages/"), samplestream.__file__
assert s.properties["NAME"] == "sine" and s.rate == 48000 and len(s.samples) == 2048')
echo "deb: the installed packages work"

DEBIAN_FRONTEND=noninteractive apt-get purge -y "${packages[@]}" >>"$work/apt.log" 2>&1
trap - EXIT
left=$(while IFS= read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done <<<"$files" || true)
[ -z "$left" ] || { echo "deb: left after purging:"; echo "$left"; exit 1; }
echo "deb: ${packages[*]} $version built, lint-clean, installed, used and purged"
