#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs the Java example sale against a varek-sim process and checks that the
# printer's paper then shows the receipt closed: totals printed, not cancelled.
# Usage: run_example.sh VAREK_SIM JAVA LIBRARY_DIR CLASSPATH
set -eu
sim=$1
java=$2
libdir=$3
classpath=$4

work=$(mktemp -d)
simpid=""
stop_sim() {
  if [ -n "$simpid" ]; then
    kill "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
    simpid=""
  fi
}
trap 'stop_sim; rm -rf "$work"' EXIT
mkfifo "$work/path"
"$sim" --paper "$work/paper.txt" >"$work/path" &
simpid=$!
# The first line the simulator prints is the path of its serial line.
read -r port <"$work/path"
echo "virtual printer on $port"

# The sale runs in the work directory, where the driver may write its log.
cd "$work"
"$java" -Djava.library.path="$libdir" -cp "$classpath" \
  velmora.varek.example.SaleExample "$port" 115200
stop_sim

echo "--- the printer's paper ---"
cat "$work/paper.txt"
fail() {
  echo "FAILED: $1" >&2
  exit 1
}
grep -q "FISCAL RECEIPT" "$work/paper.txt" || fail "no receipt on the paper"
grep -q "^TOTAL  *240.90$" "$work/paper.txt" || fail "the receipt has no total"
grep -q "^CHANGE  *59.10$" "$work/paper.txt" || fail "the receipt has no change"
if grep -q "CANCELLED" "$work/paper.txt"; then fail "the receipt was cancelled"; fi
echo "the receipt is closed"
