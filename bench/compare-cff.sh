#!/usr/bin/env bash
# The CFF table of every corpus PFB beside afdko's `tx -cff +b`: the sizes,
# and how many glyphs FreeType renders to the PFB's bitmaps from each, at
# 10, 16 and 48 ppem, without and with hinting. One line a font, then the
# totals; FLOOR=PATH also writes the hinted counts of tx, the floor the
# corpus test holds the table to. From the repo root:
#   bash bench/compare-cff.sh > /tmp/cff.txt   (build dir: build, or $BUILD_DIR,
#                                               configured with KELMETRA_BENCH=ON;
#                                               fonts from $KELMETRA_CORPUS or
#                                               ../shared/corpus)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
corpus=${KELMETRA_CORPUS:-$root/../shared/corpus}
tx=${TX:-/usr/libexec/afdko/tx}

[ -x "$tx" ] || { echo "compare-cff.sh: no tx at $tx" >&2; exit 2; }
[ -d "$corpus" ] || { echo "compare-cff.sh: no fonts at $corpus" >&2; exit 2; }
cmake --build "$build" -j"$(nproc)" --target kelmetra_cff_dump kelmetra_render_compare >/dev/null
dump=$build/bench/kelmetra_cff_dump
compare=$build/tests/kelmetra_render_compare

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-cff.XXXXXX")
trap 'rm -rf "$work"' EXIT
[ -z "${FLOOR:-}" ] || : > "$FLOOR"

# Counts in the order the comparison prints them: unhinted 10 16 48, hinted 10 16 48.
counts() { "$compare" "$1" "$2" | awk '{ printf "%s ", $3 } END { printf "\n" }'; }

printf '%-12s %6s %8s %8s %7s  %-23s %-23s %s\n' font glyphs tx ours size "tx (u10 u16 u48 h10 h16 h48)" ours warnings
for pfb in "$corpus"/urw/*.pfb "$corpus"/ams-cm/*.pfb "$corpus"/more/*.pfb; do
  name=$(basename "$pfb" .pfb)
  "$tx" -cff +b "$pfb" "$work/tx.cff" 2>/dev/null
  "$dump" "$pfb" "$work/ours.cff" 2>"$work/warnings"
  glyphs=$("$compare" "$pfb" "$work/ours.cff" | awk 'NR == 1 { print $4 }')
  tx_counts=$(counts "$pfb" "$work/tx.cff")
  ours_counts=$(counts "$pfb" "$work/ours.cff")
  tx_size=$(stat -c %s "$work/tx.cff")
  ours_size=$(stat -c %s "$work/ours.cff")
  printf '%-12s %6s %8s %8s %+6.2f%%  %-23s %-23s %s\n' "$name" "$glyphs" "$tx_size" "$ours_size" \
    "$(echo "scale=4; 100 * ($ours_size - $tx_size) / $tx_size" | bc)" "$tx_counts" "$ours_counts" \
    "$(wc -l < "$work/warnings")"
  [ -z "${FLOOR:-}" ] || echo "$name $(echo "$tx_counts" | cut -d' ' -f4-6)" >> "$FLOOR"
done | tee "$work/table"
awk '{ g += $2; t += $3; o += $4; for (i = 0; i < 6; i++) { tc[i] += $(6 + i); oc[i] += $(12 + i) } }
     END { printf "total: %d glyphs, tx %d bytes, ours %d bytes (%+.2f%%)\n", g, t, o, 100 * (o - t) / t;
           printf "equal bitmaps, tx:   %d %d %d  hinted %d %d %d\n", tc[0], tc[1], tc[2], tc[3], tc[4], tc[5];
           printf "equal bitmaps, ours: %d %d %d  hinted %d %d %d\n", oc[0], oc[1], oc[2], oc[3], oc[4], oc[5] }' \
  "$work/table"
