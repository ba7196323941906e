#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to the point where the project builds and runs (--run), or
# where its tests, fuzzing and benchmark run as well (the default). Installs with apt-get, as
# root or through sudo. Idempotent: when every package is already there it only checks.
#
#   install-deps.sh [--run]
#
# No database server is left running or enabled by it: when it installs firebird3.0-server
# (tests only; they start private servers of their own), it stops and disables the system
# service that the package's installation starts.
set -euo pipefail

set_name=test
case "${1:-}" in
    --run) set_name=run ;;
    "") ;;
    *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

# Building and running: compilers, CMake, Qt 6, the Firebird client, its embedded engine,
# isql-fb (for the sample database) and the fonts the window is laid out for.
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-utils
  fonts-dejavu-core fonts-dejavu-extra adduser
)
if [ "$set_name" = test ]; then
  # file: the installation test reads the icons' sizes; python3: the start-up benchmark writes
  # its alias files.
  packages+=(
    libgtest-dev libgmock-dev
    firebird3.0-server
    xvfb xdotool xclip x11-utils x11-xserver-utils libx11-dev imagemagick
    clang clang-format libclang-rt-14-dev
    desktop-file-utils iproute2 file python3
  )
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
server_was_installed=0
installed firebird3.0-server && server_was_installed=1

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

if [ "$server_was_installed" -eq 0 ] && installed firebird3.0-server; then
  # The package enables and starts a system-wide server (on port 3050); nothing here needs it.
  if [ -d /run/systemd/system ]; then
    "${sudo_cmd[@]}" systemctl disable --now firebird3.0.service
  else
    "${sudo_cmd[@]}" invoke-rc.d firebird3.0 stop || true
    # Off for the next boot too, whichever init system it will be.
    if command -v systemctl >/dev/null; then
      "${sudo_cmd[@]}" systemctl disable firebird3.0.service >/dev/null 2>&1
    else
      "${sudo_cmd[@]}" update-rc.d firebird3.0 disable >/dev/null
    fi
  fi
  echo "install-deps: the system service firebird3.0 that firebird3.0-server installs is stopped and disabled"
fi
