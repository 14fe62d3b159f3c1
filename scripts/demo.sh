#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds the driver, the virtual printer and the varek tool, then runs a sale
# and a batch-mode sale on the virtual printer and shows the printed receipts.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Only what the demo needs: no test suite, benchmarks, launcher, Java bridge or print service, and only their
# packages (scripts/test.sh installs and builds the rest in the same build tree).
"$root/scripts/setup.sh" demo
cmake --preset default -DVAREK_BUILD_TESTS=OFF -DVAREK_BUILD_BENCH=OFF -DVAREK_BUILD_LAUNCHER=OFF \
  -DVAREK_BUILD_JAVA=OFF -DVAREK_BUILD_SERVICE=OFF
cmake --build --preset default --target varek varek-sim
exec "$root/build/default/tools/varek" demo
