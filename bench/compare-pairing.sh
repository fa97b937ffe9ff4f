#!/usr/bin/env bash
# The batch's pairing of 1,000 PFM files with their fonts: by FontName (each
# PFM renamed so that no font has its base name, the fonts in a folder of
# their own under the paths) against matching names (each PFM beside its
# NAME.pfb, one folder of 1,000 pairs), on one thread and on $(nproc). The
# PFMs and fonts are the corpus's urw, ams-cm and more pairs, copied round to
# 1,000. Prints hyperfine's means and
# the ratio by FontName / by matching names of each thread count.
#   bash bench/compare-pairing.sh [BINARY]   (default: build/kelmetra; fonts
#     from $KELMETRA_CORPUS or ../shared/corpus; RUNS=20 runs of each)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${KELMETRA_CORPUS:-$root/../shared/corpus}
kelmetra=$(realpath "${1:-$root/build/kelmetra}")
runs=${RUNS:-20}
threads=$(nproc)
command -v hyperfine >/dev/null || { echo "compare-pairing.sh: hyperfine is missing" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-pairing.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/by-name/pfm" "$work/by-name/fonts" "$work/matching"
pairs=()
for pfm in "$corpus"/urw/*.pfm "$corpus"/ams-cm/*.pfm "$corpus"/more/*.pfm; do
  [ -f "${pfm%.pfm}.pfb" ] && pairs+=("$pfm")
done
# The same 1,000 font files in both: copies of the corpus's fonts, so that a
# FontName has several identical copies, as fonts installed twice do.
for ((i = 0; i < 1000; ++i)); do
  pfm=${pairs[i % ${#pairs[@]}]}
  name=r$((i / ${#pairs[@]}))-$(basename "$pfm" .pfm)
  cp "$pfm" "$work/by-name/pfm/x$name.pfm"
  cp "${pfm%.pfm}.pfb" "$work/by-name/fonts/$name.pfb"
  cp "$pfm" "$work/matching/$name.pfm"
  cp "${pfm%.pfm}.pfb" "$work/matching/$name.pfb"
done

cd "$work"
results=()
for jobs in 1 "$threads"; do
  hyperfine --runs "$runs" --warmup 2 --export-json "j$jobs.json" \
    --prepare "rm -rf out" \
    -n "by FontName, --jobs $jobs" "$kelmetra --batch --quiet --jobs $jobs --output-dir out by-name/pfm by-name/fonts" \
    -n "matching names, --jobs $jobs" "$kelmetra --batch --quiet --jobs $jobs --output-dir out matching" \
    >/dev/null
  results+=("$(python3 -c "
import json, sys
r = json.load(open('j$jobs.json'))['results']
by_name, matching = r[0]['mean'], r[1]['mean']
print(f'--jobs $jobs: by FontName {by_name * 1000:.1f} ms, matching names {matching * 1000:.1f} ms, ratio {by_name / matching:.2f}')
")")
done
printf '%s\n' "${results[@]}"
