#!/bin/sh
# Builds and runs the whole test suite: the release build, the AddressSanitizer
# + UndefinedBehaviorSanitizer build, the Windows DLL under Wine, then a short
# fuzzing run.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

for preset in default asan; do
  echo "=== $preset build ==="
  # Every part on, also in a build tree that scripts/demo.sh configured for the demo alone.
  cmake --preset "$preset" -DVAREK_BUILD_TESTS=ON -DVAREK_BUILD_LAUNCHER=ON -DVAREK_BUILD_JAVA=ON \
    -DVAREK_BUILD_BENCH="$([ "$preset" = asan ] && echo OFF || echo ON)"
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
