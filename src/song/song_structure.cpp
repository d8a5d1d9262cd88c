// Song structure: building, walking and freeing voices, measures and the ruler.
#include "song/song_structure.h"

#include <cstring>
#include <vector>

#include "song/event_records.h"

namespace nv {
namespace {

// Voice ids by index, valid while the song epoch is unchanged.
std::vector<uint16_t> g_voiceIds;
// Epoch under which g_voiceIds was last built in full; VoiceIdTable rebuilds whenever SongEpoch()
// differs from it.
uint32_t g_voiceIdsEpoch = 0;

// Returns the cached table while the epoch matches, otherwise walks the voice list again. It
// returns nullptr when the walk meets a missing block (-2) or visits a different number of voices
// than VoiceCount(). The epoch is then left stale, so the next call tries the walk again.
const std::vector<uint16_t>* VoiceIdTable() {
  if (g_voiceIdsEpoch == SongEpoch()) return &g_voiceIds;
  g_voiceIds.clear();
  int walked = ForEachVoice([](uint16_t id) {
    g_voiceIds.push_back(id);
    return true;
  });
  if (walked < 0 || walked != VoiceCount() || g_voiceIds.size() != static_cast<size_t>(walked))
    return nullptr;
  g_voiceIdsEpoch = SongEpoch();
  return &g_voiceIds;
}

// Zeroes BLK_Size(id) bytes, the whole block as the store reports it, not just the size requested.
// A failed allocation returns 0 untouched.
uint16_t AllocZeroed(int32_t size) {
  uint16_t id = BLK_Alloc(size);
  if (id) std::memset(BLK_Ptr(id), 0, BLK_Size(id));
  return id;
}

// The resolution counts divisions per whole note and defaults to 16 when the header holds 0.
// Example: 16 / 4 gives 4 divisions per quarter beat; 8 / 16 gives 0, which is raised to 1.
int DivisionsPerBeat(int den) {
  int resolution = HeaderA().rulerResolution ? HeaderA().rulerResolution : 16;
  int d = resolution / den;  // resolution counts divisions per whole note
  return d < 1 ? 1 : d;
}

// Inserts member x into a bar's ring just above mark (at the bottom of the ring).
void JoinRing(uint16_t markId, uint16_t x) {
  // mark->up is the bottom of the ring. x goes between that bottom member and the mark: with ring
  // mark, A, inserting B sets mark.up = B, A.down = B, B.up = A, B.down = mark.
  auto* mark = BLK_As<MeasureHeader>(markId);
  uint16_t lastId = mark->up ? mark->up : markId;
  auto* last = BLK_As<MeasureHeader>(lastId);
  if (!last) lastId = markId;  // a broken ring: restart it at the mark
  mark->up = x;
  // When the ring held only the mark, the mark is also the member above x, so its down link must
  // name x.
  if (lastId == markId) mark->down = x;
  else last->down = x;
  auto* m = BLK_As<MeasureHeader>(x);
  m->up = lastId;
  m->down = markId;
}

// Appends measure x at the end of a voice's circular measure chain.
void AppendToVoice(uint16_t voiceId, uint16_t x) {
  // The first measure's prev names the last one, so appending needs no walk. measureCount grows on
  // every path, including the broken-chain one.
  auto* v = BLK_As<VoiceBlock>(voiceId);
  auto* m = BLK_As<MeasureHeader>(x);
  if (v->firstMeasure == 0) {
    v->firstMeasure = x;
    m->prev = m->next = x;
  } else {
    uint16_t first = v->firstMeasure;
    auto* f = BLK_As<MeasureHeader>(first);
    uint16_t last = f ? f->prev : 0;
    auto* l = BLK_As<MeasureHeader>(last);
    if (!f || !l) {  // a broken chain: the new measure closes on itself after the first
      m->prev = m->next = x;
      ++v->measureCount;
      return;
    }
    m->prev = last;
    m->next = first;
    f->prev = x;
    l->next = x;
  }
  ++v->measureCount;
}

// Ids come in voice-list order; AppendBar pairs them by index with the measures it makes.
std::vector<uint16_t> VoicesOnRuler(uint16_t rulerHeaderId) {
  std::vector<uint16_t> ids;
  ForEachVoice([&](uint16_t id) {
    if (BLK_As<VoiceBlock>(id)->rulerHeader == rulerHeaderId) ids.push_back(id);
    return true;
  });
  return ids;
}

// Mirrors header A's current voice's measure count into the voice area, or 0xFFFFFFFF when that
// voice block cannot be read.
void SyncCurrentMeasureCount() {
  auto* v = BLK_As<VoiceBlock>(HeaderA().voice);
  Voices().measureCount = v ? v->measureCount : 0xFFFFFFFFu;
}

// Marks are collected before any is freed, because the walk reads each mark's next link. Each
// mark's time-signature record goes first, then the mark, and the ruler header goes last.
void FreeRuler(uint16_t rulerHeaderId) {
  auto* r = BLK_As<RulerHeader>(rulerHeaderId);
  if (!r) return;
  std::vector<uint16_t> marks;
  ForEachRulermark(rulerHeaderId, [&](uint16_t id) {
    marks.push_back(id);
    return true;
  });
  for (uint16_t id : marks) {
    auto* mark = BLK_As<RulermarkHeader>(id);
    // A timeSig naming the mark itself is skipped so the same block is not freed twice.
    if (mark && mark->timeSig != id) BLK_Free(mark->timeSig);
    BLK_Free(id);
  }
  BLK_Free(rulerHeaderId);
}

// A layout record for a voice on a ruler, added to the first layout element's list.
uint16_t AddLayoutRecord(uint16_t rulerHeaderId, uint16_t value0) {
  // Returns 0 and changes nothing in the element if there is no first element or an allocation
  // fails. A record made before such a failure is freed again.
  uint16_t elemId = HeaderB().layoutElement;
  if (!BLK_As<LayoutElement>(elemId)) return 0;
  uint16_t rec = AllocZeroed(sizeof(LayoutRecord));
  if (!rec) return 0;
  auto* lr = BLK_As<LayoutRecord>(rec);
  lr->value0 = value0;
  lr->value8 = 0xFFFFFFFFu;
  lr->setting169 = HdrU16(HeaderA(), 169);
  lr->setting171 = HdrU16(HeaderA(), 171);
  lr->rulerHeader = rulerHeaderId;
  lr->one = 1;
  auto* el = BLK_As<LayoutElement>(elemId);
  uint16_t n = el->recordCount;
  uint16_t list = el->recordList;
  if (!list) {
    // A new list block holds exactly one id.
    list = BLK_Alloc(2);
    if (!list) return BLK_Free(rec), 0;
  } else if (BLK_Resize(list, 2 * (n + 1)) != 0) {
    return BLK_Free(rec), 0;
  }
  uint8_t* ids = BLK_Ptr(list);
  // Stored low byte first, the order FreeLayoutElements reads it back in.
  ids[2 * n] = static_cast<uint8_t>(rec);
  ids[2 * n + 1] = static_cast<uint8_t>(rec >> 8);
  // The element is fetched again after the store allocated or resized, so no pointer taken before
  // those calls is used after them.
  el = BLK_As<LayoutElement>(elemId);
  el->recordList = list;
  el->recordCount = static_cast<uint16_t>(n + 1);
  return rec;
}

// Walks the circular element list from header B's first element, bounded by LayoutElementCount().
// For each element it frees every listed layout record, the list, the further block and the
// element, reading next before freeing. Both headers' element ids and the count are cleared at the
// end.
void FreeLayoutElements() {
  uint16_t first = HeaderB().layoutElement;
  uint16_t id = first;
  for (int i = 0; i < LayoutElementCount() && id; ++i) {
    auto* el = BLK_As<LayoutElement>(id);
    if (!el) break;
    uint16_t next = el->next;
    const uint8_t* list = BLK_Ptr(el->recordList);
    if (list) {
      int n = el->recordCount;
      // The count is clamped to what the list block can hold. Example: recordCount 10 with an
      // 8-byte list frees only 4 ids.
      if (2 * n > BLK_Size(el->recordList)) n = BLK_Size(el->recordList) / 2;
      for (int k = 0; k < n; ++k) BLK_Free(static_cast<uint16_t>(list[2 * k] | list[2 * k + 1] << 8));
      BLK_Free(el->recordList);
    }
    BLK_Free(el->further);
    BLK_Free(id);
    if (next == first) break;
    id = next;
  }
  HeaderB().layoutElement = HeaderA().layoutElement = 0;
  Voices().layoutCount = 0;
}

// Both hooks are null until set; CloseSong calls them last, this one first.
void (*g_closeSongHook)() = nullptr;
void (*g_waveCloseSongHook)() = nullptr;

}  // namespace

void SetCloseSongHook(void (*hook)()) { g_closeSongHook = hook; }
void SetWaveCloseSongHook(void (*hook)()) { g_waveCloseSongHook = hook; }

// Bumping the epoch makes the next VoiceIdTable call rebuild the table.
void InvalidateVoiceCache() { BumpSongEpoch(); }

int VoiceCount() { return Voices().voiceCount; }
int LayoutElementCount() { return Voices().layoutCount; }

// Zeroed, so refCount is 0 and firstRulermark is 0 (no marks).
uint16_t MakeRulerHeader() { return AllocZeroed(sizeof(RulerHeader)); }

uint16_t MakeRulermark(int num, int den, uint32_t startTick, int16_t tempo,
                       int divisionsPerBeat) {
  if (num < 1 || num > 16 || den < 1 || den > 16 || (den & (den - 1)) != 0) return 0;
  if (divisionsPerBeat < 1 || divisionsPerBeat > 255) return 0;
  uint16_t sig = AllocZeroed(sizeof(TimeSigRecord));
  if (!sig) return 0;
  auto* ts = BLK_As<TimeSigRecord>(sig);
  ts->one = 1;
  ts->numerator = static_cast<uint8_t>(num);
  ts->denominator = static_cast<uint8_t>(den);
  // No tempo changes yet. Example: 4/4 with 4 divisions per beat takes 33 + 4 * 4 * 4 = 97 bytes.
  uint16_t id = AllocZeroed(RulermarkSize(num, divisionsPerBeat, 0));
  if (!id) return BLK_Free(sig), 0;
  auto* r = BLK_As<RulermarkHeader>(id);
  r->kind = kKindRulermark;
  r->numerator = static_cast<uint8_t>(num);
  r->timeSig = sig;
  r->startTick = startTick;
  r->tempo = tempo;
  // Denominator minus one in the high nibble: 4 gives 0x30 and 16 gives 0xF0. RulermarkDenominator
  // reverses it.
  r->sigBits = static_cast<uint8_t>((den - 1) << 4);
  r->divisionsPerBeat = static_cast<uint8_t>(divisionsPerBeat);
  // Each division entry: u16 tick offset from the bar start, u16 0.
  uint8_t* entry = reinterpret_cast<uint8_t*>(r) + kRulermarkFixedSize;
  int divisions = num * divisionsPerBeat;
  for (int k = 0; k < divisions; ++k, entry += kDivisionEntrySize) {
    // Multiplying before dividing keeps the spacing even. 4 divisions give 0, 24, 48, ... up to
    // 360 in 4/4; 3 divisions give 0, 32, 64.
    uint16_t tick = static_cast<uint16_t>(k * kTicksPerBeat / divisionsPerBeat);
    std::memcpy(entry, &tick, 2);
  }
  return id;
}

uint16_t MakeMeasure(int num) {
  if (num < 1 || num > 16) return 0;
  // The measure starts as a bare header with bytesUsed 32 and no events; the rest is inserted
  // below.
  uint16_t id = AllocZeroed(kMeasureHeaderSize);
  if (!id) return 0;
  auto* m = BLK_As<MeasureHeader>(id);
  m->kind = kKindMeasure;
  m->numerator = static_cast<uint8_t>(num);
  m->bytesUsed = kMeasureHeaderSize;
  m->header92 = HdrU32(HeaderA(), 92);
  m->byte24 = 4;
  m->flags = kMeasTranscribed | kMeasRetranscribe2;
  m->key = 0;
  m->clef = 9;
  RestEvent rest;
  MakeRest(&rest, num);
  // If the rest cannot be inserted the measure is freed, so callers never receive a measure
  // without its rest.
  if (InsertEvent(id, 0, reinterpret_cast<uint8_t*>(&rest), false, kLayerOrdinary) ==
      kInsertFailed) {
    BLK_Free(id);
    return 0;
  }
  return id;
}

// All mix settings start not set except volume, which starts at 100.
uint16_t MakeVoice() {
  uint16_t id = AllocZeroed(sizeof(VoiceBlock));
  if (!id) return 0;
  auto* v = BLK_As<VoiceBlock>(id);
  v->chorus = v->reverb = v->octave = kNotSetI8;
  v->port = v->channel = v->pan = v->program = kNotSetU8;
  v->volume = 100;
  v->velocityScale = kVelocityScaleNotSet;
  v->flags = 0x04;  // melodic
  v->loopByte = kNoLoop;
  v->field43 = 0xFFFFFFFFu;
  return id;
}

// The new bar starts where the last one ends and inherits its closing tempo. Example: last mark at
// tick 768 in 4/4 gives 768 + 4 * 96 = 1152. With no marks, the bar starts at 0 at 120 BPM.
uint16_t AppendBar(uint16_t rulerHeaderId, int num, int den) {
  auto* ruler = BLK_As<RulerHeader>(rulerHeaderId);
  if (!ruler) return 0;
  uint32_t start = 0;
  int16_t tempo = kDefaultTempo;
  uint16_t first = ruler->firstRulermark;
  if (first) {
    auto* f = BLK_As<RulermarkHeader>(first);
    uint16_t lastId = f ? f->prev : 0;
    auto* last = BLK_As<RulermarkHeader>(lastId);
    if (!last) return 0;  // a broken ruler
    start = last->startTick + BarTicks(last->numerator);
    tempo = last->tempo;
    int size = RulermarkSize(last->numerator, last->divisionsPerBeat, last->tempoChanges);
    // The last tempo change overrides the bar-start tempo only when the block is large enough to
    // hold all of that mark's tempo-change records.
    if (last->tempoChanges && BLK_Size(lastId) >= size)
      tempo = static_cast<int16_t>(RulermarkTempoChanges(last)[last->tempoChanges - 1].tempo);
  }
  uint16_t markId = MakeRulermark(num, den, start, tempo, DivisionsPerBeat(den));
  if (!markId) return 0;
  // One measure per voice on this ruler is made before anything is linked. A failure then frees
  // the measures, the time-signature record and the mark, leaving the song as it was.
  std::vector<uint16_t> voices = VoicesOnRuler(rulerHeaderId);
  std::vector<uint16_t> measures;
  for (size_t i = 0; i < voices.size(); ++i) {
    uint16_t m = MakeMeasure(num);
    if (!m) {
      for (uint16_t made : measures) BLK_Free(made);
      BLK_Free(BLK_As<RulermarkHeader>(markId)->timeSig);
      BLK_Free(markId);
      return 0;
    }
    measures.push_back(m);
  }
  // Everything is allocated: link without further failure.
  auto* mark = BLK_As<RulermarkHeader>(markId);
  ruler = BLK_As<RulerHeader>(rulerHeaderId);
  if (!first) {
    ruler->firstRulermark = markId;
    mark->prev = mark->next = markId;
    // The first mark of a ruler is flagged as a signature change.
    mark->sigBits |= kMarkSigChange;
  } else {
    auto* f = BLK_As<RulermarkHeader>(first);
    uint16_t lastId = f->prev;
    mark->prev = lastId;
    mark->next = first;
    f->prev = markId;
    BLK_As<RulermarkHeader>(lastId)->next = markId;
  }
  // Each join lands at the bottom of the ring, so the ring follows voice-list order below the
  // mark.
  for (size_t i = 0; i < voices.size(); ++i) {
    AppendToVoice(voices[i], measures[i]);
    JoinRing(markId, measures[i]);
  }
  ++Voices().barCount;
  SyncCurrentMeasureCount();
  return markId;
}

// The first voice and its prev must be readable before allocating, since the linking below
// dereferences both without checks.
uint16_t AddVoice(uint16_t rulerHeaderId) {
  if (!BLK_As<RulerHeader>(rulerHeaderId)) return 0;
  if (uint16_t first = HeaderB().voice) {  // the list must be whole at its ends
    auto* f = BLK_As<VoiceBlock>(first);
    if (!f || !BLK_As<VoiceBlock>(f->prev)) return 0;
  }
  uint16_t vid = MakeVoice();
  if (!vid) return 0;
  std::vector<uint16_t> marks;
  ForEachRulermark(rulerHeaderId, [&](uint16_t id) {
    marks.push_back(id);
    return true;
  });
  std::vector<uint16_t> measures;
  for (uint16_t markId : marks) {
    auto* mark = BLK_As<RulermarkHeader>(markId);
    uint16_t m = mark ? MakeMeasure(mark->numerator) : 0;
    if (!m) {
      for (uint16_t made : measures) BLK_Free(made);
      BLK_Free(vid);
      return 0;
    }
    measures.push_back(m);
  }
  uint16_t layout = 0;
  if (BLK_As<LayoutElement>(HeaderB().layoutElement)) {
    // VoiceCount() is read before the increment, so the record gets the index the new voice will
    // have.
    layout = AddLayoutRecord(rulerHeaderId, static_cast<uint16_t>(VoiceCount()));
    if (!layout) {
      for (uint16_t made : measures) BLK_Free(made);
      BLK_Free(vid);
      return 0;
    }
  }
  auto* v = BLK_As<VoiceBlock>(vid);
  v->rulerHeader = rulerHeaderId;
  v->layoutRecord = layout;
  uint16_t first = HeaderB().voice;
  if (!first) {
    v->next = v->prev = vid;
    HeaderB().voice = vid;
  } else {
    auto* f = BLK_As<VoiceBlock>(first);
    uint16_t last = f->prev;
    v->prev = last;
    v->next = first;
    f->prev = vid;
    BLK_As<VoiceBlock>(last)->next = vid;
  }
  // refCount counts the voices using the ruler; FreeVoice frees the ruler when it falls to 0.
  ++BLK_As<RulerHeader>(rulerHeaderId)->refCount;
  for (size_t i = 0; i < marks.size(); ++i) {
    AppendToVoice(vid, measures[i]);
    JoinRing(marks[i], measures[i]);
  }
  // Header B's measure is set only for the first voice of an empty cursor. A ruler with no marks
  // leaves it at 0.
  if (HeaderB().measure == 0 && HeaderB().voice == vid) HeaderB().measure = measures.empty() ? 0 : measures[0];
  ++Voices().voiceCount;
  // The voice list changed, so the cached id table must be rebuilt.
  BumpSongEpoch();
  return vid;
}

// Neighbouring voices keep their links to this block; only header B's first voice and the count
// are updated.
void FreeVoice(uint16_t voiceId) {
  auto* v = BLK_As<VoiceBlock>(voiceId);
  if (!v) return;
  // Read everything first: in a damaged song any link may name a block freed on the way.
  uint16_t name = v->nameText, rulerId = v->rulerHeader, next = v->next;
  std::vector<uint16_t> measures;
  ForEachMeasure(voiceId, [&](uint16_t id) {
    measures.push_back(id);
    return true;
  });
  if (name != voiceId) BLK_Free(name);
  for (uint16_t id : measures) {
    if (id == voiceId) continue;
    auto* m = BLK_As<MeasureHeader>(id);
    // Only ordinary measures have their event blocks freed; loop measures and any other kind are
    // freed as plain blocks.
    if (m && m->kind == kKindMeasure) FreeEventBlocks(id);
    BLK_Free(id);
  }
  auto* ruler = BLK_As<RulerHeader>(rulerId);
  // The count is decremented only above 0, so a damaged 0 does not wrap to 65535.
  if (ruler && rulerId != voiceId && ruler->refCount > 0 && --ruler->refCount == 0)
    FreeRuler(rulerId);
  BLK_Free(voiceId);
  if (HeaderB().voice == voiceId) {
    // A voice whose next names itself was alone, so the list becomes empty.
    HeaderB().voice = next == voiceId ? 0 : next;
    HeaderB().measure = 0;
  }
  if (Voices().voiceCount > 0) --Voices().voiceCount;
  if (Voices().voiceCount == 0) HeaderB().voice = 0;  // never name a freed voice
  BumpSongEpoch();
}

// FreeVoice moves header B's first voice on each time, so the loop frees the list front to back.
// It is bounded by the starting count in case the links never empty it.
void CloseSong() {
  FreeLayoutElements();
  for (int guard = VoiceCount(); guard > 0 && HeaderB().voice && VoiceCount() > 0; --guard)
    FreeVoice(HeaderB().voice);
  BLK_Reset();
  SongHeader& a = HeaderA();
  // These run-time fields survive the reset to defaults; the secondary context is copied into
  // header B as well.
  uint32_t dc = a.displayContext, kept = a.runtimeKept;
  uint8_t secondary = a.secondaryContext;
  SetHeaderFromDefaults(a);
  a.displayContext = dc;
  a.runtimeKept = kept;
  a.secondaryContext = secondary;
  SetHeaderFromDefaults(HeaderB());
  HeaderB().secondaryContext = secondary;
  VoiceArea& va = Voices();
  va.voiceCount = 0;
  va.layoutCount = 0;
  va.barCount = 0;
  va.measureCount = 0xFFFFFFFFu;
  va.currentVoiceIndex = kNoVoiceIndex;
  BumpSongEpoch();
  if (g_closeSongHook) g_closeSongHook();
  if (g_waveCloseSongHook) g_waveCloseSongHook();
}

// Always closes first, so a negative count still leaves an empty song and returns 1. Any
// allocation failure closes the partial song and returns 1.
int NewSong(int measures) {
  CloseSong();
  if (measures < 0) return 1;
  uint16_t elem = AllocZeroed(sizeof(LayoutElement));
  if (!elem) return CloseSong(), 1;
  // A single element whose next names itself forms the circular list.
  BLK_As<LayoutElement>(elem)->next = elem;
  HeaderA().layoutElement = HeaderB().layoutElement = elem;
  Voices().layoutCount = 1;
  uint16_t ruler = MakeRulerHeader();
  if (!ruler || !AddVoice(ruler)) return CloseSong(), 1;
  for (int i = 0; i < measures; ++i)
    if (!AppendBar(ruler, 4, 4)) return CloseSong(), 1;
  uint16_t voice = HeaderB().voice;
  auto* v = BLK_As<VoiceBlock>(voice);
  HeaderB().rulerHeader = ruler;
  HeaderB().measure = v->firstMeasure;
  if (auto* m = BLK_As<MeasureHeader>(v->firstMeasure)) m->flags |= kMeasFirstOpt5 | kMeasFirstOpt6;
  HeaderA().rulermark = BLK_As<RulerHeader>(ruler)->firstRulermark;
  // Selecting index 0 fills header A's voice, ruler and measure cursors from the new voice.
  SelectVoiceByIndex(0);
  return 0;
}

namespace {
// Copies the voice's cursor fields into header A and the voice area; index is stored as 16 bits.
void SetCurrentVoice(uint16_t id, int index, VoiceBlock* v) {
  HeaderA().voice = id;
  HeaderA().rulerHeader = v->rulerHeader;
  HeaderA().measure = v->firstMeasure;
  Voices().currentVoiceIndex = static_cast<uint16_t>(index);
  Voices().measureCount = v->measureCount;
}
}  // namespace

// A copy taken beforehand is compared byte for byte to report whether anything changed.
bool NormalizeVoice(VoiceBlock* v, int portCount) {
  VoiceBlock before = *v;
  // Channel 128, "not set", also lands here, so program and volume are cleared with it.
  if (v->channel < 1 || v->channel > 16) {
    v->channel = kNotSetU8;
    v->program = kNotSetU8;
    v->volume = kNotSetI8;
  }
  if (v->program > 127) v->program = kNotSetU8;  // negative as a signed byte
  if (v->pan > 127) v->pan = kNotSetU8;
  if (v->reverb < 0) v->reverb = kNotSetI8;
  if (v->chorus < 0) v->chorus = kNotSetI8;
  if (v->volume < 0) v->volume = kNotSetI8;
  // Example: with portCount 2, port 2 or higher becomes not set; 128 is left as it is.
  if (v->port != kNotSetU8 && v->port >= portCount) v->port = kNotSetU8;
  return std::memcmp(&before, v, sizeof before) != 0;
}

// Returns -1 for an index outside 0..count-1. It returns -2 when the id table cannot be built or
// the block at that index cannot be read.
int SelectVoiceByIndex(int index) {
  if (index < 0 || index >= VoiceCount()) return -1;
  const std::vector<uint16_t>* ids = VoiceIdTable();
  if (!ids) return -2;
  uint16_t id = (*ids)[static_cast<size_t>(index)];
  auto* v = BLK_As<VoiceBlock>(id);
  if (!v) return -2;
  SetCurrentVoice(id, index, v);
  return 0;
}

// Linear search of the cached table; 1 also when the table cannot be built or the selection fails.
int SelectVoiceById(uint16_t voiceId) {
  const std::vector<uint16_t>* ids = VoiceIdTable();
  if (!ids) return 1;
  for (size_t i = 0; i < ids->size(); ++i)
    if ((*ids)[i] == voiceId) return SelectVoiceByIndex(static_cast<int>(i)) == 0 ? 0 : 1;
  return 1;
}

// Gated on header B's first voice but matched against header A's current voice. kBrokenVoiceList
// means the table could not be built or that voice is not in it.
uint16_t CurrentVoiceIndex() {
  if (VoiceCount() <= 0 || HeaderB().voice == 0) return kNoVoiceIndex;
  const std::vector<uint16_t>* ids = VoiceIdTable();
  if (!ids) return kBrokenVoiceList;
  for (size_t i = 0; i < ids->size(); ++i)
    if ((*ids)[i] == HeaderA().voice) return static_cast<uint16_t>(i);
  return kBrokenVoiceList;
}

// kCurrentIndex takes header A's voice. Other negative or out-of-range indexes give null, and *id
// is 0 whenever no block is returned.
VoiceBlock* VoiceByIndex(int index, uint16_t* id) {
  uint16_t found = 0;
  if (index == kCurrentIndex) {
    found = HeaderA().voice;
  } else if (index >= 0 && index < VoiceCount()) {
    const std::vector<uint16_t>* ids = VoiceIdTable();
    if (ids) found = (*ids)[static_cast<size_t>(index)];
  }
  auto* v = BLK_As<VoiceBlock>(found);
  if (id) *id = v ? found : 0;
  return v;
}

// Counts marks from the ruler's first, using header A's ruler or else header B's. Bar 2 is the
// third mark, and a bar past the end gives null.
RulermarkHeader* RulermarkByBar(int bar, uint16_t* id) {
  uint16_t found = 0;
  if (bar == kCurrentIndex) {
    found = HeaderA().rulermark;
  } else if (bar >= 0) {
    uint16_t ruler = HeaderA().rulerHeader ? HeaderA().rulerHeader : HeaderB().rulerHeader;
    int k = 0;
    ForEachRulermark(ruler, [&](uint16_t mark) {
      if (k++ == bar) {
        found = mark;
        return false;
      }
      return true;
    });
  }
  auto* r = BLK_As<RulermarkHeader>(found);
  if (id) *id = r ? found : 0;
  return r;
}

// The current bar resolves only when voiceIndex names header A's current voice; for any other
// voice it gives null.
MeasureHeader* MeasureByVoiceBar(int voiceIndex, int bar, uint16_t* id) {
  uint16_t voiceId = 0;
  uint16_t found = 0;
  if (VoiceByIndex(voiceIndex, &voiceId)) {
    if (bar == kCurrentIndex) {
      found = HeaderA().voice == voiceId ? HeaderA().measure : 0;
    } else if (bar >= 0) {
      int k = 0;
      ForEachMeasure(voiceId, [&](uint16_t m) {
        if (k++ == bar) {
          found = m;
          return false;
        }
        return true;
      });
    }
  }
  auto* m = BLK_As<MeasureHeader>(found);
  if (id) *id = m ? found : 0;
  return m;
}

}  // namespace nv
