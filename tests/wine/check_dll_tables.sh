#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks that VarekLib.dll exports exactly the functions its public header
# declares and the ten Java native methods, all by their plain names, and that
# it imports nothing but system DLLs (the C++ runtime is linked in). Each
# PROGRAM given after them may import VarekLib.dll besides.
#
#   check_dll_tables.sh VarekLib.dll VarekLib.h [PROGRAM.exe...]
set -eu
dll=$1
header=$2
shift 2
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# Fails unless the DLLs that $1 imports are all system DLLs or one of $2.
check_imports() {
  for dll_name in $($objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case $(printf '%s' "$dll_name" | tr 'A-Z' 'a-z') in
      kernel32.dll|msvcrt.dll|user32.dll) ;;
      *) case " $2 " in
           *" $dll_name "*) ;;
           *) echo "$1 imports a DLL that is not part of Windows: $dll_name"; exit 1 ;;
         esac ;;
    esac
  done
}

tables=$($objdump -p "$dll")
exported=$(printf '%s\n' "$tables" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
declared=$(sed -n 's/^VAREK_API[^(]*[ *]\([A-Za-z0-9_]*\)(.*/\1/p' "$header")
natives="openPort closePort commandStart libOpenDocument libCancelDocument libAddPosition
libSubTotal libAddPayment getStatusFlags libGetCountersAndRegisters"
expected=$( (printf '%s\n' "$declared"
  for n in $natives; do echo "Java_velmora_varek_VarekNativeCallsClass_$n"; done) | sort)
if [ "$expected" != "$exported" ]; then
  echo "export table differs (< expected only, > DLL only):"
  printf '%s\n' "$expected" >/tmp/varek_expected.$$
  printf '%s\n' "$exported" >/tmp/varek_exported.$$
  diff /tmp/varek_expected.$$ /tmp/varek_exported.$$ || true
  rm -f /tmp/varek_expected.$$ /tmp/varek_exported.$$
  exit 1
fi

check_imports "$dll" ""
imports=$(printf '%s\n' "$tables" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "exports: $(printf '%s\n' "$exported" | wc -l) names ($(printf '%s\n' "$declared" | wc -l) functions, 10 Java natives); imports:" $imports
for program in "$@"; do
  check_imports "$program" VarekLib.dll
  echo "$(basename "$program") imports:" $($objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
