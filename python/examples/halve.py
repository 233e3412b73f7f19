#!/usr/bin/env python3
"""halve: a sample stream filter in a few lines.  Reads a stream of either
sample width on standard input, halves every sample, and writes it on
standard output with its header and one pair more, HALVED=yes.

    hsum -L48000 440 0.5 0 | sethead RATE=48000 | python3 halve.py | streaminfo
"""
import sys

import samplestream

source = samplestream.blocks(sys.stdin.buffer, 65536)
pairs = source.pairs[:-1] + [("HALVED", "yes")] + source.pairs[-1:] if source.pairs else {"HALVED": "yes"}
with samplestream.Writer(sys.stdout.buffer, properties=pairs, dtype=source.dtype) as out:
    for block in source:
        out.write(block * 0.5 if block.dtype.kind == "f" else block // 2)
if source.trailing:
    sys.exit("halve: the input ends inside a sample")
