"""A build backend for this pure-Python package (PEP 517): it zips the
samplestream folder and its metadata into a wheel, with nothing to
download, so that pip installs it offline."""

import base64
import hashlib
import os
import zipfile

NAME = "samplestream"
VERSION = "1.1.0"
HERE = os.path.dirname(os.path.abspath(__file__))
DISTINFO = "%s-%s.dist-info" % (NAME, VERSION)


def _metadata():
    readme = open(os.path.join(HERE, "README.md"), encoding="utf-8").read()
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\n"
            "Summary: Read and write sample streams (samples with named headers) with numpy\n"
            "License: MIT\nRequires-Python: >=3.9\nRequires-Dist: numpy\n"
            "Description-Content-Type: text/markdown\n\n%s" % (NAME, VERSION, readme))


def _record(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def _files():
    package = os.path.join(HERE, NAME)
    for name in sorted(os.listdir(package)):
        if name.endswith(".py"):
            yield "%s/%s" % (NAME, name), open(os.path.join(package, name), "rb").read()
    yield DISTINFO + "/METADATA", _metadata().encode()
    yield DISTINFO + "/WHEEL", b"Wheel-Version: 1.0\nGenerator: buildwheel\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    yield DISTINFO + "/LICENSE", open(os.path.join(HERE, "..", "LICENSE"), "rb").read() \
        if os.path.exists(os.path.join(HERE, "..", "LICENSE")) else b"MIT\n"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    filename = "%s-%s-py3-none-any.whl" % (NAME, VERSION)
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in _files():
            wheel.writestr(path, data)
            records.append(_record(path, data))
        records.append(DISTINFO + "/RECORD,,")
        wheel.writestr(DISTINFO + "/RECORD", "\n".join(records) + "\n")
    return filename


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    os.makedirs(os.path.join(metadata_directory, DISTINFO), exist_ok=True)
    for path, data in _files():
        if path.startswith(DISTINFO):
            with open(os.path.join(metadata_directory, path), "wb") as out:
                out.write(data)
    return DISTINFO
