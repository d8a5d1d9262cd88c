/*
 * Ties the song's wave events to the wave library. Each event on a wave track stores a reference
 * (slot index + 1) at byte 14, and g_slots maps that reference to the library handle, its track,
 * its path and its placed stretch. Attach makes a handle for one event and shows the missing-file,
 * rate and format messages. PositionAllWaves walks every wave event, sets start and stop times
 * from the ruler's bars and the tempo map, and rebuilds the per-measure coverage the views draw.
 * After edits, SyncWaveEvents matches slots to events, releases orphans, attaches new or copied
 * events, and repositions only when something the positions depend on changed. InsertWaveEvent
 * sets g_inserting, so the store hook only reports where its own event landed.
 */
#include "song/wave_track_count.h"
#include "wave/wave_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "base/res_strings.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

constexpr uint16_t kStrProductTitle = 3;
constexpr size_t kRefOffset = 14;  // u32 at offset 14 of a wave event: our reference
// The highest measure index a wave event may be inserted at, and the highest index the coverage
// grows to.
constexpr int kMaxWaveMeasure = 32767;

WaveApi* g_api = nullptr;
WaveTrackHooks g_hooks;
bool g_recordingActive = false;
// Cleared when the user answers No to the missing-file or rate question; ResetWaveWarnings sets
// both again.
bool g_warnMissing = true;
bool g_warnRate = true;
// A wave event being placed by InsertWaveEvent: the store hook only notes where it went.
bool g_inserting = false;
// Written by StoreHook while g_inserting is set; InsertWaveEvent reads a measure of 0 as the hook
// never having reported.
uint16_t g_insertedMeasure = 0, g_insertedOffset = 0;

// The wave library's handles, by reference (index + 1). A handle is 32 bits only on the
// 32-bit build, so events keep the reference and this table keeps the handle.
struct Slot {
  WaveHandle handle = nullptr;
  // The wave track the handle was added to; a reference found on another track is ignored when
  // positioning and syncing.
  int track = -1;
  std::string path;
  // Set once an event has taken this slot in the current walk, so a second event carrying the same
  // reference (a copy) is neither positioned with it nor kept on it.
  bool claimed = false;
  // Ticks from the last PositionSlot plus the event they were placed for; WaveSpans trusts them
  // only while measureId and offset still match.
  WaveSpan span;
};
std::vector<Slot> g_slots;
std::vector<std::vector<uint8_t>> g_coverage;  // per wave track, per measure

// ---- the song ----

struct Bar {
  int32_t start = 0;
  // Beats in the bar; ReadBars replaces any value outside 1..16 with 4.
  int numerator = 4;
};

// Reads at most barCount ruler marks and stops at a block that is no ruler mark or whose start is
// earlier than the previous bar's, so the result is sorted by start for the binary searches below.
std::vector<Bar> ReadBars() {
  std::vector<Bar> bars;
  const VoiceBlock* v = BLK_As<VoiceBlock>(HeaderB().voice);
  if (!v) return bars;
  const uint32_t limit = Voices().barCount;
  ForEachRulermark(v->rulerHeader, [&](uint16_t id) {
    if (bars.size() >= limit) return false;
    const RulermarkHeader* m = BLK_As<RulermarkHeader>(id);
    if (!m || m->kind != kKindRulermark) return false;
    Bar b;
    b.start = static_cast<int32_t>(m->startTick);
    b.numerator = m->numerator >= 1 && m->numerator <= 16 ? m->numerator : 4;
    if (!bars.empty() && b.start < bars.back().start) return false;
    bars.push_back(b);
    return true;
  });
  return bars;
}

// Finds the last bar starting at or before tick and, past the end of the last bar, counts further
// bars of its length. Example: the last bar is index 9, starts at tick 1000 with numerator 3, and
// the tick lies 7 beats later; the result is 9 + 2 = 11. Without bars every bar has four beats,
// and ticks before the first bar give 0.
int BarOfTick(const std::vector<Bar>& bars, int64_t tick) {
  if (bars.empty()) return tick > 0 ? static_cast<int>(tick / (4 * kTicksPerBeat)) : 0;
  auto it = std::upper_bound(bars.begin(), bars.end(), tick,
                             [](int64_t t, const Bar& b) { return t < b.start; });
  int bar = it == bars.begin() ? 0 : static_cast<int>(it - bars.begin()) - 1;
  const Bar& b = bars[bar];
  const int64_t len = int64_t(b.numerator) * kTicksPerBeat;
  // The added count is capped at 2^24, so a huge tick cannot overflow int.
  if (bar == static_cast<int>(bars.size()) - 1 && tick >= b.start + len)
    bar += static_cast<int>(std::min<int64_t>((tick - b.start) / len, 1 << 24));
  return bar;
}

// The inverse of BarOfTick: a known bar's own start (a negative bar gives the first bar's start),
// else the last bar's start plus whole bars of its length.
int64_t BarStartTick(const std::vector<Bar>& bars, int bar) {
  if (bars.empty()) return int64_t(bar) * 4 * kTicksPerBeat;
  if (bar < static_cast<int>(bars.size())) return bars[bar < 0 ? 0 : bar].start;
  const Bar& last = bars.back();
  return last.start + int64_t(bar - (static_cast<int>(bars.size()) - 1)) * last.numerator *
                          kTicksPerBeat;
}

// The tempo map as the engine plays it: the first bar's tempo, a bar's own tempo where its
// mark says the tempo changes there, and the changes listed inside bars. Microseconds per
// 96-tick beat, as the feed hands them to the engine.
struct TempoPoint {
  int64_t tick;
  double usPerBeat;
  double ms;  // milliseconds at this tick
};

// Divides 600000000 by tempo, treating a tempo below 1 as 1 and capping the result at 0xFFFFFF.
// Example: 1200 gives 500000, the same as the fallback below.
double UsPerBeat(int tempo) {
  int64_t t = tempo < 1 ? 1 : tempo;
  int64_t us = 600000000 / t;
  return static_cast<double>(std::min<int64_t>(us, 0xFFFFFF));
}

std::vector<TempoPoint> ReadTempoMap() {
  std::vector<TempoPoint> map;
  // Points must come in tick order: an earlier tick is dropped, and a second point at the same
  // tick replaces the first one's tempo. A point's ms is the previous point's ms plus the ticks
  // between at the previous tempo over 96000, so 96 ticks at 500000 give 500 ms.
  auto add = [&](int64_t tick, int tempo) {
    if (!map.empty() && tick < map.back().tick) return;
    const double us = UsPerBeat(tempo);
    if (!map.empty() && tick == map.back().tick) {
      map.back().usPerBeat = us;
      return;
    }
    double ms = 0;
    if (!map.empty())
      ms = map.back().ms + double(tick - map.back().tick) * map.back().usPerBeat / 96000.0;
    map.push_back({tick, us, ms});
  };
  const VoiceBlock* v = BLK_As<VoiceBlock>(HeaderB().voice);
  if (v) {
    const uint32_t limit = Voices().barCount;
    uint32_t n = 0;
    ForEachRulermark(v->rulerHeader, [&](uint16_t id) {
      if (n >= limit) return false;
      RulermarkHeader* m = BLK_As<RulermarkHeader>(id);
      if (!m || m->kind != kKindRulermark) return false;
      // The first mark always contributes its tempo; later marks contribute only when their
      // tempo-at-start bit is set.
      if (n == 0 || (m->sigBits & kMarkTempoAtStart)) add(m->startTick, m->tempo);
      int changes = m->tempoChanges;
      // When a block is too short for the number of changes it claims, none of them is read.
      if (BLK_Size(id) < RulermarkSize(m->numerator, m->divisionsPerBeat, changes)) changes = 0;
      const uint8_t* tc = reinterpret_cast<const uint8_t*>(RulermarkTempoChanges(m));
      for (int k = 0; k < changes; ++k) {
        int16_t off;
        uint16_t tempo;
        // Copied byte-wise because the records need not be aligned; each holds a signed tick
        // offset from the mark's start and a tempo.
        std::memcpy(&off, tc + k * kTempoChangeSize, 2);
        std::memcpy(&tempo, tc + k * kTempoChangeSize + 2, 2);
        add(int64_t(m->startTick) + off, tempo);
      }
      ++n;
      return true;
    });
  }
  if (map.empty()) map.push_back({0, 500000.0, 0.0});  // no ruler: 120 beats per minute
  // A map starting after tick 0 gets a point at 0 with the first tempo, so every tick from 0 finds
  // a point at or before it.
  if (map.front().tick > 0) map.insert(map.begin(), {0, map.front().usPerBeat, 0.0});
  return map;
}

uint16_t TempoPercent() {
  const uint16_t p = g_hooks.tempoPercent ? g_hooks.tempoPercent() : 100;
  // A hook returning 0 counts as 100, which keeps the divisions by the percent defined.
  return p ? p : 100;
}

bool FileExists(const std::string& path) {
  if (g_hooks.fileExists) return g_hooks.fileExists(path);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The wave event at offset of a measure, or nullptr when none is there.
WaveEvent* EventAt(uint16_t measureId, uint16_t offset) {
  // Gives a result only when a whole WaveEvent fits within both the bytes used and the block, and
  // its header says wave with a size of at least WaveEvent. Callers fetch the event again after
  // anything that could change the block.
  const MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (!m || offset < kFirstEventOffset) return nullptr;
  if (uint32_t(offset) + sizeof(WaveEvent) > m->bytesUsed ||
      uint32_t(offset) + sizeof(WaveEvent) > BLK_Size(measureId))
    return nullptr;
  auto* e = reinterpret_cast<WaveEvent*>(BLK_Ptr(measureId) + offset);
  if (e->h.type != kEvWave || e->h.cb < sizeof(WaveEvent)) return nullptr;
  return e;
}

// The reference sits at an unaligned offset, so it is copied byte-wise in both directions.
uint32_t RefOf(const WaveEvent* e) {
  uint32_t r;
  std::memcpy(&r, reinterpret_cast<const uint8_t*>(e) + kRefOffset, 4);
  return r;
}
void SetRef(WaveEvent* e, uint32_t r) {
  std::memcpy(reinterpret_cast<uint8_t*>(e) + kRefOffset, &r, 4);
}

Slot* SlotOf(uint32_t ref) {
  // Reference 0 means none; a reference beyond the table, or naming a freed slot (null handle),
  // also gives nullptr.
  if (ref == 0 || ref > g_slots.size() || !g_slots[ref - 1].handle) return nullptr;
  return &g_slots[ref - 1];
}

uint32_t NewSlot(WaveHandle h, int track, const std::string& path) {
  // Reuses the first free slot, so references stay small, and appends a slot only when none is
  // free.
  size_t i = 0;
  while (i < g_slots.size() && g_slots[i].handle) ++i;
  if (i == g_slots.size()) g_slots.emplace_back();
  g_slots[i] = Slot{h, track, path, true, {}};
  return static_cast<uint32_t>(i + 1);
}

// Takes the wave off its library track before destroying it, then empties the slot so its
// reference can be reused; an unknown reference does nothing.
void ReleaseSlot(uint32_t ref) {
  Slot* s = SlotOf(ref);
  if (!s) return;
  if (g_api) {
    g_api->TrackRemoveWave(s->handle);
    g_api->TrackDestroyWave(s->handle);
  }
  *s = Slot{};
}

// Walks the wave events of the wave tracks: f(track, bar, measureId, offset).
template <class F>
void ForEachWaveEvent(F&& f) {
  // Only tracks that are both wave tracks and existing voices are walked; bar counts the voice's
  // measures in order, so it is the measure index.
  const int tracks = std::min(WaveTrackCount(), VoiceCount());
  for (int t = 0; t < tracks; ++t) {
    uint16_t voiceId = 0;
    if (!VoiceByIndex(t, &voiceId)) continue;
    int bar = 0;
    ForEachMeasure(voiceId, [&](uint16_t measureId) {
      uint16_t off = FindEvent(measureId, kFirstEventOffset, kEvWave, -1, -1);
      // At most 4096 events per measure, and a next offset not past the current one ends the
      // measure, so a damaged chain cannot loop.
      int guard = 0;
      while (off != 0 && guard++ < 4096) {
        f(t, bar, measureId, off);
        const uint16_t next = NextEventOffset(measureId, off);
        if (next == 0 || next <= off) break;
        off = FindEvent(measureId, next, kEvWave, -1, -1);
      }
      ++bar;
      return true;
    });
  }
}

// The track and bar of a measure of a wave track (false when it is none).
bool FindWaveMeasure(uint16_t measureId, int* track, int* bar) {
  // Walks every wave track's measures in order; i ends as the index of the match within its track.
  const int tracks = std::min(WaveTrackCount(), VoiceCount());
  for (int t = 0; t < tracks; ++t) {
    uint16_t voiceId = 0;
    if (!VoiceByIndex(t, &voiceId)) continue;
    int i = 0;
    bool found = false;
    ForEachMeasure(voiceId, [&](uint16_t id) {
      if (id == measureId) found = true;
      else ++i;
      return !found;
    });
    if (found) {
      *track = t;
      *bar = i;
      return true;
    }
  }
  return false;
}

// The buffer holds the format's and the path's length plus 32 bytes for the number; snprintf
// truncates anything longer. Without the resource text the bare path is returned.
std::string Format(uint16_t id, const std::string& path, int number = 0) {
  const char* f = ResourceText(id);
  if (!f) return path;
  std::vector<char> buf(std::strlen(f) + path.size() + 32);
  std::snprintf(buf.data(), buf.size(), f, path.c_str(), number);
  return buf.data();
}

const char* Caption() {
  const char* c = ResourceText(kStrProductTitle);
  return c ? c : "";
}

// Places one attached wave in time and keeps its stretch for the coverage.
void PositionSlot(Slot& s, const std::vector<Bar>& bars, int bar, uint16_t time) {
  // Start fields: 0 the milliseconds at the current tempo percent, 1 the absolute tick, 3 to 5 the
  // bar, the beat and the tick within the beat; field 2 stays 0.
  const int64_t tick = BarStartTick(bars, bar) + time;
  WaveTime start{};
  start.field[0] = static_cast<uint32_t>(WaveMsAtTick(tick));
  start.field[1] = static_cast<uint32_t>(tick);
  start.field[3] = static_cast<uint32_t>(bar);
  start.field[4] = time / kTicksPerBeat;
  start.field[5] = time % kTicksPerBeat;
  g_api->WaveSetStartTime(s.handle, &start);
  WaveTime stop{};
  g_api->WaveGetStopTime(s.handle, &stop);
  // Back from milliseconds at this tempo percent to the song's own time.
  const double songMs = double(stop.field[0]) * TempoPercent() / 100.0;
  // Example at 50 percent: a stop of 2000 ms is 1000 ms of song time. The stop tick is never
  // before the start, is capped at the int32 range, and is split into bar, beat and tick like the
  // start.
  int64_t stopTick = std::max<int64_t>(TickAtSongMs(songMs), tick);
  stopTick = std::min<int64_t>(stopTick, 0x7FFFFFFF);
  const int stopBar = BarOfTick(bars, stopTick);
  const int64_t within = stopTick - BarStartTick(bars, stopBar);
  stop.field[1] = static_cast<uint32_t>(stopTick);
  stop.field[3] = static_cast<uint32_t>(stopBar);
  stop.field[4] = static_cast<uint32_t>(within / kTicksPerBeat);
  stop.field[5] = static_cast<uint32_t>(within % kTicksPerBeat);
  g_api->WaveSetStopTime(s.handle, &stop);
  // This span is what RebuildCoverage and WaveSpans read.
  s.span.startTick = static_cast<int32_t>(tick);
  s.span.endTick = static_cast<int32_t>(stopTick);
}

// One flag byte per measure per wave track, sized to the ruler's bar count and grown up to
// kMaxWaveMeasure for waves lying beyond it.
void RebuildCoverage() {
  const std::vector<Bar> bars = ReadBars();
  const int tracks = std::max(0, WaveTrackCount());
  g_coverage.assign(tracks, std::vector<uint8_t>(bars.size(), 0));
  for (int t = 0; t < tracks; ++t) {
    std::vector<WaveSpan> spans = WaveSpans(t);
    std::vector<uint8_t>& cov = g_coverage[t];
    auto mark = [&](int bar, uint8_t bits) {
      if (bar < 0) return;
      if (bar >= static_cast<int>(cov.size())) {
        if (bar > kMaxWaveMeasure) return;
        cov.resize(bar + 1, 0);
      }
      cov[bar] |= bits;
    };
    for (const WaveSpan& s : spans) {
      const int first = BarOfTick(bars, s.startTick);
      mark(first, kWaveEventHere);
      // An unattached event only marks its own measure.
      if (!s.attached) continue;
      mark(first, kWaveStartsHere);
      // The last bar is that of the last tick before endTick, so a wave ending exactly on a bar
      // start leaves that bar unmarked. Example: a wave from bar 2 into bar 4 marks 2 starts, 3
      // continues and 4 ends; within one bar, both start and end land on it.
      const int last = s.endTick > s.startTick ? BarOfTick(bars, s.endTick - 1) : first;
      for (int b = first + 1; b < last && b <= kMaxWaveMeasure; ++b) mark(b, kWaveContinues);
      mark(last, kWaveEndsHere);
    }
  }
}

void Redraw() {
  if (g_hooks.redraw) g_hooks.redraw();
}

// Returns 0 with a new slot's reference stored in the event, else 1. The old slot is released and
// the reference cleared first, so a failure leaves the event unattached. quiet suppresses every
// message; warnings gates only the rate and format ones.
int Attach(int track, uint16_t measureId, uint16_t offset, bool warnings, bool quiet) {
  WaveEvent* e = EventAt(measureId, offset);
  if (!g_api || !e) return 1;
  ReleaseSlot(RefOf(e));
  SetRef(e, 0);
  const std::string path = WaveEventPath(measureId, offset);
  if (path.empty()) {
    if (!quiet) ShowMessageId(kMsgWaveFileNotFound);
    return 1;
  }
  if (!FileExists(path)) {
    // Answering No turns the missing-file question off for the rest of the run.
    if (!quiet && g_warnMissing &&
        AskText(Caption(), Format(kMsgWaveMissing, path).c_str(), kAskYesNo) == kAnswerNo)
      g_warnMissing = false;
    return 1;
  }
  WaveHandle h = g_api->TrackAddWave(track, path.c_str());
  if (!h) return 1;
  // A wave that fails verification is still attached; only the message depends on warnings and the
  // error.
  if (!g_api->VerifyWave(h) && warnings) {
    const int32_t error = g_api->GetLastError();
    if (error == kWvErrRate && g_warnRate) {
      const std::string text = Format(kMsgWaveRate, path, static_cast<int>(g_api->PlayRate()));
      if (AskText(Caption(), text.c_str(), kAskYesNo) == kAnswerNo) g_warnRate = false;
    } else if (error == kWvErrFormat) {
      ShowText(Caption(), Format(kMsgWaveFormat, path).c_str());
    }
  }
  // The event may have moved while a message was up (nothing edits then; be sure anyway).
  e = EventAt(measureId, offset);
  // When the event is gone, the new handle is undone so no handle is left without an event.
  if (!e) {
    g_api->TrackRemoveWave(h);
    g_api->TrackDestroyWave(h);
    return 1;
  }
  SetRef(e, NewSlot(h, track, path));
  return 0;
}

void StoreHook(uint16_t measureId, uint16_t offset) {
  // During InsertWaveEvent only the location is noted; the inserting code attaches the event
  // itself.
  if (g_inserting) {
    g_insertedMeasure = measureId;
    g_insertedOffset = offset;
    return;
  }
  if (!g_api) return;
  // A copied event carries the reference of its original: it gets a wave of its own.
  if (WaveEvent* e = EventAt(measureId, offset)) SetRef(e, 0);
  int track = 0, bar = 0;
  // Events stored outside the wave tracks stay unattached.
  if (!FindWaveMeasure(measureId, &track, &bar)) return;
  Attach(track, measureId, offset, true, false);
  PositionAllWaves();
}

}  // namespace

void SetWaveApi(WaveApi* api) {
  g_api = api;
  // The library's tracks lead every song while a wave device exists; without one no track is
  // a wave track.
  SetWaveTrackCount(api && api->GetProperties() > 0 ? api->GetTrackCount() : 0);
  // The tables are emptied without calls to the new library.
  g_slots.clear();
  g_coverage.clear();
}
WaveApi* TheWaveApi() { return g_api; }

void SetWaveTrackHooks(const WaveTrackHooks& hooks) { g_hooks = hooks; }

void SetWaveRecordingActive(bool on) { g_recordingActive = on; }
bool WaveRecordingActive() { return g_recordingActive; }


void ResetWaveWarnings() {
  g_warnMissing = true;
  g_warnRate = true;
}

// The text of the event's name block, up to its first NUL or the block's end.
std::string WaveEventPath(uint16_t measureId, uint16_t offset) {
  const WaveEvent* e = EventAt(measureId, offset);
  if (!e || e->nameBlock == 0) return "";
  const uint8_t* p = BLK_Ptr(e->nameBlock);
  if (!p) return "";
  const size_t size = BLK_Size(e->nameBlock);
  size_t n = 0;
  while (n < size && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

WaveHandle WaveEventHandle(uint16_t measureId, uint16_t offset) {
  const WaveEvent* e = EventAt(measureId, offset);
  const Slot* s = e ? SlotOf(RefOf(e)) : nullptr;
  return s ? s->handle : nullptr;
}

// Binary search for the last point at or before tick, then linear at that point's tempo; ticks
// before 0 use the first point and come out negative.
double SongMsAtTick(int64_t tick) {
  const std::vector<TempoPoint> map = ReadTempoMap();
  auto it = std::upper_bound(map.begin(), map.end(), tick,
                             [](int64_t t, const TempoPoint& p) { return t < p.tick; });
  const TempoPoint& p = it == map.begin() ? map.front() : *(it - 1);
  return p.ms + double(tick - p.tick) * p.usPerBeat / 96000.0;
}

int64_t TickAtSongMs(double ms) {
  const std::vector<TempoPoint> map = ReadTempoMap();
  auto it = std::upper_bound(map.begin(), map.end(), ms,
                             [](double m, const TempoPoint& p) { return m < p.ms; });
  const TempoPoint& p = it == map.begin() ? map.front() : *(it - 1);
  const double ticks = double(p.tick) + (ms - p.ms) * 96000.0 / p.usPerBeat;
  // The 1e-9 keeps a value such as 95.9999999, meant as 96, from flooring to 95; results past the
  // int32 range are capped.
  return static_cast<int64_t>(std::floor(std::min(ticks, 2147483647.0) + 1e-9));
}

int32_t WaveMsAtTick(int64_t tick) {
  // Song time is stretched by 100 over the percent: 1000 ms at 50 percent is 2000 ms, rounded and
  // capped at the int32 range.
  const double ms = SongMsAtTick(tick) * 100.0 / TempoPercent();
  return static_cast<int32_t>(std::min(std::llround(ms), 0x7FFFFFFFll));
}

int AttachWaveEvent(int track, uint16_t measureId, uint16_t offset, bool warnings) {
  if (!IsWaveTrack(track)) return 1;
  const int r = Attach(track, measureId, offset, warnings, false);
  if (r == 0) PositionAllWaves();
  return r;
}

bool InsertWaveEvent(int track, int measure, int tick, const std::string& path, bool warnings) {
  // Measures run from 0 to kMaxWaveMeasure, and the tick must fit the event's 16-bit time.
  if (track < 0 || track >= VoiceCount() || measure < 0 || measure > kMaxWaveMeasure ||
      tick < 0 || tick > 0xFFFF || path.empty())
    return false;
  // Measures up to the one asked for (a recording may start behind the song's end).
  const VoiceBlock* first = BLK_As<VoiceBlock>(HeaderB().voice);
  if (!first) return false;
  // Appends bars with the last bar's numerator and denominator (4/4 without bars) until the ruler
  // has a bar at index measure.
  while (Voices().barCount <= static_cast<uint32_t>(measure)) {
    const std::vector<Bar> bars = ReadBars();
    int num = 4, den = 4;
    if (!bars.empty()) num = bars.back().numerator;
    uint16_t markId = 0;
    if (const RulermarkHeader* last = RulermarkByBar(int(bars.size()) - 1, &markId))
      den = RulermarkDenominator(last);
    if (!AppendBar(first->rulerHeader, num, den)) return false;
  }
  uint16_t measureId = 0;
  if (!MeasureByVoiceBar(track, measure, &measureId) || !measureId) return false;
  // g_inserting makes StoreHook record where MakeWave put the event instead of attaching it; a
  // measure left at 0 means the hook never reported one.
  g_inserting = true;
  g_insertedMeasure = 0;
  const int r = MakeWave(measureId, static_cast<uint16_t>(tick), path.c_str());
  g_inserting = false;
  if (r != 0 || g_insertedMeasure == 0) return false;
  HeaderA().modified = 1;
  // The insert counts as done even when attaching fails; the event then stays unattached.
  if (IsWaveTrack(track)) Attach(track, g_insertedMeasure, g_insertedOffset, warnings, false);
  PositionAllWaves();
  return true;
}

void AttachSongWaves() {
  // Every old handle is released before any new one is made.
  for (uint32_t r = 1; r <= g_slots.size(); ++r) ReleaseSlot(r);
  g_slots.clear();
  if (!g_api) return;
  // References in a stored song mean nothing now.
  ForEachWaveEvent([](int, int, uint16_t m, uint16_t off) {
    if (WaveEvent* e = EventAt(m, off)) SetRef(e, 0);
  });
  // A separate clearing pass is needed: Attach releases the event's old reference, and a stored
  // one could equal a slot just made for an earlier event.
  ForEachWaveEvent([](int track, int, uint16_t m, uint16_t off) {
    Attach(track, m, off, false, false);
  });
  // VerifyWaves returning 0 is taken as the rates differing.
  if (!g_slots.empty() && g_api->VerifyWaves(1) == 0) ShowMessageId(kMsgWaveMixedRates);
  PositionAllWaves();
}

bool WaveCheckOnActivation(bool active, bool busy) {
  if (!active || busy || !g_api || WaveTrackCount() == 0) return false;
  // Only what changed meanwhile: an attached wave whose file went, or a wave left unattached
  // whose file is there now (what the last check told stays told).
  bool changed = false;
  // Stops checking at the first event whose attached state differs from whether its file exists.
  ForEachWaveEvent([&](int, int, uint16_t m, uint16_t off) {
    const WaveEvent* e = EventAt(m, off);
    if (changed || !e) return;
    const std::string path = WaveEventPath(m, off);
    if (path.empty()) return;
    changed = (SlotOf(RefOf(e)) != nullptr) != FileExists(path);
  });
  return changed;
}

void PositionAllWaves() {
  if (!g_api) return;
  const std::vector<Bar> bars = ReadBars();
  // With claimed, only the first event carrying a reference positions its slot; a copy of that
  // event stays unplaced.
  for (Slot& s : g_slots) s.claimed = false;
  ForEachWaveEvent([&](int track, int bar, uint16_t m, uint16_t off) {
    WaveEvent* e = EventAt(m, off);
    Slot* s = e ? SlotOf(RefOf(e)) : nullptr;
    if (!s || s->claimed || s->track != track) return;
    s->claimed = true;
    s->span.measureId = m;
    s->span.offset = off;
    s->span.attached = true;
    PositionSlot(*s, bars, bar, e->h.time);
  });
  RebuildCoverage();
  Redraw();
}

// A slot is kept only for the first event with its reference on the same track naming the same
// path; any other event gets reference 0 and is queued. Unclaimed slots are then released, freeing
// their indexes for the queued attaches.
void SyncWaveEvents() {
  if (!g_api) return;
  for (Slot& s : g_slots) s.claimed = false;
  std::vector<std::pair<int, std::pair<uint16_t, uint16_t>>> fresh;
  // What the positions depend on: where each wave event is, the bars and the tempo map.
  std::vector<int64_t> signature;
  // Set when an event held a nonzero reference that no longer matched; it counts as a change even
  // when reattaching fails.
  bool stale = false;
  ForEachWaveEvent([&](int track, int bar, uint16_t m, uint16_t off) {
    WaveEvent* e = EventAt(m, off);
    if (!e) return;
    signature.insert(signature.end(), {track, bar, m, off, e->h.time, RefOf(e)});
    Slot* s = SlotOf(RefOf(e));
    if (s && !s->claimed && s->track == track && s->path == WaveEventPath(m, off)) {
      s->claimed = true;
      return;
    }
    // New here, copied, or restored from an older copy of the song.
    stale |= RefOf(e) != 0;
    SetRef(e, 0);
    fresh.push_back({track, {m, off}});
  });
  bool changed = stale;
  for (uint32_t r = 1; r <= g_slots.size(); ++r)
    if (g_slots[r - 1].handle && !g_slots[r - 1].claimed) {
      ReleaseSlot(r);
      changed = true;
    }
  // Quietly: a file still missing is tried again at the next sync, without a message.
  for (const auto& f : fresh)
    changed |= Attach(f.first, f.second.first, f.second.second, false, true) == 0;
  // Bars, tempo points and percent join the signature only when wave events exist, so a song
  // without them keeps an empty signature.
  if (!signature.empty()) {
    for (const Bar& b : ReadBars()) signature.push_back(b.start);
    for (const TempoPoint& p : ReadTempoMap()) signature.insert(signature.end(), {p.tick, int64_t(p.usPerBeat)});
    signature.push_back(TempoPercent());
  }
  // Kept between calls; PositionAllWaves runs only when a slot changed or the signature differs
  // from the last one.
  static std::vector<int64_t> last;
  if (!changed && signature == last) return;
  last = signature;
  PositionAllWaves();
}

void RemoveWaveEvent(uint16_t measureId, uint16_t offset) {
  WaveEvent* e = EventAt(measureId, offset);
  if (!e) return;
  const uint32_t ref = RefOf(e);
  SetRef(e, 0);
  // The slot is emptied before the library calls, so the coverage rebuilt here shows the event as
  // unattached; the handle is destroyed only after the redraw.
  if (Slot* s = SlotOf(ref)) {
    WaveHandle h = s->handle;
    *s = Slot{};
    if (g_api) {
      g_api->TrackRemoveWave(h);
      RebuildCoverage();
      Redraw();
      g_api->TrackDestroyWave(h);
    }
  }
}

void ClearWaveTracks() {
  // The library drops all its waves at once, so the slots are simply cleared.
  if (g_api) g_api->Clear();
  g_slots.clear();
  g_coverage.clear();
  Redraw();
}

uint8_t WaveCoverage(int track, int measure) {
  // A track or measure outside the table gives no flags.
  if (track < 0 || track >= static_cast<int>(g_coverage.size()) || measure < 0 ||
      measure >= static_cast<int>(g_coverage[track].size()))
    return 0;
  return g_coverage[track][measure];
}

std::vector<WaveSpan> WaveSpans(int track) {
  std::vector<WaveSpan> spans;
  const std::vector<Bar> bars = ReadBars();
  ForEachWaveEvent([&](int t, int bar, uint16_t m, uint16_t off) {
    if (t != track) return;
    const WaveEvent* e = EventAt(m, off);
    if (!e) return;
    const Slot* s = SlotOf(RefOf(e));
    WaveSpan span;
    // An attached slot's span is used only when it was last placed for this very event; otherwise
    // the span has zero length at the event's tick.
    if (s && s->span.attached && s->span.measureId == m && s->span.offset == off) {
      span = s->span;
    } else {
      span.startTick = static_cast<int32_t>(BarStartTick(bars, bar) + e->h.time);
      span.endTick = span.startTick;
      span.measureId = m;
      span.offset = off;
    }
    spans.push_back(span);
  });
  // Stable, so events with equal starts keep their walk order.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const WaveSpan& a, const WaveSpan& b) { return a.startTick < b.startTick; });
  // A later wave on the track silences the one before it (one that plays: attached).
  for (size_t i = 0; i < spans.size(); ++i)
    for (size_t j = i + 1; j < spans.size(); ++j)
      if (spans[j].attached) {
        // Only the next attached span cuts span i, ending it at that span's start but never before
        // its own. Example: 0..500 followed by an attached span at 300 ends at 300.
        if (spans[j].startTick < spans[i].endTick)
          spans[i].endTick = std::max(spans[i].startTick, spans[j].startTick);
        break;
      }
  return spans;
}

void InstallWaveTrackHooks() {
  // Starts from the current hooks so the others stay in place.
  EventHooks hooks = CurrentEventHooks();
  hooks.waveInserted = StoreHook;
  SetEventHooks(hooks);
  SetWaveCloseSongHook(ClearWaveTracks);
}

}  // namespace nv
