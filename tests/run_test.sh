#!/usr/bin/env bash
# Runs one test program offscreen with HOME in a fresh temporary folder, so no
# test reads or writes the user's real Documents folder. A program that passes
# but skipped checks exits 77, which CTest reports as "Skipped", so a check
# that did not run on this machine is seen in the summary.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/ondv-test-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home"
# Temporary files of the program, of Qt and of the test go with the home.
export TMPDIR="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
log="$home/test-output.txt"
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -eq 0 ] && grep -q '^SKIP   : ' "$log"; then
  echo "Skipped checks:" >&2
  grep '^SKIP   : ' "$log" >&2
  exit 77
fi
exit "$status"
