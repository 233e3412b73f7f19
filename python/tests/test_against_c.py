"""The Python reader and writer against the library and the programs:
what one side writes, the other reads the same, pair for pair and bit
for bit, and both refuse the same inputs."""

import os
import random
import shutil
import subprocess

import numpy
import pytest

import samplestream


def verdict(path):
    """The Python reader's verdict, in streamdump's terms."""
    try:
        stream = samplestream.read(path)
    except samplestream.BrokenHeader as e:
        return {"broken": (e.taken, e.pairs)}
    return {"header": len(stream.rawpairs), "pairs": [tuple(p) for p in stream.rawpairs],
            "width": stream.width, "samples": stream.samples.tobytes(), "trailing": stream.trailing}


def cverdict(found):
    """streamdump's verdict, with only what a broken header leaves said."""
    if "broken" in found:
        return {"broken": found["broken"]}
    return found


def same(programs, tmp_path, streams):
    """Both readers on each stream, in one run of streamdump."""
    paths = []
    for i, data in enumerate(streams):
        path = tmp_path / ("s%d" % i)
        path.write_bytes(data)
        paths.append(str(path))
    for path, found in zip(paths, programs.dump(*paths)):
        assert verdict(path) == cverdict(found), path


def test_streams_the_programs_write(programs, tmp_path):
    hsum = programs.run("hsum", "-L1000", 1, 0.5, 0, 3, 0.25, 0)
    labelled = programs.run("sethead", "NAME=sine", "RATE=48000", "CHANNELS=1", input=hsum)
    many = programs.run("sethead", *["P%d=%s" % (i, "v" * i) for i in range(200)], input=hsum)
    odd = programs.run("sethead", b"A=\x01\x01", b"B=x\xfe", input=hsum[:8])
    short = programs.run("sethead", "FORMAT=S16", "NAME=sixteen", input=hsum)
    streams = {
        "hsum": hsum,
        "rtab": programs.run("rtab", "-L777"),
        "labelled": labelled,
        "many properties": many,
        "bytes 0x01 and 0xfe in values": odd,
        "16-bit from sethead": short,
        "no sample": programs.run("sethead", "NAME=empty", input=b""),
        "one sample": programs.run("sethead", "NAME=one", input=hsum[:4]),
        "one byte after the samples": labelled + b"x",
    }
    if shutil.which("sox"):
        streams["16-bit from sox"] = programs.run("sethead", "FORMAT=S16", input=subprocess.run(
            ["sox", "-D", "-t", "f32", "-r", "48000", "-c", "1", "-", "-t", "s16", "-"], input=hsum,
            stdout=subprocess.PIPE, check=True).stdout)
    same(programs, tmp_path, list(streams.values()))
    stream = samplestream.read(labelled)
    assert stream.pairs == [("HEAD", ""), ("NAME", "sine"), ("RATE", "48000"), ("CHANNELS", "1"), ("TAIL", "")]
    assert stream.rate == 48000 and stream.channels == 1 and stream.width == 4
    assert stream.samples.tobytes() == hsum
    assert samplestream.read(short).samples.dtype == numpy.int16
    assert samplestream.read(odd).properties["B"] == "x\udcfe"  # undecodable bytes kept
    assert samplestream.read(odd).rawpairs[1] == (b"A", b"\x01\x01")
    assert samplestream.read(labelled + b"x").trailing == b"x"


def test_the_readers_limit(programs, tmp_path):
    """sethead's header at exactly MAX_HEADER bytes of pairs, and beyond."""
    pairs = [("HEAD", "")] + [("N", "v" * 1000)] * 1045
    used = sum(len(n) + len(v) + 2 for n, v in pairs) + 6
    value = "x" * (samplestream.MAX_HEADER - used - 6)
    whole = b"".join(n.encode() + b"\0" + v.encode() + b"\0" for n, v in pairs + [("TAIL", "")])
    at = programs.run("sethead", "NAME=" + value, input=whole + b"\0" * (-len(whole) % 4))
    stream = samplestream.read(at)
    assert len(stream.rawpairs) == 1048
    assert sum(len(n) + len(v) + 2 for n, v in stream.rawpairs) == samplestream.MAX_HEADER
    same(programs, tmp_path, [at, at[:-1], at.replace(b"TAIL\0", b"TAIM\0")])
    # The Python writer writes the same header at the limit, which the
    # library reads back whole, and refuses one byte more before writing any.
    # (The writer adds FORMAT=FLOATSAM, 16 bytes, which NAME gives up.)
    pairs = stream.pairs[:-2] + [("NAME", value[16:]), ("TAIL", "")]
    samplestream.write(tmp_path / "at", numpy.zeros(1, numpy.float32), properties=pairs)
    found = programs.dump(str(tmp_path / "at"))[0]
    assert found["header"] == 1049 and found["samples"] == bytes(4)
    with pytest.raises(ValueError):
        samplestream.write(tmp_path / "over", numpy.zeros(1, numpy.float32),
                           properties=pairs[:-2] + [("NAME", value[15:]), ("TAIL", "")])
    assert not (tmp_path / "over").exists()


def hostile():
    whole = samplestream._headerbytes({"RATE": "8000", "NAME": "n"}, numpy.dtype("=f4"))
    body = numpy.arange(5, dtype=numpy.float32).tobytes()
    cases = [b"", b"H", b"HEAD", b"HEAD\0", b"HEAD\0\0", b"HEAD\0\0TAIL\0\0", b"HEADER..", b"HEAD\0abc\0rest",
             b"\xff" * 17, b"HEAD\0" + b"\xff" * 40, b"HEAD\0\0" + b"\xff\0" * 5 + b"TAIL\0\0" + b"\xff" * 9,
             # The first FORMAT decides the width, either way round.
             b"HEAD\0\0FORMAT\0S16\0FORMAT\0FLOATSAM\0TAIL\0\0" + body + b"abc",
             b"HEAD\0\0FORMAT\0FLOATSAM\0FORMAT\0S16\0TAIL\0\0" + body + b"abc"]
    for n in (1022, 1023, 1024, 1025):  # symbols at and over the limit
        cases.append(b"HEAD\0" + b"v" * n + b"\0TAIL\0\0" + body)
        cases.append(b"HEAD\0\0" + b"n" * n + b"\0x\0TAIL\0\0" + body)
    big = b"HEAD\0\0" + b"N\0" + b"v" * 1000 + b"\0"
    for extra in (-1, 0, 1, 2):  # pairs at and over MAX_HEADER
        filler = samplestream.MAX_HEADER - 6 - 6 + extra
        pairs = b"HEAD\0\0"
        while filler > 1003 + 10:
            pairs += b"N\0" + b"v" * 1000 + b"\0"
            filler -= 1003
        pairs += b"M\0" + b"w" * (filler - 3) + b"\0"
        cases.append(pairs + b"TAIL\0\0" + body)
    cases.append(big * 1100)  # no TAIL before MAX_HEADER
    stream = whole + body + b"ab"
    cases += [stream[:cut] for cut in range(len(whole) + 6)]  # cut in every position
    return cases


def test_hostile_inputs_get_one_verdict(programs, tmp_path):
    same(programs, tmp_path, hostile())


def test_random_streams_get_one_verdict(programs, tmp_path):
    rng = random.Random(20261213)
    names = [b"HEAD", b"TAIL", b"FORMAT", b"RATE", b"N", b""]
    streams = []
    for _ in range(3000):
        parts = [b"HEAD\0"] if rng.random() < 0.9 else []
        for _ in range(rng.randrange(6)):
            name = rng.choice(names) if rng.random() < 0.7 else bytes(rng.randrange(1, 256) for _ in range(rng.randrange(4)))
            value = rng.choice([b"FLOATSAM", b"S16", b"", b"\xff\x01", b"v" * rng.randrange(1020, 1030)])
            parts += [name, b"\0", value, b"\0"]
        if rng.random() < 0.7:
            parts.append(b"TAIL\0\0")
        data = b"".join(parts) + bytes(rng.randrange(256) for _ in range(rng.randrange(24)))
        if rng.random() < 0.3:
            data = data[:rng.randrange(len(data) + 1)]
        streams.append(data)
    same(programs, tmp_path, streams)


@pytest.mark.parametrize("dtype", [numpy.float32, numpy.int16])
def test_streams_python_writes(programs, tmp_path, dtype):
    samples = (numpy.arange(-700, 700) * 23).astype(dtype)
    props = [("NAME", "ramp"), ("RATE", "44100"), ("X", b"\x01\xfe")]
    path = tmp_path / "w.ss"
    samplestream.write(path, samples, properties=props)
    data = path.read_bytes()
    found = programs.dump(str(path))[0]
    width = samples.dtype.itemsize
    format = b"FLOATSAM" if width == 4 else b"S16"
    assert found["pairs"] == [(b"HEAD", b""), (b"FORMAT", format), (b"NAME", b"ramp"), (b"RATE", b"44100"),
                              (b"X", b"\x01\xfe"), (b"TAIL", b"")]
    assert found["width"] == width and found["samples"] == samples.tobytes() and found["trailing"] == b""
    info = programs.run("streaminfo", path).decode()
    assert "  NAME=ramp\n" in info and "samples: 1400\n" in info and "sample size: %d bytes\n" % width in info
    assert programs.run("sethead", "-r", input=data) == samples.tobytes()
    assert programs.run("gain", input=data) == data  # no factor: unchanged, header and all
    # Without properties, the bare samples.
    samplestream.write(path, samples)
    assert path.read_bytes() == samples.tobytes()


def test_writer_in_blocks_through_a_pipe(programs):
    r, w = os.pipe()
    with os.fdopen(w, "wb") as out:
        with samplestream.Writer(out, properties={"NAME": "blocks"}, dtype=numpy.float32) as writer:
            for k in range(3):
                writer.write(numpy.full(1000, k, numpy.float32))
    with os.fdopen(r, "rb") as back:
        data = back.read()
    stream = samplestream.read(data)
    assert stream.properties["NAME"] == "blocks" and len(stream.samples) == 3000
    assert programs.run("sethead", "-r", input=data) == stream.samples.tobytes()
    got = samplestream.blocks(data, 700)
    assert got.properties["NAME"] == "blocks"
    assert [len(b) for b in got] == [700, 700, 700, 700, 200]


def test_the_example_filter_between_hsum_and_streaminfo(programs):
    here = os.path.dirname(os.path.abspath(__file__))
    halve = os.path.join(os.path.dirname(here), "examples", "halve.py")
    hsum = subprocess.Popen([programs.paths["hsum"], "-L48000", "440", "0.5", "0"], stdout=subprocess.PIPE)
    labelled = subprocess.Popen([programs.paths["sethead"], "RATE=48000"], stdin=hsum.stdout, stdout=subprocess.PIPE)
    filtered = subprocess.Popen([os.environ.get("PYTHON", "/usr/bin/python3"), halve], stdin=labelled.stdout,
                                stdout=subprocess.PIPE)
    info = subprocess.run([programs.paths["streaminfo"]], stdin=filtered.stdout, stdout=subprocess.PIPE, check=True)
    for p in (hsum, labelled, filtered):
        p.stdout.close()
        assert p.wait() == 0
    text = info.stdout.decode()
    assert "  RATE=48000\n" in text and "  HALVED=yes\n" in text and "peak: 0.25 at index" in text
    assert "samples: 48000\n" in text
