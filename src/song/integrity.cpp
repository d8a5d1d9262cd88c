// The song check, the measure check and the repair of a partly read song.
#include "song/integrity.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/platform.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"

namespace nv {

const char kFaultVoiceLock[] = "Failed Lock of blkVOICEcurrent";
const char kFaultPrevVoice[] = "Invalid Previous Voice";
const char kFaultNoRulermark[] = "No rulermark in measure check";
const char kFaultVertical[] = "Vertical Measure Connection Error";
const char kFaultMeasureLock[] = "Failed Lock of blkMEASUREcurrent";
const char kFaultInvalidMeasure[] = "Invalid Measure";
const char kFaultPrevMeasure[] = "Invalid Previous Measure";
const char kFaultRulermarkGone[] = "Failed because rulermark not there";
const char kFaultVoiceLoop[] = "Measure didn't loop to beginning";
const char kMeasureCheckCaption[] = "CheckMeasureIntegrity";

namespace {

// Longest chain any walk follows: no song has more blocks than ids.
constexpr uint32_t kWalkLimit = 65536;
// Most voices the voice area can count.
constexpr size_t kMaxVoices = 32767;

// Voice and bar numbers (from 1) of the measure under check, for the size-0 message.
struct CheckPosition {
  uint16_t measure = 0;
  int voice = 0;
  long bar = 0;
} g_position;

// The block's data when it is live and holds at least minSize bytes.
uint8_t* BlockAt(uint16_t id, int minSize) {
  if (id == kNoBlock || id == kEndMark) return nullptr;
  uint8_t* p = BLK_Ptr(id);
  if (!p || BLK_Size(id) < minSize) return nullptr;
  return p;
}

VoiceBlock* VoiceAt(uint16_t id) { return reinterpret_cast<VoiceBlock*>(BlockAt(id, kVoiceLinkBytes)); }
MeasureHeader* MeasureAt(uint16_t id) {
  return reinterpret_cast<MeasureHeader*>(BlockAt(id, kMeasureBytes));
}
RulermarkHeader* RulermarkAt(uint16_t id) {
  return reinterpret_cast<RulermarkHeader*>(BlockAt(id, kRulermarkBytes));
}
RulerHeader* RulerAt(uint16_t id) { return reinterpret_cast<RulerHeader*>(BlockAt(id, kRulerHeaderBytes)); }

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

EventTypeInfo LookupEventType(int type) {
  static const EventTypeInfo kTable[kEventTypeCount] = {
      {11, "cl"},  {11, "k"},   {12, "pc"},  {13, "c"},   {18, "r"},   {28, "n"},
      {22, "tx"},  {11, "onm"}, {11, "onm"}, {12, "ca"},  {13, "ka"},  {13, "pb"},
      {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"},
      {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"},
      {11, "onm"}, {11, "onm"}, {12, "s"},   {18, "wv"},  {16, "noo"}, {18, "pm"},
  };
  if (type < 0 || type >= kEventTypeCount) return {0, nullptr};
  return kTable[type];
}

// --- measure check -------------------------------------------------------------------

namespace {

void ShowMeasureFault(bool show, const char* caller, int line, const char* fault) {
  if (!show) return;
  char text[512];
  std::snprintf(text, sizeof text, "%s : line %d -- %s", caller ? caller : "", line, fault);
  ShowText(kMeasureCheckCaption, text);
}

}  // namespace

int CheckMeasureIntegrity(uint16_t measureId, bool show, const char* caller, int line) {
  const MeasureHeader* m = MeasureAt(measureId);
  if (!m) return 1;
  if (m->kind != kKindMeasure && m->kind != kKindLoopMeasure) return 0;
  uint16_t recordsId = measureId;
  if (m->kind == kKindLoopMeasure) {
    recordsId = LoopTemplateId(m);
    m = MeasureAt(recordsId);
    if (!m) {
      ShowMeasureFault(show, caller, line, "cannot lock loop-measure template");
      return 1;
    }
  }
  const uint8_t* base = reinterpret_cast<const uint8_t*>(m);
  const uint32_t blockSize = BLK_Size(recordsId);
  const uint32_t end = m->bytesUsed < blockSize ? m->bytesUsed : blockSize;
  const int count = m->eventCount;
  char fault[160];
  int faulty = 0;
  uint32_t off = kFirstEventOffset;
  for (int i = 0; i < count && off < m->bytesUsed; ++i) {
    if (off + sizeof(EventHead) > end) {
      // The records run past the block: what is left cannot be read.
      std::snprintf(fault, sizeof fault, "Event.cb = %d: e# %d of %d at V1: %d, RM1: %ld", 0,
                    i + 1, count, g_position.voice, g_position.bar);
      ShowMeasureFault(show, caller, line, fault);
      return 1;
    }
    const uint8_t cb = base[off];
    const int type = static_cast<int16_t>(U16At(base + off + 2));
    if (cb == 0) {
      // A record of size 0 inside the event count: the records cannot be walked further.
      std::snprintf(fault, sizeof fault, "Event.cb = %d: e# %d of %d at V1: %d, RM1: %ld", cb,
                    i + 1, count, g_position.voice, g_position.bar);
      ShowMeasureFault(show, caller, line, fault);
      return 1;
    }
    const EventTypeInfo info = LookupEventType(type);
    if (!info.name) {
      std::snprintf(fault, sizeof fault, "inv event type %d", type);
      ShowMeasureFault(show, caller, line, fault);
      return 1;
    }
    int expected = info.size;
    bool sizeOk = cb == expected;
    if (type == kEvNote) {
      // A note carries its attribute codes behind 28 bytes; it may be larger, never smaller.
      int attrs = off + 28 <= end ? U16At(base + off + 26) >> 13 : 0;
      expected = 28 + attrs;
      sizeOk = cb >= expected;
    }
    if (!sizeOk) {
      std::snprintf(fault, sizeof fault, "Event %s size %d, should be %d", info.name, cb, expected);
      ShowMeasureFault(show, caller, line, fault);
      faulty = 1;
    }
    off += cb;
  }
  if (off > end) {
    // The last record runs past the measure's data.
    std::snprintf(fault, sizeof fault, "Event.cb = %d: e# %d of %d at V1: %d, RM1: %ld", 0,
                  count, count, g_position.voice, g_position.bar);
    ShowMeasureFault(show, caller, line, fault);
    faulty = 1;
  }
  return faulty;
}

// --- song check ----------------------------------------------------------------------

namespace {

// Walks one direction of a bar's ring from m (offset 2 up, 4 down): it must close within
// voices + 1 steps through reachable blocks and meet exactly one rulermark, r.
bool RingDirectionOk(uint16_t m, uint16_t r, bool up, int limit) {
  uint16_t id = m;
  int marks = 0;
  for (int step = 0; step < limit; ++step) {
    const MeasureHeader* b = MeasureAt(id);
    if (!b) return false;
    if (b->kind == kKindRulermark) {
      if (id != r) return false;
      ++marks;
    }
    id = up ? b->up : b->down;
    if (id == m) return marks == 1;
  }
  return false;
}

// The members of m's ring in one direction (m first), as far as the walk goes.
void RingMembers(uint16_t m, bool up, int limit, std::vector<uint16_t>* out) {
  out->clear();
  uint16_t id = m;
  for (int step = 0; step < limit; ++step) {
    const MeasureHeader* b = MeasureAt(id);
    if (!b) return;
    out->push_back(id);
    id = up ? b->up : b->down;
    if (id == m) return;
  }
}

// Rings already found sound during one song check: verified[id] is the rulermark of the
// ring that block id was found in, walking both ways. A ring whose up and down walks close
// from one member close from every member that both walks met, with the same single
// rulermark, so each bar's ring is walked once instead of once per voice.
class RingCache {
 public:
  RingCache() : verified_(65536, 0) {}
  bool Ok(uint16_t m, uint16_t r) {
    if (verified_[m] == r && r != 0) return true;
    int limit = Voices().voiceCount + 1;
    if (limit < 1) limit = 1;
    if (!RingDirectionOk(m, r, true, limit) || !RingDirectionOk(m, r, false, limit)) return false;
    RingMembers(m, true, limit, &up_);
    RingMembers(m, false, limit, &down_);
    for (uint16_t d : down_)
      for (uint16_t u : up_)
        if (d == u) verified_[d] = r;
    return true;
  }

 private:
  std::vector<uint16_t> verified_;
  std::vector<uint16_t> up_, down_;
};

// Checks the measures of one voice; nullptr when sound.
const char* CheckVoiceMeasures(VoiceBlock* v, int voiceNumber, RingCache& rings,
                               std::vector<bool>& visited) {
  const uint16_t first = v->firstMeasure;
  uint16_t r = 0;
  if (const RulerHeader* rh = RulerAt(v->rulerHeader)) r = rh->firstRulermark;
  int64_t n = v->measureCount;
  uint16_t m = first, prev = 0;
  uint32_t steps = 0;
  while (m != 0) {
    if (r == 0) return kFaultNoRulermark;
    if (!rings.Ok(m, r)) return kFaultVertical;
    const MeasureHeader* mh = MeasureAt(m);
    if (!mh) return kFaultMeasureLock;
    g_position = {m, voiceNumber, static_cast<long>(steps + 1)};
    int bad = CheckMeasureIntegrity(m, true, "CheckDataIntegrity", kSongCheckLine);
    g_position = {};
    if (bad) return kFaultInvalidMeasure;
    mh = MeasureAt(m);
    if (steps > 0 && mh->prev != prev) return kFaultPrevMeasure;
    // A bar's ring holds one measure per voice: a measure met again, from this voice or an
    // earlier one, sits in a ring twice.
    if (visited[m]) return kFaultVertical;
    visited[m] = true;
    // A chain that never comes back would pass every previous-link test only by
    // repeating blocks; the bound ends it.
    if (++steps > kWalkLimit) return kFaultPrevMeasure;
    prev = m;
    const uint16_t next = mh->next;
    const RulermarkHeader* rm = RulermarkAt(r);
    if (!rm) return kFaultRulermarkGone;
    r = rm->next;
    --n;
    if (next == first) break;
    m = next;
  }
  if (n > 0) {
    // The count said more measures than the chain holds.
    v->measureCount -= static_cast<uint32_t>(n);
  }
  return nullptr;
}

}  // namespace

std::string CheckDataIntegrity() {
  const uint16_t first = HeaderB().voice;
  const int voices = Voices().voiceCount;
  uint16_t id = first, prev = 0;
  RingCache rings;
  std::vector<bool> visited(65536, false);
  for (int i = 0; i < voices; ++i) {
    VoiceBlock* v = VoiceAt(id);
    if (!v) return kFaultVoiceLock;
    if (i > 0 && v->prev != prev) return kFaultPrevVoice;
    if (const char* fault = CheckVoiceMeasures(v, i + 1, rings, visited)) return fault;
    prev = id;
    // The measure check shows messages but allocates nothing, so v is still valid.
    id = v->next;
  }
  if (id != first) return kFaultVoiceLoop;
  return {};
}

// --- repair --------------------------------------------------------------------------

namespace {

// A rulermark made again under id (or a new id when that one is taken) after prevId, per
// the previous bar. Returns the id used, 0 on failure.
uint16_t RemakeRulermark(uint16_t id, uint16_t prevId, uint16_t firstId) {
  const RulermarkHeader* p = RulermarkAt(prevId);
  if (!p) return 0;
  int numerator = p->numerator;
  int divisions = p->divisionsPerBeat;
  int fixed = kRulermarkFixedSize + numerator * divisions * kDivisionEntrySize;
  if (fixed > BLK_Size(prevId)) {
    // The previous mark is shorter than its own numbers say: keep no division entries.
    divisions = 0;
    fixed = kRulermarkFixedSize;
  }
  std::vector<uint8_t> copy(reinterpret_cast<const uint8_t*>(p),
                            reinterpret_cast<const uint8_t*>(p) + fixed);
  int denominator = RulermarkDenominator(p);
  uint32_t prevStart = p->startTick, prevLeft = p->leftEdge, prevRight = p->rightEdge;

  // The lost id first, before anything else could take it from the free list.
  uint16_t useId = id;
  if (id == 0 || BLK_Ptr(id) || BLK_AllocAt(id, fixed) != 0) {
    useId = BLK_Alloc(fixed);
    if (!useId) return 0;
  }
  TimeSigRecord sig{};
  sig.one = 1;
  sig.flags = 0x0002;  // display bit 1 set, bit 0 clear
  sig.numerator = static_cast<uint8_t>(numerator);
  sig.denominator = static_cast<uint8_t>(denominator);
  uint16_t sigId = BLK_Alloc(sizeof sig);
  if (!sigId) {
    BLK_Free(useId);
    return 0;
  }
  std::memcpy(BLK_Ptr(sigId), &sig, sizeof sig);
  RulermarkHeader* r = reinterpret_cast<RulermarkHeader*>(BLK_Ptr(useId));
  std::memcpy(r, copy.data(), fixed);
  r->kind = kKindRulermark;
  r->divisionsPerBeat = static_cast<uint8_t>(divisions);
  r->timeSig = sigId;
  // No signature change, no tempo at the start; bit 2 set, bit 3 clear; the denominator kept.
  r->sigBits = static_cast<uint8_t>(((denominator - 1) << 4) | 0x04);
  r->startTick = prevStart + static_cast<uint32_t>(numerator) * kTicksPerBeat;
  r->tempoChanges = 0;
  r->up = r->down = useId;
  r->leftEdge = prevRight;
  r->rightEdge = 2 * prevRight - prevLeft;
  r->prev = prevId;
  r->next = firstId;
  RulermarkAt(prevId)->next = useId;
  return useId;
}

bool IsRulermark(uint16_t id) {
  const RulermarkHeader* r = RulermarkAt(id);
  return r && r->kind == kKindRulermark;
}

// The rulermark that names id as its previous mark (the successor of a lost mark).
uint16_t FindSuccessorOf(uint16_t id, uint16_t except) {
  for (uint16_t b = BLK_First(); b != kEndMark; b = BLK_Next(b)) {
    const RulermarkHeader* r = RulermarkAt(b);
    if (r && b != except && r->kind == kKindRulermark && r->prev == id) return b;
  }
  return 0;
}

// Walks and mends a ruler for `bars` bars; fills marks with the bar's rulermark ids.
// false when the ruler cannot be made whole.
bool RepairRuler(uint16_t rulerHeaderId, uint32_t bars, std::vector<uint16_t>* marks) {
  marks->clear();
  RulerHeader* rh = RulerAt(rulerHeaderId);
  if (!rh) return false;
  const uint16_t first = rh->firstRulermark;
  if (bars == 0) return true;
  if (!IsRulermark(first)) return false;
  uint16_t id = first;
  std::vector<bool> seen(65536, false);
  while (marks->size() < bars && marks->size() < kWalkLimit) {
    if (BLK_Ptr(id) && !IsRulermark(id)) {
      // The link names a block that is no rulermark (a measure, say): the mark that names the
      // previous one as its own previous mark follows it, when there is one.
      uint16_t successor = FindSuccessorOf(marks->back(), first);
      if (successor && !seen[successor]) {
        RulermarkAt(marks->back())->next = successor;
        id = successor;
      }
    }
    if (!IsRulermark(id)) {
      uint16_t lost = id;
      id = RemakeRulermark(lost, marks->back(), first);
      if (!id) return false;
      // Carry on with the mark that followed the lost one, when it is still there.
      uint16_t successor = FindSuccessorOf(lost, id);
      if (successor) {
        RulermarkAt(id)->next = successor;
        RulermarkAt(successor)->prev = id;
      }
    }
    marks->push_back(id);
    seen[id] = true;
    uint16_t next = RulermarkAt(id)->next;
    if (next == first || seen[next]) break;  // a chain looping back inside itself ends too
    id = next;
  }
  // Close the ruler behind the last bar kept.
  RulermarkAt(marks->back())->next = first;
  RulermarkAt(first)->prev = marks->back();
  return true;
}

// Ties each bar's rulermark and the measures of that bar of every voice in `voices` into one
// vertical ring.
void RelinkRings(const std::vector<uint16_t>& marks, const std::vector<std::vector<uint16_t>>& measures) {
  for (size_t b = 0; b < marks.size(); ++b) {
    std::vector<uint16_t> ring{marks[b]};
    for (const auto& voice : measures)
      if (b < voice.size()) ring.push_back(voice[b]);
    for (size_t i = 0; i < ring.size(); ++i) {
      MeasureHeader* h = MeasureAt(ring[i]);
      h->down = ring[(i + 1) % ring.size()];
      h->up = ring[(i + ring.size() - 1) % ring.size()];
    }
  }
}

}  // namespace

int RepairSong() {
  int result = 0;
  VoiceArea& area = Voices();
  SongHeader& b = HeaderB();
  const uint16_t firstVoice = b.voice;

  // Voices: the list ends at the last reachable voice.
  std::vector<uint16_t> voices;
  {
    uint16_t id = firstVoice;
    std::vector<bool> seen(65536, false);
    bool closed = false;
    while ((firstVoice != kNoBlock || area.voiceCount > 0) && voices.size() < kMaxVoices) {
      const size_t counted = static_cast<size_t>(area.voiceCount > 0 ? area.voiceCount : 0);
      // Behind the counted voices the list is followed only to voices that name the one
      // before them: a voice linked in but left out of the count is kept, not dropped.
      if (!VoiceAt(id) || seen[id] ||
          (!voices.empty() && voices.size() >= counted && VoiceAt(id)->prev != voices.back())) {
        result = 1;  // unreachable, or looping back inside itself: the walk does not close
        break;
      }
      seen[id] = true;
      voices.push_back(id);
      id = VoiceAt(id)->next;
      if (id == firstVoice) {
        closed = true;
        break;
      }
    }
    if (closed && voices.size() < static_cast<size_t>(area.voiceCount)) {
      // The list closed before the count: it did not close after the count.
      result = 1;
    }
    if (!voices.empty()) {
      VoiceAt(voices.back())->next = voices.front();
      VoiceAt(voices.front())->prev = voices.back();
    }
    area.voiceCount = static_cast<int16_t>(voices.size());
    if (voices.empty()) b.voice = 0;
  }

  // Rulers: each ruler header used by a kept voice is walked for the bars of the song.
  struct Ruler {
    uint16_t header;
    std::vector<uint16_t> marks;
    std::vector<std::vector<uint16_t>> measures;
  };
  std::vector<Ruler> rulers;
  std::vector<bool> rulerKnown(65536, false);
  // The ruler is walked for the bars the voices need, however few the voice area counts:
  // a count short of the measures would cut every voice.
  uint32_t bars = area.barCount;
  for (uint16_t vid : voices)
    if (VoiceAt(vid)->measureCount > bars) bars = VoiceAt(vid)->measureCount;
  if (bars > kWalkLimit) bars = kWalkLimit;
  // Taken before any link is written: in a damaged song one block may pass for two objects.
  std::vector<uint16_t> voiceRulers;
  for (uint16_t vid : voices) voiceRulers.push_back(VoiceAt(vid)->rulerHeader);
  for (uint16_t rh : voiceRulers) {
    if (rulerKnown[rh]) continue;
    rulerKnown[rh] = true;
    Ruler r{rh, {}, {}};
    if (!RepairRuler(rh, bars, &r.marks)) return 1;
    rulers.push_back(std::move(r));
  }
  if (!rulers.empty()) area.barCount = static_cast<uint32_t>(rulers.front().marks.size());

  // Measures of each voice, beside the bars of its ruler.
  for (size_t vi = 0; vi < voices.size(); ++vi) {
    const uint16_t vid = voices[vi];
    VoiceBlock* v = VoiceAt(vid);
    Ruler* ruler = nullptr;
    for (Ruler& r : rulers)
      if (r.header == voiceRulers[vi]) ruler = &r;
    if (!ruler) return 1;
    std::vector<uint16_t> kept;
    const uint16_t first = v->firstMeasure;
    uint32_t limit = v->measureCount;
    if (limit > ruler->marks.size()) limit = static_cast<uint32_t>(ruler->marks.size());
    uint16_t id = first;
    while (id != 0 && kept.size() < limit) {
      const MeasureHeader* m = MeasureAt(id);
      if (!m || m->kind == kKindRulermark) break;  // cut the voice at this bar
      if (!kept.empty() && m->prev != kept.back()) return 1;
      kept.push_back(id);
      if (m->next == first) break;
      id = m->next;
    }
    v = VoiceAt(vid);
    v->measureCount = static_cast<uint32_t>(kept.size());
    if (kept.empty()) {
      v->firstMeasure = 0;
    } else {
      MeasureAt(kept.back())->next = kept.front();
      MeasureAt(kept.front())->prev = kept.back();
    }
    ruler->measures.push_back(std::move(kept));
  }
  for (const Ruler& r : rulers) RelinkRings(r.marks, r.measures);

  // Cursors: the first voice, its first measure and rulermark.
  SongHeader& a = HeaderA();
  if (voices.empty()) {
    a.voice = 0;
    a.measure = b.measure = 0;
    a.rulermark = 0;
    area.currentVoiceIndex = 0xFFFF;
    area.measureCount = 0xFFFFFFFFu;
  } else {
    const VoiceBlock* v = VoiceAt(voices.front());
    a.voice = b.voice;
    a.rulerHeader = b.rulerHeader = v->rulerHeader;
    a.measure = b.measure = v->firstMeasure;
    a.rulermark = rulers.front().marks.empty() ? 0 : rulers.front().marks.front();
    area.currentVoiceIndex = 0;
    area.measureCount = v->measureCount;
  }
  BumpSongEpoch();
  return result;
}

}  // namespace nv
