#!/usr/bin/env bash
# Installs what is missing, builds, and starts Ondravela Studio.
#   scripts/run.sh          start against the attached instrument (if any)
#   scripts/run.sh --demo   start against the emulated instrument
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDV_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

if [ "${1:-}" = "--demo" ]; then
  emulator="$build/tools/emulator/vqx-emulator"
  if [ ! -x "$emulator" ]; then
    echo "The instrument emulator is not built; starting without it." >&2
    exec "$build/ondravela-studio"
  fi
  portfile=$(mktemp)
  "$emulator" >"$portfile" &
  emu_pid=$!
  trap 'kill $emu_pid 2>/dev/null || true; rm -f "$portfile"' EXIT
  for _ in $(seq 50); do
    [ -s "$portfile" ] && break
    sleep 0.1
  done
  ONDRAVELA_PORT=$(head -n 1 "$portfile")
  export ONDRAVELA_PORT
  echo "Emulated instrument on $ONDRAVELA_PORT"
  "$build/ondravela-studio"
else
  exec "$build/ondravela-studio"
fi
