#!/usr/bin/env bash
# Whole-program comparison with cat on the typical font: wall time with
# hyperfine and peak resident memory with GNU time. From the repo root:
#   bash bench/compare.sh            (build dir: build-bench, or $BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-300}

install_missing() {
  local command=$1 package=$2
  command -v "$command" >/dev/null && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null
  fi
  command -v "$command" >/dev/null || { echo "compare.sh: $command is missing" >&2; exit 2; }
}
install_missing hyperfine hyperfine
install_missing /usr/bin/time time

if [ ! -x "$build/kelmetra" ] || [ ! -x "$build/bench/kelmetra_bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELMETRA_STATIC=ON \
    -DKELMETRA_BENCH=ON -DKELMETRA_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target kelmetra kelmetra_bench >/dev/null
kelmetra=$build/kelmetra
if command -v file >/dev/null && ! file "$kelmetra" | grep -q 'statically linked'; then
  echo "note: $kelmetra is not statically linked (KELMETRA_STATIC=OFF or a sanitizer build)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/kelmetra_bench" --write-typical font.pfm
echo "typical font: $(stat -c %s font.pfm) bytes"

# -N runs without a shell and sends standard output to /dev/null.
hyperfine -N --warmup 20 --runs "$runs" --export-markdown times.md --export-json times.json \
  "$kelmetra font.pfm out.afm" "cat font.pfm"
echo
cat times.md
echo "AFM written: $(stat -c %s out.afm) bytes"

medians=$(grep -o '"median": *[0-9.e+-]*' times.json | sed 's/.*: *//')
kelmetra_median=$(echo "$medians" | sed -n 1p)
cat_median=$(echo "$medians" | sed -n 2p)

# The smallest of several runs: peak RSS barely varies, outliers only rise.
peak_rss() {
  local best=""
  for _ in 1 2 3 4 5; do
    local kb
    kb=$( { /usr/bin/time -v "$@" >/dev/null; } 2>&1 | sed -n 's/.*Maximum resident set size (kbytes): //p')
    if [ -z "$best" ] || [ "$kb" -lt "$best" ]; then best=$kb; fi
  done
  echo "$best"
}
kelmetra_rss=$(peak_rss "$kelmetra" font.pfm out.afm)
cat_rss=$(peak_rss cat font.pfm)

echo
printf '%-10s %14s %22s\n' program "median (ms)" "Maximum resident set size (kB)"
awk -v k="$kelmetra_median" -v c="$cat_median" -v kr="$kelmetra_rss" -v cr="$cat_rss" 'BEGIN {
  printf "%-10s %14.3f %22d\n", "kelmetra", k * 1000, kr
  printf "%-10s %14.3f %22d\n", "cat", c * 1000, cr
  print (k <= c ? "time goal met" : "time goal MISSED") ": kelmetra median " \
        sprintf("%.1f%%", 100 * k / c) " of cat"
  print (kr <= cr ? "memory goal met" : "memory goal MISSED") ": kelmetra peak RSS " \
        sprintf("%.1f%%", 100 * kr / cr) " of cat"
}'
