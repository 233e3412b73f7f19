"""The package's own promises: refusals before a byte is written, the
errors it raises, blocks of a stream too long to hold."""

import io
import os
import re

import numpy
import pytest

import samplestream


@pytest.mark.parametrize("dtype", [numpy.float64, numpy.int32, numpy.uint16, numpy.int8])
def test_other_dtypes_are_refused_not_converted(tmp_path, dtype):
    with pytest.raises(TypeError, match="float32 or int16"):
        samplestream.write(tmp_path / "x", numpy.zeros(4, dtype), properties={"NAME": "x"})
    assert not (tmp_path / "x").exists()


@pytest.mark.parametrize("properties", [
    {"NAME": "v" * samplestream.MAX_SYMBOL},
    {"n" * samplestream.MAX_SYMBOL: "v"},
    {"NAME": "a\0b"},
    [("TAIL", ""), ("NAME", "x")],
])
def test_what_no_reader_takes_is_refused(tmp_path, properties):
    with pytest.raises(ValueError):
        samplestream.write(tmp_path / "x", numpy.zeros(4, numpy.float32), properties=properties)
    assert not (tmp_path / "x").exists()


def test_the_longest_symbol_is_written():
    out = io.BytesIO()
    samplestream.write(out, numpy.zeros(1, numpy.int16), properties={"NAME": "v" * (samplestream.MAX_SYMBOL - 1)})
    assert samplestream.read(out.getvalue()).properties["NAME"] == "v" * (samplestream.MAX_SYMBOL - 1)


def test_format_follows_the_samples():
    for given, dtype, want in [("FLOATSAM", numpy.int16, "S16"), ("SHORT", numpy.int16, "SHORT"),
                               ("S16", numpy.float32, "FLOATSAM"), (None, numpy.int16, "S16")]:
        out = io.BytesIO()
        props = {"RATE": "1"} if given is None else {"FORMAT": given, "RATE": "1"}
        samplestream.write(out, numpy.zeros(3, dtype), properties=props)
        stream = samplestream.read(out.getvalue())
        assert stream.properties["FORMAT"] == want and stream.samples.dtype == dtype


def test_errors():
    with pytest.raises(samplestream.BrokenHeader) as broken:
        samplestream.read(b"HEAD\0abc\0rest")
    assert (broken.value.taken, broken.value.pairs) == (13, 1)
    assert "13 bytes taken, 1 pair read" in str(broken.value)
    with pytest.raises(FileNotFoundError):
        samplestream.read("/nonexistent/stream")
    with pytest.raises(IsADirectoryError):
        samplestream.read("/")
    with pytest.raises(samplestream.TrailingBytes):
        samplestream.read(b"\0\0\0\0ab", strict=True)
    assert samplestream.read(b"\0\0\0\0ab").trailing == b"ab"


def test_headerless_and_values():
    stream = samplestream.read(numpy.array([0.5, -1], numpy.float32).tobytes())
    assert stream.pairs == [] and stream.width == 4 and stream.rate is None and list(stream.samples) == [0.5, -1]
    out = io.BytesIO()
    samplestream.write(out, numpy.zeros(1, numpy.float32), properties={"RATE": "8000Hz", "CHANNELS": "0"})
    stream = samplestream.read(out.getvalue())
    assert stream.rate is None and stream.channels is None  # as streaminfo reads them


def test_blocks_of_a_pipe_read_as_they_come():
    data = numpy.arange(10000, dtype=numpy.float32)
    out = io.BytesIO()
    samplestream.write(out, data, properties={"NAME": "long"})
    reader = samplestream.blocks(io.BufferedReader(io.BytesIO(out.getvalue() + b"xy")), 4096)
    got = list(reader)
    assert [len(b) for b in got] == [4096, 4096, 1808]
    assert numpy.array_equal(numpy.concatenate(got), data) and reader.trailing == b"xy"


def test_one_version_everywhere():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    cmake = open(os.path.join(here, "..", "CMakeLists.txt")).read()
    version = re.search(r"project\(samplestream VERSION ([0-9.]+)", cmake).group(1)
    assert samplestream.__version__ == version
    assert 'version = "%s"' % version in open(os.path.join(here, "pyproject.toml")).read()
    assert 'VERSION = "%s"' % version in open(os.path.join(here, "buildwheel.py")).read()
