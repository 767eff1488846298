#!/usr/bin/env bash
# Builds the project with AddressSanitizer (leak checking included) and
# UndefinedBehaviorSanitizer into build-sanitize/ and runs every test in it
# (or only what ONDV_SANITIZE_TARGET builds, with ctest arguments to match).
# A memory error, undefined behaviour or a leak fails the test that shows it.
# Extra arguments go to ctest (for example -R store/).
#
#   ONDV_SANITIZE      sanitizers to build with (default address,undefined)
#   ONDV_SANITIZE_DIR  build folder (default build-sanitize/)
#   ONDV_JOBS          parallel compile jobs and tests (default: all cores)
#   ONDV_SANITIZE_TARGET  build only this target and what it needs (default:
#                      everything). CI builds sanitized_tests, the test
#                      programs labelled "sanitized" (every one but those
#                      tests/CMakeLists.txt leaves out), and runs them with
#                      -L sanitized.
#   ONDV_WERROR        ON: warnings are errors (CI)
#   ONDV_PRECOMPILE_HEADERS  ON: precompiled headers (CI; default off)
#
# The tree is built at -O1 with line tables only (-g1): the level the
# sanitizers are made for, a far shorter build than -O2 with full debug
# information, and stack traces that still name function, file and line
# (frame pointers are kept).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDV_SANITIZE_DIR:-$root/build-sanitize}
jobs=${ONDV_JOBS:-$(nproc)}
options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDV_COMPILE_JOBS=0
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  -DONDV_SANITIZE="${ONDV_SANITIZE:-address,undefined}" -DONDV_BUILD_BENCH=OFF)
for option in ONDV_WERROR ONDV_DEBUG_INFO ONDV_PRECOMPILE_HEADERS; do
  if [[ -n ${!option:-} ]]; then
    options+=("-D$option=${!option}")
  fi
done
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
targets=()
if [[ -n ${ONDV_SANITIZE_TARGET:-} ]]; then
  targets=(--target "$ONDV_SANITIZE_TARGET")
fi
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
cd "$build"
ctest --output-on-failure --parallel "$jobs" "$@"
