#!/usr/bin/env bash
# Installs what is missing, builds the program (and the emulator), and starts
# Ondravela Studio. Tests and benchmarks are built by scripts/test.sh.
#   scripts/run.sh          start against the attached instrument (if any)
#   scripts/run.sh --demo   start against the emulated instrument
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDV_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" ondravela-studio vqx-emulator

if [ "${1:-}" != "--demo" ]; then
  exec "$build/ondravela-studio"
fi

emulator="$build/tools/emulator/vqx-emulator"
portfile=$(mktemp)
"$emulator" >"$portfile" &
emu_pid=$!
trap 'kill $emu_pid 2>/dev/null || true; rm -f "$portfile"' EXIT
for _ in $(seq 50); do
  [ -s "$portfile" ] && break
  kill -0 "$emu_pid" 2>/dev/null || break
  sleep 0.1
done
port=$(head -n 1 "$portfile")
if [ -z "$port" ]; then
  # Without the emulator's port the program would quietly look for a real
  # instrument instead.
  if kill -0 "$emu_pid" 2>/dev/null; then
    echo "The instrument emulator did not report its port within 5 seconds; not starting." >&2
  else
    echo "The instrument emulator stopped without reporting its port; not starting." >&2
  fi
  exit 1
fi
export ONDRAVELA_PORT="$port"
echo "Emulated instrument on $ONDRAVELA_PORT"
"$build/ondravela-studio"
