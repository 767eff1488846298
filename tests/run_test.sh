#!/usr/bin/env bash
# Runs one test program offscreen with HOME in a fresh temporary folder, so no
# test reads or writes the user's real Documents folder.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/ondv-test-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$@"
