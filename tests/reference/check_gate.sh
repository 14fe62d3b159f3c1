#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# The reference build refuses a header with an undocumented export: the same Doxygen settings,
# run over a copy of the header with one bare declaration added, must fail and name it.
set -eu
doxygen=$1
doxyfile=$2
header=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed 's/^VAREK_API int libBeep(int value);$/&\nVAREK_API int undocumentedExport(int value);/' \
  "$header" >"$tmp/VarekLib.h"
grep -q undocumentedExport "$tmp/VarekLib.h"
cat >"$tmp/Doxyfile" <<DOX
@INCLUDE = $doxyfile
INPUT = $tmp/VarekLib.h
OUTPUT_DIRECTORY = $tmp/out
DOX
if "$doxygen" "$tmp/Doxyfile" >"$tmp/log" 2>&1; then
  echo "FAIL: doxygen accepted an undocumented export"
  exit 1
fi
grep -q 'undocumentedExport.*not documented' "$tmp/log" || {
  cat "$tmp/log"
  exit 1
}
echo "an undocumented export fails the reference build"
