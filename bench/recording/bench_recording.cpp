// Ten minutes of dense playing recorded into a dense song, in virtual time: the engine's input
// context writes each record into the ring at its moment; the main thread drains the ring on
// each 0x402 and is busy for as long as the drain really takes, while the input goes on
// arriving. Nothing may be dropped.
//
//   BM_TenMinutesIntoADenseSong/BUSY   one whole take (32 tracks of 16 notes a bar underneath;
//                                 the input: a four-note chord and four melody notes a beat
//                                 at 120 bpm, a pedal change a beat and a pitch-bend stream);
//                                 after each drain the main thread stays busy BUSY more
//                                 milliseconds (the views repainting, other notices)
//
// Counters: records, drains (one per 0x402), the ring's high-water mark in bytes (of 572),
// drain time per 0x402 (mean, 99th percentile, maximum, microseconds, measure notation
// included), the merge at Stop (milliseconds), and note-ons dropped (input minus song).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "base/platform.h"
#include "prenta/prenta.h"
#include "score/transcription.h"
#include "sequencer/record_ring.h"
#include "sequencer/recorder.h"
#include "sequencer/transport.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

constexpr int kTracks = 32;
constexpr int kBars = 300;  // the song already covers the ten minutes
constexpr int64_t kMinutes = 10;
constexpr double kMsPerTick = 500.0 / 96;

struct Input {
  double ms;
  uint8_t bytes[3];
  int count;
};

void BuildSong() {
  nv::ResetSongGlobals();
  nv::NewSong(kBars);
  for (int t = 1; t < kTracks; ++t) nv::AddVoice(nv::HeaderB().rulerHeader);
  for (int t = 0; t < kTracks; ++t)
    for (int b = 0; b < kBars; ++b) {
      uint16_t m = 0;
      nv::MeasureByVoiceBar(t, b, &m);
      for (int i = 0; i < 16; ++i) {
        nv::NoteEvent n;
        nv::MakeNote(&n, 40 + (i * 7 + t) % 40, t % 16, static_cast<uint16_t>(i * 24), 20, 90, 64);
        nv::InsertEvent(m, static_cast<uint16_t>(i * 24), reinterpret_cast<uint8_t*>(&n), true,
                        nv::kLayerOrdinary);
      }
    }
  // The recording goes into a track of its own, made at the start.
  nv::SelectVoiceByIndex(0);
}

std::vector<Input> Performance() {
  std::vector<Input> in;
  const double beatMs = 500;
  const int beats = static_cast<int>(kMinutes * 60 * 1000 / beatMs);
  for (int b = 0; b < beats; ++b) {
    const double t = b * beatMs + 3.7;  // played a little late, off the grid
    for (int k = 0; k < 4; ++k)
      in.push_back({t + k, {0x90, static_cast<uint8_t>(48 + k * 4 + b % 5), 70}, 3});
    for (int k = 0; k < 4; ++k)
      in.push_back({t + 460 + k, {0x80, static_cast<uint8_t>(48 + k * 4 + b % 5), 0}, 3});
    for (int k = 0; k < 4; ++k) {
      const uint8_t p = static_cast<uint8_t>(72 + (b * 4 + k) % 12);
      in.push_back({t + k * 125 + 9, {0x91, p, 90}, 3});
      in.push_back({t + k * 125 + 100, {0x81, p, 30}, 3});
    }
    in.push_back({t + 1, {0xB0, 64, static_cast<uint8_t>(b % 2 ? 0 : 127)}, 3});
    for (int k = 0; k < 10; ++k)
      in.push_back({t + k * 50 + 20, {0xE1, 0, static_cast<uint8_t>(64 + k)}, 3});
  }
  std::stable_sort(in.begin(), in.end(),
                   [](const Input& a, const Input& b) { return a.ms < b.ms; });
  return in;
}

void BM_TenMinutesIntoADenseSong(benchmark::State& state) {
  nv::ScopedFakePlatform platform;
  BuildSong();
  nv::ResetTranscription();
  TC_InitHeap();
  nv::InstallTranscriptionHooks();
  const std::vector<Input> input = Performance();
  auto ring = std::make_unique<RecordRing>();
  auto shared = std::make_unique<SequencerSharedState>();
  std::vector<double> drainUs;
  double mergeMs = 0;
  long dropped = 0;
  for (auto _ : state) {
    std::memset(ring.get(), 0, sizeof(RecordRing));
    std::memset(shared.get(), 0, sizeof(SequencerSharedState));
    nv::SetRecordRing(ring.get(), shared.get());
    nv::ResetRecorder();
    nv::ResetTransport();
    if (nv::PrepareRecorder(false) != 0) {
      state.SkipWithError("no recorder");
      return;
    }
    nv::Transport().recording = true;
    double mainFreeAt = 0;  // the main thread drains again from then on
    long noteOns = 0;
    for (size_t i = 0; i < input.size(); ++i) {
      const Input& e = input[i];
      // The main thread catches up on every notice it could take before this record.
      while (shared->recordPosted && mainFreeAt <= e.ms) {
        const auto t0 = std::chrono::steady_clock::now();
        nv::DrainRecordRing();
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count();
        drainUs.push_back(us);
        mainFreeAt = std::max(mainFreeAt, e.ms) + us / 1000 + static_cast<double>(state.range(0));
      }
      const int32_t tick = static_cast<int32_t>(e.ms / kMsPerTick);
      uint8_t rec[6] = {e.bytes[0],
                        static_cast<uint8_t>(tick >> 14 & 127),
                        static_cast<uint8_t>(tick >> 7 & 127),
                        static_cast<uint8_t>(tick & 127),
                        e.bytes[1],
                        e.bytes[2]};
      DM_MidiRecordEvent(static_cast<uint16_t>(RecordLength(rec[0])), rec);
      if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0) ++noteOns;
    }
    const auto t0 = std::chrono::steady_clock::now();
    nv::MergeRecording();
    mergeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Note-ons of the recorded track: what the take kept.
    long kept = 0;
    for (uint16_t voice : nv::RecordedTracks()) {
      nv::ForEachMeasure(voice, [&](uint16_t id) {
        for (uint16_t off = nv::kFirstEventOffset; off; off = nv::NextEventOffset(id, off)) {
          const auto* n = reinterpret_cast<const nv::NoteEvent*>(nv::BLK_Ptr(id) + off);
          if (n->h.type == nv::kEvNote && !nv::NoteHasAttr(n, nv::kAttrTiedIn)) ++kept;
        }
        return true;
      });
    }
    dropped = noteOns - kept;
    nv::Transport().recording = false;
  }
  std::sort(drainUs.begin(), drainUs.end());
  const nv::RecorderStats& s = nv::TheRecorderStats();
  state.counters["records"] = s.records;
  state.counters["drains"] = s.drains;
  state.counters["ring_high_water"] = s.highWater;
  double sum = 0;
  for (double d : drainUs) sum += d;
  state.counters["drain_us_mean"] = drainUs.empty() ? 0 : sum / drainUs.size();
  state.counters["drain_us_p99"] = drainUs.empty() ? 0 : drainUs[drainUs.size() * 99 / 100];
  state.counters["drain_us_max"] = drainUs.empty() ? 0 : drainUs.back();
  state.counters["merge_ms"] = mergeMs;
  state.counters["dropped_notes"] = static_cast<double>(dropped);
  nv::SetRecordRing(nullptr, nullptr);
}
BENCHMARK(BM_TenMinutesIntoADenseSong)
    ->Arg(0)
    ->Arg(20)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
