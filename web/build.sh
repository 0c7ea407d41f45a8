#!/usr/bin/env bash
# Builds the playground page into the folder OUT: OUT/index.html, one file
# that holds the library compiled to WebAssembly (with web/rix_web.cpp, the
# call the page's worker makes), the worker, the page's script and the
# examples of examples/. It opens from file:// or from any static web
# server, and asks for nothing outside itself.
#
#   bash web/build.sh OUT
#
# emscripten (Debian's package) is installed with apt-get when missing,
# which needs root; without it the script says so and fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -ne 1 ]; then
  echo "usage: bash web/build.sh OUT" >&2
  exit 2
fi
mkdir -p "$1"
out="$(cd "$1" && pwd)"

if ! command -v emcc >/dev/null 2>&1; then
  if [ "$(id -u)" != 0 ]; then
    echo "build.sh: emscripten is missing, and only root may install it" >&2
    exit 1
  fi
  echo "build.sh: installing emscripten with apt-get"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends emscripten >/dev/null; }; then
    echo "build.sh: could not install emscripten" >&2
    exit 1
  fi
fi
# Debian's emscripten finds its JavaScript parser (acorn) among Debian's
# node modules.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# The library's sources as CMakeLists.txt lists them, with the POSIX
# platform file (emscripten gives the POSIX calls).
mapfile -t sources < <(awk '
  /^set\(RIX_SOURCES/ { inside = 1; next }
  inside && /^\)/ { inside = 0 }
  inside { gsub(/[ \t]/, ""); if ($0 == "${RIX_PLATFORM_SOURCE}") print "src/base/platform.cpp"; else if ($0 != "") print }
' "$root/CMakeLists.txt")
if [ ${#sources[@]} -eq 0 ]; then
  echo "build.sh: found no sources in CMakeLists.txt" >&2
  exit 1
fi
sources+=(web/rix_web.cpp)

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
flags=(-std=c++20 -O2 -fno-exceptions -fno-rtti -DNDEBUG -DRIX_NO_WIDE_SCANS
       -Wall -Wextra -Werror -I"$root/include" -I"$root/src")
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
echo "build.sh: compiling ${#sources[@]} sources with emcc ($(emcc -dumpversion))"
failed="$scratch/failed"
object_of() { echo "$scratch/$(echo "$1" | tr / _).o"; }
running=0
for source in "${sources[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  { emcc "${flags[@]}" -c "$root/$source" -o "$(object_of "$source")" || echo "$source" >>"$failed"; } &
  running=$((running + 1))
done
wait
if [ -s "$failed" ]; then
  echo "build.sh: did not compile: $(tr '\n' ' ' <"$failed")" >&2
  exit 1
fi
objects=()
for source in "${sources[@]}"; do objects+=("$(object_of "$source")"); done

# One module made for a worker, its WebAssembly inside it: the page makes
# the worker from this text, so nothing is loaded by URL.
emcc -O2 "${objects[@]}" -o "$scratch/rix.js" \
  -sENVIRONMENT=web,worker -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=createRix \
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sFILESYSTEM=0 \
  -sEXPORTED_FUNCTIONS=_rix_web_run,_rix_web_result_size,_malloc,_free

python3 "$root/web/assemble.py" "$scratch/rix.js" "$root/examples" "$out/index.html"
echo "build.sh: made $out/index.html ($(wc -c <"$out/index.html") bytes)"
