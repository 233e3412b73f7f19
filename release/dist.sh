#!/usr/bin/env bash
# Writes build/samplestream-VERSION.tar.gz from the committed tree: a
# release is of a commit, so a tree with uncommitted changes is refused.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -nE 's/^project\(samplestream VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
command -v git >/dev/null || { echo "dist: git missing (apt-get install git)"; exit 1; }
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "dist: the tree has uncommitted changes; commit them first (a release is of a commit):"
  git status --short --untracked-files=no
  exit 1
fi
mkdir -p build
tarball=build/samplestream-$version.tar.gz
git archive --format=tar.gz --prefix="samplestream-$version/" -o "$tarball" HEAD
echo "dist: $tarball ($(git rev-parse --short HEAD))"
