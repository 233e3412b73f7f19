#!/usr/bin/env bash
# The Python package as a user installs it: pip install ./python into a
# fresh virtual environment that sees the system's numpy and pytest, with
# no package index, then its tests against a build, importing the
# installed copy (not the tree's).
set -euo pipefail
build=$(readlink -f "${1:?build directory}")
root=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
"$python" -c 'import numpy, pytest, venv' 2>/dev/null ||
  { echo "pythoncheck: $python lacks numpy, pytest or venv (apt-get install python3-numpy python3-pytest python3-venv)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" -m venv --system-site-packages "$work/venv"
# pip writes its build into a copy, so the tree stays as it is.
cp -r "$root/python" "$root/LICENSE" "$work/"
"$work/venv/bin/pip" install --no-index --no-cache-dir "$work/python" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; exit 1; }
cd "$work"
installed=$("$work/venv/bin/python" -c 'import samplestream; print(samplestream.__file__)')
case $installed in "$work/venv/"*) ;; *) echo "pythoncheck: imported $installed, not the installed package"; exit 1 ;; esac
SAMPLESTREAM_BUILD=$build PYTHONDONTWRITEBYTECODE=1 PYTHON="$work/venv/bin/python" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
echo "pythoncheck: pip install ./python works offline, and the installed package passes its tests"
