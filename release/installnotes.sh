#!/usr/bin/env sh
# After make install: the settings a prefix needs that the system does not
# search already, for the shell, the manual, the loader, pkg-config and
# CMake.  Says nothing it need not.
prefix=${1:?prefix}
libdir=$prefix/lib
[ -d "$libdir/pkgconfig" ] || libdir=$(dirname "$(find "$prefix" -name samplestream.pc -path '*/pkgconfig/*' | head -n 1)")/..
has() { case ":$1:" in *":$2:"*) return 0 ;; esac; return 1; }
notes=""
has "$PATH" "$prefix/bin" || notes="$notes  export PATH=$prefix/bin:\$PATH\n"
man -w hsum 2>/dev/null | grep -q "^$prefix/" ||
  notes="$notes  export MANPATH=$prefix/share/man:\$MANPATH   (man hsum, man emitsample)\n"
ldconfig -p 2>/dev/null | grep -q " => $libdir/libsamplestream\.so" ||
  notes="$notes  export LD_LIBRARY_PATH=$libdir:\$LD_LIBRARY_PATH   (or link with -Wl,-rpath,$libdir)\n"
has "${PKG_CONFIG_PATH:-}" "$libdir/pkgconfig" || [ "$prefix" = /usr ] ||
  notes="$notes  export PKG_CONFIG_PATH=$libdir/pkgconfig:\$PKG_CONFIG_PATH\n"
[ "$prefix" = /usr ] || [ "$prefix" = /usr/local ] ||
  notes="$notes  cmake -DCMAKE_PREFIX_PATH=$prefix ...   (find_package(samplestream))\n"
if [ -n "$notes" ]; then
  echo "install: in $prefix; to use it from there, set what the system does not search already:"
  printf "$notes"
else
  echo "install: in $prefix, which the system searches already"
fi
