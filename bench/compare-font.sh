#!/usr/bin/env bash
# The complete-AFM mode side by side with the tools that make an AFM from a
# PFM and its Type 1 font today, on the same fonts in one hyperfine run each:
# Ghostscript's pf2afm, FontForge (Open, MergeKern, Generate) and cat of the
# font. From the repo root:
#   bash bench/compare-font.sh        (build dir: build, or $BUILD_DIR; fonts
#                                      from $KELMETRA_CORPUS or ../shared/corpus)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
corpus=${KELMETRA_CORPUS:-$root/../shared/corpus}
runs=${RUNS:-200}

for tool in hyperfine pf2afm fontforge; do
  if ! command -v "$tool" >/dev/null; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
      # The peers are installed for the benchmark only.
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        hyperfine ghostscript fontforge-nox >/dev/null
    fi
    command -v "$tool" >/dev/null || { echo "compare-font.sh: $tool is missing" >&2; exit 2; }
  fi
done
[ -d "$corpus" ] || { echo "compare-font.sh: no fonts at $corpus" >&2; exit 2; }
if [ ! -x "$build/kelmetra" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target kelmetra >/dev/null
kelmetra=$build/kelmetra

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-font.XXXXXX")
trap 'rm -rf "$work"' EXIT
for font in urw/uhvr8a ams-cm/cmr10; do
  stem=$(basename "$font")
  mkdir -p "$work/$stem"
  cp "$corpus/$font.pfb" "$corpus/$font.pfm" "$work/$stem/"
  cd "$work/$stem"
  echo "== $stem ($(stat -c %s "$stem.pfb") bytes of font)"
  hyperfine -N --warmup 10 --runs "$runs" --export-json "$work/$stem.json" \
    -n cat "cat $stem.pfb" \
    -n kelmetra "$kelmetra --font $stem.pfb $stem.pfm out.afm" \
    -n pf2afm "pf2afm $stem.pfb" \
    -n fontforge "fontforge -quiet -lang=ff -c 'Open(\$1); MergeKern(\$2); Generate(\$3)' $stem.pfb $stem.pfm ff.afm" \
    >/dev/null
  python3 - "$work/$stem.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
k = results["kelmetra"]["median"]
for name, r in results.items():
    print(f"  {name:10s} median {r['median'] * 1000:7.2f} ms  ({r['median'] / k:5.1f} x kelmetra)")
PY
  cd "$root"
done
