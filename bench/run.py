#!/usr/bin/python3
"""Times hsum and rtab against serial baselines that do only the unavoidable
work, the library alone, and hsum beside numpy and Csound's GEN09.

Each time row runs the program and its baseline alternately, REPS times,
and reports the median of the per-pair ratios, so that a noisy machine
moves both sides alike: of processor time for the serial rows, of wall
time (with processor time beside it) for the rows that hsum's threads
speed up.  Instruction rows count with callgrind, which is repeatable.
A row whose tool is missing says so and is skipped; nothing is installed.
Usage: run.py BUILD_DIR [RESULTS_FILE]
"""
import os
import pty
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPS = int(os.environ.get("BENCH_REPS", "7"))
build = os.path.abspath(sys.argv[1])
results = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, "bench-results.dat")
HSUM = f"{build}/hsum/hsum"
RTAB = f"{build}/rtab/rtab"
BASE = f"{build}/bench"
PYTHON = "/usr/bin/python3"
EIGHT = "1 1 0 2 0.5 0 3 0.33 0 4 0.25 0 5 0.2 0 6 0.16 0 7 0.14 0 8 0.12 0".split()
# The comparison table: 2^24 values, partials 1 to 10 of amplitude 1/k.
BIG = 16777216
AMPLITUDES = ["1", "0.5", "0.333333", "0.25", "0.2", "0.166667", "0.142857", "0.125", "0.111111", "0.1"]
TEN = [w for k, a in enumerate(AMPLITUDES, 1) for w in (str(k), a, "0")]
rows = []


def run(argv, sink="null", allowed=(0,)):
    """Wall and processor seconds of one run with standard output on
    /dev/null, a pipe read by cat, or a pseudo-terminal drained here.
    Processor time is the child's and that of the children it waited for."""
    start = time.perf_counter()
    if sink == "null":
        with open(os.devnull, "wb") as null:
            proc = subprocess.Popen(argv, stdout=null)
    elif sink == "pipe":
        proc = subprocess.Popen(["sh", "-c", " ".join(argv) + " | cat > /dev/null"])
    else:
        master, slave = pty.openpty()
        proc = subprocess.Popen(argv, stdout=slave)
        os.close(slave)
        while True:
            try:
                if not os.read(master, 1 << 16):
                    break
            except OSError:
                break
        os.close(master)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in allowed:
        sys.exit(f"bench: {argv} failed")
    return wall, usage.ru_utime + usage.ru_stime


def pairs(program, baseline, sink="null", allowed=(0,)):
    """REPS alternating runs: the medians of each side and of the ratios."""
    p, b = [], []
    for _ in range(REPS):
        p.append(run(program, sink, allowed))
        b.append(run(baseline, sink))
    median = lambda xs: statistics.median(xs)
    return {
        "wall": median([x[0] / y[0] for x, y in zip(p, b)]),
        "cpu": median([x[1] / y[1] for x, y in zip(p, b)]),
        "pwall": median([x[0] for x in p]), "bwall": median([y[0] for y in b]),
        "pcpu": median([x[1] for x in p]), "bcpu": median([y[1] for y in b]),
    }


def add(name, value, target, holds, detail):
    rows.append((name, value, target, holds, detail))


def cpu_row(name, program, baseline, target, sink="null"):
    r = pairs(program, baseline, sink)
    add(name, f"{r['cpu']:.3f}", target, r["cpu"] <= target if target else None,
        f"processor time {r['pcpu']:.3f} s vs {r['bcpu']:.3f} s")


def threaded_rows(name, program, baseline, walltarget, cputarget):
    r = pairs(program, baseline)
    add(f"{name}, wall", f"{r['wall']:.3f}", walltarget, r["wall"] <= walltarget,
        f"{r['pwall']:.3f} s vs {r['bwall']:.3f} s serial, {THREADS} threads")
    add(f"{name}, processor", f"{r['cpu']:.3f}", cputarget,
        r["cpu"] <= cputarget if cputarget else None, f"{r['pcpu']:.3f} s vs {r['bcpu']:.3f} s")


def vector_rows():
    """The vector path against the serial loop (one C library sine per value
    and triplet), alternating in one run: on one processor, on every
    processor, and on components that cancel exactly, where most lanes fall
    back.  With the share of lanes left to the scalar loop."""
    one = ["taskset", "-c", "0"]
    table = [f"-L{2**22}"] + TEN
    r = pairs(one + [HSUM] + table, one + [f"{BASE}/baseline_hsum", str(2**22)] + TEN)
    add("hsum -L4194304, 10 partials, 1 processor, wall", f"{r['wall']:.3f}", 0.10, r["wall"] <= 0.10,
        f"{r['pwall']:.3f} s vs {r['bwall']:.3f} s serial loop")
    r = pairs([HSUM, f"-L{BIG}"] + TEN, [f"{BASE}/baseline_hsum", str(BIG)] + TEN)
    add(f"hsum -L{BIG}, 10 partials, {THREADS} processors, wall", f"{r['wall']:.3f}", 0.06, r["wall"] <= 0.06,
        f"{r['pwall']:.3f} s vs {r['bwall']:.3f} s serial loop")
    cancel = ["1", "1", "0", "1", "-1", "0"]
    # What is left is the rounding residue of each value, or zeros, which
    # hsum refuses (status 255) after computing them.
    r = pairs(one + [HSUM, f"-L{2**22}"] + cancel, one + [f"{BASE}/baseline_hsum", str(2**22)] + cancel,
              allowed=(0, 255))
    add("hsum, cancelling 1 1 0 1 -1 0, 1 processor, wall", f"{r['wall']:.3f}", 1.15, r["wall"] <= 1.15,
        f"{r['pwall']:.3f} s vs {r['bwall']:.3f} s serial loop")
    for name, args in (("10 partials", TEN), ("cancelling", cancel)):
        tried, fell = (int(v) for v in subprocess.run([f"{BASE}/fallback", str(2**22)] + args, capture_output=True,
                                                      text=True, check=True).stdout.split())
        share = fell / tried if tried else 0.0
        add(f"lanes left to the scalar loop, {name}", f"{share:.2e}", None, None,
            f"{fell} of {tried} lanes" if tried else "no vector path on this processor")


def loop_rows():
    """Nanoseconds per value and triplet on each of hsum's loops, on one
    processor (bench/loop_bench: chunks of 4096 values, the ten partials),
    in five runs; each vector loop also against the serial loop of the same
    run.  The AVX2 loop's target is 0.6 of what it cost before this kernel:
    2.4 ns against the serial loop's 7.2 ns, a ratio of 0.333."""
    runs = []
    for _ in range(5):
        out = subprocess.run(["taskset", "-c", "0", f"{BASE}/loop_bench"], capture_output=True, text=True,
                             check=True).stdout
        runs.append({name: float(ns) for name, ns in (line.split() for line in out.splitlines())})
    serial = "fma" if "fma" in runs[0] else "plain"
    for name in runs[0]:
        ns = statistics.median(r[name] for r in runs)
        ratio = statistics.median(r[name] / r[serial] for r in runs)
        if name in ("plain", "fma"):
            add(f"{name} loop, per value and triplet", f"{ns:.2f} ns", None, None, "one C library sin each")
            continue
        target = round(0.6 * 2.4 / 7.2, 3) if name == "avx2" else None
        add(f"{name} loop, per value and triplet, against {serial}", f"{ratio:.3f}", target,
            ratio <= target if target else None, f"{ns:.3f} ns vs {statistics.median(r[serial] for r in runs):.2f} ns")


def emulated_row():
    """The AArch64 build under qemu-user (make test PRESET=aarch64), where
    no time means anything: its vector loop must be the one chosen, and its
    table that of its own plain loop."""
    other = os.path.join(os.path.dirname(build), "aarch64")
    emulator = os.path.join(other, "emulator")
    if not os.path.exists(emulator) or not os.path.exists(f"{other}/tests/hsum/plaintable"):
        add("aarch64 under qemu: loop chosen, table", "skipped", None, None, "no build/aarch64 (make test PRESET=aarch64)")
        return
    qemu = open(emulator).read().split()
    loops = subprocess.run(qemu + [f"{other}/tests/hsum/plaintable", "--loops"], capture_output=True, text=True,
                           check=True).stdout.split()
    line = [f"-L{2**16}"] + TEN
    got = subprocess.run(qemu + [f"{other}/hsum/hsum"] + line, capture_output=True, check=True).stdout
    want = subprocess.run(qemu + [f"{other}/tests/hsum/plaintable"] + line, capture_output=True, check=True).stdout
    same = got == want
    add("aarch64 under qemu: loop chosen, table", f"{loops[-1]}, {'same' if same else 'DIFFERS'}", "neon, same",
        loops[-1] == "neon" and same, f"loops {' '.join(loops)}; 2^16 values, 10 partials")


def together(argv, copies):
    """Wall seconds for copies of one command run at once."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        procs = [subprocess.Popen(argv, stdout=null) for _ in range(copies)]
        for proc in procs:
            proc.wait()
    return time.perf_counter() - start


def machine_row(argv):
    """What the processors give together: the wall time of one serial table
    per processor at once, per table, against one alone.  No threaded
    program can beat it; 1 / processors on processors that do not share."""
    ratios = [together(argv, THREADS) / (THREADS * together(argv, 1)) for _ in range(REPS)]
    r = statistics.median(ratios)
    add(f"{THREADS} serial tables at once, wall per table", f"{r:.3f}", None, None,
        f"the floor of a {THREADS}-thread ratio on this machine ({1 / THREADS:.2f} ideal)")


def instructions(argv):
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", out.stderr).group(1))


def instruction_row(name, program, baseline, target):
    if shutil.which("valgrind") is None:
        add(name, "skipped", target, None, "valgrind missing")
        return
    r = instructions(program) / instructions(baseline)
    add(name, f"{r:.3f}", target, r <= target, "callgrind instructions")


def memory_row(name, argv, length):
    limit = 4 * length + 4 * 1024 * 1024
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, stdout=null)
        _, _, usage = os.wait4(proc.pid, 0)
    used = usage.ru_maxrss * 1024
    add(name, f"{used / 2**20:.1f} MiB", f"{limit / 2**20:.1f} MiB", used <= limit, "peak resident")


def library_rows():
    """emitsample called and linked whole, emitsamples, and fileno alone in
    the same run: emitsample may cost at most 1 ns more than the look-up."""
    for program, how in (("emitsample_bench", "called"), ("emitsample_bench_lto", "inlined")):
        if not os.path.exists(f"{BASE}/{program}"):
            add(f"emitsample, {how}, above fileno", "skipped", 1.0, None, "built only with GCC")
            continue
        one, bulk, lookup = [], [], []
        for _ in range(5):
            out = subprocess.run([f"{BASE}/{program}", "27"], capture_output=True, text=True, check=True)
            values = [float(v) for v in out.stdout.split()]
            one.append(values[0])
            bulk.append(values[1])
            lookup.append(values[2])
        gap = statistics.median([o - f for o, f in zip(one, lookup)])
        add(f"emitsample, {how}, above fileno", f"{gap:.2f} ns", 1.0, gap <= 1.0,
            f"{statistics.median(one):.2f} ns vs {statistics.median(lookup):.2f} ns, 2^27 samples")
        if how == "called":
            ns = statistics.median(bulk)
            add("emitsamples, per sample", f"{ns:.3f} ns", 0.3, ns <= 0.3, "blocks of 1024, /dev/null")


NUMPY_TABLE = f"""
import numpy, sys
n = {BIG}
i = numpy.arange(n, dtype=numpy.float64)
t = numpy.zeros(n)
for k, a in enumerate({AMPLITUDES!r}, 1):
    t += float(a) * numpy.sin(i * (2 * numpy.pi * k / n))
sys.stdout.buffer.write(t.astype(numpy.float32).tobytes())
"""

GEN09 = f"""<CsoundSynthesizer>
<CsOptions>
-n -d -m0
</CsOptions>
<CsInstruments>
sr = 48000
ksmps = 64
nchnls = 1
instr 1
  ftsave "SAVE", 0, 1
endin
</CsInstruments>
<CsScore>
f 1 0 {BIG} -9 {" ".join(TEN)}
INSTR
e
</CsScore>
</CsoundSynthesizer>
"""


def havenumpy():
    return subprocess.run([PYTHON, "-c", "import numpy"], stderr=subprocess.DEVNULL).returncode == 0


def comparison_rows(work):
    """hsum beside numpy and Csound's GEN09 (negative GEN number: no
    rescaling) on the same table, wall time; and how far the tables match."""
    hsum = [HSUM, f"-L{BIG}"] + TEN
    table = os.path.join(work, "hsum.f32")
    with open(table, "wb") as out:
        subprocess.run(hsum, stdout=out, check=True)
    if havenumpy():
        numpy = [PYTHON, "-c", NUMPY_TABLE]
        r = pairs(numpy, hsum)
        add("numpy / hsum, 10 partials", f"{r['wall']:.3f}", "14 (least)", r["wall"] >= 14,
            f"{r['pwall']:.3f} s vs {r['pwall'] / r['wall']:.3f} s, wall")
    else:
        add("numpy / hsum, 10 partials", "skipped", None, None, "python3-numpy missing")
    if shutil.which("csound"):
        timed = os.path.join(work, "time.csd")
        with open(timed, "w") as f:
            f.write(GEN09.replace("INSTR", ""))
        saved = os.path.join(work, "gen09.bin")
        with open(os.path.join(work, "save.csd"), "w") as f:
            f.write(GEN09.replace("SAVE", saved).replace("INSTR", "i 1 0 0.01"))
        csound = ["csound", timed]
        quiet = lambda argv: ["sh", "-c", " ".join(argv) + " 2>/dev/null"]
        r = pairs(quiet(csound), hsum)
        add("GEN09 / hsum, 10 partials", f"{r['wall']:.3f}", "14 (least)", r["wall"] >= 14,
            f"{r['pwall']:.3f} s vs {r['pwall'] / r['wall']:.3f} s, wall")
        subprocess.run(["csound", os.path.join(work, "save.csd")], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
    else:
        add("GEN09 / hsum, 10 partials", "skipped", None, None, "csound missing")
        saved = None
    if havenumpy():
        # The tables differ by hsum's single-precision argument and step.
        code = f"""
import numpy, sys
exec({NUMPY_TABLE.replace("sys.stdout.buffer.write(t.astype(numpy.float32).tobytes())", "")!r})
h = numpy.fromfile({table!r}, dtype=numpy.float32).astype(numpy.float64)
print(numpy.abs(h - t).max())
saved = {saved!r}
if saved:
    raw = open(saved, "rb").read()
    g = numpy.frombuffer(raw[len(raw) - 8 * (n + 1):len(raw) - 8], dtype=numpy.float64)
    print(numpy.abs(h - g).max())
"""
        out = subprocess.run([PYTHON, "-c", code], capture_output=True, text=True, check=True).stdout.split()
        add("max |hsum - numpy|", f"{float(out[0]):.2e}", None, None, "same 10-partial table")
        if len(out) > 1:
            add("max |hsum - GEN09|", f"{float(out[1]):.2e}", None, None, "same 10-partial table")


def threshold_row():
    """Where threads start to pay off, against the threshold hsum uses."""
    out = subprocess.run([f"{BASE}/synth_bench"], capture_output=True, text=True, check=True).stdout
    sizes = [tuple(float(v) for v in line.split()) for line in out.splitlines()]
    # The smallest size from which every size gains at least 5 %.
    first = None
    for n, serial, threaded in reversed(sizes):
        if threaded > 0.95 * serial:
            break
        first = int(n)
    detail = ", ".join(f"2^{int(n).bit_length() - 1}: {s:.0f}/{t:.0f} us" for n, s, t in sizes)
    add("threads pay off from", f"{first} values" if first else "never", 262144, None, detail)


PYTHON_READ = """
import statistics, sys, time
sys.path.insert(0, sys.argv[1])
import numpy, samplestream
stream, bare = sys.argv[2], sys.argv[3]
ours, theirs = [], []
for _ in range(REPS):
    t = time.perf_counter(); samplestream.read(stream); ours.append(time.perf_counter() - t)
    t = time.perf_counter(); numpy.fromfile(bare, numpy.float32); theirs.append(time.perf_counter() - t)
print(statistics.median(a / b for a, b in zip(ours, theirs)), statistics.median(ours), statistics.median(theirs))
""".replace("REPS", str(REPS))


def python_rows(work):
    """The Python package as numpy users run it, beside numpy alone on the
    same samples: reading a stream with a header into an array (timed
    inside one interpreter, so that starting Python counts for neither),
    and the example filter as a whole process against numpy.fromfile and
    tofile of the same bytes."""
    if not havenumpy():
        add("samplestream.read / numpy.fromfile", "skipped", None, None, "python3-numpy missing")
        return
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python")
    stream, bare = os.path.join(work, "table.ss"), os.path.join(work, "table.f32")
    with open(bare, "wb") as out:
        subprocess.run([HSUM, f"-L{BIG}"] + TEN, stdout=out, check=True)
    with open(bare, "rb") as inp, open(stream, "wb") as out:
        subprocess.run([f"{build}/sethead/sethead", "NAME=ten", "RATE=48000"], stdin=inp, stdout=out, check=True)
    out = subprocess.run([PYTHON, "-c", PYTHON_READ, source, stream, bare], capture_output=True, text=True,
                         check=True).stdout.split()
    ratio = float(out[0])
    add("samplestream.read / numpy.fromfile, 2^24 samples", f"{ratio:.3f}", 1.5, ratio <= 1.5,
        f"{float(out[1]):.4f} s vs {float(out[2]):.4f} s, the header's stream against the bare samples")
    halve = ["sh", "-c", f"PYTHONPATH={source} {PYTHON} {source}/examples/halve.py < {stream} > {work}/half.ss"]
    plain = [PYTHON, "-c", f"import numpy; numpy.fromfile({bare!r}, numpy.float32).tofile({work!r} + '/copy.f32')"]
    r = pairs(halve, plain)
    add("halve.py / numpy fromfile+tofile, 2^24 samples", f"{r['wall']:.3f}", 2, r["wall"] <= 2,
        f"{r['pwall']:.3f} s vs {r['bwall']:.3f} s, wall, whole processes into files")


THREADS = len(os.sched_getaffinity(0))
vector_rows()
loop_rows()
emulated_row()
cpu_row("hsum raw, -L16777216 1 1 0, 1 processor", ["taskset", "-c", "0", HSUM, "-L16777216", "1", "1", "0"],
        ["taskset", "-c", "0", f"{BASE}/baseline_hsum", "16777216", "1", "1", "0"], 1.12)
cpu_row("rtab raw, -L67108864", [RTAB, "-L67108864"], [f"{BASE}/baseline_rtab", "67108864"], 1.25)
threaded_rows("hsum, -L16777216, 8 triplets", [HSUM, "-L16777216"] + EIGHT,
              [f"{BASE}/baseline_hsum", "16777216"] + EIGHT, 0.58, 1.05)
threaded_rows("hsum, -L16777216 1 1 0", [HSUM, "-L16777216", "1", "1", "0"],
              [f"{BASE}/baseline_hsum", "16777216", "1", "1", "0"], 0.60, None)
machine_row([f"{BASE}/baseline_hsum", "16777216"] + EIGHT)
cpu_row("hsum into a pipe, -L16777216 1 1 0", [HSUM, "-L16777216", "1", "1", "0"],
        [f"{BASE}/baseline_hsum", "16777216", "1", "1", "0"], None, "pipe")
cpu_row("rtab into a pipe, -L67108864", [RTAB, "-L67108864"], [f"{BASE}/baseline_rtab", "67108864"], None, "pipe")
cpu_row("hsum text on a terminal, -L1048576", [HSUM, "-L1048576", "1", "1", "0"],
        [f"{BASE}/baseline_text", "1048576", "1", "1", "0"], 1.05, "pty")
library_rows()
memory_row("hsum memory, -L16777216", [HSUM, "-L16777216", "1", "1", "0"], 16777216)
memory_row("rtab memory, -L16777216", [RTAB, "-L16777216"], 16777216)
instruction_row("hsum instructions, -L1000000 1 1 0", [HSUM, "-L1000000", "1", "1", "0"],
                [f"{BASE}/baseline_hsum", "1000000", "1", "1", "0"], 1.02)
instruction_row("hsum instructions, 8 triplets, -L65536", [HSUM, "-L65536"] + EIGHT,
                [f"{BASE}/baseline_hsum", "65536"] + EIGHT, 1.04)
instruction_row("rtab instructions, -L4000000", [RTAB, "-L4000000"], [f"{BASE}/baseline_rtab", "4000000"], 1.03)
threshold_row()
with tempfile.TemporaryDirectory() as work:
    comparison_rows(work)
with tempfile.TemporaryDirectory() as work:
    python_rows(work)

width = max(len(r[0]) for r in rows)
print(f"{'row':<{width}}  {'result':>10}  {'target':>11}  holds  detail")
with open(results, "w") as data:
    for i, (name, value, target, holds, detail) in enumerate(rows):
        verdict = "-" if holds is None else ("yes" if holds else "NO")
        print(f"{name:<{width}}  {value:>10}  {str(target or '-'):>11}  {verdict:>5}  {detail}")
        number = value.split()[0]
        if re.fullmatch(r"[0-9.]+", number) and "MiB" not in value and "ns" not in value \
                and "values" not in value and isinstance(target, (int, float, type(None))):
            data.write(f'{i} "{name}" {number} {target or 0}\n')
print(f"ratios written to {results}")
