#!/bin/sh
# Builds the fuzz targets with clang and runs each of them in turn.
#   fuzz/run.sh [SECONDS] [extra libFuzzer options...]
# SECONDS is per target and defaults to 15. FUZZ_TARGETS (space-separated, e.g.
# "replies logo_image") picks targets; all by default. The build goes to build/fuzz
# (override with VAREK_FUZZ_BUILD); inputs that reach new code are kept in
# build/fuzz/corpus/TARGET and crashes in build/fuzz/artifacts. Exits nonzero when
# a target finds a crash.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-15}
[ $# -gt 0 ] && shift
build=${VAREK_FUZZ_BUILD:-$here/../build/fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # the targets work in a scratch directory: paths must be absolute
targets=${FUZZ_TARGETS:-replies logo_export ack_wait sim_requests sim_state log_decoder logo_image library_dat service_requests}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null

# The longest input worth trying for each target: a reply frame, a whole logo export, ...
max_len() {
  case $1 in
    replies) echo 4200 ;;
    logo_export | logo_image) echo 65536 ;;
    library_dat) echo 2048 ;;
    *) echo 16384 ;;
  esac
}

for target in $targets; do
  echo "=== fuzz_$target: $seconds s ==="
  mkdir -p "$build/corpus/$target" "$build/artifacts"
  "$build/fuzz_$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$@" \
    "$build/corpus/$target" "$here/corpus/$target" 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY|.*ERROR|.*Test unit written)' || true
  # A crash leaves its input behind as an artifact of this target.
  if ls "$build/artifacts/$target-"* >/dev/null 2>&1; then
    echo "fuzz_$target: crash inputs in $build/artifacts" >&2
    exit 1
  fi
done
