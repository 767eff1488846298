#!/usr/bin/env bash
# Installs what is missing, builds everything (program, emulator, tests,
# benchmarks), and runs every test (offscreen, each with a temporary HOME).
# Exits non-zero when any test fails. ONDV_JOBS limits the parallel jobs
# (tests: twice that, or ONDV_TEST_JOBS). The ONDV_* build options of
# scripts/build.sh apply; ONDV_ONLY_PLAIN_TESTS=ON builds and runs, of the
# tests, only those that cannot run under the sanitizers (CI's first stage:
# its second, scripts/sanitize.sh, builds and runs them all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDV_BUILD_DIR:-$root/build}
jobs=${ONDV_JOBS:-$(nproc)}
"$root/scripts/install-deps.sh"
ONDV_JOBS=$jobs "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
# Many tests spend most of their time waiting (for the emulated instrument,
# a timer, a child process) rather than computing, so twice as many tests
# run at once as there are jobs (ONDV_TEST_JOBS sets the number).
ctest --output-on-failure --parallel "${ONDV_TEST_JOBS:-$((2 * jobs))}" "$@"
