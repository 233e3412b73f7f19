#!/usr/bin/env bash
# Runs the examples of the README and the manual pages against a build, as
# they are written there, and checks what they give.  A tool that warns
# fails the run: examples are for copying.
set -euo pipefail
build=${1:?build directory}
root=$PWD
export PATH=$root/$build/hsum:$root/$build/rtab:$root/$build/streaminfo:$root/$build/sethead:$root/$build/examples:$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The text of a document as a reader sees it: a manual page's escapes
# for hyphens and backslashes undone.
text() { sed 's/\\-/-/g; s/\\e/\\/g; s/\\&//g' "$root/$1"; }

# Runs a command that stands word for word in the documents named after
# it; it must succeed and write nothing on standard error.
run() {
  local command=$1
  shift
  for doc in "$@"; do
    text "$doc" | grep -F -- "$command" >/dev/null || { echo "examples: not in $doc: $command"; exit 1; }
  done
  bash -o pipefail -c "$command" 2>stderr.txt >stdout.txt ||
    { echo "examples: failed: $command"; cat stderr.txt; exit 1; }
  [ ! -s stderr.txt ] || { echo "examples: warned: $command"; cat stderr.txt; exit 1; }
}

# The code block of a document that begins with the line given: up to the
# fence or .EE, or for an indented block up to the first empty line.  awk
# reads to the end: stopping early would fail the pipe by SIGPIPE.
codeblock() { # document, first line
  text "$1" | awk -v first="$2" '
    !done && $0 == first { inside = 1; indented = first ~ /^    / }
    inside && (/^```$/ || /^\.EE$/ || (indented && $0 == "")) { inside = 0; done = 1 }
    inside { print }'
}

# Tones and noise as WAV files, and a square wave as raw samples.
run 'hsum -L48000 440 0.5 0 | sox -t f32 -r 48000 -c 1 - tone.wav' README.md man/hsum.1
[ "$(soxi -s tone.wav)" = 48000 ] && [ "$(soxi -r tone.wav)" = 48000 ]
run 'hsum -L4096 1 0.5 0 3 0.166667 0 5 0.1 0 7 0.0714286 0 > square.f32' README.md man/hsum.1
[ "$(stat -c %s square.f32)" = 16384 ]
run 'rtab -L48000 | sox -t f32 -r 48000 -c 1 - noise.wav' README.md man/rtab.1
[ "$(soxi -s noise.wav)" = 48000 ]

# At a terminal: one "%f" line per value.
text README.md | grep -F 'hsum -L4 1 1 0     ' >/dev/null
script -qec 'hsum -L4 1 1 0' /dev/null | tr -d '\r' >lines.txt
printf '0.000000\n1.000000\n-0.000000\n-1.000000\n' | cmp - lines.txt

# Raw output as numbers.
run 'hsum -L8 1 1 0 | od -An -v -tf4' README.md man/hsum.1
[ "$(wc -w <stdout.txt)" = 8 ]
run 'rtab -L8 | od -An -v -tf4' man/rtab.1
[ "$(wc -w <stdout.txt)" = 8 ]
run 'hsum -L4 1 1 0 | od -An -tx1' README.md
grep '00 00 80 3f' stdout.txt >/dev/null

# Reading a table in numpy, in the host's (little-endian) byte order.
codeblock README.md '    import numpy' | sed 's/^    //' >read.py
/usr/bin/python3 - <<'PY'
exec(open("read.py").read())
assert table.shape == (4096,) and abs(table[1024] - 0.45) < 0.1
import numpy
assert numpy.dtype(numpy.float32).byteorder in "=<"
PY

# The filter and the reader: the documents show the files word for word.
gainstart='/* gain: a sample stream filter.  Reads standard input'"'"'s header, if it has'
peakstart='/* peak: a sample stream reader.  Prints the header'"'"'s pairs, if the stream'
codeblock README.md "$gainstart" | cmp - "$root/examples/gain.c"
codeblock man/samplestream.3 "$gainstart" | cmp - "$root/examples/gain.c"
codeblock man/samplestream.3 "$peakstart" | cmp - "$root/examples/peak.c"
run 'hsum -L1000 1 0.5 0 | gain 2 | cmp - <(hsum -L1000 1 1 0)' README.md
run 'hsum -L48000 440 0.5 0 | gain 0.5 | peak' man/samplestream.3
[ "$(cat stdout.txt)" = "48000 samples, peak 0.25" ]
# 16-bit samples through the same filter and reader.
run 'hsum -L48000 440 0.5 0 | sox -D -t f32 -r 48000 -c 1 - -t s16 - | sethead FORMAT=S16 | gain 0.5 | peak' \
  man/samplestream.3
printf 'HEAD=\nFORMAT=S16\nTAIL=\n48000 samples, peak 8192\n' | cmp - stdout.txt
relabelstart='/* relabel: a sample stream filter that changes the header it hands on.'
codeblock man/samplestream.3 "$relabelstart" | cmp - "$root/examples/relabel.c"
run 'hsum -L48000 440 0.5 0 | relabel RATE 48000 NAME tone | peak' README.md man/samplestream.3
printf 'HEAD=\nRATE=48000\nNAME=tone\nTAIL=\n48000 samples, peak 0.5\n' | cmp - stdout.txt

# Headers from the shell: set, shown, and stripped again.
run 'hsum -L2048 1 0.5 0 | sethead NAME=sine RATE=48000 | streaminfo' README.md man/sethead.1
printf '%s\n' 'header:' '  HEAD=' '  NAME=sine' '  RATE=48000' '  TAIL=' 'sample size: 4 bytes' 'samples: 2048' \
  'peak: 0.5 at index 512' 'rms: 0.353553' 'not finite: 0' 'duration: 0.0426667 s' | cmp - stdout.txt
text man/streaminfo.1 | sed -n '/^\$ hsum/,/^duration/p' | tail -n +2 | cmp - stdout.txt
run 'hsum -L2048 1 0.5 0 | sethead RATE=48000 | sethead -r | cmp - <(hsum -L2048 1 0.5 0)' README.md man/sethead.1

# rtab's mapping, as the README and rtab(1) give it in C, against rtab.
codeblock README.md "/* rtab's value for one result r of rand() */" >mapping.c
codeblock man/rtab.1 "/* rtab's value for one result r of rand() */" | cmp - mapping.c
cat >>mapping.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(void)
{
    for (int i = 0; i < 100000; ++i) {
        float got;
        const float want = rtabvalue(rand());
        if (fread(&got, sizeof got, 1, stdin) != 1 || memcmp(&got, &want, sizeof got) != 0)
            return 1;
    }
    return 0;
}
C
cc -std=c11 -O2 -Wall -Werror mapping.c -o mapping
rtab -L100000 | ./mapping

# hsum's precision table, in the README and in hsum(1), against a measure.
/usr/bin/python3 "$root/docs/precision.py" "$root/$build/hsum/hsum" --check "$root/README.md" "$root/man/hsum.1" \
  >/dev/null
echo "examples: ok"
