#!/usr/bin/env bash
# Builds a static FreeType for the Windows build from Debian's source package:
# Type 1 only (type1, psaux, pshinter, psnames and the base), without zlib,
# PNG, bzip2, Brotli or HarfBuzz. Installs into build-windows/freetype, where
# the windows preset's KELMETRA_FREETYPE_ROOT points.
# Usage: scripts/build-freetype-windows.sh [BUILD_DIR]   (default: build-windows)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
work=$build/freetype-build
prefix=$build/freetype
jobs=${KELMETRA_JOBS:-8}

fail() { echo "build-freetype-windows: FAIL: $*" >&2; exit 1; }

if [[ -f $prefix/lib/libfreetype.a ]]; then
  echo "FreeType for Windows already in $prefix"
  exit 0
fi

mkdir -p "$work"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'freetype-*' | head -1)
if [[ -z $src ]]; then
  # The source entry twin: the machine's own Debian entries, for sources.
  twin=/etc/apt/sources.list.d/kelmetra-deb-src.sources
  if ! grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; then
    [[ $(id -u) = 0 ]] || fail "no deb-src entry, and adding one needs root"
    own=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v kelmetra-deb-src | head -1)
    [[ -n $own ]] || fail "no Debian .sources entry to copy"
    sed 's/^Types:.*/Types: deb-src/' "$own" >"$twin"
    apt-get update -qq >"$work/apt-update.log" 2>&1 \
      || { cat "$work/apt-update.log" >&2; fail "apt-get update failed"; }
  fi
  command -v dpkg-source >/dev/null || fail "dpkg-dev is missing (dpkg-source)"
  (cd "$work" && apt-get source -qq freetype >apt-source.log 2>&1) \
    || { cat "$work/apt-source.log" >&2; fail "apt-get source freetype failed"; }
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'freetype-*' | head -1)
  [[ -n $src ]] || fail "apt-get source gave no freetype-* directory"
fi
echo "FreeType source: $src"

# Only the Type 1 reader's modules are registered, so a static link pulls in
# nothing else.
cat >"$src/include/freetype/config/ftmodule.h" <<'EOF'
FT_USE_MODULE( FT_Driver_ClassRec, t1_driver_class )
FT_USE_MODULE( FT_Module_Class, psaux_module_class )
FT_USE_MODULE( FT_Module_Class, pshinter_module_class )
FT_USE_MODULE( FT_Module_Class, psnames_module_class )
EOF

cmake -S "$src" -B "$work/out" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON >"$work/configure.log" 2>&1 \
  || { tail -30 "$work/configure.log" >&2; fail "configuring FreeType failed"; }
cmake --build "$work/out" -j"$jobs" >"$work/build.log" 2>&1 \
  || { tail -30 "$work/build.log" >&2; fail "building FreeType failed"; }
cmake --install "$work/out" >"$work/install.log" 2>&1 \
  || { tail -30 "$work/install.log" >&2; fail "installing FreeType failed"; }
[[ -f $prefix/lib/libfreetype.a ]] || fail "no $prefix/lib/libfreetype.a"
echo "FreeType for Windows: $prefix/lib/libfreetype.a ($(du -k "$prefix/lib/libfreetype.a" | cut -f1) KiB)"
