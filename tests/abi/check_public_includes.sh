#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# The varek tool and the print service are built on the library's public C interface alone:
# each header they include in quotes is VarekLib.h or one of their own directory.
#
#   check_public_includes.sh SOURCE_DIR
set -eu
root=$1
status=0
for dir in tools service; do
  for file in "$root/$dir"/*.cpp "$root/$dir"/*.h; do
    [ -e "$file" ] || continue
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
      [ "$header" = VarekLib.h ] && continue
      case $header in
        */*) ;;
        *) [ -f "$root/$dir/$header" ] && continue ;;
      esac
      echo "$dir/$(basename "$file") includes \"$header\", which is not VarekLib.h nor a file of $dir/"
      status=1
    done
  done
done
[ "$status" -ne 0 ] || echo "tools/ and service/ include VarekLib.h and their own headers only"
exit "$status"
