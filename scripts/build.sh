#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ONDV_BUILD_DIR).
#   scripts/build.sh                 everything: program, emulator, tests, benchmarks
#   scripts/build.sh TARGET...       only those targets (and what they need)
# ONDV_JOBS limits the parallel jobs (default: every core); it is the one job
# limit, so the tree's own compile-job cap is switched off.
# ONDV_WERROR=ON builds with warnings as errors (CI does).
# ONDV_DEBUG_INFO=OFF builds without debug information (CI's plain build).
# ONDV_PRECOMPILE_HEADERS=ON builds with precompiled headers (CI; default off).
# ONDV_UNITY_BUILD=ON compiles the library in batches (CI; default off).
# ONDV_ONLY_PLAIN_TESTS=ON builds, of the test programs, only those of the
# tests that cannot run under the sanitizers (CI's plain tree; default off).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDV_BUILD_DIR:-$root/build}
jobs=${ONDV_JOBS:-$(nproc)}
options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDV_COMPILE_JOBS=0)
for option in ONDV_WERROR ONDV_DEBUG_INFO ONDV_PRECOMPILE_HEADERS ONDV_UNITY_BUILD ONDV_ONLY_PLAIN_TESTS; do
  if [[ -n ${!option:-} ]]; then
    options+=("-D$option=${!option}")
  fi
done
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
targets=()
for t in "$@"; do
  targets+=(--target "$t")
done
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
