#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds and runs the whole test suite: the release build, the AddressSanitizer
# + UndefinedBehaviorSanitizer build, the Windows DLL under Wine (and the zip for
# Windows users), a short fuzzing run, then the Debian packages built, checked
# with lintian, installed, used and purged.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

for preset in default asan; do
  echo "=== $preset build ==="
  # Every part on, also in a build tree that scripts/demo.sh configured for the demo alone.
  cmake --preset "$preset" -DVAREK_BUILD_TESTS=ON -DVAREK_BUILD_LAUNCHER=ON -DVAREK_BUILD_JAVA=ON \
    -DVAREK_BUILD_SERVICE=ON -DVAREK_BUILD_BENCH="$([ "$preset" = asan ] && echo OFF || echo ON)"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "=== windows build (VarekLib.dll, tested under Wine) ==="
windows_start=$(date +%s)
cmake --preset windows
cmake --build --preset windows
tests/wine/run.sh
# The zip for Windows users, the CI artefact of this stage.
rm -f build/windows/VarekLib-*-win64.zip
cpack --config build/windows/CPackConfig.cmake -B build/windows
zip=$(ls build/windows/VarekLib-*-win64.zip)
tests/wine/check_zip.sh "$zip"
echo "windows build and Wine suite: $(($(date +%s) - windows_start)) s"
echo "CI artefact: $zip"

if [ -x fuzz/run.sh ]; then
  echo "=== fuzzing (short run) ==="
  ./fuzz/run.sh "${FUZZ_SECONDS:-15}"
fi

echo "=== Debian packages (dpkg-buildpackage, lintian, apt-get install, use from /usr, purge) ==="
debian_start=$(date +%s)
tests/debian/install_test.sh
echo "Debian packages: $(($(date +%s) - debian_start)) s"
