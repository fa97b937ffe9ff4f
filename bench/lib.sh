# What the comparison scripts share: where the repo, the build and the fonts
# are, the peers they need, the build they time and a folder of their own.
# Sourced after `set -euo pipefail`; messages name the script that sources it.
me=$(basename "$0")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
corpus=${KELMETRA_CORPUS:-$root/../shared/corpus}

bench_fail() {
  echo "$me: $*" >&2
  exit 2
}

# bench_need COMMAND... [-- PACKAGE...]: each command must be there; where
# one is missing and this is root with apt-get, the packages are installed
# for the benchmark first. A command given as a path must be executable.
bench_need() {
  local commands=() packages=() missing=0 c
  while [ $# -gt 0 ] && [ "$1" != -- ]; do commands+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  packages=("$@")
  have() { if [[ $1 == /* ]]; then [ -x "$1" ]; else command -v "$1" >/dev/null; fi; }
  for c in "${commands[@]}"; do have "$c" || missing=1; done
  if ((missing)) && ((${#packages[@]})) && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${packages[@]}" >/dev/null || true
  fi
  for c in "${commands[@]}"; do have "$c" || bench_fail "$c is missing"; done
}

# bench_corpus [FOLDER...]: the fonts must be there (each folder, if named).
bench_corpus() {
  [ -d "$corpus" ] || bench_fail "no fonts at $corpus"
  local folder
  for folder in "$@"; do
    [ -d "$corpus/$folder" ] || bench_fail "no $folder fonts at $corpus"
  done
}

# bench_build [TARGET...]: the build brought up to date (default target:
# kelmetra), first configured as scripts/check configures its release build
# (FreeType from Debian's source, profile-guided) where it has no program;
# sets `kelmetra`.
bench_build() {
  if [ ! -x "$build/kelmetra" ]; then
    bash "$root/scripts/build-freetype.sh" "$build" native || [ $? = 3 ]
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELMETRA_PGO=ON >/dev/null
  fi
  cmake --build "$build" -j"$(nproc)" --target "${@:-kelmetra}" >/dev/null
  kelmetra=$build/kelmetra
}

# bench_work NAME: `work`, a new folder removed when the script ends; a
# program the build made (`kelmetra`, set) is copied there and run from
# there. The linker writes its output in small pieces, and the page cache
# keeps them so: the program it has just written starts some 0.2 ms slower
# than the same bytes copied, as an installation copies them.
bench_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  if [ -n "${kelmetra:-}" ]; then
    cp "$kelmetra" "$work/kelmetra"
    kelmetra=$work/kelmetra
  fi
}

# bench_batch_report WORK ROUNDS BATCH_GOAL... : the batch comparisons'
# figures from hyperfine's rounds (WORK/roundN.json, commands batch, xargs
# and loop) and the peak memory of five batch runs (`$batch`, a command
# line); each goal, when given ("xargs=4 loop=15 memory=64"), printed beside.
bench_batch_report() {
  local work=$1 rounds=$2 memory=() _
  shift 2
  for _ in 1 2 3 4 5; do
    rm -rf "$work/batch"
    memory+=("$( (/usr/bin/time -v $batch 2>&1 >/dev/null || true) | awk '/Maximum resident/ {print $6}')")
  done
  python3 - "$work" "$rounds" "${memory[*]}" "$@" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
memory = [int(m) for m in sys.argv[3].split()]
goals = dict(g.split("=") for g in sys.argv[4:])
def goal(name):
    return f"   (goal: at least {goals[name]})" if name in goals else ""
medians = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        medians.setdefault(result["command"], []).append(result["median"])
for name, values in medians.items():
    print(f"  {name:6s} median of rounds {statistics.median(values) * 1000:8.1f} ms"
          f"  (rounds: {', '.join(f'{v * 1000:.1f}' for v in values)})")
b = statistics.median(medians["batch"])
print(f"  xargs / batch {statistics.median(medians['xargs']) / b:5.1f}{goal('xargs')}")
print(f"  loop / batch  {statistics.median(medians['loop']) / b:5.1f}{goal('loop')}")
print(f"  batch peak memory, median of 5: {statistics.median(memory) / 1024:.1f} MB"
      f"  (runs: {', '.join(str(m) for m in memory)} kB{'; goal: under ' + goals['memory'] + ' MB' if 'memory' in goals else ''})")
PY
}
