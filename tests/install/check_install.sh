#!/bin/sh
# Installs the build into a scratch prefix and uses it as a programmer would: the guide's sale
# program is built once with pkg-config and once with find_package(VarekLib), and both run a
# sale against the installed virtual printer. Also: the layout, no run path into the build or
# source tree, and an ostrel-pack that packs the installed launcher.
set -eu
build=$1
source=$2
cc=$3
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  exit 1
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log"
  fail "cmake --install"
}

pc=$(find "$prefix" -name VarekLib.pc)
[ -n "$pc" ] || fail "no VarekLib.pc"
export PKG_CONFIG_PATH="$(dirname "$pc")"
libdir=$(pkg-config --variable=libdir VarekLib)
[ "$(cd "$libdir" && pwd -P)" = "$(cd "$prefix/lib" && pwd -P)" ] || fail "pkg-config libdir $libdir"
for file in "$libdir/libVarekLib.so.1" "$libdir/libVarekLib.so" "$prefix/include/VarekLib.h" \
    "$libdir/cmake/VarekLib/vareklib-config.cmake" "$prefix/bin/varek" "$prefix/bin/varek-sim" \
    "$prefix/share/doc/varek/guide.md" "$prefix/sbin/varekd" "$prefix/lib/systemd/system/varekd.service" \
    "$prefix/share/man/man8/varekd.8" "$prefix/share/doc/varek/service.md"; do
  [ -e "$file" ] || fail "missing $file"
done
[ ! -e "$build/launcher/Ostrel" ] || [ -x "$prefix/bin/Ostrel" ] || fail "missing bin/Ostrel"
[ ! -e "$build/launcher/Ostrel" ] || [ -x "$prefix/bin/ostrel-pack" ] || fail "missing bin/ostrel-pack"
[ ! -e "$build/java/varek.jar" ] || [ -e "$prefix/share/java/varek.jar" ] || fail "missing varek.jar"
[ ! -d "$build/docs/reference/html" ] || [ -e "$prefix/share/doc/varek/html/index.html" ] ||
  fail "missing the HTML reference"

# Nothing installed may lead back into the tree it was built from.
for elf in "$prefix"/bin/* "$prefix"/sbin/* "$libdir"/libVarekLib.so.*; do
  head -c 4 "$elf" | grep -q ELF || continue
  runpath=$(readelf -d "$elf" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
  case "$runpath" in
    *"$source"* | *"$build"*) fail "$elf has the run path $runpath" ;;
  esac
done
[ -z "$(readelf -d "$libdir/libVarekLib.so.1" | grep -E 'RPATH|RUNPATH' || true)" ] ||
  fail "the library has a run path"
if [ -e "$prefix/bin/ostrel-pack" ]; then
  grep -q "\"$prefix/bin/Ostrel\"" "$prefix/bin/ostrel-pack" || fail "ostrel-pack does not pack $prefix/bin/Ostrel"
  ! grep -q "$build" "$prefix/bin/ostrel-pack" || fail "ostrel-pack names the build tree"
fi
"$prefix/bin/varek" --help >/dev/null || fail "the installed varek does not start"
"$prefix/sbin/varekd" --help >/dev/null || fail "the installed varekd does not start"
# The unit names the program under the configured prefix (/usr in the package).
grep -qx "ExecStart=/.*/sbin/varekd --config /etc/varekd/varekd.conf" "$prefix/lib/systemd/system/varekd.service" ||
  fail "the unit does not start varekd"

# The guide's sale program, built from the installed header and library only.
"$source/tests/guide/extract_snippets.sh" "$source/docs/guide.md" "$tmp/src"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror "$tmp/src/sale.c" "$tmp/src/lost_close.c" -o "$tmp/sale-pkgconfig" \
  $(pkg-config --cflags --libs VarekLib) -Wl,-rpath,"$libdir"

cat >"$tmp/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(sale C)
find_package(VarekLib 1 REQUIRED)
add_executable(sale sale.c lost_close.c)
target_link_libraries(sale PRIVATE VarekLib::VarekLib)
CMAKE
cmake -S "$tmp/src" -B "$tmp/sale-cmake" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$tmp/cmake.log" 2>&1 || {
  cat "$tmp/cmake.log"
  fail "find_package(VarekLib)"
}
cmake --build "$tmp/sale-cmake" >"$tmp/cmake.log" 2>&1 || {
  cat "$tmp/cmake.log"
  fail "building with VarekLib::VarekLib"
}

# Both against the installed virtual printer.
"$prefix/bin/varek-sim" --link "$tmp/line" --paper "$tmp/paper.txt" >"$tmp/sim.out" &
sim_pid=$!
tries=0
until [ -s "$tmp/sim.out" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || fail "varek-sim did not start"
  sleep 0.1
done
for program in "$tmp/sale-pkgconfig" "$tmp/sale-cmake/sale"; do
  out=$("$program" "$tmp/line") || fail "$program exited with $?"
  echo "$program: $out"
  echo "$out" | grep -q "total 2.61, change 2.39" || fail "unexpected output of $program"
done
[ "$(grep -c 'FISCAL RECEIPT' "$tmp/paper.txt")" -eq 2 ] || fail "expected two receipts on the paper"
echo "installed tree OK"
