#include "sequencer/recorder.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/platform.h"
#include "score/transcription.h"
#include "sequencer/record_ring.h"
#include "sequencer/song_bars.h"
#include "sequencer/track_setup.h"
#include "sequencer/transport.h"
#include "shell/settings.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kOutOfMemoryText = 65507;

// A note whose note-off has not come yet. Until then its event sounds to the end of its bar
// (a duration the notation can show and keeps; a note of no length would be dropped by it).
struct HeldNote {
  int32_t start;  // tick from the song start
  int bar;
  uint16_t measure;
  uint8_t pitch, channel;  // channel 0..15
  uint16_t provisional;    // the duration it holds meanwhile
};

// What the recorder knows of one destination track.
struct TrackTake {
  uint16_t voice = 0;
  int bar = -1;          // bar of the previous record
  uint16_t measure = 0;  // its measure
  bool touched = false;  // received data in the drain now running
  std::vector<HeldNote> held;
  std::set<int> unnotated;  // bars with data not yet transcribed
};

struct RecorderState {
  uint16_t dest[2][16];
  std::vector<TrackTake> takes;
  std::vector<uint16_t> recorded;  // voice ids in the order they were made
  std::set<uint16_t> grown;        // measures grown for recording (shrunk again at Stop)
  std::vector<BarInfo> bars;
  uint16_t emptyCandidate = 0;  // the current track when recording began, if empty
  bool punchDone = false;
  int32_t lastTick = 0;
};

RecorderState g_rec;
RecorderHooks g_hooks;
PunchRange g_punch;
RecorderStats g_stats;
StepRecordInputFn g_stepInput = nullptr;
bool g_busy = false;
bool g_drainAgain = false;  // a notice came while a drain ran

class BusyScope {
 public:
  BusyScope() { g_busy = true; }
  ~BusyScope() { g_busy = false; }
};

// --- the ring in the shared state ------------------------------------------------------

uint8_t* SharedBytes() {
  return reinterpret_cast<uint8_t*>(RecordRingShared());
}
uint16_t LoadIndex(int offset) {
  // The engine's input context writes the write index after the record's bytes.
  uint16_t v;
  uint8_t* p = SharedBytes() + offset;
  v = static_cast<uint16_t>(__atomic_load_n(p, __ATOMIC_ACQUIRE) |
                            __atomic_load_n(p + 1, __ATOMIC_ACQUIRE) << 8);
  return v;
}
void StoreIndex(int offset, uint16_t v) {
  uint8_t* p = SharedBytes() + offset;
  __atomic_store_n(p, static_cast<uint8_t>(v), __ATOMIC_RELEASE);
  __atomic_store_n(p + 1, static_cast<uint8_t>(v >> 8), __ATOMIC_RELEASE);
}
void ClearPosted() {
  __atomic_store_n(SharedBytes() + 1, uint8_t{0}, __ATOMIC_SEQ_CST);
}

void ResetRingIndices() {
  StoreIndex(2, 0);
  StoreIndex(4, 0);
  StoreIndex(6, kRecordRingWorkingSize);
  ClearPosted();
}

int Waiting(uint16_t read, uint16_t write, uint16_t size) {
  return write >= read ? write - read : size - read + write;
}

// Decodes the record at `read`; its length, or 0 when no record starts there.
int Decode(const RecordRing& ring, uint16_t read, uint16_t write, uint16_t size,
           RecordedEvent* ev) {
  const uint8_t* b = ring.bytes + read;
  const uint8_t status = b[0];
  int len;
  if (status == 0xF0) {
    len = 8;
  } else if (status < 0x80 || status > 0xEF) {
    return 0;
  } else {
    const uint8_t hi = status & 0xF0;
    if (hi == 0xC0 || hi == 0xD0) {
      len = 5;
    } else if (hi == 0xE0) {
      // Data 2 of a pitch bend is there only when its bit 7 is clear; a record that ends
      // where the writing stopped has none either.
      const bool endsAtWrite = read + 5 < size && read + 5 == write;
      len = endsAtWrite || read + 5 >= kRecordRingBytes || (b[5] & 0x80) ? 5 : 6;
    } else {
      len = 6;
    }
  }
  if (read + len > kRecordRingBytes) return 0;
  ev->status = status;
  ev->tick = (b[1] & 127) * 16384 + (b[2] & 127) * 128 + (b[3] & 127);
  ev->data1 = 0;
  ev->data2 = 0;
  ev->sysexBlock = 0;
  if (status == 0xF0) {
    ev->sysexBlock = static_cast<uint16_t>(b[4] | b[5] << 8);
  } else {
    ev->data1 = b[4] & 127;
    if (len == 6) ev->data2 = b[5] & 127;
  }
  return len;
}

// --- tracks, bars and measures ----------------------------------------------------------

int IndexOfVoice(uint16_t voice) {
  int index = -1, i = 0;
  ForEachVoice([&](uint16_t id) {
    if (id == voice) {
      index = i;
      return false;
    }
    ++i;
    return true;
  });
  return index;
}

bool TrackIsEmpty(uint16_t voice) {
  bool empty = true;
  const int walked = ForEachMeasure(voice, [&](uint16_t id) {
    const MeasureHeader* m = BLK_As<MeasureHeader>(id);
    empty = m && m->kind == kKindMeasure && MeasureHasOnlyRests(id);
    return empty;
  });
  return walked >= 0 && empty;
}

TrackTake* TakeOf(uint16_t voice) {
  for (TrackTake& t : g_rec.takes)
    if (t.voice == voice) return &t;
  return nullptr;
}

// A destination track: the empty track that was current when recording began, else a new
// track at the end of the song. channel >= 0: the track plays on that channel.
uint16_t MakeDestination(int channel) {
  uint16_t voice = 0;
  if (g_rec.emptyCandidate && TrackIsEmpty(g_rec.emptyCandidate)) {
    voice = g_rec.emptyCandidate;
  } else {
    const VoiceBlock* first = BLK_As<VoiceBlock>(HeaderB().voice);
    if (!first) return 0;
    voice = AddVoice(first->rulerHeader);
    if (!voice) return 0;
  }
  g_rec.emptyCandidate = 0;
  if (VoiceBlock* v = BLK_As<VoiceBlock>(voice)) {
    if (channel >= 0) v->channel = static_cast<uint8_t>(channel + 1);
    if (v->playState == kPlayStateEmpty) v->playState = kPlayStateNormal;
  }
  TrackTake take;
  take.voice = voice;
  g_rec.takes.push_back(take);
  g_rec.recorded.push_back(voice);
  HeaderA().modified = 1;
  return voice;
}

// The bar holding tick, bars appended at the song's end as the recording passes it; -1 when
// the song cannot grow.
int BarFor(int32_t tick) {
  auto covers = [&] {
    if (g_rec.bars.empty()) return false;
    const BarInfo& last = g_rec.bars.back();
    return tick < last.start + last.beats * kTicksPerBeat;
  };
  while (!covers()) {
    const VoiceBlock* first = BLK_As<VoiceBlock>(HeaderB().voice);
    if (!first) return -1;
    int beats = 4, den = 4;
    if (!g_rec.bars.empty()) {
      beats = g_rec.bars.back().beats;
      if (RulermarkHeader* m = RulermarkByBar(static_cast<int>(g_rec.bars.size()) - 1, nullptr))
        den = RulermarkDenominator(m);
    }
    const uint16_t mark = AppendBar(first->rulerHeader, beats, den);
    if (!mark) return -1;
    const RulermarkHeader* m = BLK_As<RulermarkHeader>(mark);
    if (!m) return -1;
    g_rec.bars.push_back(BarInfo{static_cast<int32_t>(m->startTick), m->numerator});
  }
  int lo = 0, hi = static_cast<int>(g_rec.bars.size()) - 1;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (g_rec.bars[static_cast<size_t>(mid)].start <= tick)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// Transcribes the bars of a take that hold no note still sounding, except `keep`.
void NotateFinishedBars(TrackTake& take, int keep) {
  if (take.unnotated.empty()) return;
  const int index = IndexOfVoice(take.voice);
  if (index < 0) return;
  const uint16_t current = HeaderA().voice;
  for (auto it = take.unnotated.begin(); it != take.unnotated.end();) {
    const int bar = *it;
    const bool sounding = std::any_of(take.held.begin(), take.held.end(),
                                      [&](const HeldNote& n) { return n.bar <= bar; });
    if (bar == keep || sounding) {
      ++it;
      continue;
    }
    TranscribeSingleMeasure(index, bar);
    it = take.unnotated.erase(it);
  }
  SelectVoiceById(current);
}

// Selects the measure of `bar` in a take, finishing the previous one; 0 ok, 1 failure.
int EnterBar(TrackTake& take, int bar) {
  if (take.bar == bar && take.measure) return 0;
  NotateFinishedBars(take, bar);
  const int index = IndexOfVoice(take.voice);
  uint16_t id = 0;
  if (index < 0 || !MeasureByVoiceBar(index, bar, &id) || !id) return 1;
  take.bar = bar;
  take.measure = id;
  const MeasureHeader* m = BLK_As<MeasureHeader>(id);
  if (!m) return 1;
  if (m->kind != kKindMeasure) return 0;  // a loop measure is not written to
  // Room for a bar of playing at once: later records land without moving the block.
  const int32_t size = BLK_Size(id);
  const int32_t want = std::min<int32_t>(size * 10, kMaxBlockSize);
  if (want > size) {
    if (EnsureRoom(id, want, 0) != 0) return 1;
    g_rec.grown.insert(id);
  }
  return 0;
}

// Finds the held note's event in its measure (the one still holding its provisional duration
// first); offset or 0.
uint16_t FindHeld(const HeldNote& n) {
  const int32_t barStart = g_rec.bars[static_cast<size_t>(n.bar)].start;
  const int time = n.start - barStart;
  uint16_t any = 0;
  for (uint16_t off = FindEvent(n.measure, kFirstEventOffset, kEvNote, n.pitch, time); off;
       off = FindEvent(n.measure, NextEventOffset(n.measure, off), kEvNote, n.pitch, time)) {
    const NoteEvent* e = reinterpret_cast<const NoteEvent*>(BLK_Ptr(n.measure) + off);
    if (e->channel == n.channel + 1 && !NoteHasAttr(e, kAttrTiedIn)) {
      if (e->duration == n.provisional) return off;
      if (!any) any = off;
    }
    if (!NextEventOffset(n.measure, off)) break;
  }
  return any;
}

// Ends a held note at tick `end`: its duration is set (a note sounding past its bar line
// ties into the bars after it, through the store's note hook).
void CloseNote(TrackTake& take, const HeldNote& n, int32_t end, int offVelocity) {
  const uint16_t off = FindHeld(n);
  if (!off) return;
  NoteEvent rec{};
  const uint8_t* p = BLK_Ptr(n.measure) + off;
  const uint8_t cb = p[0];
  if (cb < 28 || cb > sizeof(NoteEvent) + 64) return;
  std::vector<uint8_t> bytes(p, p + cb);
  std::memcpy(&rec, bytes.data(), std::min<size_t>(cb, sizeof rec));
  const int32_t length = std::clamp<int32_t>(end - n.start, 1, 65535);
  rec.duration = static_cast<uint16_t>(length);
  rec.notatedDuration = static_cast<uint16_t>(length);
  rec.offVelocity = static_cast<uint8_t>(offVelocity & 127);
  std::memcpy(bytes.data(), &rec, std::min<size_t>(cb, sizeof rec));
  InsertEvent(n.measure, off, bytes.data(), false, kInsertOverwrite);
  // The bars the note now reaches into hold tie pieces: they need notation again.
  const int endBar = BarFor(std::max(n.start, n.start + length - 1));
  for (int b = n.bar; b <= std::max(n.bar, endBar); ++b) take.unnotated.insert(b);
}

void CloseAllHeld(int32_t at) {
  for (TrackTake& take : g_rec.takes) {
    std::vector<HeldNote> held;
    held.swap(take.held);
    for (const HeldNote& n : held) CloseNote(take, n, std::max(at, n.start + 1), 64);
  }
}

int StoreRecord(const RecordedEvent& ev) {
  ++g_stats.records;
  const Settings& s = TheSettings();
  const uint8_t hi = ev.status & 0xF0;
  const int channel = ev.status == 0xF0 ? 0 : ev.status & 15;
  // Punch: outside the range nothing is kept; the first record past it ends the held notes.
  if (g_punch.on) {
    if (ev.tick > g_punch.out + kPunchTolerance) {
      if (!g_rec.punchDone) CloseAllHeld(g_punch.out);
      g_rec.punchDone = true;
      return 0;
    }
    if (ev.tick < g_punch.in - kPunchTolerance) return 0;
  }
  const bool isNote = hi == 0x80 || hi == 0x90;
  const int row = s.splitByPitch && isNote && ev.data1 < s.splitPitch ? 1 : 0;
  const int column = s.splitByChannel ? channel : 0;
  uint16_t& dest = g_rec.dest[row][column];
  if (dest == kNone) {
    dest = MakeDestination(s.splitByChannel ? channel : -1);
    if (!dest) {
      dest = kNone;
      return 1;
    }
  }
  TrackTake* take = TakeOf(dest);
  if (!take) return 1;
  const int bar = BarFor(ev.tick);
  if (bar < 0) return 1;
  if (EnterBar(*take, bar) != 0) return 1;
  const MeasureHeader* m = BLK_As<MeasureHeader>(take->measure);
  if (!m) return 1;
  if (m->kind != kKindMeasure) return 0;
  take->touched = true;
  g_rec.lastTick = std::max(g_rec.lastTick, ev.tick);
  const uint16_t measure = take->measure;
  const uint16_t offset =
      static_cast<uint16_t>(ev.tick - g_rec.bars[static_cast<size_t>(bar)].start);

  if (hi == 0x90 && ev.data2 > 0) {
    const int barTicks = g_rec.bars[static_cast<size_t>(bar)].beats * kTicksPerBeat;
    const uint16_t provisional = static_cast<uint16_t>(std::max(1, barTicks - offset));
    NoteEvent n;
    MakeNote(&n, ev.data1, channel, offset, provisional, ev.data2, 64);
    if (InsertEvent(measure, offset, reinterpret_cast<uint8_t*>(&n), true, kLayerOrdinary) ==
        kInsertFailed)
      return 1;
    take->held.push_back(
        HeldNote{ev.tick, bar, measure, ev.data1, static_cast<uint8_t>(channel), provisional});
    take->unnotated.insert(bar);
    return 0;
  }
  if (isNote) {
    // A note-off, or a note-on of velocity 0: the earliest held note of that key ends.
    auto it = std::find_if(take->held.begin(), take->held.end(), [&](const HeldNote& n) {
      return n.pitch == ev.data1 && n.channel == channel;
    });
    if (it == take->held.end()) {
      ++g_stats.droppedNoteOffs;
      return 0;
    }
    const HeldNote n = *it;
    take->held.erase(it);
    CloseNote(*take, n, ev.tick, hi == 0x80 ? ev.data2 : 64);
    return 0;
  }
  int r = 0;
  switch (hi) {
    case 0xA0:
      r = MakeKeyAftertouch(measure, offset, channel, ev.data1, ev.data2);
      break;
    case 0xB0:
      r = MakeController(measure, offset, channel, ev.data1, ev.data2);
      break;
    case 0xC0:
      r = MakeProgramChange(measure, offset, channel, ev.data1);
      break;
    case 0xD0:
      r = MakeChannelAftertouch(measure, offset, channel, ev.data1);
      break;
    case 0xE0:
      r = MakePitchBend(measure, offset, channel, ev.data2 * 128 + ev.data1);
      break;
    case 0xF0: {
      // The message the engine handed over goes into its block; the song owns it from here.
      if (!TakeSysexBlock(ev.sysexBlock)) return 0;
      SysexEvent e{};
      e.h = EventHead{sizeof(SysexEvent), kEvfNew | kEvfBit1 | kEvfLayerMask, kEvSysex, offset};
      e.dataBlock = ev.sysexBlock;
      if (InsertEvent(measure, offset, reinterpret_cast<uint8_t*>(&e), true, kLayerOrdinary) ==
          kInsertFailed) {
        BLK_Free(ev.sysexBlock);
        return 1;
      }
      break;
    }
    default:
      break;
  }
  return r;
}

// Reads every waiting record and hands it to `take`; false when take refused one (the
// reading stops behind it). The flag is cleared before each pass: a record that arrives after
// the last look at the write index posts a new notice, and a notice taken while `take` ran (a
// nested message loop finds the drain busy) means another pass, so that no record waits
// behind a flag nobody clears. The read index moves record by record, so that the room the
// engine sees grows as the drain goes.
template <typename Take>
bool ReadRing(Take take) {
  const RecordRing* ring = RecordRingBuffer();
  uint16_t read = LoadIndex(2);
  const uint16_t size = std::min<uint16_t>(LoadIndex(6), kRecordRingBytes);
  bool again = true;
  for (int pass = 0; again && pass < kRecordRingBytes; ++pass) {
    ClearPosted();
    g_drainAgain = false;
    for (int step = 0; step < kRecordRingBytes; ++step) {
      const uint16_t write = LoadIndex(4);
      if (read == write) break;
      if (read >= size) {
        read = 0;
        continue;
      }
      RecordedEvent ev;
      const int len = Decode(*ring, read, write, size, &ev);
      // Not a record: what waits cannot be read in step, and is passed over.
      read = len == 0 ? write : static_cast<uint16_t>(read + len >= size ? 0 : read + len);
      StoreIndex(2, read);
      if (len == 0) break;
      if (!take(ev)) return false;
    }
    again = g_drainAgain || LoadIndex(4) != read;
  }
  return true;
}

// Step recording: every waiting record goes to step entry.
void DeliverStepInput() {
  ReadRing([](const RecordedEvent& ev) {
    if (g_stepInput) g_stepInput(ev);
    return true;
  });
}

}  // namespace

RecorderHooks& TheRecorderHooks() {
  return g_hooks;
}
PunchRange& ThePunchRange() {
  return g_punch;
}
const RecorderStats& TheRecorderStats() {
  return g_stats;
}
void SetStepRecordInput(StepRecordInputFn fn) {
  g_stepInput = fn;
}
const std::vector<uint16_t>& RecordedTracks() {
  return g_rec.recorded;
}

void ResetRecorder() {
  g_rec = RecorderState();
  std::memset(g_rec.dest, 0xFF, sizeof g_rec.dest);
  g_hooks = RecorderHooks();
  g_punch = PunchRange();
  g_stats = RecorderStats();
  g_stepInput = nullptr;
  g_busy = false;
  g_drainAgain = false;
}

namespace {

// Closes a take: held notes end at `stop`, its measures are notated and their spare room
// given back, the engine gets the track setups again.
void FinishTake(int32_t stop) {
  CloseAllHeld(stop);
  const uint16_t current = HeaderA().voice;
  for (TrackTake& take : g_rec.takes) {
    const int index = IndexOfVoice(take.voice);
    if (index < 0) continue;
    NotateFinishedBars(take, -1);
    RenotateTrack(index, true);
    if (g_hooks.trackRecorded) g_hooks.trackRecorded(take.voice);
  }
  SelectVoiceById(current);
  for (uint16_t id : g_rec.grown)
    if (const MeasureHeader* m = BLK_As<MeasureHeader>(id))
      if (m->bytesUsed >= kMeasureHeaderSize && m->bytesUsed < BLK_Size(id))
        BLK_Resize(id, m->bytesUsed);
  if (!g_rec.takes.empty() && TheTransportHooks().changeState)
    SendTrackSetups(TheTransportHooks().changeState);
  if (!g_rec.recorded.empty()) HeaderA().modified = 1;
  const std::vector<uint16_t> recorded = g_rec.recorded;
  g_rec = RecorderState();
  std::memset(g_rec.dest, 0xFF, sizeof g_rec.dest);
  g_rec.recorded = recorded;  // kept for a look after Stop; the next recording clears it
}

}  // namespace

int PrepareRecorder(bool step) {
  BusyScope busy;
  if (!RecordRingBuffer() || !RecordRingShared()) {
    if (AvailableMemory() < kRingReserveMemory || !g_hooks.reserveRing ||
        g_hooks.reserveRing() != 0 || !RecordRingBuffer() || !RecordRingShared())
      return 1;
  }
  // System-exclusive buffers of the song open now (a song loaded since took the old ones).
  if (!TheSettings().filterSysEx && ReserveSysexBuffers(TheSettings().largeSysex) != 0) return 1;
  // A take restarted without a Stop (a looping song) is closed where it got to.
  if (!g_rec.takes.empty()) FinishTake(g_rec.lastTick);
  ResetRingIndices();
  g_rec = RecorderState();
  std::memset(g_rec.dest, 0xFF, sizeof g_rec.dest);
  g_stats = RecorderStats();
  if (step) return 0;
  g_rec.bars = SongBars::Read().Bars();
  const uint16_t current = HeaderA().voice;
  // A wave track takes no MIDI: the recording then goes into a new track.
  if (current && TrackIsEmpty(current) && !IsWaveTrack(CurrentVoiceIndex()))
    g_rec.emptyCandidate = current;
  if (!TheSettings().splitByChannel) {
    const uint16_t voice = MakeDestination(-1);
    if (!voice) return 1;
    g_rec.dest[0][0] = voice;
  }
  return 0;
}

int DrainRecordRing() {
  if (g_busy) {
    g_drainAgain = true;  // the drain running reads on before it returns
    return 0;
  }
  RecordRing* ring = RecordRingBuffer();
  if (!ring || !RecordRingShared()) return 0;
  BusyScope busy;
  const TransportState& t = Transport();
  if (t.stepRecording) {
    DeliverStepInput();
    return 0;
  }
  if (!t.recording) {
    ResetRingIndices();
    return 0;
  }
  ++g_stats.drains;
  const uint16_t size = std::min<uint16_t>(LoadIndex(6), kRecordRingBytes);
  const int waiting = Waiting(LoadIndex(2), LoadIndex(4), size);
  g_stats.highWater = std::max(g_stats.highWater, waiting);
  const bool redraw =
      waiting < kRedrawRingLimit && !(g_hooks.paintOrTimerWaits && g_hooks.paintOrTimerWaits());
  for (TrackTake& take : g_rec.takes) take.touched = false;
  const int result = ReadRing([](const RecordedEvent& ev) { return StoreRecord(ev) == 0; }) ? 0 : 1;
  if (redraw && g_hooks.redrawTrack)
    for (const TrackTake& take : g_rec.takes)
      if (take.touched) g_hooks.redrawTrack(take.voice);
  if (AvailableMemory() < kRecordingMemoryFloor ||
      (g_hooks.updateMemoryDisplay && !g_hooks.updateMemoryDisplay()))
    RunOutOfMemoryHandler();
  Transport().options26 |= kOpt26LocateBeforeStep;
  HeaderA().modified = 1;
  return result;
}

void DrainIfWaiting() {
  if (g_busy || !RecordRingBuffer() || !RecordRingShared()) return;
  if (!Transport().recording && !Transport().stepRecording) return;
  if (LoadIndex(2) != LoadIndex(4) && DrainRecordRing() != 0) StopAll(false);
}

int MergeRecording() {
  int32_t stop = g_rec.lastTick;
  if (Transport().recording && RecordRingBuffer() && RecordRingShared()) {
    // The engine has stopped: what could not be stored is said, and the take is still closed
    // (a merge that failed would leave a transport that no Stop could end).
    if (DrainRecordRing() != 0) ShowMessageId(kOutOfMemoryText);
    // Notes still held when recording stopped end where it stopped.
    int32_t position = 0;
    std::memcpy(&position, reinterpret_cast<const uint8_t*>(RecordRingShared()) + 25, 4);
    stop = std::max(g_rec.lastTick, position);
  }
  FinishTake(stop);
  return 0;
}

void RecorderNotice(uint32_t notice, uintptr_t wParam, intptr_t) {
  Settings& s = TheSettings();
  switch (notice) {
    case kNoticeSysexRefill:
      // Every slot the engine emptied gets a new block of the current size.
      if (!s.filterSysEx && ReserveSysexBuffers(s.largeSysex) != 0) RunOutOfMemoryHandler();
      break;
    case kNoticeSysexProblem: {
      const int code = static_cast<int16_t>(wParam);
      ShowErrorCode(code);
      if (code == kSysexTooLarge || code == kSysexNoBuffer) PostNotice(kNoticeSysexSwitch, 0, 0);
      break;
    }
    case kNoticeSysexSwitch: {
      // A message too large for the large buffers: only the engine is told again.
      if (!(SysexTooLargeSeen() && s.largeSysex)) {
        s.largeSysex = !s.largeSysex;
        if (SequencerSharedState* shared = RecordRingShared())
          shared->largeSysex = s.largeSysex ? 1 : 0;
        if (!s.filterSysEx && ReserveSysexBuffers(s.largeSysex) != 0) RunOutOfMemoryHandler();
      }
      if (!s.filterSysEx && TheTransportHooks().changeState) {
        SequencerRequest r = {};
        r.command = kSqSysexBufferSize;
        if (const int code = TheTransportHooks().changeState(r)) ShowErrorCode(code);
      }
      ClearSysexTooLargeSeen();
      break;
    }
    default:
      break;
  }
}

}  // namespace nv
