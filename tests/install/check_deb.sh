#!/bin/sh
# Builds the Debian package with CPack and checks what it holds, without installing it.
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log"
  fail "cpack"
}
deb=$(ls "$tmp"/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
for path in ./usr/lib/libVarekLib.so.1 ./usr/lib/libVarekLib.so ./usr/include/VarekLib.h \
    ./usr/lib/pkgconfig/VarekLib.pc ./usr/lib/cmake/VarekLib/vareklib-config.cmake \
    ./usr/lib/cmake/VarekLib/vareklib-targets.cmake ./usr/bin/varek ./usr/bin/varek-sim \
    ./usr/share/doc/varek/guide.md ./usr/sbin/varekd ./usr/lib/systemd/system/varekd.service \
    ./usr/lib/sysusers.d/varekd.conf ./usr/share/man/man8/varekd.8; do
  grep -qx "$path" "$tmp/contents" || fail "$path not in the package"
done
[ ! -e "$build/launcher/Ostrel" ] || grep -qx ./usr/bin/Ostrel "$tmp/contents" || fail "no Ostrel"
[ ! -e "$build/java/varek.jar" ] || grep -qx ./usr/share/java/varek.jar "$tmp/contents" || fail "no varek.jar"
[ ! -d "$build/docs/reference/html" ] || grep -qx ./usr/share/doc/varek/html/index.html "$tmp/contents" ||
  fail "no HTML reference"
[ "$(dpkg-deb -f "$deb" Package)" = varek ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependency on libc6"
# The library is registered with the dynamic loader when the package is installed.
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst | grep -q ldconfig || fail "no ldconfig in postinst"
# Programs and library go in without their debugging information.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/libVarekLib.so.1.0.0 >"$tmp/lib.so"
! readelf -S "$tmp/lib.so" | grep -q '\.debug_info' || fail "the packaged library is not stripped"
if grep -qx ./usr/bin/ostrel-pack "$tmp/contents"; then
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/ostrel-pack | grep -q '"/usr/bin/Ostrel"' ||
    fail "the packaged ostrel-pack does not pack /usr/bin/Ostrel"
fi
echo "Debian package OK ($(wc -l <"$tmp/contents") entries)"
