#!/usr/bin/env bash
# The complete-AFM mode side by side with the tools that make an AFM from a
# PFM and its Type 1 font today, on the same fonts in one hyperfine run each:
# Ghostscript's pf2afm, FontForge (Open, MergeKern, Generate) and cat of the
# font; then the cost of a glyph, from Kelmetra's whole-process times on the
# large font and uhvr8a. From the repo root:
#   bash bench/compare-font.sh        (build dir: build, or $BUILD_DIR; fonts
#                                      from $KELMETRA_CORPUS or ../shared/corpus;
#                                      RUNS per small font, default 200, and
#                                      RUNS_LARGE for the large one, default 20)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
runs=${RUNS:-200}
runs_large=${RUNS_LARGE:-20}
small=urw/uhvr8a
large=more/DejaVuSans

bench_need hyperfine pf2afm fontforge -- hyperfine ghostscript fontforge-nox
bench_corpus
bench_build
bench_work font

# The glyphs of a font, .notdef included, as FreeType counts them.
glyphs() {
  /usr/bin/python3 -c 'import sys
from fontTools.t1Lib import T1Font
font = T1Font(sys.argv[1]); font.parse(); print(len(font["CharStrings"]))' "$1"
}

for font in urw/uhvr8a ams-cm/cmr10 "$large"; do
  stem=$(basename "$font")
  n=$runs warmup=10
  [ "$font" = "$large" ] && n=$runs_large warmup=2
  mkdir -p "$work/$stem"
  cp "$corpus/$font.pfb" "$corpus/$font.pfm" "$work/$stem/"
  cd "$work/$stem"
  echo "== $stem ($(stat -c %s "$stem.pfb") bytes of font, $(glyphs "$stem.pfb") glyphs; $n runs)"
  # Each tool's output is removed before each of its runs: pf2afm refuses
  # to overwrite its AFM, and a new file costs a writer more than an
  # existing one.
  ff="fontforge -quiet -lang=ff -c 'Open(\$1); MergeKern(\$2); Generate(\$3)' $stem.pfb $stem.pfm ff.afm"
  # One --prepare per command, in the order of the commands.
  hyperfine -N --warmup "$warmup" --runs "$n" --export-json "$work/$stem.json" \
    --prepare true --prepare "rm -f out.afm" --prepare "rm -f $stem.afm" --prepare "rm -f ff.afm" \
    -n cat "cat $stem.pfb" \
    -n kelmetra "$kelmetra --font $stem.pfb $stem.pfm out.afm" \
    -n pf2afm "pf2afm $stem.pfb" \
    -n fontforge "$ff" \
    >/dev/null
  # Each tool really wrote its AFM in the last run.
  for made in out.afm "$stem.afm" ff.afm; do
    [ -s "$made" ] || { echo "compare-font.sh: no $made after the runs on $stem" >&2; exit 1; }
  done
  python3 - "$work/$stem.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
k = results["kelmetra"]["median"]
for name, r in results.items():
    print(f"  {name:10s} median {r['median'] * 1000:8.2f} ms  ({r['median'] / k:5.1f} x kelmetra)")
PY
  cd "$root"
done

# The cost of a glyph: Kelmetra alone on the two fonts, the same number of
# runs each, so the medians are alike in kind.
small_stem=$(basename "$small") large_stem=$(basename "$large")
echo "== the cost of a glyph ($small_stem against $large_stem, $runs runs each)"
hyperfine -N --warmup 10 --runs "$runs" --export-json "$work/glyph.json" \
  --prepare "rm -f $work/out.afm" \
  -n small "$kelmetra --font $work/$small_stem/$small_stem.pfb $work/$small_stem/$small_stem.pfm $work/out.afm" \
  -n large "$kelmetra --font $work/$large_stem/$large_stem.pfb $work/$large_stem/$large_stem.pfm $work/out.afm" \
  >/dev/null
python3 - "$work/glyph.json" "$(glyphs "$work/$small_stem/$small_stem.pfb")" \
  "$(glyphs "$work/$large_stem/$large_stem.pfb")" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
small, large = int(sys.argv[2]), int(sys.argv[3])
cost = (results["large"] - results["small"]) / (large - small)
print(f"  {small} glyphs: median {results['small'] * 1000:.3f} ms; {large} glyphs: "
      f"{results['large'] * 1000:.3f} ms; a glyph {cost * 1e6:.2f} us")
PY
