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
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
corpus=${KELMETRA_CORPUS:-$root/../shared/corpus}
runs=${RUNS:-20}
rounds=${ROUNDS:-3}
jobs=$(nproc)

command -v hyperfine >/dev/null || { echo "compare-otf-batch.sh: hyperfine is missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "compare-otf-batch.sh: /usr/bin/time is missing" >&2; exit 2; }
for folder in urw ams-cm more; do
  [ -d "$corpus/$folder" ] || { echo "compare-otf-batch.sh: no $folder fonts at $corpus" >&2; exit 2; }
done
if [ ! -x "$build/kelmetra" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$jobs" --target kelmetra >/dev/null
kelmetra=$build/kelmetra

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-otf-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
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

memory=()
for _ in 1 2 3 4 5; do
  rm -rf "$work/batch"
  memory+=("$( (/usr/bin/time -v $batch 2>&1 >/dev/null || true) | awk '/Maximum resident/ {print $6}')")
done

python3 - "$work" "$rounds" "${memory[@]}" <<'PY'
import json, statistics, sys
work, rounds, memory = sys.argv[1], int(sys.argv[2]), [int(m) for m in sys.argv[3:]]
medians = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        medians.setdefault(result["command"], []).append(result["median"])
for name, values in medians.items():
    print(f"  {name:6s} median of rounds {statistics.median(values) * 1000:8.1f} ms"
          f"  (rounds: {', '.join(f'{v * 1000:.1f}' for v in values)})")
b = statistics.median(medians["batch"])
print(f"  xargs / batch {statistics.median(medians['xargs']) / b:5.1f}")
print(f"  loop / batch  {statistics.median(medians['loop']) / b:5.1f}")
print(f"  batch peak memory, median of 5: {statistics.median(memory) / 1024:.1f} MB"
      f"  (runs: {', '.join(str(m) for m in memory)} kB)")
PY
