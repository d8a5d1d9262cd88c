// The dense-song playback of bench_corbit, as a Windows program to run under Wine (the
// benchmark tree is native only). Build and run by hand from the repository root:
//   i686-w64-mingw32-g++-posix -std=c++20 -O2 -DNOMINMAX -DWIN32_LEAN_AND_MEAN -I. -Iengines
//     -Isrc bench/corbit/wine/lateness_main.cpp engines/corbit/engine.cpp
//     engines/corbit/feed_buffer.cpp engines/corbit/capture_backend.cpp -static -lwinmm
//     -o lateness.exe   (one command), then: wine lateness.exe
// Prints lateness (median, 99th percentile, maximum) and the process's CPU use, for the
// timing thread at normal and at time-critical priority, each with a 0.3 ms and a 2 ms awake
// stretch before sends (the Windows face uses time-critical and 2 ms).
#include <windows.h>
#include <mmsystem.h>
#include <cstdio>
#include "bench/corbit/dense_playback.h"
static void Raise() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }
int main() {
  timeBeginPeriod(1);
  for (int run = 0; run < 4; ++run) {
    int raise = run & 1;
    long long spin = run < 2 ? 300000 : 2000000;
    FILETIME c, e, k0, u0, k1, u1;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k0, &u0);
    dense::PlayResult r = dense::PlayDense(16, raise ? &Raise : nullptr, spin);
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k1, &u1);
    auto t = [](FILETIME f) { return (double(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) / 1e7; };
    double cpu = (t(k1) - t(k0)) + (t(u1) - t(u0));
    std::printf("spin=%lldus time-critical=%d messages=%zu median=%.1fus p99=%.1fus max=%.1fus process_cpu=%.2f%%\n",
                spin / 1000, raise, r.lateNs.size(), dense::QuantileUs(r.lateNs, 0.5), dense::QuantileUs(r.lateNs, 0.99),
                dense::QuantileUs(r.lateNs, 1.0), 100 * cpu / r.wallSeconds);
  }
}
