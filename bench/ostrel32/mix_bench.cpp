// Mixing speed: 8 tracks of 16-bit stereo 44.1 kHz into one output buffer, reported as
// seconds of audio mixed per second ("audio_s_per_s"), beside a memcpy of the same bytes.
//   BM_MixConverters  the converters alone: one first writer and seven adding tracks
//   BM_MixNodes       the whole Mixer -> Track -> Wave -> FileNode path, files in memory
//   BM_Memcpy         copying the 8 source buffers into the output
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "ostrel32/converters.h"
#include "ostrel32/nodes.h"
#include "ostrel32/riff_io.h"

namespace ostrel {
namespace {

constexpr int kTracks = 8;
const WaveFormat kFormat = PcmFormat(2, 44100, 16);
const uint32_t kBytes = BufferBytes(kFormat);  // 250 ms: 11025 frames, 44100 bytes
constexpr double kBufferSeconds = 0.25;

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng() >> 4);  // moderate levels, some clipping when summed
  return v;
}

void Rate(benchmark::State& state) {
  state.counters["audio_s_per_s"] =
      benchmark::Counter(kBufferSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * kTracks * kBytes);
}

void BM_MixConverters(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> src;
  for (int t = 0; t < kTracks; ++t) src.push_back(Noise(kBytes, t));
  std::vector<uint8_t> out(kBytes);
  const Converter convert = ChooseConverter(kFormat, kFormat);
  const IntGains g = TrackGains(0.7f, 0.7f, 0.25f, 4096);
  for (auto _ : state) {
    DataRecord dst{&kFormat, {out.data(), kBytes, 0}, 0};
    for (int t = 0; t < kTracks; ++t) {
      DataRecord s{&kFormat, {src[t].data(), kBytes, kBytes}, 0};
      convert(s, dst, g.left, g.right, t == 0);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Rate(state);
}
BENCHMARK(BM_MixConverters);

void BM_MixNodes(benchmark::State& state) {
  MemoryFiles files;
  // Ten seconds per file; the run restarts when they end.
  const std::vector<uint8_t> samples = Noise(size_t(kBytes) * 40, 99);
  std::vector<uint8_t> wav;
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(v >> (8 * i))); };
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  put32(uint32_t(4 + 8 + 16 + 8 + samples.size()));
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  const auto* f = reinterpret_cast<const uint8_t*>(&kFormat);
  wav.insert(wav.end(), f, f + 16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put32(uint32_t(samples.size()));
  wav.insert(wav.end(), samples.begin(), samples.end());
  files.Put("t.wav", wav);

  std::atomic<uint32_t> clock{0};
  Mixer mixer;
  mixer.SetPlayFormat(&kFormat);
  for (int t = 0; t < kTracks; ++t) {
    auto* node = new FileNode(std::make_unique<WaveFile>(std::make_unique<RiffChunkIo>(&files)),
                              kModeRead);
    node->GetFile()->SetFileName("t.wav");
    auto* track = new Track();
    track->SetGains(0.7f, 0.7f);
    track->Append(new Wave(node, t, &clock));
    mixer.AppendTrack(track);
  }
  std::vector<uint8_t> out(kBytes);
  const WaveFormat* play = nullptr;
  mixer.Start(&play);
  for (auto _ : state) {
    DataRecord rec{&kFormat, {out.data(), kBytes, 0}, 0};
    mixer.Process(&rec);
    if (mixer.GetRunningState() == kFinished) {
      state.PauseTiming();
      mixer.Stop();
      mixer.Start(&play);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(out.data());
  }
  mixer.Stop();
  Rate(state);
}
BENCHMARK(BM_MixNodes);

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> src;
  for (int t = 0; t < kTracks; ++t) src.push_back(Noise(kBytes, t));
  std::vector<uint8_t> out(kBytes);
  for (auto _ : state) {
    for (int t = 0; t < kTracks; ++t) std::memcpy(out.data(), src[t].data(), kBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Rate(state);
}
BENCHMARK(BM_Memcpy);

}  // namespace
}  // namespace ostrel

BENCHMARK_MAIN();
