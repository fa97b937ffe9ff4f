#!/usr/bin/env bash
# --batch --otf against single `kelmetra --otf --font` runs over the same
# fonts: the 115 PFM+PFB pairs of the corpus's urw, ams-cm and more folders,
# as one `kelmetra --batch --otf`, as `xargs -P$(nproc)` over lines "FONT PFM
# OUT", and as the same lines in a sequential shell loop. Every output folder
# is emptied before each run (hyperfine's --prepare). Checks first that the
# batch's fonts equal the single runs' wherever the batch's family rule left
# the family alone (every font but the AMS ones, whose 75 fonts share one
# dfFace); then prints hyperfine's medians and the batch's peak memory. From
# the repo root:
#   bash bench/compare-otf-batch.sh   (build dir: build, or $BUILD_DIR; fonts
#                                      from $KELMETRA_CORPUS or ../shared/corpus;
#                                      RUNS=20 runs of each, ROUNDS=3 rounds)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
runs=${RUNS:-20}
rounds=${ROUNDS:-3}
jobs=$(nproc)

bench_need hyperfine /usr/bin/time -- hyperfine time
bench_corpus urw ams-cm more
bench_build
bench_work otf-batch
# The fonts that have a PFB beside their PFM, as the batch finds them.
for pfm in "$corpus"/urw/*.pfm "$corpus"/ams-cm/*.pfm "$corpus"/more/*.pfm; do
  [ -f "${pfm%.pfm}.pfb" ] || continue
  echo "${pfm%.pfm}.pfb $pfm $work/single/$(basename "$pfm" .pfm).otf"
done >"$work/lines"
count=$(wc -l <"$work/lines")

paths="$corpus/urw $corpus/ams-cm $corpus/more"
batch="$kelmetra --batch --otf --quiet --output-dir $work/batch $paths"
xargs_run="xargs -P$jobs -n 3 $kelmetra --quiet --otf --font < $work/lines"
loop="while read -r font pfm out; do $kelmetra --quiet --otf --font \$font \$pfm \$out; done < $work/lines"

mkdir -p "$work/single"
$batch || true  # the corpus's three broken PFMs fail; their fonts are not in the lines
bash -c "$xargs_run"
written=$(ls "$work/batch" | wc -l)
[ "$written" = "$count" ] || { echo "compare-otf-batch.sh: the batch wrote $written of $count" >&2; exit 1; }
same=0
for font in "$work"/single/*.otf; do
  name=$(basename "$font")
  case $name in cm*) continue ;; esac
  cmp -s "$font" "$work/batch/$name" ||
    { echo "compare-otf-batch.sh: $name differs from its single run's" >&2; exit 1; }
  same=$((same + 1))
done
echo "== $count fonts, $jobs processors; $same fonts outside the AMS family equal the single runs'"

for round in $(seq "$rounds"); do
  hyperfine --warmup 3 --runs "$runs" -i --export-json "$work/round$round.json" \
    --prepare "rm -rf $work/batch $work/single && mkdir $work/single" \
    -n batch "$batch" -n xargs "$xargs_run" -n loop "$loop" >/dev/null
  echo "   round $round: load average $(cut -d' ' -f1-3 /proc/loadavg)"
done

bench_batch_report "$work" "$rounds"
