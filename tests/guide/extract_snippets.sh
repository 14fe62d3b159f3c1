#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Writes every C block of a Markdown guide to OUTDIR, each under the file name that its first
# line gives ("/* sale.c: ..."). Fails on a C block without a name or on two blocks of one name.
set -eu
guide=$1
outdir=$2
mkdir -p "$outdir"
rm -f "$outdir"/*.c
awk -v out="$outdir" '
  /^```c$/ { inblock = 1; file = ""; next }
  /^```/ && inblock { inblock = 0; close(file); next }
  inblock {
    if (file == "") {
      if (!match($0, /^\/\* [a-z_]+\.c:/)) { print "C block without a file name: " $0 > "/dev/stderr"; exit 1 }
      name = substr($0, 4, RLENGTH - 4)
      if (name in seen) { print "two C blocks named " name > "/dev/stderr"; exit 1 }
      seen[name] = 1
      file = out "/" name
    }
    print > file
  }' "$guide"
ls "$outdir"/*.c >/dev/null
