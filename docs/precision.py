#!/usr/bin/python3
"""How far hsum's table of a 440 Hz tone at 48 kHz lies from the sine in
double precision, for tones of growing length.  hsum carries the step and
the sine's argument in single precision, so the error grows with the
harmonic number times the index.  Prints a Markdown table; with --check
FILE..., fails unless each file holds the same rows (as a Markdown or a
tbl table: the same words on one line).
Usage: precision.py HSUM [--check FILE...]
"""
import subprocess
import sys

import numpy

RATE, PITCH = 48000, 440
hsum = sys.argv[1]
rows = ["| tone | values | largest error |", "|---|---|---|"]
for seconds in (1, 10, 60, 600):
    n = RATE * seconds
    table = subprocess.run([hsum, f"-L{n}", str(PITCH * seconds), "1", "0"], stdout=subprocess.PIPE,
                           check=True).stdout
    got = numpy.frombuffer(table, dtype=numpy.float32).astype(numpy.float64)
    exact = numpy.sin(2 * numpy.pi * PITCH * numpy.arange(n, dtype=numpy.float64) / RATE)
    rows.append(f"| {seconds} s | {n} | {numpy.abs(got - exact).max():.1e} |")
print("\n".join(rows))

def words(line):
    return line.replace("|", " ").replace("\\", "").split()


if len(sys.argv) > 2 and sys.argv[2] == "--check":
    for name in sys.argv[3:]:
        lines = [words(line) for line in open(name)]
        missing = [row for row in rows[2:] if words(row) not in lines]
        if missing:
            sys.exit(f"{name}: the precision table differs from the measurement: {missing}")
