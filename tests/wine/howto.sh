#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# The README's commands for varek.exe and a program of one's own under Wine against varek-sim,
# run as they stand there (the program is the README's status.c): both must reach the virtual
# printer through the COM port that the symlink in the Wine prefix makes of its line.
#
#   tests/wine/howto.sh SOURCE_DIR NATIVE_BUILD_DIR WINDOWS_BUILD_DIR
set -eu
source=$1
native=$2
windows=$3
tmp=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$WINEPREFIX/dosdevices/com5"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  exit 1
}

export WINEPREFIX="$windows/wineprefix" WINEDEBUG=-all
# status.c, the README's own block.
sed -n '/^#include <VarekLib.h>$/,/^}$/p' "$source/README.md" >"$tmp/status.c"
grep -q getStatusFlags "$tmp/status.c" || fail "no status.c in the README"

"$native/simulator/varek-sim" --link "$tmp/varek0" --paper "$tmp/paper.txt" >"$tmp/sim.out" &
sim_pid=$!
tries=0
until [ -s "$tmp/sim.out" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || fail "varek-sim did not start"
  sleep 0.1
done
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "$tmp/varek0" "$WINEPREFIX/dosdevices/com5"

out=$(wine "$windows/bin/varek.exe" --port COM5 status 2>&1) || fail "varek.exe: $out"
echo "$out" | grep -q "VAREK-FP" || fail "varek.exe did not read the printer: $out"

x86_64-w64-mingw32-gcc "$tmp/status.c" -I"$source/VarekLib/include" "$windows/lib/VarekLib.lib" \
  -o "$windows/bin/howto_status.exe" || fail "status.c does not build"
out=$(wine "$windows/bin/howto_status.exe" COM5 2>&1) || fail "status.exe: $out"
rm -f "$windows/bin/howto_status.exe"
echo "$out" | grep -q "status flags 0 0 0: success" || fail "status.exe: $out"
echo "varek.exe and status.exe reached the virtual printer on COM5"
