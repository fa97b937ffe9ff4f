#!/usr/bin/env bash
# The batch mode against single --font runs over the same fonts: the 110
# PFM+PFB pairs of the corpus's urw and ams-cm folders, as one
# `kelmetra --batch`, as `xargs -P$(nproc) -n 3 kelmetra --font` over lines
# "FONT PFM OUT", and as the same lines in a sequential shell loop. Every
# output folder is emptied before each run (hyperfine's --prepare). Checks
# first that the three give the same bytes; then prints hyperfine's medians
# and the batch's peak memory (/usr/bin/time -v). From the repo root:
#   bash bench/compare-batch.sh   (build dir: build, or $BUILD_DIR; fonts from
#                                  $KELMETRA_CORPUS or ../shared/corpus;
#                                  RUNS=30 runs of each, ROUNDS=3 rounds)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
runs=${RUNS:-30}
rounds=${ROUNDS:-3}
jobs=$(nproc)

bench_need hyperfine /usr/bin/time -- hyperfine time
bench_corpus urw ams-cm
bench_build
bench_work batch
# The lines name each font as the batch finds it: NAME.pfb beside NAME.pfm.
for pfm in "$corpus"/urw/*.pfm "$corpus"/ams-cm/*.pfm; do
  stem=$(basename "$pfm" .pfm)
  echo "${pfm%.pfm}.pfb $pfm $work/single/$stem.afm"
done >"$work/lines"
count=$(wc -l <"$work/lines")

batch="$kelmetra --batch --quiet --output-dir $work/batch $corpus/urw $corpus/ams-cm"
xargs_run="xargs -P$jobs -n 3 $kelmetra --font < $work/lines"
loop="while read -r font pfm out; do $kelmetra --font \$font \$pfm \$out; done < $work/lines"

# The same bytes from each way.
mkdir -p "$work/single"
$batch
bash -c "$xargs_run"
[ "$(ls "$work/batch" | wc -l)" = "$count" ] || { echo "compare-batch.sh: the batch wrote $(ls "$work/batch" | wc -l) of $count" >&2; exit 1; }
diff -r "$work/batch" "$work/single" >/dev/null ||
  { echo "compare-batch.sh: the batch's AFM files differ from single runs'" >&2; exit 1; }
echo "== $count fonts, $jobs processors; the batch's AFM files equal the single runs'"

for round in $(seq "$rounds"); do
  hyperfine --warmup 3 --runs "$runs" --export-json "$work/round$round.json" \
    --prepare "rm -rf $work/batch $work/single && mkdir $work/single" \
    -n batch "$batch" -n xargs "$xargs_run" -n loop "$loop" >/dev/null
  echo "   round $round: load average $(cut -d' ' -f1-3 /proc/loadavg)"
done

bench_batch_report "$work" "$rounds" xargs=4 loop=15 memory=64
