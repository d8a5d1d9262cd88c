#!/usr/bin/env bash
# Note lateness through the whole program under Wine: builds build/win32 (when needed) and
# the driver, then plays a dense 32-track song through norvane32.exe into the capture port.
# Not part of ./test. Usage: bench/transport/whole_program_lateness.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
nv_build win32 >/dev/null
out=build/win32/bin/nv_whole_program_lateness.exe
i686-w64-mingw32-g++-posix -std=c++20 -O2 -DNOMINMAX -I. -Isrc -Iengines -Itests \
  bench/transport/wine/whole_program_lateness.cpp -static -o "$out"
nv_start_x
nv_wine_prefix
trap nv_cleanup EXIT
# CPU seconds (user + system, every thread) of the running norvane32.exe.
cpu_of_program() {
  local pid
  pid=$(pgrep -n -f 'norvane32.exe.*nv_bench_dense32' || true)
  [ -n "$pid" ] || { echo 0; return; }
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$pid/stat"
}
marks=$(mktemp -d /tmp/nv_bench_marks.XXXX)
for _ in $(seq "${1:-1}"); do
  rm -f "$marks"/*
  (cd build/win32/bin && wine nv_whole_program_lateness.exe "Z:${marks//\//\\}" </dev/null 2>/dev/null) &
  driver=$!
  until [ -e "$marks/playing" ] || ! kill -0 $driver 2>/dev/null; do sleep 0.01; done
  c0=$(cpu_of_program); t0=$(date +%s.%N); touch "$marks/playing.ok"
  until [ -e "$marks/ended" ] || ! kill -0 $driver 2>/dev/null; do sleep 0.01; done
  c1=$(cpu_of_program); t1=$(date +%s.%N); touch "$marks/ended.ok"
  wait $driver || true
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "program cpu while playing: %.2fs in %.2fs = %.1f%% of one core\n", c1 - c0, t1 - t0, 100 * (c1 - c0) / (t1 - t0) }'
done
rm -rf "$marks"
