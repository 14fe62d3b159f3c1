#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks that libVarekLib.so exports exactly the functions its public header
# declares (plus the Java native methods when the bridge is built), that the
# Debian symbols file lists the same, and that it needs nothing but the C
# library.
#
#   check_exports.sh libVarekLib.so VarekLib.h [libvareklib1.symbols]
set -eu
lib=$1
header=$2
symbols=${3:-}

# Fails, showing the difference, unless the header's names ($declared) are those of list $2;
# $1 names the list.
expect_declared() {
  [ "$declared" != "$2" ] || return 0
  echo "$1 differs from the header (< header only, > $1 only):"
  printf '%s\n' "$declared" >/tmp/varek_declared.$$
  printf '%s\n' "$2" >/tmp/varek_listed.$$
  diff /tmp/varek_declared.$$ /tmp/varek_listed.$$ || true
  rm -f /tmp/varek_declared.$$ /tmp/varek_listed.$$
  exit 1
}

declared=$(sed -n 's/^VAREK_API[^(]*[ *]\([A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort)
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^Java_velmora_varek_VarekNativeCallsClass_' | sort)
expect_declared "the export table of $(basename "$lib")" "$exported"

java=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -c '^Java_velmora_varek_VarekNativeCallsClass_' || true)
if [ "$java" -ne 0 ] && [ "$java" -ne 10 ]; then
  echo "expected the ten Java native methods, found $java"
  exit 1
fi

# The packaging's symbols file: a new export missing from it would otherwise only warn when
# the package is built.
if [ -n "$symbols" ]; then
  listed=$(sed -n 's/^ \([A-Za-z0-9_]*\)@Base .*/\1/p' "$symbols")
  expect_declared "$symbols" \
    "$(printf '%s\n' "$listed" | grep -v '^Java_velmora_varek_VarekNativeCallsClass_' | sort)"
  listed_java=$(printf '%s\n' "$listed" | grep -c '^Java_velmora_varek_VarekNativeCallsClass_' || true)
  if [ "$listed_java" -ne 10 ]; then
    echo "$symbols lists $listed_java Java native methods, not the ten"
    exit 1
  fi
fi

soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
case "$soname" in
  libVarekLib.so.[0-9]*) ;;
  *) echo "missing or unexpected SONAME: '$soname'"; exit 1 ;;
esac

# Only the C library: libc, libm, and the dynamic loader that provides the
# thread-local storage and unwinding entry points of the C library.
needed=$(readelf -d "$lib" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
for dep in $needed; do
  case "$dep" in
    libc.so.6|libm.so.6|ld-linux-*.so.*) ;;
    *) echo "unexpected dependency: $dep"; exit 1 ;;
  esac
done
echo "exports: $(printf '%s\n' "$declared" | wc -l) functions, $java Java natives; soname $soname; needs: $needed"
