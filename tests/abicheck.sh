#!/usr/bin/env bash
# Compares the shared library's ABI with the one checked in as
# abi/libsamplestream.abi: what programs built against an earlier 1.x
# rely on.  An incompatible change (a call removed, a signature, the
# layout of StreamSlot or Property, an enum value) fails unless the soname
# was bumped in the same change; an added call passes, with a note to
# write the description anew.
#     tests/abicheck.sh BUILD            check (make abicheck)
#     tests/abicheck.sh BUILD --write    write the description anew
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")/.." && pwd)
baseline=$here/abi/libsamplestream.abi
for tool in abidw abidiff; do
  command -v $tool >/dev/null || { echo "abicheck: $tool missing (apt-get install abigail-tools)"; exit 1; }
done
lib=$(readlink -f "$build/samplestream/libsamplestream.so")

soname() { objdump -p "$1" | awk '$1 == "SONAME" {print $2}'; }

# The header's constants, which no call's type carries: "NAME value" a
# line, from a program compiled against the header.
constants() {
  local names
  names=$(sed -n '/^enum {/,/^};/p' "$here/samplestream/samplestream.h" | sed -nE 's/^ +([A-Z_]+) =.*/\1/p')
  {
    echo '#include <samplestream.h>'
    echo '#include <stdio.h>'
    echo 'int main(void) {'
    for n in $names; do echo "  printf(\"$n %ld\\n\", (long)$n);"; done
    echo '  return 0; }'
  } > "$build/abiconstants.c"
  cc -I"$here/samplestream" -I"$build/include" "$build/abiconstants.c" -o "$build/abiconstants"
  "$build/abiconstants"
}

if [ "${2:-}" = --write ]; then
  # No paths of this machine: the description is the same from any checkout.
  abidw --exported-interfaces-only --no-corpus-path --no-show-locs "$lib" |
    sed -E "s/ comp-dir-path='[^']*'//g; s# path='$here/# path='#g" > "$baseline"
  constants > "$here/abi/constants.txt"
  echo "abicheck: wrote $baseline and abi/constants.txt for $(soname "$lib")"
  exit 0
fi

# What a program built against the description finds changed: calls or
# variables removed or changed (abidiff's summary), constants removed or
# given other values.  Additions keep every such program working.
status=0
abidiff --exported-interfaces-only "$baseline" "$lib" > "$build/abidiff.txt" || status=$?
if (( status & 3 )); then
  cat "$build/abidiff.txt"; echo "abicheck: abidiff failed ($status)"; exit 1
fi
incompatible=$(sed -nE 's/^(Functions|Variables) changes summary: ([0-9]+) Removed, ([0-9]+) Changed.*/\2 \3/p' \
  "$build/abidiff.txt" | awk '{n += $1 + $2} END {print n + 0}')
(( status & 8 )) && incompatible=$((incompatible + 1))
constants > "$build/constants.txt"
lost=$(comm -23 <(sort "$here/abi/constants.txt") <(sort "$build/constants.txt"))
if [ -n "$lost" ]; then
  echo "abicheck: constants removed or changed:"; echo "$lost"
  incompatible=$((incompatible + 1))
fi
was=$(sed -nE "s/.*soname='([^']*)'.*/\1/p" "$baseline" | head -n 1)
now=$(soname "$lib")
if (( incompatible > 0 )); then
  cat "$build/abidiff.txt"
  if [ "$was" != "$now" ]; then
    echo "abicheck: incompatible, with the soname bumped from $was to $now: write the description"
    echo "abicheck: anew in the same change (tests/abicheck.sh BUILD --write)"
  else
    echo "abicheck: an incompatible change to the ABI of $now: keep the old form, or bump the soname"
    exit 1
  fi
elif (( status != 0 )) || ! cmp -s "$here/abi/constants.txt" "$build/constants.txt"; then
  cat "$build/abidiff.txt"
  echo "abicheck: compatible additions: write the description anew (tests/abicheck.sh BUILD --write)"
fi
echo "abicheck: ok ($now)"
