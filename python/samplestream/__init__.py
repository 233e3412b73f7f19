"""Sample streams in Python: read and write headers and samples with numpy.

A sample stream is a run of samples in the host's byte order, 4-byte floats
or 16-bit integers, that may begin with a header: NUL-ended name/value pairs
from HEAD to TAIL, zero-padded to the sample size, where FORMAT=FLOATSAM
means 4-byte samples and any other FORMAT 2-byte ones.  This module reads
and writes them exactly as the C library does: what it writes, the library
reads back, and it refuses what the library's reader would refuse.

    stream = samplestream.read("sine.ss")
    stream.samples, stream.rate, stream.properties["NAME"]
    samplestream.write("quiet.ss", stream.samples / 2, properties=stream.pairs)

Names and values are str, decoded from UTF-8 with the surrogateescape
error handler, so that any byte survives a round trip; the bytes themselves
are in ``Stream.rawpairs``.
"""

import math
import os

import numpy

__all__ = [
    "read", "write", "blocks", "Writer", "Stream", "BrokenHeader",
    "MAX_SYMBOL", "MAX_HEADER", "FLOAT_FORMAT",
]
__version__ = "1.1.0"

#: The reader's room for one name or value with its NUL: a symbol of this
#: many bytes or more is refused.
MAX_SYMBOL = 1024
#: The most bytes of pairs, HEAD to TAIL, that a reader takes.
MAX_HEADER = 1048576
#: The FORMAT of 4-byte float samples; any other FORMAT means 2-byte ones.
FLOAT_FORMAT = "FLOATSAM"

_HEAD = b"HEAD\0"
_DTYPES = {4: numpy.dtype("=f4"), 2: numpy.dtype("=i2")}
_CHUNK = 1 << 16


class BrokenHeader(ValueError):
    """A header that began ("HEAD" and NUL) and is not whole: the input
    ended or failed inside it, a symbol was MAX_SYMBOL bytes or longer, or
    its pairs ran past MAX_HEADER bytes.  ``taken`` is the bytes the reader
    took, ``pairs`` the pairs it read whole, as streaminfo reports them."""

    def __init__(self, taken, pairs, reason):
        self.taken = taken
        self.pairs = pairs
        self.reason = reason
        super().__init__("header not whole: %d bytes taken, %d pair%s read (%s)"
                         % (taken, pairs, "" if pairs == 1 else "s", reason))


class TrailingBytes(ValueError):
    """The input ends inside a sample (raised by read(..., strict=True))."""


def _decode(raw):
    return raw.decode("utf-8", "surrogateescape")


def _encode(text):
    if isinstance(text, (bytes, bytearray, memoryview)):
        return bytes(text)
    return str(text).encode("utf-8", "surrogateescape")


def _symbolend(buf, pos, end):
    """Where the symbol at pos ends, as the library's reader decides it.
    Returns ("symbol", index of its NUL), ("more",) when the bytes so far
    do not decide, or ("broken", bytes taken, reason)."""
    # The reader takes byte i, counts it against MAX_HEADER bytes of pairs,
    # then refuses it when the symbol holds MAX_SYMBOL bytes already: the
    # byte at limit is the first it refuses, for the first of the two.
    limit = min(pos + MAX_SYMBOL, MAX_HEADER)
    nul = buf.find(b"\0", pos, min(limit, end))
    if nul >= 0:
        return ("symbol", nul)
    if end > limit:
        reason = "header too long" if limit == MAX_HEADER else "symbol too long"
        return ("broken", limit + 1, reason)
    return ("more",)


def _parse(buf, ended):
    """The header at the start of buf, as the library's reader takes it.

    Returns ("none",) for a headerless stream, ("more",) when buf does not
    decide yet (never when ended), ("whole", rawpairs, end) with end the
    offset after TAIL's value, or raises BrokenHeader."""
    if len(buf) < len(_HEAD):
        return ("none",) if ended else ("more",)
    if bytes(buf[:len(_HEAD)]) != _HEAD:
        return ("none",)
    pairs = []
    pos = 0
    end = len(buf)
    while True:
        symbols = []
        for _ in range(2):
            found = _symbolend(buf, pos, end)
            if found[0] == "more":
                if not ended:
                    return ("more",)
                raise BrokenHeader(end, len(pairs), "the input ends inside it")
            if found[0] == "broken":
                raise BrokenHeader(found[1], len(pairs), found[2])
            symbols.append(bytes(buf[pos:found[1]]))
            pos = found[1] + 1
        pairs.append((symbols[0], symbols[1]))
        if symbols[0] == b"TAIL":
            return ("whole", pairs, pos)


def _width(rawpairs):
    for name, value in rawpairs:
        if name == b"FORMAT":
            return 4 if value == FLOAT_FORMAT.encode() else 2
    return 4


def _positive(text):
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) and value > 0 else None


def _positiveinteger(text):
    return int(text) if text.isdigit() and text.isascii() and int(text) > 0 else None


class Stream:
    """A stream read whole: its header (``pairs``, ``properties``,
    ``rawpairs``; all empty without one), ``width`` (4 or 2), ``samples``
    (float32 or int16, in the host's byte order), ``rate`` and
    ``channels`` when the header gives them as positive numbers (else
    None), and ``trailing``, the bytes of a last sample the input cut short
    (empty when none)."""

    def __init__(self, rawpairs, samples, trailing):
        self.rawpairs = list(rawpairs)
        self.samples = samples
        self.trailing = bytes(trailing)
        self.width = samples.dtype.itemsize

    @property
    def header(self):
        """Whether the stream began with a header."""
        return bool(self.rawpairs)

    @property
    def pairs(self):
        return [(_decode(n), _decode(v)) for n, v in self.rawpairs]

    @property
    def properties(self):
        found = {}
        for name, value in self.pairs:
            found.setdefault(name, value)
        return found

    @property
    def rate(self):
        value = self.properties.get("RATE")
        return None if value is None else _positive(value)

    @property
    def channels(self):
        value = self.properties.get("CHANNELS")
        return None if value is None else _positiveinteger(value)

    def __repr__(self):
        return "<samplestream.Stream %d samples of %d bytes, %d pairs>" % (
            len(self.samples), self.width, len(self.rawpairs))


class _Source:
    """Bytes from a path, a binary file object or a bytes-like object,
    with the header read off the front."""

    def __init__(self, source):
        self.file = None
        self.owned = False
        self.data = None
        self.path = None
        if isinstance(source, (bytes, bytearray)):
            self.data = source
        elif isinstance(source, memoryview):
            self.data = source.tobytes()
        elif isinstance(source, (str, os.PathLike)):
            self.file = open(source, "rb")
            self.owned = True
            self.path = source
        else:
            self.file = source
        # What is there now, not a whole chunk: a filter on a pipe starts
        # as soon as its header has come.
        self._read = getattr(self.file, "read1", None) or getattr(self.file, "read", None)
        self.held = bytearray()
        self.ended = self.data is not None
        self.rawpairs = []
        self.start = 0
        self._readheader()

    def _more(self):
        chunk = self._read(_CHUNK)
        if not chunk:
            self.ended = True
        else:
            self.held += chunk

    def _readheader(self):
        while True:
            buf = self.data if self.data is not None else self.held
            found = _parse(buf, self.ended)
            if found[0] != "more":
                break
            self._more()
        if found[0] == "whole":
            self.rawpairs = found[1]
            width = _width(self.rawpairs)
            self.start = found[2] + (-found[2]) % width
        self.width = _width(self.rawpairs)
        self.dtype = _DTYPES[self.width]

    def close(self):
        if self.owned:
            self.file.close()


def read(source, strict=False):
    """Reads a whole stream from a path, a binary file object or bytes.

    Returns a Stream.  Raises BrokenHeader for a header that began and is
    not whole, the OS error of a file that cannot be read, and with strict
    TrailingBytes when the input ends inside a sample (else the bytes are
    in ``Stream.trailing``)."""
    src = _Source(source)
    try:
        width, dtype, start = src.width, src.dtype, src.start
        if src.data is not None:
            body = src.data[min(start, len(src.data)):]
            count = len(body) // width
            samples = numpy.frombuffer(body, dtype, count).copy()
            trailing = bytes(body[count * width:])
        elif src.path is not None and os.path.isfile(src.path):
            # A file: the samples straight into the array, as numpy.fromfile.
            size = os.fstat(src.file.fileno()).st_size
            count = max(size - start, 0) // width
            samples = numpy.fromfile(src.path, dtype, count, offset=start) if count else numpy.empty(0, dtype)
            src.file.seek(start + count * width)
            trailing = src.file.read()
        else:
            rest = bytearray(src.held[start:]) if start < len(src.held) else bytearray()
            skip = max(start - len(src.held), 0)
            while True:
                chunk = src.file.read(1 << 20)
                if not chunk:
                    break
                if skip:
                    dropped = min(skip, len(chunk))
                    chunk, skip = chunk[dropped:], skip - dropped
                rest += chunk
            count = len(rest) // width
            samples = numpy.frombuffer(rest, dtype, count)
            trailing = bytes(rest[count * width:])
    finally:
        src.close()
    if strict and trailing:
        raise TrailingBytes("the input ends inside a sample: %d bytes after the last whole one" % len(trailing))
    return Stream(src.rawpairs, samples, trailing)


class blocks:
    """Reads a stream in blocks of at most count samples, for streams too
    long for memory and for filters: the header is read when it is made
    (``pairs``, ``properties``, ``rawpairs``, ``rate``, ``channels``,
    ``width``, ``dtype``), and iterating yields numpy arrays of samples.
    After the last block, ``trailing`` holds the bytes of a last sample the
    input cut short."""

    def __init__(self, source, count=65536):
        if count <= 0:
            raise ValueError("count must be positive")
        self._src = _Source(source)
        self._count = count
        self.width = self._src.width
        self.dtype = self._src.dtype
        self.rawpairs = self._src.rawpairs
        self.trailing = b""
        # Bytes already read past the header, and pad still to skip.
        if self._src.data is not None:
            self._pending = bytearray(self._src.data[min(self._src.start, len(self._src.data)):])
            self._skip = 0
        else:
            held = self._src.held
            self._pending = bytearray(held[self._src.start:]) if self._src.start < len(held) else bytearray()
            self._skip = max(self._src.start - len(held), 0)

    pairs = Stream.pairs
    properties = Stream.properties
    rate = Stream.rate
    channels = Stream.channels

    def __iter__(self):
        want = self._count * self.width
        try:
            while True:
                while len(self._pending) < want and not self._src.ended:
                    chunk = self._src.file.read(max(want - len(self._pending), _CHUNK))
                    if not chunk:
                        self._src.ended = True
                        break
                    if self._skip:
                        dropped = min(self._skip, len(chunk))
                        chunk, self._skip = chunk[dropped:], self._skip - dropped
                    self._pending += chunk
                n = min(len(self._pending), want) // self.width
                if n == 0:
                    self.trailing = bytes(self._pending)
                    return
                block = numpy.frombuffer(self._pending, self.dtype, n).copy()
                del self._pending[:n * self.width]
                yield block
        finally:
            self._src.close()


def _headerbytes(properties, dtype):
    """The header for samples of dtype: HEAD, the pairs, TAIL, with FORMAT
    set to match, padded to the width.  properties is a mapping or a list
    of (name, value) pairs, str or bytes; a list that runs from HEAD to
    TAIL keeps their values.  Refuses, before a byte is written, what the
    library's reader would refuse."""
    items = list(properties.items()) if hasattr(properties, "items") else list(properties)
    pairs = [(_encode(n), _encode(v)) for n, v in items]
    if pairs and pairs[0][0] == b"HEAD" and pairs[-1][0] == b"TAIL":
        head, body, tail = pairs[0], pairs[1:-1], pairs[-1]
    else:
        head, body, tail = (b"HEAD", b""), pairs, (b"TAIL", b"")
    floats = FLOAT_FORMAT.encode()

    def matching(value):
        """FORMAT's value for these samples, given the one there (or None)."""
        if dtype.itemsize == 4:
            return floats
        return value if value not in (None, floats) else b"S16"

    at = next((i for i, (name, _) in enumerate(body) if name == b"FORMAT"), None)
    if at is None:
        body.insert(0, (b"FORMAT", matching(None)))
    else:
        body[at] = (b"FORMAT", matching(body[at][1]))
    pairs = [head] + body + [tail]
    for i, (name, value) in enumerate(pairs):
        if name == b"TAIL" and i != len(pairs) - 1:
            raise ValueError("a pair named TAIL before the last: a reader would end the header there")
        for symbol in (name, value):
            if b"\0" in symbol:
                raise ValueError("a name or value holds a NUL byte: %r" % _decode(symbol))
            if len(symbol) >= MAX_SYMBOL:
                raise ValueError("a name or value of %d bytes: a reader holds at most %d"
                                 % (len(symbol), MAX_SYMBOL - 1))
    raw = b"".join(n + b"\0" + v + b"\0" for n, v in pairs)
    if len(raw) > MAX_HEADER:
        raise ValueError("%d bytes of pairs: a reader takes at most %d" % (len(raw), MAX_HEADER))
    return raw + b"\0" * ((-len(raw)) % dtype.itemsize)


def _dtypeof(samples):
    dtype = numpy.asarray(samples).dtype
    if dtype == numpy.float32 or dtype == numpy.int16:
        return numpy.dtype("=f4") if dtype.kind == "f" else numpy.dtype("=i2")
    raise TypeError("samples of dtype %s: a stream holds float32 or int16 samples "
                    "(convert them first, as you mean it: astype)" % dtype)


class Writer:
    """Writes a stream in blocks: the header once, before the first block
    (or at close, for a stream without samples), then each block in the
    host's byte order.  target is a path or a binary file object; dtype
    (float32 or int16) gives the width, or the first block's dtype does.
    Usable as a context manager; close() writes what is still due."""

    def __init__(self, target, properties=None, dtype=None):
        self._dtype = None if dtype is None else _dtypeof(numpy.empty(0, dtype))
        self._properties = properties
        if self._dtype is not None and properties is not None:
            _headerbytes(properties, self._dtype)  # refused before anything is opened
        if isinstance(target, (str, os.PathLike)):
            self._file = open(target, "wb")
            self._owned = True
        else:
            self._file = target
            self._owned = False
        self._started = False

    def _start(self, dtype):
        if self._started:
            return
        self._dtype = self._dtype or dtype
        if self._properties is not None:
            self._file.write(_headerbytes(self._properties, self._dtype))
        self._started = True

    def write(self, block):
        dtype = _dtypeof(block)
        self._start(dtype)
        if dtype != self._dtype:
            raise TypeError("a block of %s in a stream of %s" % (dtype, self._dtype))
        self._file.write(numpy.ascontiguousarray(block, dtype).tobytes())

    def close(self):
        if self._file is None:
            return
        try:
            self._start(self._dtype or numpy.dtype("=f4"))
            self._file.flush()
        finally:
            if self._owned:
                self._file.close()
            self._file = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def write(target, samples, properties=None):
    """Writes a whole stream: a header (HEAD, the properties, TAIL, FORMAT
    set to match the samples) when properties are given, then the samples.
    samples must be float32 or int16; any other dtype is refused, never
    converted.  Refuses what the library's reader would refuse (a symbol
    of MAX_SYMBOL bytes or more, more than MAX_HEADER bytes of pairs)
    before a byte is written."""
    dtype = _dtypeof(samples)
    if properties is not None:
        _headerbytes(properties, dtype)
    with Writer(target, properties, dtype) as out:
        out.write(numpy.asarray(samples))
