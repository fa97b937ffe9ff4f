#!/usr/bin/env bash
# The whole OpenType process against afdko's `tx -cff +b` (a bare CFF of
# the same Type 1 font), whole process, one hyperfine run a font: uhvr8a,
# cmr10 and the large font. With BEFORE set to
# another kelmetra binary, that binary's --otf, --font and default AFM runs
# are timed beside this build's, for before/after figures. From the repo root:
#   bash bench/compare-otf-tx.sh     (build dir: build, or $BUILD_DIR; fonts
#                                     from $KELMETRA_CORPUS or ../shared/corpus;
#                                     RUNS a round, default 20, ROUNDS
#                                     a font, default 4; TX, default
#                                     /usr/libexec/afdko/tx)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
runs=${RUNS:-20}
rounds=${ROUNDS:-4}
tx=${TX:-/usr/libexec/afdko/tx}
before=${BEFORE:-}

bench_need hyperfine "$tx" -- hyperfine afdko-bin
bench_corpus
bench_build
bench_work otf-tx
# The other build copied beside this one (bench_work), both as an
# installation writes them.
if [ -n "$before" ]; then
  cp "$before" "$work/kelmetra-before"
  before=$work/kelmetra-before
fi

# Median wall and mean CPU (user + system) of each command over every
# round, and each against the first command.
report() {
  python3 - "$@" <<'PY'
import json, statistics, sys
names, wall, cpu = [], {}, {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        if r["command"] not in wall:
            names.append(r["command"])
            wall[r["command"]], cpu[r["command"]] = [], []
        wall[r["command"]] += r["times"]
        cpu[r["command"]].append(r["user"] + r["system"])
base = names[0]
b_wall, b_cpu = statistics.median(wall[base]), statistics.mean(cpu[base])
for name in names:
    w, c = statistics.median(wall[name]), statistics.mean(cpu[name])
    print(f"  {name:16s} median wall {w * 1000:7.2f} ms (fastest {min(wall[name]) * 1000:6.2f}),"
          f" CPU {c * 1000:7.2f} ms  ({w / b_wall:5.2f} x wall, {c / b_cpu:5.2f} x CPU of {base})")
PY
}

for font in urw/uhvr8a ams-cm/cmr10 more/DejaVuSans; do
  stem=$(basename "$font")
  mkdir -p "$work/$stem"
  cp "$corpus/$font.pfb" "$corpus/$font.pfm" "$work/$stem/"
  cd "$work/$stem"
  echo "== $stem ($(stat -c %s "$stem.pfb") bytes of font; $rounds rounds of $runs runs)"
  # Each writes a new file each run, as a user's first conversion does.
  # Each command writes its own file, removed before each of its runs.
  commands=(-n "kelmetra --otf" "$kelmetra --otf --quiet --font $stem.pfb $stem.pfm out.otf"
            -n "tx -cff +b" "$tx -cff +b $stem.pfb tx.cff")
  prepare=(--prepare "rm -f out.otf" --prepare "rm -f tx.cff")
  if [ -n "$before" ]; then
    commands+=(-n "before --otf" "$before --otf --quiet --font $stem.pfb $stem.pfm before.otf"
               -n "kelmetra --font" "$kelmetra --quiet --font $stem.pfb $stem.pfm out.afm"
               -n "before --font" "$before --quiet --font $stem.pfb $stem.pfm before.afm")
    for made in before.otf out.afm before.afm; do prepare+=(--prepare "rm -f $made"); done
    # The default mode where it converts the PFM (it refuses the AMS ones).
    if "$kelmetra" --quiet "$stem.pfm" out1.afm >/dev/null 2>&1; then
      commands+=(-n "kelmetra (AFM)" "$kelmetra --quiet $stem.pfm out1.afm"
                 -n "before (AFM)" "$before --quiet $stem.pfm before1.afm")
      prepare+=(--prepare "rm -f out1.afm" --prepare "rm -f before1.afm")
    fi
  fi
  # hyperfine runs one command's runs in a row, so a machine that drifts
  # favours one side: ROUNDS rounds, the order reversed every other one.
  jsons=()
  for round in $(seq "$rounds"); do
    order=("${commands[@]}") steps=("${prepare[@]}")
    if [ $((round % 2)) = 0 ]; then
      order=() steps=()
      for ((i = ${#commands[@]} - 3; i >= 0; i -= 3)); do
        order+=("${commands[@]:i:3}") steps+=("${prepare[@]:i/3*2:2}")
      done
    fi
    hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/$stem.$round.json" \
      "${steps[@]}" "${order[@]}" >/dev/null 2>&1
    jsons+=("$work/$stem.$round.json")
  done
  [ -s out.otf ] || { echo "compare-otf-tx.sh: no out.otf after the runs on $stem" >&2; exit 1; }
  if [ -n "$before" ] && ! cmp -s out.otf before.otf; then
    echo "compare-otf-tx.sh: $stem: this build's font differs from the one before" >&2
    exit 1
  fi
  echo "  sizes: OpenType font $(stat -c %s out.otf) bytes, tx's bare CFF $(stat -c %s tx.cff) bytes"
  report "${jsons[@]}"
  # Instructions, which a shared machine's load does not move: one run of
  # each under callgrind, when valgrind is there.
  if command -v valgrind >/dev/null; then
    for ((i = 0; i < ${#commands[@]}; i += 3)); do
      # shellcheck disable=SC2086  # the command as hyperfine splits it
      count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null ${commands[i + 2]} 2>&1 \
        >/dev/null | sed -n 's/.*refs: *//p')
      printf '  %-16s %s instructions\n' "${commands[i + 1]}" "$count"
    done
  fi
  cd "$root"
done
