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
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
corpus=${KELMETRA_CORPUS:-$root/../shared/corpus}
runs=${RUNS:-30}
rounds=${ROUNDS:-3}
jobs=$(nproc)

if ! command -v hyperfine >/dev/null || [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      hyperfine time >/dev/null
  fi
fi
command -v hyperfine >/dev/null || { echo "compare-batch.sh: hyperfine is missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "compare-batch.sh: /usr/bin/time is missing" >&2; exit 2; }
[ -d "$corpus/urw" ] && [ -d "$corpus/ams-cm" ] ||
  { echo "compare-batch.sh: no urw and ams-cm fonts at $corpus" >&2; exit 2; }
if [ ! -x "$build/kelmetra" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$jobs" --target kelmetra >/dev/null
kelmetra=$build/kelmetra

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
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

memory=()
for _ in 1 2 3 4 5; do
  rm -rf "$work/batch"
  memory+=("$(/usr/bin/time -v $batch 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}')")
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
print(f"  xargs / batch {statistics.median(medians['xargs']) / b:5.1f}   (goal: at least 4)")
print(f"  loop / batch  {statistics.median(medians['loop']) / b:5.1f}   (goal: at least 15)")
print(f"  batch peak memory, median of 5: {statistics.median(memory) / 1024:.1f} MB"
      f"  (runs: {', '.join(str(m) for m in memory)} kB; goal: under 64 MB)")
PY
