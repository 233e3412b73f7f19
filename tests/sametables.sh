#!/usr/bin/env bash
# Checks that the programs of another build (a cross build, run under its
# emulator) make the tables of a reference build: the same values, in the
# target's own byte order.
#   tests/sametables.sh build/release build/aarch64
set -euo pipefail
reference=${1:?reference build}
other=${2:?other build}

# The emulator the other build's programs run under, as the build wrote it.
emulator=$(cat "$other/emulator")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A table's samples as 32-bit words in hexadecimal, read in the given
# byte order.
words() { od -An -v -tx4 --endian="$1" | tr -s ' \n' '\n' | sed '/^$/d'; }

# A build's byte order, read off its samples: 1.0 is 3f800000.
byteorder() { # build, emulator words...
  local build=$1
  shift
  case $("$@" "$build/hsum/hsum" -L4 1 1 0 | words big | sed -n 2p) in
    3f800000) echo big ;;
    0000803f) echo little ;;
    *) echo "sametables: $build: 1.0 is not among its samples" >&2; exit 1 ;;
  esac
}
# shellcheck disable=SC2086
order=$(byteorder "$other" $emulator)
own=$(byteorder "$reference")

# The words in want and got must be the same; what, and against what,
# they are is said.
same() { # what, against what
  if ! cmp -s "$work/want" "$work/got"; then
    echo "sametables: $other: $1 differs from $2"
    diff "$work/want" "$work/got" | head -n 10
    exit 1
  fi
  echo "sametables: $other: $1: $(wc -l <"$work/got") values as $2 gives"
}

check() { # name, arguments...
  local name=$1
  shift
  "$reference/$name/$name" "$@" | words "$own" >"$work/want"
  # shellcheck disable=SC2086
  $emulator "$other/$name/$name" "$@" | words "$order" >"$work/got"
  same "$name $*" "$reference ($order-endian)"
}

# A table against the other build's own plain loop (tests/hsum/plaintable),
# on the other build's processor and C library.
checkown() { # hsum's arguments...
  # shellcheck disable=SC2086
  $emulator "$other/tests/hsum/plaintable" "$@" | words "$order" >"$work/want"
  # shellcheck disable=SC2086
  $emulator "$other/hsum/hsum" "$@" | words "$order" >"$work/got"
  same "hsum $*" "its own plain loop"
}

# Lines whose tables are the same wherever the C libraries' sin rounds
# these arguments alike, as glibc's does on the targets CI runs.
check hsum -L4096 1 0.5 0 3 0.2 0.1
check hsum -L70001 -c 5 0.25 1 9 0.1 0 2 1 3
check rtab -L4096
# Components that cancel leave in the table exactly the last bit of the C
# library's sin, which is each platform's own (i686's glibc rounds 53 of
# these 100003 arguments otherwise than x86-64's, and 11 values differ).
# So this line is not compared with the reference build, but with the
# target's own plain loop: where the target has a faster path, a fault of
# hsum would show there.
checkown -L100003 1 1 0 1 -1 0
