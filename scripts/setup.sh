#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the Debian packages that are not installed yet: with "demo" those of
# scripts/debian-packages-demo.txt only (what scripts/demo.sh needs), without it those and the
# ones of scripts/debian-packages.txt (everything the tests and the other builds need).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
lists="$here/debian-packages-demo.txt"
[ "${1:-}" = demo ] || lists="$lists $here/debian-packages.txt"
missing=""
# shellcheck disable=SC2086
for pkg in $(cat $lists | grep -v '^#' | grep -v '^$'); do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $pkg"
  fi
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
