#!/usr/bin/env sh
# Runs the Python package's tests against a build: run.sh SOURCE BUILD.
# The system's python3 (Debian's python3-numpy and python3-pytest); 77,
# the skip status, where it lacks them.  Nothing is written into the
# source tree: no bytecode, no pytest cache.
source=${1:?source tree}
build=${2:?build directory}
python=/usr/bin/python3
[ -x "$python" ] || python=python3
if ! "$python" -c 'import numpy, pytest' 2>/dev/null; then
  echo "python: $python lacks numpy or pytest (apt-get install python3-numpy python3-pytest): skipped"
  exit 77
fi
export SAMPLESTREAM_BUILD="$build" PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$source/python"
exec "$python" -m pytest -q -p no:cacheprovider "$source/python/tests"
