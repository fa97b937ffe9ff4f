#!/usr/bin/env bash
# Builds the FreeType that the font reader links, from Debian's source
# package (it carries Debian's security patches), with the same settings for
# every target so that all give the same bytes: static, the Type 1 modules
# only (type1, psaux, pshinter, psnames and the base), no zlib, PNG, bzip2,
# Brotli or HarfBuzz, and the old Type 1 engine compiled in
# (T1_CONFIG_OPTION_OLD_ENGINE), which loads unhinted glyphs more than twice
# as fast as the Adobe engine that Debian's own build is limited to.
# scripts/freetype.patch goes on top. It leaves out what the reader never
# asks for: the face opening makes no Unicode charmap and no maximum advance,
# and a glyph's load presets no bitmap metrics. And it makes cheaper what the
# reader asks often: the eexec decryption goes thirty-two bytes a step in
# AVX2 where the processor has it (GCC and Clang on glibc, which asked the
# processor at start), sixteen in SSE2 where that is the baseline (x86-64,
# also under MinGW-w64), the keys of a block a scan from its first, two bytes
# a step elsewhere and in the tails; the private part of a font in memory is
# decrypted from there, not copied first; the charstrings, subroutines and
# glyph names read from it are kept where it holds them, each decrypted
# there, and the part stays with the face, so no table copies them; a
# charstring's usual "/name size RD ", a subroutine's "dup index size RD "
# and the plain tokens and spaces around them are read without the general
# scan; a table that grows doubles, unzeroed; a procedure's plain characters
# are passed in one run, sixteen at a time in SSE2; the encoding's .notdef
# elements are one copy, and its names find their glyphs through a hash of
# the glyph names, a name shared by many codes once; the PostScript values'
# service is kept with the face and is the first the Type 1 driver looks
# through, and it hands the tables of glyph names, charstrings and
# subroutines over at once (PS_DICT_KELMETRA_TABLES); and a glyph's decoder
# takes the psnames module by name rather than searching every module for it.
#
# Usage: scripts/build-freetype.sh BUILD_DIR [native|sanitize|windows]
#   native    the host compiler (default)
#   sanitize  clang with AddressSanitizer, UBSan and the fuzzer's coverage
#             (-fsanitize=fuzzer-no-link), so the fuzzer is guided inside it
#   windows   MinGW-w64 (cmake/mingw-w64.cmake)
# Installs into BUILD_DIR/freetype, where the build looks for it; a run with
# the same settings as the last one does nothing.
# Exit status 3 when the source package cannot be had: the build then takes
# the system's libfreetype.a, with the Adobe engine, and says so.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $0 BUILD_DIR [native|sanitize|windows]" >&2; exit 2; }
build=$(realpath -m "$1")
target=${2:-native}
work=$build/freetype-build
prefix=$build/freetype
jobs=${KELMETRA_JOBS:-8}

fail() { echo "build-freetype: FAIL: $*" >&2; exit 1; }
unavailable() { echo "build-freetype: $* (the build falls back on the system's FreeType)" >&2; exit 3; }

options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
         -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON
         -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON)
cflags="-DT1_CONFIG_OPTION_OLD_ENGINE"
case $target in
  native) options+=(-DCMAKE_C_COMPILER="${CC:-cc}") ;;
  sanitize)
    options+=(-DCMAKE_C_COMPILER=clang)
    cflags+=" -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cflags+=" -fsanitize=fuzzer-no-link"
    # The eexec decryption's AVX2 steps are what the native build takes on
    # a processor that has them; here the SSE2 ones are checked.
    cflags+=" -DPS_EEXEC_NO_AVX2" ;;
  windows) options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake") ;;
  *) echo "build-freetype: unknown target $target (native, sanitize or windows)" >&2; exit 2 ;;
esac
options+=(-DCMAKE_C_FLAGS="$cflags")

# What the installed library was built with: the same settings and script
# build nothing again; anything else builds afresh.
patch_file=$root/scripts/freetype.patch
settings="target $target; flags $cflags; script $(sha256sum "${BASH_SOURCE[0]}" | cut -c1-16)"
settings+="; patch $(sha256sum "$patch_file" | cut -c1-16)"
stamp=$prefix/kelmetra-freetype.txt
if [[ -f $prefix/lib/libfreetype.a && -f $stamp ]] && grep -qxF "settings: $settings" "$stamp"; then
  echo "FreeType ($target) already in $prefix"
  exit 0
fi
rm -rf "$prefix" "$work/out"

mkdir -p "$work"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'freetype-*' | head -1)
if [[ -z $src ]]; then
  command -v apt-get >/dev/null || unavailable "no apt-get to fetch Debian's source package with"
  command -v dpkg-source >/dev/null || unavailable "dpkg-dev is missing (dpkg-source)"
  # The source entry twin: the machine's own Debian entries, for sources.
  twin=/etc/apt/sources.list.d/kelmetra-deb-src.sources
  if ! grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list &&
     ! grep -qs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
    [[ $(id -u) = 0 ]] || unavailable "no deb-src entry, and adding one needs root"
    own=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v kelmetra-deb-src | head -1 || true)
    [[ -n $own ]] || unavailable "no Debian .sources entry to copy"
    sed 's/^Types:.*/Types: deb-src/' "$own" >"$twin"
    apt-get update -qq >"$work/apt-update.log" 2>&1 \
      || { cat "$work/apt-update.log" >&2; unavailable "apt-get update failed"; }
  fi
  (cd "$work" && apt-get source -qq freetype >apt-source.log 2>&1) \
    || { cat "$work/apt-source.log" >&2; unavailable "apt-get source freetype failed"; }
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'freetype-*' | head -1)
  [[ -n $src ]] || unavailable "apt-get source gave no freetype-* directory"
fi
version=$(cd "$work" && ls freetype_*.dsc 2>/dev/null | sed 's/^freetype_//; s/\.dsc$//' | head -1)
echo "FreeType source: $src (Debian ${version:-version unknown}), target $target"

# The source keeps the patch it was given, so that a changed one replaces it.
applied=$src/kelmetra-freetype.patch
if ! cmp -s "$patch_file" "$applied"; then
  if [[ -f $applied ]]; then
    patch -d "$src" -p1 -R -s <"$applied" || fail "taking the old FreeType patch off failed"
    rm -f "$applied"
  fi
  # The patch only makes the reading cheaper: where it cannot go on (a newer
  # Debian source, no patch program), FreeType is built as it comes, slower
  # but reading every font the same. Tried first, so the source stays whole.
  if ! command -v patch >/dev/null; then
    echo "build-freetype: warning: no patch program; FreeType is built without scripts/freetype.patch" >&2
    settings+=" (not applied)"
  elif ! patch -d "$src" -p1 -s --dry-run <"$patch_file" >/dev/null; then
    echo "build-freetype: warning: scripts/freetype.patch does not apply to this source; FreeType is built without it" >&2
    settings+=" (not applied)"
  else
    patch -d "$src" -p1 -s --no-backup-if-mismatch <"$patch_file" || fail "scripts/freetype.patch does not apply"
    cp "$patch_file" "$applied"
  fi
fi

# Only the Type 1 reader's modules are registered, so a static link pulls in
# nothing else.
cat >"$src/include/freetype/config/ftmodule.h" <<'EOF'
FT_USE_MODULE( FT_Driver_ClassRec, t1_driver_class )
FT_USE_MODULE( FT_Module_Class, psaux_module_class )
FT_USE_MODULE( FT_Module_Class, pshinter_module_class )
FT_USE_MODULE( FT_Module_Class, psnames_module_class )
EOF

cmake -S "$src" -B "$work/out" "${options[@]}" >"$work/configure.log" 2>&1 \
  || { tail -30 "$work/configure.log" >&2; fail "configuring FreeType failed"; }
cmake --build "$work/out" -j"$jobs" >"$work/build.log" 2>&1 \
  || { tail -30 "$work/build.log" >&2; fail "building FreeType failed"; }
cmake --install "$work/out" >"$work/install.log" 2>&1 \
  || { tail -30 "$work/install.log" >&2; fail "installing FreeType failed"; }
[[ -f $prefix/lib/libfreetype.a ]] || fail "no $prefix/lib/libfreetype.a"
printf 'settings: %s\nsource: Debian %s\n' "$settings" "${version:-unknown}" >"$stamp"
echo "FreeType ($target): $prefix/lib/libfreetype.a ($(du -k "$prefix/lib/libfreetype.a" | cut -f1) KiB)"
