#!/usr/bin/env bash
# rix on Windows: cross-builds rix.exe with the mingw-w64 toolchain, runs
# every end-to-end case table and the stream tests that Windows has against
# it under wine, and makes the zip.
#
#   bash tests/windows.sh [build directory, default build-windows]
#
# The toolchain (Debian package g++-mingw-w64-x86-64) and wine (wine64) are
# installed with apt-get when missing, which needs root; without them the
# script says what is missing and fails. The unit and library tests are not
# built: GoogleTest is not there for the cross compiler; the platform's
# calls have a test program of their own (tests/windows/platform_test.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-windows}"
jobs="$(nproc)"
started=$SECONDS

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
# Debian's wine64 puts its 64-bit loader here; it is run directly, past the
# wine launcher, which looks for a 32-bit wine at every start.
# The launchers in /usr/bin come with the package wine, which is only
# recommended, so the loader and the server are taken from there.
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine64" ] && [ -x "$wineserver" ] || missing+=(wine64)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "windows.sh: ${missing[*]} missing, and only root may install them" >&2
    exit 1
  fi
  echo "windows.sh: installing ${missing[*]} with apt-get"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
    echo "windows.sh: could not install ${missing[*]}" >&2
    exit 1
  fi
fi

cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DRIX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs"
cmake --build "$build" -j"$jobs" --target rix_windows_tests

# wine quiet, in a prefix of this run's own, made once: every case then
# starts rix.exe in a prefix that is ready.
scratch="$(mktemp -d)"
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
"$wine64" wineboot -i >/dev/null 2>&1
# The server stays up between runs, not for three seconds after each.
"$wineserver" -p >/dev/null 2>&1 || true

# The platform's calls: descriptors that are not open, the caller's modes,
# the line-end state of a run, reads that stop at an offset, arguments that
# are not text.
"$wine64" "$build/rix_windows_tests.exe" "$build/rix.exe"
python3 tests/run_cases.py --rix "$build/rix.exe" --wrapper "$wine64" --windows --jobs "$jobs" tests/cases/*.cases
# A regular standard input left just after the last line used, CR LF line
# ends included.
python3 tests/stream_test.py --rix "$build/rix.exe" --wrapper "$wine64" --windows

(cd "$build" && cpack -G ZIP >/dev/null)
zip="$(ls "$build"/rix-*-windows-x86_64.zip)"
python3 - "$zip" <<'PYTHON'
import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
expected = ["LICENSE.txt", "rix.exe", "rix.txt"]
if names != expected:
    sys.exit("windows.sh: the zip holds %s, not %s" % (names, expected))
print("%s: %s" % (sys.argv[1], ", ".join(names)))
PYTHON
echo "windows.sh: done in $((SECONDS - started)) s"
