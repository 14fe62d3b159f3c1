#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Every source file of the project must name its licence in an SPDX line at its top: the first
# line, or the second after a "#!" line. Lists the files that lack it and fails.
# Usage: check_spdx.sh SOURCE_DIR
set -eu
source=$1
cd "$source"

# The files of the tree: what git knows (tracked and new, ignored ones left out), or, in a tree
# unpacked without git, every file outside build output and the packaging's work directories.
list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
      [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
    git ls-files --cached --others --exclude-standard
  else
    find . -path ./.git -prune -o -path ./build -prune -o -path './obj-*' -prune \
      -o -path ./.pybuild -prune -o -path ./debian/tmp -prune -o -path ./debian/.debhelper -prune \
      -o -type d -path './debian/*' -exec test -f '{}/DEBIAN/control' ';' -prune \
      -o -type f -print | sed 's|^\./||'
  fi
}

# Source files: code, scripts, build files and the templates made into them, manual pages.
is_source() {
  case "$1" in
    fuzz/corpus/*) return 1 ;;
    *.c | *.cpp | *.h | *.java | *.py | *.sh | *.cmake | */CMakeLists.txt | CMakeLists.txt) ;;
    *.in | *.map | *.toml | *.[1-8] | .ci/* | debian/rules) ;;
    *) return 1 ;;
  esac
}

missing=0
for file in $(list_files); do
  is_source "$file" || continue
  [ -f "$file" ] || continue  # deleted but not yet committed
  if ! head -n 2 "$file" | grep -q "SPDX-License-Identifier: LGPL-2.1-or-later"; then
    echo "no SPDX line: $file"
    missing=$((missing + 1))
  elif ! head -n 1 "$file" | grep -q SPDX && ! head -n 1 "$file" | grep -q '^#!'; then
    echo "SPDX line not at the top: $file"
    missing=$((missing + 1))
  fi
done
if [ "$missing" -ne 0 ]; then
  echo "FAIL: $missing source files without the licence line (SPDX-License-Identifier: LGPL-2.1-or-later)"
  exit 1
fi
echo "every source file carries the licence line"
