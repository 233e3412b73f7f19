#!/usr/bin/env bash
# Runs the examples of the README, the cookbook and the manual pages
# against a build, as they are written there, and checks what they give.
# A tool that warns fails the run: examples are for copying.  Every
# command the documents show must have been run by the end.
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

# Every command run, as the documents show it.
ran=()

# Notes a command that stands word for word in the documents named after
# it as run, by the caller's own means.
shown() {
  local command=$1
  shift
  for doc in "$@"; do
    text "$doc" | grep -F -- "$command" >/dev/null || { echo "examples: not in $doc: $command"; exit 1; }
  done
  ran+=("$command")
}

# Runs a command that stands word for word in the documents named after
# it; it must succeed and write nothing on standard error.
run() {
  shown "$@"
  bash -o pipefail -c "$1" 2>stderr.txt >stdout.txt ||
    { echo "examples: failed: $1"; cat stderr.txt; exit 1; }
  [ ! -s stderr.txt ] || { echo "examples: warned: $1"; cat stderr.txt; exit 1; }
}

# The value of a line "name: value ..." of the last command's output.
field() { sed -n "s/^$1: \([^ ]*\).*/\1/p" stdout.txt; }

# Whether a number lies within a tolerance of another.
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { exit !(a - b <= t && b - a <= t) }'; }

# The commands the documents show: the indented lines of the Markdown
# pages, the examples of the manual pages (also after a "$ " prompt), and
# the example lines in the comments of the example programs, that start
# with a program of this project or one they are used with.  Synopses
# ("...", "<length>") are no commands; a trailing "# comment" is no part of
# one.
doccommands() {
  {
    for doc in README.md docs/cookbook.md; do text "$doc" | sed -n 's/^    //p'; done
    for doc in "$root"/man/*.[135]; do text "man/${doc##*/}" | awk '/^\.EX$/ { inside = 1; next } /^\.EE$/ { inside = 0 } inside'; done
    cat "$root"/examples/*.c | sed -n 's/^ \*     //p'
  } | sed 's/^\$ //; s/   *# .*$//; s/ *$//' |
    grep -E '^(hsum|rtab|sethead|streaminfo|gain|peak|relabel|lowpass|sox|gnuplot) ' |
    grep -v -F -e '...' -e '<length>' | sort -u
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
shown 'hsum -L4 1 1 0     ' README.md
ran+=('hsum -L4 1 1 0')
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
relabelstart='/* relabel: the sample stream filter to copy.  It reads a stream of either'
codeblock README.md "$relabelstart" | cmp - "$root/examples/relabel.c"
codeblock man/samplestream.3 "$relabelstart" | cmp - "$root/examples/relabel.c"
codeblock man/samplestream.3 "$gainstart" | cmp - "$root/examples/gain.c"
codeblock man/samplestream.3 "$peakstart" | cmp - "$root/examples/peak.c"
hsum -L1000 1 0.5 0 | gain 2 | cmp - <(hsum -L1000 1 1 0) # as the README says
# Built as its comment and the README say, against the build's library.
cc -std=c11 -Wall -Werror -I"$root/samplestream" -I"$root/$build/include" "$root/examples/relabel.c" \
  "$root/$build/samplestream/libsamplestream.a" -o relabel-built
[ "$(hsum -L8 1 1 0 | ./relabel-built NAME x | peak)" = "$(printf 'HEAD=\nNAME=x\nTAIL=\n8 samples, peak 1')" ]
run 'hsum -L48000 440 0.5 0 | gain 0.5 | peak' man/samplestream.3
[ "$(cat stdout.txt)" = "48000 samples, peak 0.25" ]
# 16-bit samples through the same filter and reader.
run 'hsum -L48000 440 0.5 0 | sox -D -t f32 -r 48000 -c 1 - -t s16 - | sethead FORMAT=S16 | gain 0.5 | peak' \
  man/samplestream.3
printf 'HEAD=\nFORMAT=S16\nTAIL=\n48000 samples, peak 8192\n' | cmp - stdout.txt
run 'hsum -L48000 440 0.5 0 | relabel RATE 48000 NAME tone | peak' README.md man/samplestream.3
printf 'HEAD=\nRATE=48000\nNAME=tone\nTAIL=\n48000 samples, peak 0.5\n' | cmp - stdout.txt

# Headers from the shell: set, shown, and stripped again.
run 'hsum -L2048 1 0.5 0 | sethead NAME=sine RATE=48000 | streaminfo' README.md man/sethead.1
printf '%s\n' 'header:' '  HEAD=' '  NAME=sine' '  RATE=48000' '  TAIL=' 'sample size: 4 bytes' 'samples: 2048' \
  'peak: 0.5 at index 512' 'rms: 0.353553' 'not finite: 0' 'duration: 0.0426667 s' | cmp - stdout.txt
run 'hsum -L2048 1 0.5 0 | sethead RATE=48000 | sethead -r | cmp - <(hsum -L2048 1 0.5 0)' README.md man/sethead.1
run 'hsum -L2048 1 0.5 0 | sethead NAME=sine RATE=44100 | sethead -d NAME RATE=48000 | streaminfo' man/sethead.1
printf '%s\n' 'header:' '  HEAD=' '  RATE=48000' '  TAIL=' | cmp - <(head -n 4 stdout.txt)

# The examples' own comments, and what they give.
run 'hsum -L48000 440 0.5 0 | gain 0.5 > quieter.f32' man/samplestream.3
[ "$(stat -c %s quieter.f32)" = 192000 ]
run 'hsum -L4096 1 0.5 0 3 0.25 0 | peak' man/samplestream.3
grep '^4096 samples, peak ' stdout.txt >/dev/null
run 'rtab -L48000 | lowpass 0.1 > softnoise.f32'
[ "$(stat -c %s softnoise.f32)" = 192000 ]

# Every transcript of a manual page ("$ command", then what it prints) is
# what the command prints.
for doc in "$root"/man/*.[135]; do
  text "man/${doc##*/}" | awk -v dir="$PWD" '
    /^\.EX$/ { inside = 1; next }
    /^\.EE$/ { inside = 0; next }
    inside && /^\$ / { n++; print substr($0, 3) > (dir "/transcript" n ".command"); printf "" > (dir "/transcript" n ".text"); next }
    inside && n > 0 { print > (dir "/transcript" n ".text") }
    !inside { if (n > 0) close(dir "/transcript" n ".text") }'
done
for command in transcript*.command; do
  [ -e "$command" ] || break
  run "$(cat "$command")"
  cmp "${command%.command}.text" stdout.txt || { echo "examples: prints otherwise: $(cat "$command")"; exit 1; }
  rm "$command" "${command%.command}.text"
done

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

# The cookbook: each table what its series says, the levels and peaks it
# gives, below full scale; sound files of the rates and lengths it says.
book=docs/cookbook.md
run 'hsum -L2048 1 0.5 0 > sine.f32' $book
run "hsum -L2048 \$(awk 'BEGIN { for (k = 1; k < 1024; k += 2) print k, 0.5 / k, 0 }') > square.f32" $book
run "hsum -L2048 \$(awk 'BEGIN { for (k = 1; k < 1024; k++) print k, 0.4 / k, 0 }') > sawtooth.f32" $book
run "hsum -L2048 \$(awk 'BEGIN { pi = atan2(0, -1); for (k = 1; k < 1024; k += 2) print k, (k % 4 == 1 ? 1 : -1) * 6.4 / (pi * pi * k * k), 0 }') > triangle.f32" $book
run "hsum -L2048 \$(awk 'BEGIN { pi = atan2(0, -1); for (k = 1; k < 1024; k++) print k, sin(k * pi / 4) / (k * pi), pi / 2 }') > pulse.f32" $book
run 'hsum -L512 1 0.5 0 2 0.25 0 3 0.1667 0 4 0.125 0 5 0.1 0 6 0.0833 0 > sawtooth6.f32' $book
grep -F -- '-L512 1 0.5 0 2 0.25 0 3 0.1667 0 4 0.125 0 5 0.1 0 6 0.0833 0 ' "$root/docs/plots.sh" >/dev/null # the README's picture
run 'hsum -L2048 2047 0.5 0 > alias.f32' $book
/usr/bin/python3 - <<'PY'
import numpy
pi = numpy.pi
x = 2 * pi * numpy.arange(2048) / 2048
def series(terms):
    return sum(a * numpy.sin(k * x + p) for k, a, p in terms)
want = {
    "sine": series([(1, 0.5, 0)]),
    "square": series([(k, 0.5 / k, 0) for k in range(1, 1024, 2)]),
    "sawtooth": series([(k, 0.4 / k, 0) for k in range(1, 1024)]),
    "triangle": series([(k, (1 if k % 4 == 1 else -1) * 6.4 / (pi * pi * k * k), 0) for k in range(1, 1024, 2)]),
    "pulse": series([(k, numpy.sin(k * pi / 4) / (k * pi), pi / 2) for k in range(1, 1024)]),
    "alias": series([(-1, 0.5, 0)]),
}
tables = {}
for name, values in want.items():
    t = numpy.fromfile(name + ".f32", dtype=numpy.float32)
    assert t.shape == (2048,), name
    error = numpy.abs(t - values).max()
    assert error < 1e-3, (name, error)
    assert numpy.abs(t).max() < 1, name
    tables[name] = t
# The levels and peaks the page gives.
def about(value, want):
    assert abs(value - want) < 0.01, (value, want)
about(tables["square"][512], 0.5 * pi / 4)
about(numpy.abs(tables["square"]).max(), 0.46)
about(tables["sawtooth"][1024 - 341], 0.4 * pi / 2 * 341 / 1024)
about(numpy.abs(tables["sawtooth"]).max(), 0.74)
about(tables["triangle"].max(), 0.8)
about(tables["pulse"][0], 0.375)
about(tables["pulse"][1024], -0.125)
about(numpy.abs(tables["pulse"]).max(), 0.42)
PY

run 'hsum -L2048 1 0.5 0 3 0.4 0 > loud.f32' $book
run "hsum -L2048 1 0.5 0 3 0.4 0 | gain \$(streaminfo loud.f32 | awk '/^peak:/ { printf \"%.9g\", 0.9 / \$2 }') > normal.f32" $book
run 'streaminfo normal.f32' $book
# 0.9 to 7 significant digits: nothing lost on the way but the float's own rounding.
[ "$(awk -v p="$(field peak)" 'BEGIN { printf "%.7g", p }')" = 0.9 ] ||
  { echo "examples: the normalised peak is $(field peak), not 0.9"; exit 1; }

run 'hsum -L2048 1 0.5 0 | sethead NAME=sine RATE=48000 > sine.ss' $book
run 'streaminfo sine.ss' $book
grep -x '  NAME=sine' stdout.txt >/dev/null
run "sethead -r < sine.ss | sox -t f32 -r \$(streaminfo sine.ss | sed -n 's/^  RATE=//p') -c 1 - sine.wav" $book
[ "$(soxi -r sine.wav)" = 48000 ] && [ "$(soxi -s sine.wav)" = 2048 ]

run 'sox -t f32 -r 901120 -c 1 square.f32 -r 48000 square440.wav repeat 439' $book
[ "$(soxi -r square440.wav)" = 48000 ] && [ "$(soxi -s square440.wav)" = 48000 ]

run "gnuplot -e \"set terminal pngcairo size 720,260; set output 'square.png'; plot 'square.f32' binary format='%float32' using 0:1 with lines notitle\"" $book
[ "$(head -c 4 square.png | od -An -tx1 | tr -d ' ')" = 89504e47 ]
codeblock $book '    import samplestream' | sed 's/^    //' >readsquare.py
[ -s sine.ss ] || run 'hsum -L2048 1 0.5 0 | sethead NAME=sine RATE=48000 > sine.ss' $book
PYTHONPATH=$root/python /usr/bin/python3 -c 'exec(open("readsquare.py").read())
assert square.shape == (2048,) and sine.rate == 48000 and sine.properties["NAME"] == "sine"' >stdout.txt
[ "$(cat stdout.txt)" = "sine 48000.0 0.042666666666666665 s" ]
# The Python reference: every name the package exports is described, and
# its filter is the example file word for word.
for name in $(PYTHONPATH=$root/python /usr/bin/python3 -c 'import samplestream; print(*samplestream.__all__)'); do
  grep -q "\b$name\b" "$root/docs/python.md" || { echo "examples: docs/python.md does not describe $name"; exit 1; }
done
sed -n '/^```python$/,/^```$/p' "$root/docs/python.md" | sed '1d;$d' >halve-doc.py
sed -n '/^import sys/,$p' "$root/python/examples/halve.py" | diff halve-doc.py -
command='hsum -L48000 440 0.5 0 | sethead RATE=48000 | PYTHONPATH=python python3 python/examples/halve.py | streaminfo'
shown "$command" docs/python.md
(cd "$root" && bash -o pipefail -c "${command//python3/\/usr\/bin\/python3}") >stdout.txt
grep -qx '  HALVED=yes' stdout.txt && [ "$(field peak)" = 0.25 ] && [ "$(field samples)" = 48000 ]

run 'rtab -L48000 | lowpass 0.1 | sethead NAME=softnoise RATE=48000 > softnoise.ss' $book
run 'streaminfo softnoise.ss' $book
near "$(field rms)" 0.1 0.05
run 'sethead -r < softnoise.ss | sox -t f32 -r 48000 -c 1 - softnoise.wav' $book
[ "$(soxi -s softnoise.wav)" = 48000 ]

# Every example program on a float stream, a 16-bit one and a broken
# header: both widths served (lowpass says which it takes), a broken
# header refused with a message and status 1.
hsum -L1000 1 0.5 0 | sethead NAME=f > f32.ss
printf '\100\100\300\300' | sethead FORMAT=S16 NAME=s > s16.ss # 16448 and -16192, either byte order
printf 'HEAD\0abc\0' > broken.ss
[ "$(relabel RATE 8000 < f32.ss | peak)" = "$(printf 'HEAD=\nNAME=f\nRATE=8000\nTAIL=\n1000 samples, peak 0.5')" ]
[ "$(relabel RATE 8000 < s16.ss | peak)" = "$(printf 'HEAD=\nFORMAT=S16\nNAME=s\nRATE=8000\nTAIL=\n2 samples, peak 16448')" ]
[ "$(gain 0.5 < f32.ss | peak | tail -n 1)" = "1000 samples, peak 0.25" ]
[ "$(gain 0.5 < s16.ss | peak | tail -n 1)" = "2 samples, peak 8224" ]
[ "$(lowpass 1 < f32.ss | peak | tail -n 1)" = "1000 samples, peak 0.5" ]
! lowpass 0.5 < s16.ss > /dev/null 2> stderr.txt
grep -qx 'lowpass: the input.s samples are 16-bit: this filter reads floats' stderr.txt
for example in relabel gain peak lowpass; do
  status=0
  "$example" < broken.ss > /dev/null 2> stderr.txt || status=$?
  [ "$status" = 1 ] && grep -qx "$example: the input's header is not whole" stderr.txt ||
    { echo "examples: $example took a broken header ($status)"; cat stderr.txt; exit 1; }
done

# The examples each program's --help shows, in order, in a folder of
# their own: they must succeed, warn of nothing, and there must be two.
mkdir help && cd help
for program in streaminfo sethead; do
  examples=$("$program" --help | awk '/Examples:$/ { inside = 1; next } inside && /^  / { sub(/^  /, ""); print } /^$/ { inside = 0 }')
  [ "$(printf '%s\n' "$examples" | wc -l)" = 2 ] || { echo "examples: $program --help shows no two examples"; exit 1; }
  while IFS= read -r command; do
    bash -o pipefail -c "$command" 2>stderr.txt >stdout.txt </dev/null ||
      { echo "examples: $program --help: failed: $command"; cat stderr.txt; exit 1; }
    [ ! -s stderr.txt ] || { echo "examples: $program --help: warned: $command"; cat stderr.txt; exit 1; }
  done <<<"$examples"
done
# sethead's pair: the table with its header, then the samples alone.
[ "$(stat -c %s bare.f32)" = 8192 ] && cmp -s bare.f32 <(hsum -L2048 1 0.5 0)
cd ..

# The cookbook's PATH line, typed at the top of the checkout, finds every
# program it uses by name.
if [ "$build" = build/release ]; then
  line=$(sed -n 's/^    \(export PATH=.*\)$/\1/p' "$root/docs/cookbook.md")
  (cd "$root" && PATH=/usr/bin:/bin && eval "$line" && for program in hsum rtab streaminfo sethead gain lowpass; do
    [ "$(command -v $program)" = "$root/build/release/$program/$program" ] ||
      [ "$(command -v $program)" = "$root/build/release/examples/$program" ] || exit 1
  done) || { echo "examples: the cookbook's PATH line does not find the programs"; exit 1; }
fi

# Nothing shown that was not run.
missing=$(comm -23 <(doccommands) <(printf '%s\n' "${ran[@]}" | sort -u))
[ -z "$missing" ] || { echo "examples: shown but not run:"; echo "$missing"; exit 1; }
echo "examples: ok"
