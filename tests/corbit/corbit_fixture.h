// Test fixture for the corbit engine in virtual time.
//
//   FakeMemory     SqHandle blocks kept in a map; counts what is still live
//   SongRec        one message of a fake song (absolute tick, track, bytes, note reference)
//   FakeFeed       a DM_MidiDataRequest that packs the song the way the program's feed does
//                  (engine mode), in chunks of chunkTicks, with the deferred protocol (0 / 4 /
//                  0x4000 / 5)
//   FakeRecorder   DM_MidiRecordEvent and DM_MidiRecordSysexEvent writing the record ring
//   EngineHarness  engine + capture backend + manual clock; RunUntil(ms) drives virtual time
//                  and answers deferred requests like the program's main window
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "corbit/capture_backend.h"
#include "corbit/engine.h"

namespace corbit_test {

using namespace corbit;

// Nanoseconds in a millisecond: the manual clock and CaptureBackend times count nanoseconds.
constexpr int64_t kMs = 1000000;

// Handle memory for the engine: handles count up from 1 and are never reused, so a freed handle
// makes Lock return null and a repeated Free is counted in badFrees; every member takes the mutex,
// since the engine and the test may reach it from different threads.
class FakeMemory : public HandleMemory {
 public:
  SqHandle Alloc(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    SqHandle h = next_++;
    blocks_[h] = bytes;
    return h;
  }
  // An unknown handle gives null and leaves size untouched; the pointer stays valid until Free
  // erases the block.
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
    if (blocks_.erase(h) == 0) ++badFrees;
  }
  size_t Live() {
    std::lock_guard<std::mutex> lock(mu_);
    return blocks_.size();
  }
  int badFrees = 0;

 private:
  std::mutex mu_;
  std::map<SqHandle, std::vector<uint8_t>> blocks_;
  SqHandle next_ = 1;
};

struct SongRec {
  int32_t tick;
  uint16_t track;
  std::vector<uint8_t> bytes;  // status and data as the feed packs them (after the status)
  uint32_t reference = 0;
};

// Three-byte channel message; Pack writes the reference only for note-offs and note-ons.
inline SongRec Note(int32_t tick, uint16_t track, uint8_t status, uint8_t key, uint8_t vel,
                    uint32_t ref = 0) {
  return {tick, track, {status, key, vel}, ref};
}
// Tempo meta event FF 51 03 with microseconds per beat in three big-endian bytes: 500000 becomes
// 07 A1 20.
inline SongRec Tempo(int32_t tick, uint32_t usPerBeat) {
  return {tick, 0, {0xFF, 0x51, 3, uint8_t(usPerBeat >> 16), uint8_t(usPerBeat >> 8),
                    uint8_t(usPerBeat)}, 0};
}
// Time signature meta event FF 58 04; the denominator is given as a power of two, so the default 2
// means quarters, and 96 and 8 are always sent after it.
inline SongRec Meter(int32_t tick, uint8_t numerator, uint8_t log2Denominator = 2) {
  return {tick, 0, {0xFF, 0x58, 4, numerator, log2Denominator, 96, 8}, 0};
}

// MIDI variable-length number: seven bits a byte, most significant first, top bit set on all but
// the last; 192 gives 81 40 and 0 a single 00.
inline void PutVlq(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  tmp[n++] = v & 0x7F;
  while (v >>= 7) tmp[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n) out->push_back(tmp[--n]);
}

// Packs records in the feed's engine-mode format.
inline std::vector<uint8_t> Pack(const std::vector<SongRec>& recs, int32_t from) {
  std::vector<uint8_t> out;
  int32_t prev = from;
  for (const SongRec& r : recs) {
    // Each record: track as two little-endian bytes, the tick delta, a zero byte, the message
    // bytes and, for note-offs and note-ons, the four-byte little-endian reference.
    out.push_back(static_cast<uint8_t>(r.track));
    out.push_back(static_cast<uint8_t>(r.track >> 8));
    // Deltas run from the previous record, the first from `from`, so records must be sorted and
    // none may lie before `from`.
    PutVlq(&out, static_cast<uint32_t>(r.tick - prev));
    prev = r.tick;
    out.push_back(0);
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    uint8_t hi = r.bytes[0] & 0xF0;
    if (hi == 0x80 || hi == 0x90)
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(r.reference >> (8 * i)));
  }
  return out;
}

// Data feed for the engine: a kDataDeferred request only marks itself pending, Answer builds the
// chunk as the main window would, and kDataCollect hands it over; any other mode builds at once.
// Engine and test threads share it under one mutex.
class FakeFeed {
 public:
  std::vector<SongRec> song;   // sorted by tick
  int32_t chunkTicks = 192;
  int32_t endTick = 0;         // requests at or after this return -2
  FakeMemory* memory = nullptr;
  std::vector<std::pair<uint16_t, int32_t>> calls;  // (mode, time)
  std::atomic<bool> pending{false};  // a mode-0 request waits for the main window
  int32_t failNext = 0;        // answer this many requests with -1
  bool threadSafe = false;     // (always locked; documents the real-time tests)

  // Request is a plain function pointer, so it reaches the fixture's feed through this; SetUp sets
  // it and TearDown clears it.
  static FakeFeed* current;
  static int32_t Request(uint16_t* size, int32_t* time, uint16_t* bytes, SqHandle* buffer,
                         uint16_t mode) {
    return current->Handle(size, time, bytes, buffer, mode);
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    song.clear();
    chunkTicks = 192;
    endTick = 0;
    calls.clear();
    pending = false;
    failNext = 0;
    savedBytes_ = 0;
    savedBuffer_ = 0;
    savedResult_ = -1;
  }

  // Every call is logged with its mode and time, and the outputs are zeroed first so a call that
  // builds nothing hands back no buffer.
  int32_t Handle(uint16_t*, int32_t* time, uint16_t* bytes, SqHandle* buffer, uint16_t mode) {
    std::lock_guard<std::mutex> lock(mu_);
    calls.push_back({mode, *time});
    *bytes = 0;
    *buffer = 0;
    switch (mode) {
      case kDataDeferred:
        // A deferred request while one is already pending keeps the first request's time.
        if (!pending) {
          pendingTime_ = *time;
          pending = true;
        }
        return 0;
      case kDataCollect: {
        *bytes = savedBytes_;
        *buffer = savedBuffer_;
        // Hands over what Answer built exactly once: the saved values fall back to -1 with no
        // buffer and pending clears, so a collect without an Answer gets -1.
        int32_t r = savedResult_;
        savedBytes_ = 0;
        savedBuffer_ = 0;
        savedResult_ = -1;
        pending = false;
        return r;
      }
      default:
        return Build(*time, bytes, buffer);
    }
  }

  // The main window's answer to 0x404: prefetch (mode 4), then command 0x4000.
  void Answer(Engine* engine) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls.push_back({kDataPrefetch, pendingTime_});
      savedResult_ = Build(pendingTime_, &savedBytes_, &savedBuffer_);
    }
    // The lock is already released here, so a Request the engine makes while handling kSqDataReady
    // can take it.
    SequencerRequest rq{};
    rq.command = kSqDataReady;
    EXPECT_EQ(engine->ChangeState(rq), 0);
  }

 private:
  // Packs the records in [time, time + chunkTicks) with deltas from time and returns the next
  // start: time 96 with 96-tick chunks packs ticks 96 to 191 and returns 192.
  int32_t Build(int32_t time, uint16_t* bytes, SqHandle* buffer) {
    *bytes = 0;
    *buffer = 0;
    // failNext is checked before endTick, so a scripted failure wins even past the end.
    if (failNext > 0) {
      --failNext;
      return -1;
    }
    if (time >= endTick) return -2;
    int32_t to = time + chunkTicks;
    std::vector<SongRec> part;
    for (const SongRec& r : song)
      if (r.tick >= time && r.tick < to) part.push_back(r);
    std::vector<uint8_t> packed = Pack(part, time);
    // An empty chunk still returns the next start, with no buffer allocated.
    if (!packed.empty()) {
      *buffer = memory->Alloc(packed);
      *bytes = static_cast<uint16_t>(packed.size());
    }
    return to;
  }

  std::mutex mu_;
  int32_t pendingTime_ = 0;
  uint16_t savedBytes_ = 0;
  SqHandle savedBuffer_ = 0;
  int32_t savedResult_ = -1;
};

// Record callbacks for the engine, reached through current like the feed; calls logs every record,
// whether or not it fit the ring.
class FakeRecorder {
 public:
  SequencerSharedState* shared = nullptr;
  RecordRing ring{};
  std::vector<std::vector<uint8_t>> calls;  // every record handed over
  std::vector<std::vector<uint8_t>> sysex;
  // Block numbers handed to sysex records: the first gets 77, the next 78.
  uint16_t nextBlock = 77;
  static FakeRecorder* current;

  // The program's side as it is meant to work: copy when it fits, else drop.
  static int16_t Record(uint16_t count, uint8_t* bytes) {
    FakeRecorder* f = current;
    f->calls.emplace_back(bytes, bytes + count);
    SequencerSharedState* s = f->shared;
    uint16_t size = s->recordSize;
    // Bytes in use, wrapped: size 100, write 10, read 90 gives (10 + 100 - 90) % 100 = 20.
    uint16_t used = static_cast<uint16_t>((s->recordWrite + size - s->recordRead) % size);
    // Strictly greater keeps one byte free, so a full ring never shows read equal to write, which
    // means empty.
    if (size > used + count) {
      std::memcpy(f->ring.bytes + s->recordWrite, bytes, count);
      s->recordWrite = static_cast<uint16_t>(s->recordWrite + count);
      if (s->recordWrite >= size) s->recordWrite = 0;
    }
    // Posted is set and 1 returned even when the record was dropped.
    s->recordPosted = 1;
    return 1;
  }
  static int16_t RecordSysex(const uint8_t* data, uint32_t length, uint16_t* block) {
    current->sysex.emplace_back(data, data + length);
    *block = current->nextBlock++;
    return 0;
  }
  // Records in the ring from the read index to the write index.
  std::vector<std::vector<uint8_t>> Drain() {
    std::vector<std::vector<uint8_t>> out;
    SequencerSharedState* s = shared;
    while (s->recordRead != s->recordWrite) {
      // Each record's length comes from RecordLength of its first byte; draining advances the read
      // index, so each record is taken once.
      int len = RecordLength(ring.bytes[s->recordRead]);
      out.emplace_back(ring.bytes + s->recordRead, ring.bytes + s->recordRead + len);
      s->recordRead = static_cast<uint16_t>(s->recordRead + len);
      if (s->recordRead >= s->recordSize) s->recordRead = 0;
    }
    return out;
  }
};

// Notices kept under a lock so posts and reads may come from different threads; Count works on the
// copy taken by All.
class RecordingNotices : public NoticeSink {
 public:
  struct Notice { uint32_t message; uintptr_t w; intptr_t l; };
  void Post(uint32_t m, uintptr_t w, intptr_t l) override {
    std::lock_guard<std::mutex> lock(mu_);
    list_.push_back({m, w, l});
  }
  std::vector<Notice> All() {
    std::lock_guard<std::mutex> lock(mu_);
    return list_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    list_.clear();
  }
  int Count(uint32_t m) {
    int n = 0;
    for (const Notice& x : All()) n += x.message == m;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<Notice> list_;
};

// An output message with its time in milliseconds; exact comparison of ms works because Output
// rounds it to whole microseconds.
struct Sent {
  double ms;
  std::vector<uint8_t> bytes;
  int port;
  bool operator==(const Sent& o) const {
    return ms == o.ms && bytes == o.bytes && port == o.port;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
  os << s.ms << "ms p" << s.port << ":";
  for (uint8_t b : s.bytes) os << ' ' << std::hex << int(b) << std::dec;
  return os;
}

class EngineHarness : public ::testing::Test {
 protected:
  // Points the static hooks at this fixture's fakes and gives the shared state its click settings;
  // Reset calls it again because it wipes them.
  void SetUp() override {
    FakeFeed::current = &feed;
    FakeRecorder::current = &recorder;
    feed.memory = &memory;
    recorder.shared = &shared;
    shared.recordSize = kRecordRingWorkingSize;
    shared.accentPitch = 76;
    shared.unaccentPitch = 77;
    shared.clickChannel = 9;
    shared.accentVelocity = 120;
    shared.unaccentVelocity = 80;
    shared.soundSource = kSqSoundMidiNotes;
    shared.clickPort = 128;
  }
  void TearDown() override {
    // The engine goes first, while the static hooks still point at the fakes it may call.
    engine.reset();
    FakeFeed::current = nullptr;
    FakeRecorder::current = nullptr;
  }

  // A fresh engine, feed, shared state and clock for the next case of a table.
  void Reset() {
    // The engine holds the backend pointer, so it is destroyed before the backend.
    engine.reset();
    capture.reset();
    feed.Clear();
    // A fresh recorder has no shared pointer until SetUp runs again below.
    recorder = FakeRecorder();
    notices.Clear();
    shared = SequencerSharedState{};
    played = PlayedNoteRing{};
    clock.Set(0);
    SetUp();
  }

  // Must run before any command: the outputs open before the engine exists, and the inputs open
  // afterwards because they take the engine.
  void Start(int ports = 1) {
    capture = std::make_unique<CaptureBackend>(&clock, ports);
    capture->OpenOutputs(DeviceSetup());
    EngineConfig c;
    c.dataRequest = &FakeFeed::Request;
    c.recordEvent = &FakeRecorder::Record;
    c.recordSysexEvent = &FakeRecorder::RecordSysex;
    c.shared = &shared;
    c.played = &played;
    c.backend = capture.get();
    c.clock = &clock;
    c.notices = &notices;
    c.memory = &memory;
    c.useDriverTimeStamp = true;
    engine = std::make_unique<Engine>(c);
    capture->OpenInputs(engine.get(), DeviceSetup());
    engine->SetInputOpen(true);
  }

  int16_t Command(uint16_t code, void (*fill)(SequencerRequest*) = nullptr) {
    SequencerRequest rq{};
    rq.command = code;
    if (fill) fill(&rq);
    return engine->ChangeState(rq);
  }
  int16_t Send(SequencerRequest rq) { return engine->ChangeState(rq); }
  int16_t Locate(int32_t tick) {
    SequencerRequest rq{};
    rq.command = kSqLocate;
    rq.position = tick;
    return engine->ChangeState(rq);
  }
  int16_t TempoScale(uint16_t percent) {
    SequencerRequest rq{};
    rq.command = kSqTempoScale;
    rq.tempoPercent = percent;
    return engine->ChangeState(rq);
  }
  int16_t SetTrack(uint16_t track, uint8_t playState, uint8_t channel = kSqUnsetU8,
                   int8_t octave = kSqUnsetI8, uint8_t velocity = kSqUnsetPercent,
                   uint8_t port = kSqUnsetU8, uint8_t flags = 0) {
    SequencerRequest rq{};
    rq.command = kSqTrackSetup;
    rq.setupTrack = track;
    rq.setupPlayState = playState;
    rq.trackChannel = channel;
    rq.trackOctave = octave;
    rq.trackVelocityPercent = velocity;
    rq.trackPort = port;
    rq.trackProgram = kSqUnsetU8;
    rq.trackVolume = kSqUnsetI8;
    rq.setupFlags = flags;
    return engine->ChangeState(rq);
  }
  int16_t Options(uint8_t o25, uint8_t o26, uint8_t leadIn) {
    SequencerRequest rq{};
    rq.command = kSqOptions;
    rq.options25 = o25;
    rq.options26 = o26;
    rq.leadInMeasures = leadIn;
    return engine->ChangeState(rq);
  }

  // Drives virtual time to `ms`, answering deferred requests as the main window would.
  void RunUntil(double ms) {
    // Each pass services the engine, which returns its next due time; a pending request is
    // answered and serviced again at the same time, otherwise the clock jumps to that time, never
    // backwards, until it lies past the target. The guard bounds the loop.
    int64_t target = static_cast<int64_t>(ms * kMs);
    for (int guard = 0; guard < 200000; ++guard) {
      int64_t next = engine->Service();
      if (feed.pending) {
        feed.Answer(engine.get());
        continue;
      }
      if (next > target) break;
      clock.Set(std::max(next, clock.NowNs()));
    }
    clock.Set(target);
    engine->Service();
  }

  void Inject(double ms, std::vector<uint8_t> bytes) {
    RunUntil(ms);
    // The message carries the target time as its timestamp; a refused injection fails the test.
    ASSERT_TRUE(capture->Inject(bytes, static_cast<int64_t>(ms * kMs)));
  }

  std::vector<Sent> Output() {
    std::vector<Sent> out;
    for (const CapturedMessage& m : capture->Sent())
      out.push_back({static_cast<double>(std::llround(m.sentNs / 1000.0)) / 1000.0, m.bytes, m.port});
    return out;
  }
  // Only note messages (ignores clicks on channel 10 unless asked).
  std::vector<Sent> Notes(int excludeChannel = 9) {
    std::vector<Sent> out;
    for (const Sent& s : Output()) {
      uint8_t hi = s.bytes[0] & 0xF0;
      if ((hi == 0x80 || hi == 0x90) && (s.bytes[0] & 15) != excludeChannel) out.push_back(s);
    }
    return out;
  }

  ManualClock clock;
  FakeMemory memory;
  FakeFeed feed;
  FakeRecorder recorder;
  RecordingNotices notices;
  SequencerSharedState shared{};
  PlayedNoteRing played{};
  std::unique_ptr<CaptureBackend> capture;
  // Declared last, so it is destroyed before the backend, rings, fakes and clock it points at.
  std::unique_ptr<Engine> engine;
};

}  // namespace corbit_test
