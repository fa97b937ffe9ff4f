#!/usr/bin/env bash
# The default mode's whole process with the output name in three forms,
# for two builds side by side: a new file in the working directory, one in
# a folder eight levels down, and one through a link to that folder (which
# the program follows itself, one component at a time). From the repo root:
#   bash bench/compare-paths.sh OLD_KELMETRA NEW_KELMETRA
#                                     (font: urw/uagd8a.pfm of $KELMETRA_CORPUS
#                                      or ../shared/corpus; RUNS, default 1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${KELMETRA_CORPUS:-$root/../shared/corpus}
runs=${RUNS:-1000}
[ $# = 2 ] || { echo "usage: compare-paths.sh OLD_KELMETRA NEW_KELMETRA" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2")
command -v hyperfine >/dev/null || { echo "compare-paths.sh: hyperfine is missing" >&2; exit 2; }
[ -f "$corpus/urw/uagd8a.pfm" ] || { echo "compare-paths.sh: no fonts at $corpus" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-paths.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$corpus/urw/uagd8a.pfm" font.pfm
deep=$work/a/b/c/d/e/f/g/h
mkdir -p "$deep"
ln -s "$deep" link
commands=()
for output in out.afm "$deep/out.afm" link/out.afm; do
  commands+=("$old font.pfm $output" "$new font.pfm $output")
done
# Each run makes a new file; -N runs without a shell.
hyperfine -N --warmup 50 --runs "$runs" --prepare "rm -f out.afm $deep/out.afm" \
  --export-json times.json "${commands[@]}" >/dev/null 2>hyperfine.log ||
  { cat hyperfine.log >&2; exit 1; }
python3 - times.json <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print("| output | build | median | min |")
print("| --- | --- | ---: | ---: |")
for i, r in enumerate(results):
    output = ["out.afm", "a/b/c/d/e/f/g/h/out.afm", "link/out.afm"][i // 2]
    print(f"| `{output}` | {'old' if i % 2 == 0 else 'new'} | "
          f"{r['median'] * 1000:.3f} ms | {r['min'] * 1000:.3f} ms |")
PY
