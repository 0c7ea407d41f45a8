#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds.
#   fuzz/run.sh [seconds per target] [parallel jobs per target]
# Findings (crashes, sanitizer reports, time-outs) land in fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
jobs="${2:-1}"

CXX=clang++ cmake -S . -B build-fuzz -DRIX_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"

mkdir -p fuzz/artifacts
pids=()
for target in script run pieces paths; do
  work="fuzz/corpus-work/$target"
  mkdir -p "$work"
  # The committed seeds start the search (the targets that compare two runs
  # take fuzz_run's); what the fuzzer finds stays in the work folder for
  # the next run.
  seeds="fuzz/corpus/$target"
  [ -d "$seeds" ] || seeds="fuzz/corpus/run"
  ./build-fuzz/fuzz/fuzz_$target "$work" "$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="fuzz/artifacts/$target-" \
    -fork="$jobs" >"fuzz/artifacts/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in script run pieces paths; do
  echo "== fuzz_$target"
  grep -E '^(#[0-9]+|stat::|==[0-9]+==ERROR|SUMMARY|INFO: fuzzed)' "fuzz/artifacts/$target.log" | tail -6 || true
  ls fuzz/artifacts/fuzz_*"$target"* 2>/dev/null || true
done
exit "$status"
