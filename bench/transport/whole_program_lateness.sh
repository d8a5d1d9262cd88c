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
for _ in $(seq "${1:-1}"); do
  (cd build/win32/bin && wine nv_whole_program_lateness.exe </dev/null 2>/dev/null)
done
