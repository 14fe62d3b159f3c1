#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds and runs the whole test suite: the release build, the AddressSanitizer
# + UndefinedBehaviorSanitizer build, the Windows DLL under Wine, then a short
# fuzzing run.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

for preset in default asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "=== windows build (VarekLib.dll, tested under Wine) ==="
windows_start=$(date +%s)
cmake --preset windows
cmake --build --preset windows
tests/wine/run.sh
echo "windows build and Wine suite: $(($(date +%s) - windows_start)) s"

if [ -x fuzz/run.sh ]; then
  echo "=== fuzzing (short run) ==="
  ./fuzz/run.sh "${FUZZ_SECONDS:-15}"
fi
