"""The build whose programs the tests run (SAMPLESTREAM_BUILD, as make
test sets it), and helpers to run them and the library's own reader."""

import os
import subprocess

import pytest


def _build():
    build = os.environ.get("SAMPLESTREAM_BUILD")
    if not build:
        pytest.skip("SAMPLESTREAM_BUILD names no build (make test sets it)", allow_module_level=True)
    return os.path.abspath(build)


class Programs:
    def __init__(self, build):
        self.build = build
        self.paths = {
            "hsum": os.path.join(build, "hsum", "hsum"),
            "rtab": os.path.join(build, "rtab", "rtab"),
            "streaminfo": os.path.join(build, "streaminfo", "streaminfo"),
            "sethead": os.path.join(build, "sethead", "sethead"),
            "gain": os.path.join(build, "examples", "gain"),
            "streamdump": os.path.join(build, "tests", "python", "streamdump"),
        }

    def run(self, name, *args, input=b"", check=True):
        words = [a if isinstance(a, bytes) else str(a) for a in args]
        r = subprocess.run([self.paths[name], *words], input=input,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if check and r.returncode != 0:
            raise AssertionError("%s %s: status %d: %s" % (name, args, r.returncode, r.stderr))
        return r.stdout

    def dump(self, *paths):
        """What the library's reader makes of each file: a list of dicts."""
        text = self.run("streamdump", *paths).decode()
        found = []
        for line in text.splitlines():
            word, *rest = line.split(" ")
            if word == "file":
                found.append({"pairs": []})
            elif word == "broken":
                found[-1]["broken"] = (int(rest[0]), int(rest[1]))
            elif word == "pair":
                found[-1]["pairs"].append(tuple(b"" if h == "-" else bytes.fromhex(h) for h in rest))
            elif word == "width":
                found[-1]["width"] = int(rest[0])
            elif word == "samples":
                found[-1]["samples"] = b"" if rest[1] == "-" else bytes.fromhex(rest[1])
            elif word == "trailing":
                found[-1]["trailing"] = b"" if rest[0] == "-" else bytes.fromhex(rest[0])
            elif word == "header":
                found[-1]["header"] = int(rest[0])
        return found


@pytest.fixture(scope="session")
def programs():
    return Programs(_build())
