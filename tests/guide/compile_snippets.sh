#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Every C block of the guide compiles on its own as strict C99 against the public header.
set -eu
cc=$1
guide=$2
include=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$(dirname "$0")/extract_snippets.sh" "$guide" "$dir"
for source in "$dir"/*.c; do
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror -I"$include" \
    -c "$source" -o "${source%.c}.o"
  echo "compiled $(basename "$source")"
done
