#!/usr/bin/env bash
# Checks a release tarball as someone without the repository meets it:
# unpacked in a temporary folder outside the checkout, built with no git
# on the PATH, the quick suite run, installed into a temporary prefix,
# and the examples built against that install with pkg-config and with
# CMake.  Then says what it left behind.
set -euo pipefail
tarball=$(readlink -f "${1:?tarball}")
checkout=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d /tmp/distcheck.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The PATH without git: every other command of it, through links.
nogit=$work/bin
mkdir -p "$nogit"
IFS=: read -r -a dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    case $name in git | git-*) continue ;; esac
    [ -x "$tool" ] && [ ! -e "$nogit/$name" ] && ln -s "$tool" "$nogit/$name"
  done
done
export PATH=$nogit
! command -v git >/dev/null || { echo "distcheck: git is still on the PATH"; exit 1; }

before=$(cd "$checkout" && find . \( -path ./build -o -path ./.git \) -prune -o -newer "$tarball" -print | sort)
tar -xzf "$tarball" -C "$work"
src=$(echo "$work"/samplestream-*)
[ -d "$src" ] || { echo "distcheck: the tarball holds no samplestream-VERSION folder"; exit 1; }
sources=$(cd "$src" && find . -type f -exec cksum {} + | sort)

cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" ||
  { tail -n 30 "$work/configure.log"; exit 1; }
cmake --build "$src/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }
ctest --test-dir "$src/build" -j "$jobs" -LE long --output-on-failure | tail -n 3
# Installed into a temporary prefix, and used from there through
# find_package and pkg-config, the example filters among them.
"$src/tests/install.sh" "$src/build"

# Left behind: the unpacked sources unchanged, and nothing new in the
# checkout (the build and install stay under the temporary folder, which
# goes with this script).
[ "$sources" = "$(cd "$src" && find . -path ./build -prune -o -type f -exec cksum {} + | sort)" ] ||
  { echo "distcheck: the build changed the unpacked sources"; exit 1; }
[ "$before" = "$(cd "$checkout" && find . \( -path ./build -o -path ./.git \) -prune -o -newer "$tarball" -print | sort)" ] ||
  { echo "distcheck: the check wrote into the checkout"; exit 1; }
echo "distcheck: $(basename "$tarball") builds, passes the quick suite and installs without git;"
echo "distcheck: it left nothing outside $work, which is now removed"
