#!/usr/bin/env bash
# The CFF table of every corpus PFB beside afdko's `tx -cff +b`: the sizes,
# and how many glyphs FreeType renders to the PFB's bitmaps from each, at
# 10, 16 and 48 ppem, without and with hinting: a Markdown table, a row a
# font, then the totals. FLOOR=PATH also writes each font's hinted counts,
# tx's then ours, for tests/cff_hinted_floor.txt. From the repo root:
#   bash bench/compare-cff.sh > /tmp/cff.txt   (build dir: build, or $BUILD_DIR,
#                                               configured with KELMETRA_BENCH=ON;
#                                               fonts from $KELMETRA_CORPUS or
#                                               ../shared/corpus)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tx=${TX:-/usr/libexec/afdko/tx}

bench_need "$tx" -- afdko-bin
bench_corpus
cmake --build "$build" -j"$(nproc)" --target kelmetra_cff_dump kelmetra_render_compare >/dev/null
dump=$build/bench/kelmetra_cff_dump
compare=$build/tests/kelmetra_render_compare
bench_work cff
[ -z "${FLOOR:-}" ] || : > "$FLOOR"
: > "$work/raw"

# Counts in the order the comparison prints them: unhinted 10 16 48, hinted 10 16 48.
counts() { "$compare" "$1" "$2" | awk '{ printf "%s ", $3 } END { printf "\n" }'; }

# A Markdown table: the unhinted counts of both, then the hinted ones.
echo '| font | glyphs | tx bytes | ours bytes | size | unhinted tx | unhinted ours | hinted tx (10 16 48) | hinted ours (10 16 48) | warnings |'
echo '| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |'
for pfb in "$corpus"/urw/*.pfb "$corpus"/ams-cm/*.pfb "$corpus"/more/*.pfb; do
  name=$(basename "$pfb" .pfb)
  "$tx" -cff +b "$pfb" "$work/tx.cff" 2>/dev/null
  "$dump" "$pfb" "$work/ours.cff" 2>"$work/warnings"
  read -r -a t <<< "$(counts "$pfb" "$work/tx.cff")"
  read -r -a o <<< "$(counts "$pfb" "$work/ours.cff")"
  glyphs=$("$compare" "$pfb" "$work/ours.cff" | awk 'NR == 1 { print $4 }')
  tx_size=$(stat -c %s "$work/tx.cff")
  ours_size=$(stat -c %s "$work/ours.cff")
  # Unhinted: the fewest equal glyphs over the three sizes.
  tu=$(printf '%s\n' "${t[@]:0:3}" | sort -n | head -1)
  ou=$(printf '%s\n' "${o[@]:0:3}" | sort -n | head -1)
  echo "$name $glyphs $tx_size $ours_size ${t[*]} ${o[*]} $(wc -l < "$work/warnings")" >> "$work/raw"
  printf '| %s | %s | %s | %s | %+.2f %% | %s | %s | %s %s %s | %s %s %s | %s |\n' "$name" "$glyphs" \
    "$tx_size" "$ours_size" "$(echo "scale=4; 100 * ($ours_size - $tx_size) / $tx_size" | bc)" "$tu" "$ou" \
    "${t[3]}" "${t[4]}" "${t[5]}" "${o[3]}" "${o[4]}" "${o[5]}" "$(wc -l < "$work/warnings")"
  [ -z "${FLOOR:-}" ] || echo "$name ${t[3]} ${t[4]} ${t[5]} ${o[3]} ${o[4]} ${o[5]}" >> "$FLOOR"
done
echo
awk '{ g += $2; t += $3; o += $4; for (i = 0; i < 6; i++) { tc[i] += $(5 + i); oc[i] += $(11 + i) }
       d = 100 * ($4 - $3) / $3; if (d > worst) { worst = d; font = $1 }
       if ($14 < $8 || $15 < $9 || $16 < $10) short++ }
     END { printf "Total: %d glyphs; tx %d bytes, ours %d bytes (%+.2f %%), the most on one font %+.2f %% (%s).\n",
                  g, t, o, 100 * (o - t) / t, worst, font;
           printf "Equal bitmaps unhinted at 10, 16, 48 ppem: tx %d %d %d, ours %d %d %d.\n",
                  tc[0], tc[1], tc[2], oc[0], oc[1], oc[2];
           printf "Equal bitmaps hinted at 10, 16, 48 ppem: tx %d %d %d, ours %d %d %d; %d fonts short of tx somewhere.\n",
                  tc[3], tc[4], tc[5], oc[3], oc[4], oc[5], short }' "$work/raw"
