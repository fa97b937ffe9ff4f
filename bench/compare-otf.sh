#!/usr/bin/env bash
# The OpenType mode against FontForge's OpenType output of the same PFM and
# Type 1 font (Open, MergeKern, Generate), whole process, in one hyperfine
# run a font: uhvr8a, cmr10 and the large font. From the repo root:
#   bash bench/compare-otf.sh         (build dir: build, or $BUILD_DIR; fonts
#                                      from $KELMETRA_CORPUS or ../shared/corpus;
#                                      RUNS per small font, default 100, and
#                                      RUNS_LARGE for the large one, default 20)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
runs=${RUNS:-100}
runs_large=${RUNS_LARGE:-20}
large=more/DejaVuSans

bench_need hyperfine fontforge -- hyperfine fontforge-nox
bench_corpus
bench_build
"$kelmetra" --help 2>&1 | grep -q -- '--otf' || bench_fail "$kelmetra has no --otf"
bench_work otf

for font in urw/uhvr8a ams-cm/cmr10 "$large"; do
  stem=$(basename "$font")
  n=$runs warmup=5
  [ "$font" = "$large" ] && n=$runs_large warmup=2
  mkdir -p "$work/$stem"
  cp "$corpus/$font.pfb" "$corpus/$font.pfm" "$work/$stem/"
  cd "$work/$stem"
  echo "== $stem ($(stat -c %s "$stem.pfb") bytes of font; $n runs)"
  # Each output is removed before each run: a new file is what both make.
  ff="fontforge -quiet -lang=ff -c 'Open(\$1); MergeKern(\$2); Generate(\$3)' $stem.pfb $stem.pfm ff.otf"
  hyperfine -N --warmup "$warmup" --runs "$n" --export-json "$work/$stem.json" \
    --prepare "rm -f out.otf" --prepare "rm -f ff.otf" \
    -n kelmetra "$kelmetra --otf --font $stem.pfb $stem.pfm out.otf" \
    -n fontforge "$ff" \
    >/dev/null
  # Each really wrote its font in the last run.
  for made in out.otf ff.otf; do
    [ -s "$made" ] || { echo "compare-otf.sh: no $made after the runs on $stem" >&2; exit 1; }
  done
  echo "  sizes: kelmetra $(stat -c %s out.otf) bytes, FontForge $(stat -c %s ff.otf) bytes"
  python3 - "$work/$stem.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
k = results["kelmetra"]["median"]
for name, r in results.items():
    print(f"  {name:10s} median {r['median'] * 1000:8.2f} ms  ({r['median'] / k:5.1f} x kelmetra)")
PY
  cd "$root"
done
