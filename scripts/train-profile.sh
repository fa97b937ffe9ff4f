#!/usr/bin/env bash
# The training runs of a profile-guided build (cmake/Profile.cmake): the
# instrumented kelmetra of BUILD run in every mode over the generated fonts,
# the conversions to OpenType and to the complete AFM weighted as users run
# them. The profile is made afresh: counts of an older build would mix in.
#   bash scripts/train-profile.sh BUILD PROFILE_DIR
set -euo pipefail
build=$1
profile=$2
rm -rf "$profile"
fonts=$build/training
rm -rf "$fonts"
mkdir -p "$fonts/out" "$fonts/batch" "$fonts/batch-otf"
"$build/kelmetra_training_fonts" "$fonts"
k=$build/kelmetra
# Messages and outputs are not what is trained; exit statuses vary by mode.
run() { "$k" "$@" >/dev/null 2>&1 || true; }
cd "$fonts"
for font in trainr traini trainb trainbi trainl; do
  for _ in 1 2 3; do
    rm -f "out/$font.otf"
    run --otf --quiet --font "$font.pfb" "$font.pfm" "out/$font.otf"
  done
  rm -f "out/$font.afm"
  run --quiet --font "$font.pfb" "$font.pfm" "out/$font.afm"
  run --otf --no-pfm --font "$font.pfb" "out/$font-alone.otf"
  run "$font.pfm" "out/$font-default.afm"
  run /Verbose "$font.pfm"
  run --check --font "$font.pfb" "$font.pfm"
  run --check --json "$font.pfm"
done
run --batch --quiet --output-dir batch .
run --batch --otf --quiet --output-dir batch-otf .
[ -n "$(ls -A "$profile" 2>/dev/null)" ] || { echo "train-profile: the runs left no profile in $profile" >&2; exit 1; }
