#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# The Debian packages as a user meets them. Builds them with dpkg-buildpackage from a copy of the
# tree under build/debian (nothing is written outside the checkout), runs lintian (any error or
# warning fails), installs them with apt-get and uses them from /usr only:
#   - with the run-time packages alone (no libvareklib-dev): a Python sale, the Java example sale
#     against the installed jar, `varek --sim status`, an application packed by ostrel-pack;
#   - the print service: its system user and state directory, its enabled unit, and a receipt
#     through /usr/sbin/varekd run as that user (no running systemd needed);
#   - with libvareklib-dev too: the guide's C sale program built with pkg-config;
# then purges them and checks that no file or directory of theirs is left (the user varekd stays,
# as Debian keeps system users).
# Needs root (or sudo) for apt-get. The .deb files stay in build/debian/packages.
# Usage: tests/debian/install_test.sh [--reuse]
#   --reuse   take the packages of the last run from build/debian/packages instead of building
set -eu
# Debian's own search path: the packages are built with the system's toolchain and Python, and
# used as a user of /usr would, whatever a developer's PATH puts first (pyenv, virtualenvs).
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
source=$(cd "$(dirname "$0")/../.." && pwd)
out=$source/build/debian
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

RUNTIME_PACKAGES="libvareklib1 varek-tools python3-varek libvarek-java ostrel varekd varek-doc"
DEV_PACKAGES="libvareklib-dev"
ALL_PACKAGES="$RUNTIME_PACKAGES $DEV_PACKAGES"

work=""
sim_pid=""
varekd_pid=""
cleanup() {
  for pid in $sim_pid $varekd_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # A failed run leaves nothing of ours installed on the machine.
  installed=$(installed_packages)
  if [ -n "$installed" ]; then
    # shellcheck disable=SC2086
    $SUDO apt-get -o DPkg::Lock::Timeout=300 purge -y -qq $installed >/dev/null 2>&1 || true
  fi
  [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
fail() {
  echo "FAIL: $*"
  exit 1
}
step_start=$(date +%s)
step() {
  now=$(date +%s)
  echo "--- $* (after $((now - step_start)) s)"
}
installed_packages() {
  for pkg in $ALL_PACKAGES; do
    if dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null | grep -q '^[ir]'; then
      echo "$pkg"
    fi
  done
}
debs_of() {
  for pkg in "$@"; do
    ls "$out/packages/${pkg}_"*.deb
  done
}

reuse=false
[ "${1:-}" != --reuse ] || reuse=true
[ -z "$(installed_packages)" ] || fail "already installed: $(installed_packages | tr '\n' ' ')"

# ---- build, from a copy of the tree: dpkg-buildpackage writes into the parent directory
build_packages() {
  rm -rf "$out"
  mkdir -p "$out/src/varek-1.0.0" "$out/packages"
  if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
      tar --null -T - -cf -) | tar -xf - -C "$out/src/varek-1.0.0"
  else
    (cd "$source" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$out/src/varek-1.0.0"
  fi
  # The suite ran in the stages before; the build leaves it out (and dh_auto_test with it).
  (cd "$out/src/varek-1.0.0" &&
    DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" DEB_BUILD_PROFILES=nocheck \
      dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) || {
    tail -n 60 "$out/build.log"
    fail "dpkg-buildpackage (whole log: $out/build.log)"
  }
  mv "$out"/src/*.deb "$out"/src/*.changes "$out"/src/*.buildinfo "$out/packages/"
  # The programs must work from /usr alone, with no build tree to fall back on.
  rm -rf "$out/src"
  ls "$out/packages"
}
if $reuse; then
  step "the packages of the last run"
else
  step "building the packages"
  build_packages
fi
for pkg in $ALL_PACKAGES; do
  debs_of "$pkg" >/dev/null || fail "no package $pkg"
done

step "lintian"
lintian --fail-on error,warning "$out"/packages/*.changes || fail "lintian reports errors or warnings"
echo "lintian: no errors, no warnings"

# ---- install the run-time packages
step "installing the run-time packages"
work=$(mktemp -d)
chmod 755 "$work"  # the programs run as root here, but the directory must be usable by all
# shellcheck disable=SC2046
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends $(debs_of $RUNTIME_PACKAGES) >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get install"
}
for pkg in $DEV_PACKAGES; do
  [ -z "$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null | grep '^i' || true)" ] ||
    fail "$pkg was installed with the run-time packages"
done
[ ! -e /usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)"/libVarekLib.so ] ||
  fail "the development link is installed without libvareklib-dev"

# A virtual printer from /usr/bin; every program below talks to it through its link.
cd "$work"
/usr/bin/varek-sim --link "$work/line" --paper "$work/paper.txt" >"$work/sim.out" &
sim_pid=$!
tries=0
until [ -s "$work/sim.out" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || fail "varek-sim did not start"
  sleep 0.1
done
receipts() {
  grep -c 'FISCAL RECEIPT' "$work/paper.txt" || true
}

step "a Python sale"
env -u PYTHONPATH -u VAREK_LIBRARY /usr/bin/python3 -c '
import sys
from decimal import Decimal
import varek
assert varek.__file__.startswith("/usr/lib/python3/dist-packages/"), varek.__file__
with varek.Printer(sys.argv[1], 115200) as printer:
    printer.open_document(1, 1, "Anna")
    printer.add_position("Milk 3.2%", "4601234567890", Decimal("2"), Decimal("1.45"))
    printer.add_payment(0, Decimal("5.00"), "Cash")
    print(printer.close_document())
' "$work/line" || fail "the Python sale"
[ "$(receipts)" -eq 1 ] || fail "the Python sale left no receipt"

step "the Java example sale"
example=/usr/share/doc/libvarek-java/examples/SaleExample.java
[ -f "$example" ] || fail "no $example"
javac -encoding UTF-8 -cp /usr/share/java/varek.jar -d "$work/classes" "$example" || fail "javac"
java -cp "/usr/share/java/varek.jar:$work/classes" velmora.varek.example.SaleExample "$work/line" 115200 ||
  fail "the Java sale"
[ "$(receipts)" -eq 2 ] || fail "the Java sale left no receipt"
grep -q "^TOTAL  *240.90$" "$work/paper.txt" || fail "the Java receipt has no total"

step "varek --sim status"
/usr/bin/varek --sim status >"$work/status.out" || {
  cat "$work/status.out"
  fail "varek --sim status"
}
head -n 5 "$work/status.out"

step "an application packed by ostrel-pack"
printf 'import json, sys\nprint(json.dumps({"hello": sys.argv[1:]}))\n' >"$work/hello.py"
/usr/bin/ostrel-pack --output "$work/dist/hello" "$work/hello.py" >"$work/pack.log" 2>&1 || {
  cat "$work/pack.log"
  fail "ostrel-pack"
}
[ "$("$work/dist/hello/hello" a b)" = '{"hello": ["a", "b"]}' ] || fail "the packed application"

# ---- the development package
step "a C program built with pkg-config"
# shellcheck disable=SC2046
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends $(debs_of $DEV_PACKAGES) >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get install $DEV_PACKAGES"
}
[ "$(pkg-config --variable=libdir VarekLib)" = /usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)" ] ||
  fail "pkg-config libdir $(pkg-config --variable=libdir VarekLib)"
"$source/tests/guide/extract_snippets.sh" "$source/docs/guide.md" "$work/c"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$work/c/sale.c" "$work/c/lost_close.c" -o "$work/sale" \
  $(pkg-config --cflags --libs VarekLib) || fail "building the guide's sale program"
out_line=$("$work/sale" "$work/line") || fail "the C sale exited with $?"
echo "$out_line"
echo "$out_line" | grep -q "total 2.61, change 2.39" || fail "unexpected output of the C sale"
[ "$(receipts)" -eq 3 ] || fail "the C sale left no receipt"

kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

# ---- the print service
step "the user varekd, its state directory and its unit"
getent passwd varekd >/dev/null || fail "no user varekd"
case $(getent passwd varekd | cut -d: -f7) in
*/nologin | */false) ;;
*) fail "the user varekd can log in: $(getent passwd varekd)" ;;
esac
id -nG varekd | tr ' ' '\n' | grep -qx dialout || fail "varekd is not in group dialout: $(id varekd)"
[ "$(stat -c '%U:%G %a' /var/lib/varekd)" = "varekd:varekd 700" ] ||
  fail "/var/lib/varekd is $(stat -c '%U:%G %a' /var/lib/varekd)"
[ -L /etc/systemd/system/multi-user.target.wants/varekd.service ] || fail "varekd.service is not enabled"
id varekd

step "a receipt through varekd, run as its user"
# As the unit would run it, but started directly (the machine may have no running systemd): the
# user's own groups, the journal in the state directory, one virtual printer from /usr/bin found
# beside /usr/sbin/varekd. Its virtual printer's files go to a directory of the user's.
install -d -o varekd -g varekd -m 0700 "$work/varekd-tmp"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
TMPDIR="$work/varekd-tmp" setpriv --reuid=varekd --regid=varekd --init-groups -- \
  /usr/sbin/varekd --sim 1 --journal /var/lib/varekd/journal.sqlite --listen "127.0.0.1:$port" \
  >"$work/varekd.out" 2>"$work/varekd.err" &
varekd_pid=$!
tries=0
until grep -qs '^listening on' "$work/varekd.out"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$varekd_pid" 2>/dev/null; then
    cat "$work/varekd.err"
    fail "varekd did not start"
  fi
  sleep 0.1
done
# The same key twice: one receipt on the paper, the same answer to the retry.
python3 - "$port" <<'EOF_PY' || { cat "$work/varekd.err"; fail "the receipt through varekd"; }
import json, sys, urllib.request
sale = {"operator": {"number": 1, "name": "Anna"},
        "items": [{"name": "Milk 3.2%", "quantity": "2", "price": "1.45", "department": 1}],
        "total": "2.90", "payments": [{"type": 0, "amount": "5.00"}]}
answers = []
for _ in range(2):
    request = urllib.request.Request(
        f"http://127.0.0.1:{sys.argv[1]}/v1/printers/sim1/receipts?wait=30000",
        data=json.dumps(sale).encode(), method="POST",
        headers={"Content-Type": "application/json", "Idempotency-Key": "install-test-1"})
    with urllib.request.urlopen(request, timeout=60) as response:
        answers.append(json.load(response))
task = answers[0]
assert task["state"] == "printed", task
assert task["result"]["total"] == "2.90" and task["result"]["change"] == "2.10", task
assert answers[1] == task, answers
print("printed: document", task["result"]["document_number"])
EOF_PY
paper=$(sed -n 's/.*(paper: \(.*\.paper\),.*/\1/p' "$work/varekd.err")
[ -f "$paper" ] || fail "no paper of the virtual printer in: $(cat "$work/varekd.err")"
[ "$(grep -c 'FISCAL RECEIPT' "$paper")" -eq 1 ] || fail "not one receipt on the paper: $paper"
kill "$varekd_pid"
varekd_status=0
wait "$varekd_pid" || varekd_status=$?
varekd_pid=""
[ "$varekd_status" -eq 0 ] || fail "varekd exited with $varekd_status after SIGTERM"
uid=$(id -u varekd)
for status in /proc/[0-9]*/status; do
  # shellcheck disable=SC2046
  set -- $(grep '^Uid:' "$status" 2>/dev/null || true)
  [ "${2:-}" != "$uid" ] || fail "a process of varekd is left: $status"
done
[ -z "$(ls -A "$work/varekd-tmp")" ] || fail "varekd left files behind: $(ls -A "$work/varekd-tmp")"
setpriv --reuid=varekd --regid=varekd --init-groups -- \
  /usr/sbin/varekd journal verify /var/lib/varekd/journal.sqlite || fail "varekd journal verify"

# ---- purge, and nothing of the packages may remain
step "purging"
for pkg in $ALL_PACKAGES; do
  dpkg -L "$pkg" >>"$work/files"
done
# shellcheck disable=SC2086
$SUDO apt-get -o DPkg::Lock::Timeout=300 purge -y -qq $ALL_PACKAGES >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get purge"
}
[ -z "$(installed_packages)" ] || fail "still known to dpkg: $(installed_packages | tr '\n' ' ')"
left=0
# dpkg -L names the root as "/."; everything else is a path of the packages.
grep -vx '/\.' "$work/files" | sort -u >"$work/files.sorted"
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A directory another package owns (/usr/bin, /usr/share/java, ...) stays, rightly; so does
  # /lib (the systemd unit's), which on a merged-/usr system is a link to usr/lib.
  if [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
    continue
  fi
  echo "left behind: $path"
  left=$((left + 1))
done <"$work/files.sorted"
# What maintainer scripts and helpers make without dpkg knowing (compiled Python modules, state
# and logs): nothing named after the packages may remain in the system's directories.
find /usr /etc /var /opt -xdev \( -iname '*varek*' -o -iname '*ostrel*' \) >"$work/named" 2>/dev/null || true
while read -r path; do
  echo "left behind: $path"
  left=$((left + 1))
done <"$work/named"
[ "$left" -eq 0 ] || fail "$left paths of the packages left after the purge"
echo "purged: $(wc -l <"$work/files.sorted") paths gone"
# The system user stays after the purge, as Debian keeps system users (files elsewhere, in a
# backup say, may still carry its id); a new install takes it up again.
if getent passwd varekd >/dev/null; then
  echo "the user varekd stays: $(id varekd)"
fi

step "the Debian packages passed"
