#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ONDV_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDV_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDV_COMPILE_JOBS=0 >/dev/null
cmake --build "$build" --parallel "$(nproc)"
