#!/usr/bin/env bash
# Checks the manual page, the install rules and the Debian package.
# Usage: scripts/check-docs.sh [BUILD_DIR]   (default: build, in the tree)
# BUILD_DIR must already be configured and built. Nothing is installed on
# this machine: the install and the package go to temporary directories.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
[[ -d $build ]] || { echo "check-docs: no build directory $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
manpage=$build/kelmetra.1
sample=$root/samples/sample.pfm

for tool in groff cmake cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "check-docs: $tool is missing" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "check-docs: FAIL: $*" >&2; exit 1; }

# The manual page renders without a single warning, and its version is the
# project's.
echo "== manual page"
groff -man -ww -z "$manpage" 2>"$tmp/groff.err" || fail "groff exited non-zero"
if [[ -s $tmp/groff.err ]]; then
  cat "$tmp/groff.err" >&2
  fail "groff warned about $manpage"
fi
version=$(sed -n 's/^project(kelmetra VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ -n $version ]] || fail "no project version in CMakeLists.txt"
grep -q "^\.TH KELMETRA 1 .*\"Kelmetra $version\"" "$manpage" \
  || fail "the .TH line of $manpage does not name Kelmetra $version"

# The install rules put the binary and the manual page in place.
echo "== cmake --install"
cmake --install "$build" --prefix "$tmp/inst" >"$tmp/install.log" \
  || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
[[ -x $tmp/inst/bin/kelmetra ]] || fail "bin/kelmetra was not installed"
[[ -f $tmp/inst/share/man/man1/kelmetra.1 ]] || fail "share/man/man1/kelmetra.1 was not installed"
cmp -s "$manpage" "$tmp/inst/share/man/man1/kelmetra.1" || fail "the installed manual page differs"

# The package holds the binary and the manual page under /usr, and nothing
# else.
echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
debs=("$tmp"/pkg/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no single .deb"
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb"
dpkg-deb -I "$deb"
[[ $(dpkg-deb -f "$deb" Package) == kelmetra ]] || fail "package name is not kelmetra"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version is not $version"
dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' >"$tmp/files"
for f in ./usr/bin/kelmetra ./usr/share/man/man1/kelmetra.1.gz; do
  grep -qxF "$f" "$tmp/files" || fail "package lacks $f"
done
if grep -vxF -e ./usr/bin/kelmetra -e ./usr/share/man/man1/kelmetra.1.gz "$tmp/files" >"$tmp/extra"; then
  cat "$tmp/extra" >&2
  fail "package holds files it should not"
fi

# The packaged files work: the manual page still renders cleanly and the
# binary converts the sample.
echo "== packaged files"
dpkg-deb -x "$deb" "$tmp/root"
bin=$tmp/root/usr/bin/kelmetra
gzip -dc "$tmp/root/usr/share/man/man1/kelmetra.1.gz" | cmp -s - "$manpage" \
  || fail "the packaged manual page differs from $manpage"
banner=$("$bin" </dev/null 2>&1 | head -n 6 | tr -d '\r' || true)
grep -qxF "Kelmetra v $version" <<<"$banner" || fail "the banner does not show Kelmetra v $version"
if [[ -f $sample ]]; then
  status=0
  "$bin" "$sample" </dev/null >"$tmp/sample.out" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    cat "$tmp/sample.out" >&2
    fail "kelmetra $sample exited $status"
  fi
  grep -q '^StartFontMetrics 3\.0' "$tmp/sample.out" || fail "no StartFontMetrics 3.0 for $sample"
  echo "sample converted"
else
  echo "skipped: $sample does not exist yet"
fi

echo "check-docs: OK"
