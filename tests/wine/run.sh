#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs a command with the Wine prefix of the Windows build ready: a prefix of
# its own in build/windows, one persistent Wine server for the whole run
# (started before the prefix is booted, with no inherited pipes, so that ctest
# does not wait on it), and the server stopped again on every way out.
#
#   tests/wine/run.sh                          # the Windows suite: ctest --preset windows
#   tests/wine/run.sh build/default/bench/bench_dll
set -eu
cd "$(dirname "$0")/../.."
WINEPREFIX=$(pwd)/build/windows/wineprefix
VAREK_DLL_HOST=$(pwd)/build/windows/bin/dll_host.exe
WINEDEBUG=-all
# No Mono or Gecko: the prefix is for console programs only.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX VAREK_DLL_HOST WINEDEBUG WINEDLLOVERRIDES
mkdir -p "$WINEPREFIX"

stop_server() { wineserver -k 2>/dev/null || true; }
trap stop_server EXIT
trap 'exit 130' INT TERM HUP

wineserver -p </dev/null >/dev/null 2>&1
# Creates the prefix on the first run, and starts Wine's own background
# programs now, with no inherited pipes: started by the first test program,
# they would keep its output open and ctest would wait for them.
wineboot -i </dev/null >/dev/null 2>&1
# COM ports left behind by a test process that was killed.
find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com[1-9][0-9]*' -type l -delete

if [ $# -eq 0 ]; then
  set -- ctest --preset windows
fi
"$@"
