#!/usr/bin/env bash
# The Windows build: cross-builds kelmetra.exe and the unit tests with
# MinGW-w64, runs the tests under Wine, compares kelmetra.exe with the Linux
# build on every corpus file byte for byte, asks GDI for the fonts --otf
# writes (scripts/check-gdi-fonts.sh), and checks the release zip.
# Usage: scripts/check-windows.sh [LINUX_BUILD_DIR]   (default: build)
# The Linux build is configured and built here when it is missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
linux_build=$(realpath -m "${1:-build}")
win_build=$root/build-windows
jobs=${KELMETRA_JOBS:-8}
start=$SECONDS

fail() { echo "check-windows: FAIL: $*" >&2; exit 1; }
step() { echo "== $* ($((SECONDS - start)) s)"; }

if [[ $(id -u) = 0 ]] && command -v apt-get >/dev/null; then
  need=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
  [[ -x /usr/lib/wine/wine64 ]] || need+=(wine64)
  [[ -d /usr/src/googletest ]] || need+=(googletest)
  command -v zip >/dev/null || need+=(zip)
  command -v unzip >/dev/null || need+=(unzip)
  command -v groff >/dev/null || need+=(groff)
  command -v dpkg-source >/dev/null || need+=(dpkg-dev)
  if ((${#need[@]})); then
    step "installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/tmp/check-windows-apt.log 2>&1 \
      || { tail -20 /tmp/check-windows-apt.log >&2; fail "apt-get install ${need[*]} failed"; }
  fi
fi
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump cmake cpack unzip groff; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine || true)
[[ -n $wine && -x $wine ]] || fail "wine64 is missing"

# Wine's own messages stay out of standard error, and its prefix stays in
# the build tree; one server serves every run.
export WINEDEBUG=-all WINEPREFIX=$win_build/wineprefix
mkdir -p "$win_build"
wine_server=$(dirname "$wine")/wineserver
[[ -x $wine_server ]] || wine_server=$(command -v wineserver)
tmp=$(mktemp -d)
trap '"$wine_server" -k 2>/dev/null || true; rm -rf "$tmp"' EXIT
step "Wine prefix"
# The first start creates the prefix, and its messages are not ours.
"$wine" cmd /c exit >"$tmp/wine-prefix.log" 2>&1 || { cat "$tmp/wine-prefix.log" >&2; fail "Wine does not start"; }
"$wine_server" -p 2>/dev/null || true  # already running is fine

step "FreeType for the target"
bash "$root/scripts/build-freetype.sh" "$win_build" windows

step "cross build"
cmake --preset windows >/dev/null
cmake --build "$win_build" -j"$jobs"
exe=$win_build/kelmetra.exe
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "DLLs: $(echo $dlls)"
while read -r dll; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll | api-ms-win-*) ;;
    *) fail "kelmetra.exe needs $dll, which Windows does not ship" ;;
  esac
done <<<"$dlls"

# FreeType is linked in, statically (the DLL list above has no freetype).
if "$wine" "$exe" --font x </dev/null 2>&1 | grep -q 'without FreeType'; then
  fail "kelmetra.exe has no --font mode: FreeType for the target was not found"
fi

step "unit tests under Wine"
ctest --test-dir "$win_build" --output-on-failure

if [[ ! -x $linux_build/kelmetra ]]; then
  step "Linux build for the comparison"
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$linux_build" -j"$jobs" --target kelmetra
fi

corpus=${KELMETRA_CORPUS:-$root/../shared/corpus}
if [[ ! -d $corpus ]]; then
  echo "check-windows: no corpus at $corpus; comparison skipped"
else
  step "corpus comparison with the Linux build"
  corpus=$(cd "$corpus" && pwd)
  # Both programs run in a directory of the same layout, with the same
  # relative names, so every name they print is the same.
  for side in linux win; do
    mkdir -p "$tmp/$side/out" "$tmp/$side/res" "$tmp/$side/err"
    ln -s "$corpus" "$tmp/$side/corpus"
  done
  (cd "$tmp/linux" && find -L corpus -type f | LC_ALL=C sort) >"$tmp/files"
  [[ -s $tmp/files ]] || fail "no files in $corpus"
  # The PFMs with a Type 1 font beside them, for --font.
  while read -r file; do
    [[ ${file,,} = *.pfm ]] || continue
    [[ -f $corpus/${file#corpus/} && ( -f $tmp/linux/${file%.*}.pfb || -f $tmp/linux/${file%.*}.PFB ) ]] \
      && echo "$file"
  done <"$tmp/files" >"$tmp/fonts"
  if [[ ! -s $tmp/fonts ]]; then
    echo "check-windows: no PFM with a .pfb beside it; --font not compared"
  elif "$linux_build/kelmetra" --font x </dev/null 2>&1 | grep -q 'without FreeType'; then
    fail "the Linux build in $linux_build has no --font mode: it was built without FreeType"
  fi
  # --otf where both builds have it.
  otf=0
  if "$linux_build/kelmetra" --help 2>&1 | grep -q -- '--otf' &&
    "$wine" "$exe" --help 2>&1 | grep -q -- '--otf'; then
    otf=1
  else
    echo "check-windows: no --otf in both builds; OpenType fonts not compared"
  fi
  # One job: side, mode, file. Each writes standard output, the exit status
  # and the output file under res/ and out/, and its standard error under
  # err/ (not compared: the Windows reasons may be Windows' own texts).
  run_job() {
    local side=$1 mode=$2 file=$3 key=$4 program
    if [[ $side = win ]]; then program=("$wine" "$exe"); else program=("$linux_build/kelmetra"); fi
    cd "$tmp/$side"
    if [[ $mode = afm ]]; then
      "${program[@]}" "$file" >"res/$key.stdout" 2>>"err/$key" </dev/null && rc=0 || rc=$?
      echo "$rc" >"res/$key.rc"
      "${program[@]}" "$file" "out/$key.afm" >"res/$key.file.stdout" 2>>"err/$key" </dev/null \
        && rc=0 || rc=$?
      echo "$rc" >"res/$key.file.rc"
    elif [[ $mode = otf ]]; then
      # The OpenType font: the same bytes on both systems.
      local font=${file%.*}.pfb
      [[ -f $font ]] || font=${file%.*}.PFB
      "${program[@]}" --otf --font "$font" "$file" "out/$key.otf" >"res/$key.otf.stdout" \
        2>>"err/$key" </dev/null && rc=0 || rc=$?
      echo "$rc" >"res/$key.otf.rc"
    elif [[ $mode = font ]]; then
      # The complete AFM: the PFM with the Type 1 font beside it.
      local font=${file%.*}.pfb
      [[ -f $font ]] || font=${file%.*}.PFB
      "${program[@]}" --font "$font" "$file" >"res/$key.font.stdout" 2>>"err/$key" </dev/null \
        && rc=0 || rc=$?
      echo "$rc" >"res/$key.font.rc"
      "${program[@]}" --font "$font" "$file" "out/$key.font.afm" >"res/$key.fontfile.stdout" \
        2>>"err/$key" </dev/null && rc=0 || rc=$?
      echo "$rc" >"res/$key.fontfile.rc"
    else
      "${program[@]}" /v "$file" >"res/$key.v.stdout" 2>>"err/$key" </dev/null && rc=0 || rc=$?
      echo "$rc" >"res/$key.v.rc"
      "${program[@]}" /v "$file" "out/$key.lst" >"res/$key.vfile.stdout" 2>>"err/$key" </dev/null \
        && rc=0 || rc=$?
      echo "$rc" >"res/$key.vfile.rc"
      # Standard input as a pipe, read byte for byte.
      "${program[@]}" /v <"$file" >"res/$key.stdin.stdout" 2>>"err/$key" && rc=0 || rc=$?
      echo "$rc" >"res/$key.stdin.rc"
    fi
  }
  # Wine now and then fails to start a program, or loses its standard
  # output, about once in a thousand runs and at any load; a Windows job whose
  # results differ from the Linux job's therefore runs again, up to twice,
  # and every retry is told.
  run_one() {
    local side=$1 mode=$2 file=$3 key attempt f same
    key=$(printf '%s' "$file" | tr '/' '_')
    # The files this job writes, and no other job.
    local -a mine
    case $mode in
      afm) mine=(res/$key.stdout res/$key.rc res/$key.file.stdout res/$key.file.rc out/$key.afm) ;;
      otf) mine=(res/$key.otf.stdout res/$key.otf.rc out/$key.otf) ;;
      font) mine=(res/$key.font.stdout res/$key.font.rc res/$key.fontfile.stdout
                  res/$key.fontfile.rc out/$key.font.afm) ;;
      *) mine=(res/$key.v.stdout res/$key.v.rc res/$key.vfile.stdout res/$key.vfile.rc
               res/$key.stdin.stdout res/$key.stdin.rc out/$key.lst) ;;
    esac
    for attempt in 1 2 3; do
      run_job "$side" "$mode" "$file" "$key"
      [[ $side = win ]] || return 0
      same=1
      for f in "${mine[@]}"; do
        if [[ -e $tmp/linux/$f || -e $tmp/win/$f ]]; then
          cmp -s "$tmp/linux/$f" "$tmp/win/$f" || same=0
        fi
      done
      ((same)) && return 0
      echo "$mode $file (attempt $attempt)" >>"$tmp/retries"
      # The last attempt's results stay for the comparison that follows.
      ((attempt < 3)) || return 0
      for f in "${mine[@]}"; do rm -f "$tmp/win/$f"; done
    done
  }
  export -f run_job run_one
  export tmp wine exe linux_build
  jobs_of() {
    for mode in afm verbose; do
      sed "s|^|$1 $mode |" "$tmp/files"
    done
    sed "s|^|$1 font |" "$tmp/fonts"
    ((otf)) && sed "s|^|$1 otf |" "$tmp/fonts"
    return 0
  }
  run_all() {
    tr '\n' '\0' | xargs -0 -P"$jobs" -n1 bash -c 'read -r side mode file <<<"$0"; run_one "$side" "$mode" "$file"'
  }
  # The Linux side first: each Windows job is held against it as it ends.
  jobs_of linux | run_all
  jobs_of win | run_all
  runs=$(find "$tmp/win/res" -name '*.rc' | wc -l)
  if [[ -s $tmp/retries ]]; then
    echo "check-windows: $(wc -l <"$tmp/retries") Windows runs differed and ran again:"
    sed 's/^/  /' "$tmp/retries"
  fi
  if ! diff -r "$tmp/linux/res" "$tmp/win/res" >"$tmp/diff" ||
    ! diff -r "$tmp/linux/out" "$tmp/win/out" >>"$tmp/diff"; then
    head -40 "$tmp/diff" >&2
    grep '^diff' "$tmp/diff" | head -5 | sed -E 's|.*/win/res/||; s/(\.(file|font|fontfile|otf|v|vfile|stdin))?\.(stdout|rc)$//' |
      sort -u | while read -r key; do sed "s|^|  $key: |" "$tmp/win/err/$key" 2>/dev/null; done >&2
    fail "kelmetra.exe differs from the Linux build ($(grep -c '^diff\|^Binary\|^Only' "$tmp/diff") files)"
  fi
  also=""
  ((otf)) && also=", also as OpenType"
  echo "$(wc -l <"$tmp/files") files ($(wc -l <"$tmp/fonts") with a font$also), $runs runs on each side: no byte differs"
fi

# Wine's own CreateSymbolicLinkW makes no link, so the unit tests cannot
# make one; a link of the host's is what Wine shows instead. Success replaces
# the file the link leads to and keeps the link; failure keeps both.
step "output through a link"
links=$tmp/links
mkdir -p "$links/sub"
cp samples/sample.pfm "$links/"
printf 'not a font' >"$links/bad.pfm"
(cd "$links" && "$linux_build/kelmetra" --quiet sample.pfm linux.afm >/dev/null)
for pfm in bad.pfm sample.pfm; do
  printf 'old' >"$links/sub/target.afm"
  ln -sfn sub/target.afm "$links/link.afm"
  (cd "$links" && "$wine" "$exe" --quiet "$pfm" link.afm >/dev/null 2>&1) || true
  [[ -L $links/link.afm ]] || fail "$pfm: kelmetra.exe replaced the link link.afm"
  if [[ $pfm = bad.pfm ]]; then
    [[ $(cat "$links/sub/target.afm") = old ]] || fail "a failed run changed the link's target"
  else
    cmp -s "$links/sub/target.afm" "$links/linux.afm" || fail "the link's target holds no AFM"
  fi
  leftover=$(cd "$links" && find . -name '.kelmetra-*')
  [[ -z $leftover ]] || fail "$pfm: temporary files left: $leftover"
done
echo "link kept, target replaced on success and kept on failure, no temporary file"

step "the --otf fonts under GDI"
bash "$root/scripts/check-gdi-fonts.sh" "$linux_build"

step "release zip"
version=$(sed -n 's/^project(kelmetra VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
zip=$win_build/kelmetra-$version-win64.zip
rm -f "$zip"
(cd "$win_build" && cpack -G ZIP >"$tmp/cpack.log") || { cat "$tmp/cpack.log" >&2; fail "cpack -G ZIP failed"; }
[[ -f $zip ]] || fail "cpack made no $zip"
listing=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
expected="kelmetra-$version-win64/README-windows.txt kelmetra-$version-win64/README.md "
expected+="kelmetra-$version-win64/kelmetra.exe kelmetra-$version-win64/kelmetra.html "
[[ $listing = "$expected" ]] || fail "the zip holds: $listing; expected: $expected"
mkdir -p "$tmp/zip"
unzip -q "$zip" -d "$tmp/zip"
# The Windows users' README: CR LF on every line, the version filled in, and
# every file of the zip named in it.
readme=$tmp/zip/kelmetra-$version-win64/README-windows.txt
[[ $(grep -c $'\r$' "$readme") = $(wc -l <"$readme") && -z $(tail -c1 "$readme") ]] \
  || fail "README-windows.txt has lines without CR LF"
grep -q "Kelmetra $version reads" "$readme" || fail "README-windows.txt does not give the version"
! grep -q '@[A-Z_]*@' "$readme" || fail "README-windows.txt has an unfilled @VARIABLE@"
for file in $listing; do
  grep -q "^  ${file##*/} " "$readme" || fail "README-windows.txt does not list ${file##*/}"
done
grep -q '<title>' "$tmp/zip/kelmetra-$version-win64/kelmetra.html" || fail "kelmetra.html is not HTML"
cp samples/sample.pfm "$tmp/zip/"
(cd "$tmp/zip" && "$wine" "kelmetra-$version-win64/kelmetra.exe" sample.pfm sample.afm >sample.out 2>&1) \
  || fail "the packaged kelmetra.exe failed on sample.pfm"
(cd "$tmp/zip" && "$linux_build/kelmetra" sample.pfm linux.afm >/dev/null)
cmp -s "$tmp/zip/sample.afm" "$tmp/zip/linux.afm" || fail "the packaged kelmetra.exe converts sample.pfm differently"
# And a complete AFM, with the first corpus font.
if [[ -s ${tmp}/fonts ]]; then
  pfm=$(head -1 "$tmp/fonts")
  pfb=${pfm%.*}.pfb
  [[ -f $tmp/linux/$pfb ]] || pfb=${pfm%.*}.PFB
  cp "$tmp/linux/$pfm" "$tmp/zip/font.pfm"
  cp "$tmp/linux/$pfb" "$tmp/zip/font.pfb"
  (cd "$tmp/zip" && "$wine" "kelmetra-$version-win64/kelmetra.exe" --font font.pfb font.pfm font.afm \
    >font.out 2>&1) || fail "the packaged kelmetra.exe failed on --font $pfb $pfm"
  (cd "$tmp/zip" && "$linux_build/kelmetra" --font font.pfb font.pfm linux-font.afm)
  cmp -s "$tmp/zip/font.afm" "$tmp/zip/linux-font.afm" \
    || fail "the packaged kelmetra.exe makes a different complete AFM of $pfm"
  echo "$(basename "$zip"): $(du -k "$zip" | cut -f1) KiB, converts the sample, and $pfm with --font"
else
  echo "$(basename "$zip"): $(du -k "$zip" | cut -f1) KiB, converts the sample"
fi

step "done"
