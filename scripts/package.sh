#!/usr/bin/env bash
# Builds the Debian package of Ondravela Studio and checks it.
#
#   scripts/package.sh                  build the .deb, validate its desktop
#                                       entry and metainfo, run lintian
#   scripts/package.sh --install-test   also install it with apt into a fresh
#                                       Debian 12 (made by mmdebstrap; root and
#                                       the network are needed) and run it
#                                       there as an ordinary user against the
#                                       emulated instrument, from its desktop
#                                       entry's Exec line, with an experiment
#                                       file to open
#
# The package is built with Debian's own compiler and linker flags
# (dpkg-buildflags, hardening on) into build-package/ (or
# $ONDV_PACKAGE_BUILD_DIR); the .deb lands there. ONDV_JOBS limits the jobs.
# The install test needs an X display for the program; it starts its own
# Xvfb with openbox on a free display number. It leaves its screenshot and
# logs in build-package/install-test/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDV_PACKAGE_BUILD_DIR:-$root/build-package}
jobs=${ONDV_JOBS:-$(nproc)}
install_test=false
[ "${1:-}" = "--install-test" ] && install_test=true

tools=(lintian desktop-file-utils appstream dpkg-dev)
if $install_test; then
  tools+=(mmdebstrap xvfb openbox xdotool imagemagick)
fi
"$root/scripts/install-deps.sh" "${tools[@]}"

# The flags a Debian package is built with, hardening included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DONDV_BUILD_BENCH=OFF -DONDV_COMPILE_JOBS=0 >/dev/null
cmake --build "$build" --parallel "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/*.deb)
echo "Package: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Depends\|Recommends\|Installed-Size\):/  \1:/p'

failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "PASS  $what"
  else
    echo "FAIL  $what"
    failed=1
  fi
}

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
check "desktop-file-validate" desktop-file-validate "$contents"/usr/share/applications/*.desktop
check "appstreamcli validate" appstreamcli validate --no-net --pedantic "$contents"/usr/share/metainfo/*.xml
check "lintian: no error" lintian --fail-on error --tag-display-limit 0 --info "$deb"

if $install_test; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The install test makes a Debian system in a folder and needs root." >&2
    exit 1
  fi
  work="$build/install-test"
  rm -rf "$work"
  mkdir -p "$work"
  system="$work/debian"
  # A fresh Debian 12 with apt and nothing else.
  mmdebstrap --variant=apt --quiet bookworm "$system" >"$work/mmdebstrap.log" 2>&1
  mounted=()
  cleanup() {
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      umount -l "${mounted[$i]}" 2>/dev/null || true
    done
    [ -n "${display_pids:-}" ] && kill $display_pids 2>/dev/null || true
    rm -rf "$contents"
  }
  trap cleanup EXIT
  for m in proc sys dev dev/pts tmp/.X11-unix; do
    mkdir -p "$system/$m"
    mount --bind "/$m" "$system/$m"
    mounted+=("$system/$m")
  done
  cp "$deb" "$system/tmp/"
  # mmdebstrap leaves the package lists out of the system it makes.
  chroot "$system" apt-get update -q >"$work/apt-update.log" 2>&1
  # Installed with one command, its dependencies from Debian's archive.
  check "apt-get install ./$(basename "$deb")" \
    chroot "$system" sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$(basename "$deb")" \
    >"$work/apt.log" 2>&1
  tail -n 3 "$work/apt.log"

  # An ordinary user; the emulated instrument runs as that user, so its
  # terminal is the user's as the instrument's port is through the rule.
  chroot "$system" useradd --create-home --shell /bin/bash lab
  cp "$build/tools/emulator/vqx-emulator" "$system/usr/local/bin/"
  cp "$root/tests/store/data/layouts/eis_one.ondv" "$system/home/lab/"
  chroot "$system" chown lab:lab /home/lab/eis_one.ondv

  # A display of its own, with a window manager.
  Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp >"$work/display" 2>/dev/null &
  display_pids=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(head -n 1 "$work/display")"
  DISPLAY=$display openbox >/dev/null 2>&1 &
  display_pids="$display_pids $!"

  exec_line=$(sed -n 's/^Exec=//p' "$system/usr/share/applications/com.ondravela.studio.desktop")
  command=${exec_line//%F//home/lab/eis_one.ondv}
  as_lab=(chroot --userspec=lab:lab "$system" env -i HOME=/home/lab USER=lab PATH=/usr/local/bin:/usr/bin:/bin
    DISPLAY="$display" LANG=C.UTF-8)
  libdir=$(cd "$system" && ls -d usr/lib/*/ondravela-studio | head -n 1)
  "${as_lab[@]}" LD_LIBRARY_PATH="/$libdir" vqx-emulator >"$work/emulator.log" 2>&1 &
  emulator_pid=$!
  for _ in $(seq 50); do [ -s "$work/emulator.log" ] && break; sleep 0.1; done
  port=$(head -n 1 "$work/emulator.log")
  "${as_lab[@]}" ONDRAVELA_PORT="$port" QT_LOGGING_RULES="default.debug=true" sh -c "exec $command" \
    >"$work/program.log" 2>&1 &
  program_pid=$!
  for _ in $(seq 150); do
    grep -q 'Device Info: "VQX-Core"' "$work/program.log" && break
    sleep 0.2
  done
  sleep 2
  DISPLAY=$display import -window root "$work/installed-1280x720.png" || true
  check "runs as an ordinary user and finds the instrument" grep -q 'Device Info: "VQX-Core"' "$work/program.log"
  # Closed as the user closes it: the window manager's close.
  DISPLAY=$display xdotool search --sync --name "^Ondravela Studio" windowactivate --sync key alt+F4 || true
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$program_pid" 2>/dev/null && echo "the program did not close" >&2
  kill "$emulator_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  check "settings kept in the user's folder" test -s "$system/home/lab/.config/ondravela-studio/settings.ondvsettings"
  check "nothing written beside the program" test ! -e "$system/usr/bin/settings.ondvsettings"
  check "documents folder made in the user's home" test -d "$system/home/lab/Documents/Ondravela/protocols"
  echo "Screenshot: $work/installed-1280x720.png"
fi
exit $failed
