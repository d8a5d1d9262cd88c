// The dense song of the corbit benchmark, played in real time to the capture backend: the
// song's packed feed with the deferred protocol answered from the calling thread, and the
// lateness of every sent message. Shared by bench_corbit and the by-hand Windows build
// (see bench_corbit.cpp).
//
//   DenseChunk    packed engine-mode records of the song between two ticks
//   PlayDense     plays `beats` beats; returns each message's lateness (ns) and the wall time
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "corbit/capture_backend.h"
#include "corbit/engine.h"

namespace dense {

using namespace corbit;

constexpr int kTracks = 32;
constexpr int kStep = 12;  // ticks between notes: a 32nd note

class BenchMemory : public HandleMemory {
 public:
  SqHandle Alloc(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    blocks_[next_] = std::move(bytes);
    return next_++;
  }
  const uint8_t* Lock(SqHandle h, uint32_t* size) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = blocks_.find(h);
    if (it == blocks_.end()) return nullptr;
    *size = static_cast<uint32_t>(it->second.size());
    return it->second.data();
  }
  void Unlock(SqHandle) override {}
  void Free(SqHandle h) override {
    std::lock_guard<std::mutex> lock(mu_);
    blocks_.erase(h);
  }

 private:
  std::mutex mu_;
  std::map<SqHandle, std::vector<uint8_t>> blocks_;
  SqHandle next_ = 1;
};

inline void PutVlq(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  tmp[n++] = v & 0x7F;
  while (v >>= 7) tmp[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n) out->push_back(tmp[--n]);
}

// Packed engine-mode records of the dense song between two ticks.
inline std::vector<uint8_t> DenseChunk(int32_t from, int32_t to) {
  std::vector<uint8_t> out;
  int32_t prev = from;
  int32_t first = (from + kStep - 1) / kStep * kStep;
  for (int32_t t = first; t < to; t += kStep) {
    for (int track = 0; track < kTracks; ++track) {
      for (int off = 0; off < 2; ++off) {
        out.push_back(static_cast<uint8_t>(track));
        out.push_back(0);
        PutVlq(&out, static_cast<uint32_t>(t - prev));
        prev = t;
        out.push_back(0);
        uint8_t key = static_cast<uint8_t>(36 + track);
        // The previous note of the track ends where this one starts.
        out.push_back(static_cast<uint8_t>((off == 0 ? 0x80 : 0x90) | (track & 15)));
        out.push_back(key);
        out.push_back(off == 0 ? 0 : 90);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(track + i));
      }
    }
  }
  return out;
}

struct DenseFeed {
  static DenseFeed* current;
  BenchMemory* memory;
  int32_t endTick;
  int32_t chunk = 384;
  std::atomic<bool> pending{false};
  std::mutex mu;
  int32_t pendingTime = 0;
  uint16_t savedBytes = 0;
  SqHandle savedBuffer = 0;
  int32_t savedResult = -1;

  int32_t Build(int32_t time, uint16_t* bytes, SqHandle* buffer) {
    *bytes = 0;
    *buffer = 0;
    if (time >= endTick) return -2;
    int32_t to = std::min(time + chunk, endTick);
    std::vector<uint8_t> packed = DenseChunk(time, to);
    *bytes = static_cast<uint16_t>(packed.size());
    *buffer = memory->Alloc(std::move(packed));
    return to;
  }
  static int32_t Request(uint16_t*, int32_t* time, uint16_t* bytes, SqHandle* buffer,
                         uint16_t mode) {
    DenseFeed* f = current;
    std::lock_guard<std::mutex> lock(f->mu);
    *bytes = 0;
    *buffer = 0;
    if (mode == kDataDeferred) {
      if (!f->pending) {
        f->pendingTime = *time;
        f->pending = true;
      }
      return 0;
    }
    if (mode == kDataCollect) {
      *bytes = f->savedBytes;
      *buffer = f->savedBuffer;
      f->savedBuffer = 0;
      f->pending = false;
      return f->savedResult;
    }
    return f->Build(*time, bytes, buffer);
  }
  void Answer(Engine* engine) {
    {
      std::lock_guard<std::mutex> lock(mu);
      savedResult = Build(pendingTime, &savedBytes, &savedBuffer);
    }
    SequencerRequest rq{};
    rq.command = kSqDataReady;
    engine->ChangeState(rq);
  }
};
inline DenseFeed* DenseFeed::current = nullptr;

class NullNotices : public NoticeSink {
 public:
  void Post(uint32_t, uintptr_t, intptr_t) override {}
};

struct PlayResult {
  std::vector<int64_t> lateNs;  // sorted
  double wallSeconds = 0;
};

inline PlayResult PlayDense(int beats, void (*threadSetup)(), int64_t spinNs = 0) {
  SteadyClock clock;
  BenchMemory memory;
  DenseFeed feed;
  feed.memory = &memory;
  feed.endTick = beats * 96;
  DenseFeed::current = &feed;
  CaptureBackend capture(&clock, 1);
  capture.OpenOutputs(DeviceSetup());
  NullNotices notices;
  SequencerSharedState shared{};
  PlayedNoteRing played{};
  EngineConfig c;
  c.dataRequest = &DenseFeed::Request;
  c.shared = &shared;
  c.played = &played;
  c.backend = &capture;
  c.clock = &clock;
  c.notices = &notices;
  c.memory = &memory;
  c.threadSetup = threadSetup;
  if (spinNs > 0) c.spinNs = spinNs;
  Engine engine(c);

  int64_t wall0 = clock.NowNs();
  engine.StartThread();
  SequencerRequest play{};
  play.command = kSqPlay;
  engine.ChangeState(play);
  // The main window: answer deferred requests until the song has ended.
  while (engine.Running()) {
    if (feed.pending) feed.Answer(&engine);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  engine.StopThread();
  PlayResult r;
  r.wallSeconds = (clock.NowNs() - wall0) / 1e9;
  for (const CapturedMessage& m : capture.Sent()) r.lateNs.push_back(m.sentNs - m.dueNs);
  std::sort(r.lateNs.begin(), r.lateNs.end());
  DenseFeed::current = nullptr;
  return r;
}

inline double QuantileUs(const std::vector<int64_t>& sorted, double q) {
  return sorted.empty() ? 0.0 : sorted[static_cast<size_t>(q * (sorted.size() - 1))] / 1000.0;
}

}  // namespace dense
