#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds and runs small C and
# C++ programs against it: through find_package and through pkg-config,
# once against the static library and once against the shared one.  The
# shared library must export exactly what the header declares, and every
# function's manual page must open by its name.
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
lib=$prefix/lib

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/hsum bin/rtab bin/streaminfo bin/sethead lib/libsamplestream.a lib/libsamplestream.so \
         lib/libsamplestream.so.1 include/samplestream.h include/samplestream_version.h share/man/man1/hsum.1 share/man/man1/rtab.1 \
         share/man/man1/streaminfo.1 share/man/man1/sethead.1 share/man/man3/setproperty.3 \
         share/man/man3/samplestream.3 share/man/man5/samplestream.5 lib/pkgconfig/samplestream.pc \
         lib/pkgconfig/samplestream-static.pc lib/cmake/samplestream/samplestreamConfig.cmake \
         share/doc/samplestream/examples/relabel.c share/doc/samplestream/LICENSE; do
  [ -e "$prefix/$f" ] || { echo "install: missing $f"; exit 1; }
done
"$prefix/bin/hsum" -L4 1 1 0 | cmp - <("$build/hsum/hsum" -L4 1 1 0)

# What make install says a prefix needs, set as it says, finds the
# programs, the manual pages, the library and its pkg-config file there.
notes=$("$here/../release/installnotes.sh" "$prefix")
(
  set +u # the settings add to variables that may be unset
  eval "$(echo "$notes" | sed -n 's/^  \(export [^ ]*\).*/\1/p')"
  [ "$(command -v hsum)" = "$prefix/bin/hsum" ] || { echo "install: PATH as said finds no hsum"; exit 1; }
  [ "$(pkg-config --variable=libdir samplestream)" -ef "$lib" ] || { echo "install: PKG_CONFIG_PATH as said"; exit 1; }
  if command -v man >/dev/null; then
    man -w hsum | grep -q "^$prefix/" || { echo "install: MANPATH as said finds no hsum(1)"; exit 1; }
  fi
  case ":$LD_LIBRARY_PATH:" in *":$lib:"*) ;; *) echo "install: no LD_LIBRARY_PATH said"; exit 1 ;; esac
)
# The installed tools together: a header set, then stripped again.
"$prefix/bin/hsum" -L4 1 1 0 | "$prefix/bin/sethead" NAME=x | "$prefix/bin/sethead" -r |
  cmp - <("$build/hsum/hsum" -L4 1 1 0)
"$prefix/bin/hsum" -L4 1 1 0 | "$prefix/bin/sethead" NAME=x | "$prefix/bin/streaminfo" | grep -x '  NAME=x' >/dev/null

# The shared library exports the header's declarations and nothing else.
# Every export carries the 1.x version node, SAMPLESTREAM_1.
exported=$(nm -D --defined-only "$lib/libsamplestream.so" | awk '$3 != "SAMPLESTREAM_1" {print $3}' | sort)
if echo "$exported" | grep -v '@@SAMPLESTREAM_1$'; then echo "install: exports outside SAMPLESTREAM_1"; exit 1; fi
exported=$(echo "$exported" | sed 's/@@SAMPLESTREAM_1$//')
declared=$(grep -E '^(SAMPLESTREAM_API|extern SAMPLESTREAM_API) ' "$prefix/include/samplestream.h" |
           sed -E 's/\(.*//; s/\[.*//; s/;.*//' | awk '{print $NF}' | tr -d '*' | sort)
[ "$exported" = "$declared" ] || { echo "install: exports differ from the header:"; diff <(echo "$declared") <(echo "$exported"); exit 1; }

# Whether a program loads the shared library at run time.  grep reads all
# its input: one that stops early would fail the pipe by SIGPIPE.
linksshared() { ldd "$1" | grep 'libsamplestream\.so\.1' >/dev/null; }
check() { # program, shared (yes or no)
  "$1"
  if [ "$2" = yes ]; then linksshared "$1"; else ! linksshared "$1"; fi
}

for kind in static shared; do
  shared=$([ $kind = shared ] && echo ON || echo OFF)
  cmake -S "$here/install" -B "$work/$kind" -DCMAKE_PREFIX_PATH="$prefix" -Dsamplestream_SHARED=$shared >/dev/null
  cmake --build "$work/$kind" >/dev/null
  check "$work/$kind/roundtrip_c" $([ $kind = shared ] && echo yes || echo no)
  check "$work/$kind/roundtrip_cxx" $([ $kind = shared ] && echo yes || echo no)
  "$prefix/bin/hsum" -L4 1 1 0 | "$work/$kind/relabel" NAME x | "$prefix/bin/streaminfo" | grep -x '  NAME=x' >/dev/null
done

export PKG_CONFIG_PATH=$lib/pkgconfig
for pc in samplestream samplestream-static; do
  flags=$(pkg-config --cflags --libs $pc)
  cc -std=c11 -Wall -Werror "$here/install/roundtrip.c" $flags -Wl,-rpath,"$lib" -o "$work/$pc-c"
  c++ -std=c++20 -Wall -Werror "$here/install/roundtrip.cpp" $flags -Wl,-rpath,"$lib" -o "$work/$pc-cxx"
  check "$work/$pc-c" $([ $pc = samplestream ] && echo yes || echo no)
  check "$work/$pc-cxx" $([ $pc = samplestream ] && echo yes || echo no)
done

# The example filter and reader, built as a user builds them, on a stream
# of 16-bit samples made by the installed sethead (bytes that read the
# same in either byte order: 0x4040 and 0xc0c0).
flags=$(pkg-config --cflags --libs samplestream)
cc -std=c11 -Wall -Werror "$here/../examples/gain.c" $flags -lm -Wl,-rpath,"$lib" -o "$work/gain"
# The filter to copy, from where it is installed, built as its comment says.
cc "$prefix/share/doc/samplestream/examples/relabel.c" $flags -Wl,-rpath,"$lib" -o "$work/relabel"
"$prefix/bin/hsum" -L4 1 1 0 | "$work/relabel" NAME x | "$prefix/bin/streaminfo" | grep -x '  NAME=x' >/dev/null
cc -std=c11 -Wall -Werror "$here/../examples/peak.c" $flags -lm -Wl,-rpath,"$lib" -o "$work/peak"
printf '\100\100\300\300' | "$prefix/bin/sethead" FORMAT=S16 | "$work/gain" 0.5 | "$work/peak" |
  cmp - <(printf 'HEAD=\nFORMAT=S16\nTAIL=\n2 samples, peak 8224\n')

# Every page names the version installed, the programs' --version.
version=$("$prefix/bin/sethead" --version | sed 's/^sethead (samplestream) //')
for page in "$prefix"/share/man/man*/*.[135]; do
  grep -q "^\.TH .* \"samplestream $version\" " "$page" || { echo "install: $page names another version"; exit 1; }
done

# A page per function, found by name.
for name in $(echo "$declared" | grep -vE '^(streamtable|defaultsamplesize|passthruoff)$'); do
  [ -e "$prefix/share/man/man3/$name.3" ] || { echo "install: no page for $name"; exit 1; }
done
# Each page is the call's own: its declaration, and the header's words.
if command -v man >/dev/null; then
  man -M "$prefix/share/man" -P cat emitbyte 2>/dev/null | grep 'int emitbyte(int c, FILE \*stream);' >/dev/null ||
    { echo "install: man emitbyte does not show emitbyte"; exit 1; }
  man -M "$prefix/share/man" -P cat emitbyte 2>/dev/null | grep 'PAD_BYTE' >/dev/null ||
    { echo "install: man emitbyte does not describe it"; exit 1; }
fi
if command -v mandoc >/dev/null; then
  for page in "$prefix"/share/man/man3/*.3; do mandoc -Tlint -W style "$page"; done
fi
echo "install: ok"
