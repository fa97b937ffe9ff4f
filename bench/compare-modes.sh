#!/usr/bin/env bash
# Every mode of two builds over the corpus, byte for byte: standard output,
# standard error, exit status and every file written, for the default mode
# (AFM and /Verbose, to standard output and to a file), --font, --check,
# --check --json, --check --font and --batch (the corpus as it is, one
# thread and many, a second batch over the first's files, and a folder whose
# PFMs find their fonts by FontName alone), and the OpenType font of --otf
# (with its PFM, with --no-pfm, and --batch --otf). Each build runs in a folder of
# its own under the same relative names, so the messages can be compared.
#   bash bench/compare-modes.sh BINARY_A BINARY_B   (fonts from
#     $KELMETRA_CORPUS or ../shared/corpus; KEEP=1 keeps the work folder)
# Exit status 0 when every byte is the same, 1 with the differences listed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(cd "${KELMETRA_CORPUS:-$root/../shared/corpus}" && pwd)
[ $# = 2 ] || { echo "usage: compare-modes.sh BINARY_A BINARY_B" >&2; exit 2; }
a=$(realpath "$1")
b=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/kelmetra-modes.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

# One run: NAME, then the arguments; its streams and status under log/.
run() {
  local name=$1
  shift
  local status=0
  "$kelmetra" "$@" >"log/$name.out" 2>"log/$name.err" </dev/null || status=$?
  echo "$status" >"log/$name.status"
}

modes() {
  kelmetra=$1
  mkdir -p "$2" && cd "$2"
  cp -r "$corpus" corpus
  # PFMs whose base names match no font, beside a folder of the fonts.
  mkdir -p byname/pfm byname/fonts
  for pfm in corpus/urw/*.pfm corpus/more/*.pfm; do
    cp "$pfm" "byname/pfm/x$(basename "$pfm")"
  done
  cp corpus/urw/*.pfb corpus/more/*.pfb byname/fonts/
  mkdir -p log out/default out/verbose out/font out/otf out/otf-alone
  local pfm stem folder
  for pfm in corpus/*/*.pfm; do
    folder=$(basename "$(dirname "$pfm")")
    stem=$folder-$(basename "$pfm" .pfm)
    run "default-$stem" "$pfm"
    run "default-file-$stem" "$pfm" "out/default/$stem.afm"
    run "verbose-$stem" /Verbose "$pfm"
    run "verbose-file-$stem" /Verbose "$pfm" "out/verbose/$stem.lst"
    run "check-$stem" --check "$pfm"
    run "check-json-$stem" --check --json "$pfm"
    if [ -f "${pfm%.pfm}.pfb" ]; then
      run "font-$stem" --font "${pfm%.pfm}.pfb" "$pfm"
      run "font-file-$stem" --font "${pfm%.pfm}.pfb" "$pfm" "out/font/$stem.afm"
      run "check-font-$stem" --check --font "${pfm%.pfm}.pfb" "$pfm"
      run "otf-$stem" --otf --font "${pfm%.pfm}.pfb" "$pfm" "out/otf/$stem.otf"
      run "otf-alone-$stem" --otf --no-pfm --font "${pfm%.pfm}.pfb" "out/otf-alone/$stem.otf"
    fi
  done
  run check-all --check corpus/*/*.pfm
  run check-json-all --check --json corpus/*/*.pfm
  run batch --batch --output-dir out/batch corpus
  run batch-again --batch --output-dir out/batch corpus
  run batch-one-thread --batch --jobs 1 --output-dir out/batch-1 corpus/urw corpus/ams-cm
  run batch-quiet --batch --quiet --output-dir out/batch-quiet corpus/more corpus/xypic
  run batch-by-name --batch --output-dir out/batch-by-name byname/pfm byname/fonts
  run batch-by-name-1 --batch --jobs 1 --output-dir out/batch-by-name-1 byname/pfm byname/fonts
  run batch-no-fonts --batch --output-dir out/batch-no-fonts byname/pfm
  run batch-otf --batch --otf --output-dir out/batch-otf corpus/urw corpus/ams-cm corpus/more
  run batch-otf-1 --batch --otf --jobs 1 --output-dir out/batch-otf-1 corpus/more
  run batch-missing --batch --output-dir out/batch-missing corpus/nothing-here
  run font-missing --font corpus/urw/none.pfb corpus/urw/uagd8a.pfm
  run default-missing corpus/urw/none
  run usage-error --unknown-option x.pfm
  rm -rf corpus
}

(modes "$a" "$work/a")
(modes "$b" "$work/b")
if diff -r "$work/a" "$work/b" >"$work/differences"; then
  echo "compare-modes.sh: $(find "$work/a" -type f | wc -l) files each, all the same"
  exit 0
fi
head -50 "$work/differences"
echo "compare-modes.sh: the two builds differ" >&2
exit 1
