#!/usr/bin/env bash
# The OpenType fonts that --otf writes from the URW fonts of the corpus, as
# Windows programs see them: a small Windows program (tests/windows/
# gdi_fonts.cc, built here with MinGW-w64) adds the 35 fonts under Wine and
# asks GDI for each PFM's face, weight, italic flag and character set at an
# em of 1000; the font that comes back must be the PFM's (its PostScript
# name), with the PFM's ascent, descent, internal and external leading,
# average width, weight, italic flag, character set, family and kerning.
# Usage: scripts/check-gdi-fonts.sh [LINUX_BUILD_DIR]   (default: build)
# Skips, saying why, without Wine, MinGW-w64, the corpus or a build with
# --otf; fails when a field differs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
linux_build=$(realpath -m "${1:-$root/build}")
corpus=${KELMETRA_CORPUS:-$root/../shared/corpus}
urw=$corpus/urw

skip() { echo "check-gdi-fonts: skipped: $*"; exit 0; }
fail() { echo "check-gdi-fonts: FAIL: $*" >&2; exit 1; }

cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || skip "no MinGW-w64 compiler ($cxx)"
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine || true)
[[ -n $wine && -x $wine ]] || skip "no Wine (wine64)"
wine_server=$(dirname "$wine")/wineserver
[[ -x $wine_server ]] || wine_server=$(command -v wineserver || true)
[[ -n $wine_server ]] || skip "no wineserver beside $wine"
[[ -d $urw ]] || skip "no corpus at $urw"
kelmetra=$linux_build/kelmetra
[[ -x $kelmetra ]] || fail "no kelmetra in $linux_build (build it first)"
"$kelmetra" --help 2>&1 | grep -q -- '--otf' ||
  skip "$kelmetra has no --otf (a build without FreeType has none)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-gdi.XXXXXX")
# A new prefix for each run, whose server ends with it, and none of the
# machine's fonts (fontconfig is given no folder): a font of the same name
# there would be chosen before the one under test, and a prefix remembers
# the fonts it has seen.
export WINEDEBUG=-all WINEPREFIX=$tmp/wineprefix FONTCONFIG_FILE=$tmp/fonts.conf
printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig/>\n' \
  >"$FONTCONFIG_FILE"
trap '"$wine_server" -k 2>/dev/null || true; timeout 30 "$wine_server" -w 2>/dev/null || true
  rm -rf "$tmp"' EXIT

# The probe reads the PFMs with the core layer's reader and table reading,
# and sees only that layer. What it does not call is left out of the link,
# so the core's few calls into the platform layer (the output sink) need no
# definition.
mkdir -p "$tmp/include"
ln -s "$root/src/core" "$tmp/include/core"
"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -static -municode -I"$tmp/include" \
  -ffunction-sections -fdata-sections -Wl,--gc-sections \
  "$root/tests/windows/gdi_fonts.cc" "$root"/src/core/*.cc -lgdi32 -o "$tmp/gdi_fonts.exe" \
  || fail "the probe does not build"

# The fonts, with --otf from each PFM and the Type 1 font beside it.
mkdir -p "$tmp/fonts"
count=0
for pfm in "$urw"/*.pfm; do
  stem=$(basename "$pfm" .pfm)
  pfb=$urw/$stem.pfb
  [[ -f $pfb ]] || continue
  cp "$pfm" "$tmp/fonts/"
  "$kelmetra" --otf --quiet --font "$pfb" "$pfm" "$tmp/fonts/$stem.otf" >/dev/null 2>>"$tmp/otf.err" \
    || { cat "$tmp/otf.err" >&2; fail "kelmetra --otf refused $stem.pfm"; }
  count=$((count + 1))
done
((count > 0)) || skip "no PFM with its .pfb in $urw"
args=()
for otf in "$tmp/fonts"/*.otf; do
  stem=$(basename "$otf" .otf)
  # Wine sees the build machine's / as drive Z:.
  args+=("Z:${otf//\//\\}" "Z:${tmp//\//\\}\\fonts\\$stem.pfm")
done

# The first start makes the prefix, and its messages are not ours.
timeout -k 10 300 "$wine" cmd /c exit >"$tmp/prefix.log" 2>&1 \
  || { cat "$tmp/prefix.log" >&2; fail "Wine does not start"; }
# Wine now and then fails to start a program or loses its output; a run
# that gives no verdict (status 0 or 1 with the summary line) runs again,
# up to twice, and says so. A verdict is never retried.
for attempt in 1 2 3; do
  status=0
  timeout -k 10 120 "$wine" "$tmp/gdi_fonts.exe" "${args[@]}" >"$tmp/out.crlf" 2>"$tmp/err" \
    || status=$?
  tr -d '\r' <"$tmp/out.crlf" >"$tmp/out"
  if ((status <= 1)) && grep -q ' fonts matched in every field$' "$tmp/out"; then break; fi
  echo "check-gdi-fonts: the probe gave no verdict (status $status, attempt $attempt)"
  sed 's/^/  /' "$tmp/err"
  ((attempt < 3)) || fail "the probe gave no verdict in three runs"
  "$wine_server" -k 2>/dev/null || true
done
if ((status != 0)); then
  grep -v ' ok$' "$tmp/out" >&2
  fail "$(tail -1 "$tmp/out")"
fi
grep -v ' ok$' "$tmp/out"
