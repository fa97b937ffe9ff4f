#!/usr/bin/env bash
# Bounded fuzzing run: bash fuzz/run.sh BINARY SECONDS, from the repo root.
# Exits non-zero on any finding, after copying it into fuzz/regressions/.
# Each target's corpus is kept between runs, outside the repository, in
# ${KELMETRA_FUZZ_CORPUS:-~/.cache/kelmetra/fuzz}/TARGET, and grows there.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: bash fuzz/run.sh FUZZER_BINARY SECONDS" >&2
  exit 2
fi
fuzzer=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
seeder="$(dirname "$fuzzer")/kelmetra_make_seeds"
for tool in "$fuzzer" "$seeder"; do
  if [ ! -x "$tool" ]; then
    echo "fuzz/run.sh: $tool is missing; build with -DKELMETRA_FUZZ=ON first" >&2
    exit 2
  fi
done

target=$(basename "$fuzzer")
corpus=${KELMETRA_FUZZ_CORPUS:-${HOME:-/tmp}/.cache/kelmetra/fuzz}/$target
mkdir -p "$corpus"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/seeds-inprocess" "$work/artifacts" "$work/tmp"
"$seeder" "$work/seeds" "$work/seeds-inprocess"
# The in-process target's inputs carry a selector byte and may hold a PFM
# and a whole font, up to the largest corpus font (570 KB); the other's are
# PFM files.
case $target in
  *inprocess*) seeds=$work/seeds-inprocess max_len=655360 ;;
  *) seeds=$work/seeds max_len=32768 ;;
esac

workers=$(nproc 2>/dev/null || echo 1)
if [ "$workers" -gt 8 ]; then workers=8; fi

echo "fuzzing $fuzzer for ${seconds}s with $workers workers; corpus $corpus" \
  "($(find "$corpus" -type f | wc -l) inputs)"
status=0
# The fuzzer's scratch files go under $work too, so nothing is left behind.
# The outer timeout only guards against a parent that never stops.
TMPDIR="$work/tmp" timeout --kill-after=30 $((seconds + 120)) \
  "$fuzzer" -fork="$workers" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$corpus" "$seeds" "$root/fuzz/regressions" "$root/samples" \
  >"$work/fuzz.log" 2>&1 || status=$?
tail -n 25 "$work/fuzz.log"

found=0
for artifact in "$work"/artifacts/*; do
  [ -e "$artifact" ] || continue
  name=$(basename "$artifact")
  cp "$artifact" "$root/fuzz/regressions/$name"
  echo "FINDING: $name copied to fuzz/regressions/$name; replay it with" \
    "kelmetra_fuzz_replay fuzz/regressions/$name" >&2
  found=1
done

if [ "$found" -ne 0 ]; then
  grep -E "ERROR|SUMMARY|#[0-9]+ 0x" "$work/fuzz.log" | head -n 40 >&2 || true
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "fuzz/run.sh: the fuzzer exited with status $status but left no input" >&2
  exit "$status"
fi
echo "no findings in ${seconds}s"
