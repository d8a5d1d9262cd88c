// Editing helpers of the music operations.
#include "music/song_edit.h"

#include <cstring>

#include "corbit/sequencer_interface.h"
#include "score/transcription_internal.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {

// Collects voice ids in walk order; when the walk reports failure with a negative result, the
// partial list is dropped and the caller gets an empty list.
std::vector<uint16_t> VoiceIdList() {
  std::vector<uint16_t> ids;
  if (ForEachVoice([&](uint16_t id) {
        ids.push_back(id);
        return true;
      }) < 0)
    ids.clear();
  return ids;
}

std::vector<uint16_t> MeasureIdList(uint16_t voiceId) {
  std::vector<uint16_t> ids;
  if (ForEachMeasure(voiceId, [&](uint16_t id) {
        ids.push_back(id);
        return true;
      }) < 0)
    ids.clear();
  return ids;
}

// Header B's ruler is used when it resolves to a ruler block; otherwise the first voice's ruler is
// used, and 0 when there is no voice.
uint16_t RulerOfSong() {
  if (BLK_As<RulerHeader>(HeaderB().rulerHeader)) return HeaderB().rulerHeader;
  auto* v = BLK_As<VoiceBlock>(HeaderB().voice);
  return v ? v->rulerHeader : 0;
}

std::vector<uint16_t> RulermarkIdList() {
  std::vector<uint16_t> ids;
  if (ForEachRulermark(RulerOfSong(), [&](uint16_t id) {
        ids.push_back(id);
        return true;
      }) < 0)
    ids.clear();
  return ids;
}

// Walks a measure's records by the size byte each one starts with. Bytes used is clamped to the
// block size first, so a stored count larger than the block cannot lead the walk past it.
std::vector<uint16_t> EventOffsets(uint16_t measureId) {
  std::vector<uint16_t> out;
  auto* m = BLK_As<MeasureHeader>(measureId);
  if (!m) return out;
  uint32_t used = m->bytesUsed, size = BLK_Size(measureId);
  if (used > size) used = size;
  const uint8_t* base = BLK_Ptr(measureId);
  for (uint32_t off = kFirstEventOffset; off + sizeof(EventHead) <= used;) {
    uint8_t cb = base[off];
    // A size smaller than a head would never advance the walk, and a record crossing the used end
    // is cut off, so the walk stops at either.
    if (cb < sizeof(EventHead) || off + cb > used) break;
    out.push_back(static_cast<uint16_t>(off));
    off += cb;
  }
  return out;
}

// Shifts every later byte down over the record, so later offsets in the measure move by its size.
// Callers removing several records go from the highest offset down.
void RemoveEventAt(uint16_t measureId, uint16_t offset) {
  auto* m = BLK_As<MeasureHeader>(measureId);
  if (!m || offset < kFirstEventOffset || offset >= m->bytesUsed) return;
  uint8_t* base = BLK_Ptr(measureId);
  uint8_t cb = base[offset];
  // A zero size, or a record that runs past bytes used, leaves the measure untouched.
  if (cb == 0 || offset + cb > m->bytesUsed) return;
  std::memmove(base + offset, base + offset + cb, m->bytesUsed - offset - cb);
  m->bytesUsed = static_cast<uint16_t>(m->bytesUsed - cb);
  if (m->eventCount) --m->eventCount;
}

// Attribute codes start at byte 28 and the top three bits of attrBits hold their count. For
// example, codes [tiesOut, x] with tiesOut dropped become [x, 0], and the count field becomes 1 <<
// 13.
bool DropNoteAttr(uint16_t measureId, uint16_t offset, uint8_t code) {
  NoteEvent* n = NoteAt(measureId, offset);
  int count = NoteAttrCount(n);
  // Clamps the count so a stored count larger than the record never reads past it.
  if (count > n->h.cb - 28) count = n->h.cb - 28;
  uint8_t* attrs = reinterpret_cast<uint8_t*>(n) + 28;
  for (int i = 0; i < count; ++i) {
    if (attrs[i] != code) continue;
    std::memmove(attrs + i, attrs + i + 1, static_cast<size_t>(count - i - 1));
    attrs[count - 1] = 0;
    n->attrBits = static_cast<uint16_t>((n->attrBits & 0x1FFF) | (count - 1) << 13);
    return true;
  }
  return false;
}

// Scans in record order and returns the first match, so with several same-key notes at tick 0 only
// the earliest is found.
uint16_t TiePieceAt(uint16_t measureId, int pitch, int channel) {
  for (uint16_t off : EventOffsets(measureId)) {
    const EventHead* e = EventAt(measureId, off);
    if (e->time != 0 || !IsNote(e)) continue;
    const NoteEvent* n = NoteAt(measureId, off);
    if (n->pitch == pitch && n->channel == channel) return off;
  }
  return 0;
}

// A numerator outside 1..16 is taken as 4 beats. A stored duration of 0xFFFF reads as -1 and ties
// regardless of length; any other duration must run past the bar end. This is why InsertTiedNote
// stores middle pieces one tick longer than their bar.
bool NoteTiesOut(uint16_t measureId, uint16_t offset) {
  const NoteEvent* n = NoteAt(measureId, offset);
  const auto* m = BLK_As<MeasureHeader>(measureId);
  int barEnd = (m->numerator >= 1 && m->numerator <= 16 ? m->numerator : 4) * kTicksPerBeat;
  int duration = static_cast<int16_t>(n->duration);
  return NoteHasAttr(n, kAttrTiesOut) &&
         (duration == -1 || (duration > 0 && n->h.time + duration > barEnd));
}

// Only a note at tick 0 can continue a tie. The attribute decides first, and otherwise the
// previous ordinary measure is searched for a same-key note that ties out.
bool NoteContinuesTie(uint16_t measureId, uint16_t offset) {
  const NoteEvent* n = NoteAt(measureId, offset);
  if (n->h.time != 0) return false;
  if (NoteHasAttr(n, kAttrTiedIn)) return true;
  uint16_t prev = PreviousMeasure(measureId);  // none before a voice's first measure
  auto* p = BLK_As<MeasureHeader>(prev);
  if (!p || p->kind != kKindMeasure) return false;
  for (uint16_t off : EventOffsets(prev)) {
    if (!IsNote(EventAt(prev, off))) continue;
    const NoteEvent* h = NoteAt(prev, off);
    if (h->pitch == n->pitch && h->channel == n->channel && NoteTiesOut(prev, off)) return true;
  }
  return false;
}

// Other measure kinds, such as loop measures, are left unflagged.
void MarkMeasureForNotation(uint16_t measureId) {
  auto* m = BLK_As<MeasureHeader>(measureId);
  if (m && m->kind == kKindMeasure) m->flags |= kMeasTranscribed | kMeasRetranscribe2;
}

int BarDenominator(int bar) {
  RulermarkHeader* r = RulermarkByBar(bar, nullptr);
  return r ? RulermarkDenominator(r) : 4;
}

// The tempo-change array is read only when the block is at least as large as its fields say;
// otherwise the bar's start tempo is returned.
int16_t TempoAtBarEnd(uint16_t markId) {
  auto* r = BLK_As<RulermarkHeader>(markId);
  if (!r) return kDefaultTempo;
  int size = RulermarkSize(r->numerator, r->divisionsPerBeat, r->tempoChanges);
  if (r->tempoChanges && BLK_Size(markId) >= size)
    return static_cast<int16_t>(RulermarkTempoChanges(r)[r->tempoChanges - 1].tempo);
  return r->tempo;
}

// Start ticks are cumulative: the first mark starts at 0, and each later one starts where the
// previous bar ends.
void RestampRuler() {
  uint32_t tick = 0;
  for (uint16_t id : RulermarkIdList()) {
    auto* r = BLK_As<RulermarkHeader>(id);
    r->startTick = tick;
    tick += BarTicks(r->numerator);
  }
}

}  // namespace nv

namespace nv {

// For bar b, the ring holds the rulermark followed by each voice's b-th measure in list order,
// with down pointing to the next and up to the previous, wrapping round. For example, mark M with
// measures A and B gives M→A→B→M downward. A voice with fewer measures is left out of that bar's
// ring.
void RelinkRings() {
  std::vector<uint16_t> marks = RulermarkIdList();
  std::vector<std::vector<uint16_t>> lists;
  for (uint16_t v : VoiceIdList()) lists.push_back(MeasureIdList(v));
  for (size_t b = 0; b < marks.size(); ++b) {
    std::vector<uint16_t> ring{marks[b]};
    for (const auto& list : lists)
      if (b < list.size()) ring.push_back(list[b]);
    for (size_t i = 0; i < ring.size(); ++i) {
      BLK_As<MeasureHeader>(ring[i])->down = ring[(i + 1) % ring.size()];
      BLK_As<MeasureHeader>(ring[i])->up = ring[(i + ring.size() - 1) % ring.size()];
    }
  }
}

namespace {
// Voices form a circular doubly linked list. Removing the only voice (next is itself) empties the
// song's list, and removing the head makes its successor the head. The unlinked voice is left
// pointing at itself.
void UnlinkVoice(uint16_t id) {
  auto* v = BLK_As<VoiceBlock>(id);
  uint16_t prev = v->prev, next = v->next;
  if (next == id) {
    HeaderB().voice = 0;
    return;
  }
  BLK_As<VoiceBlock>(prev)->next = next;
  BLK_As<VoiceBlock>(next)->prev = prev;
  if (HeaderB().voice == id) HeaderB().voice = next;
  v->next = v->prev = id;
}

// Links a voice (not in the list) before `before`; when `first`, it heads the list.
void LinkVoiceBefore(uint16_t id, uint16_t before, bool first) {
  auto* v = BLK_As<VoiceBlock>(id);
  // With no voice to link before, the list is empty and this voice becomes the whole ring and its
  // head.
  if (!before) {
    v->next = v->prev = id;
    HeaderB().voice = id;
    return;
  }
  // Placing a voice before the head of a circular list puts it last unless `first` makes it the
  // new head.
  uint16_t prev = BLK_As<VoiceBlock>(before)->prev;
  v->prev = prev;
  v->next = before;
  BLK_As<VoiceBlock>(prev)->next = id;
  BLK_As<VoiceBlock>(before)->prev = id;
  if (first) HeaderB().voice = id;
}

// Takes a layout record out of the first layout element's list and frees it.
void DropLayoutRecord(uint16_t record) {
  // The record list holds little-endian 16-bit ids. The record is freed only when it is found in
  // that list.
  auto* el = BLK_As<LayoutElement>(HeaderB().layoutElement);
  if (!el || !record) return;
  uint8_t* ids = BLK_Ptr(el->recordList);
  int n = el->recordCount;
  if (!ids || 2 * n > BLK_Size(el->recordList)) return;
  for (int k = 0; k < n; ++k) {
    if ((ids[2 * k] | ids[2 * k + 1] << 8) != record) continue;
    std::memmove(ids + 2 * k, ids + 2 * k + 2, static_cast<size_t>(2 * (n - k - 1)));
    el->recordCount = static_cast<uint16_t>(n - 1);
    BLK_Free(record);
    return;
  }
}
}  // namespace

// Indices out of range, or equal ones, change nothing. After the moving voice is erased, `to`
// equal to the size means the end; for example, with three voices, moving 0 to 2 links it before
// the head, which places it last.
void MoveVoiceInList(int from, int to) {
  std::vector<uint16_t> ids = VoiceIdList();
  if (from < 0 || to < 0 || from >= static_cast<int>(ids.size()) ||
      to >= static_cast<int>(ids.size()) || from == to)
    return;
  uint16_t id = ids[static_cast<size_t>(from)];
  UnlinkVoice(id);
  ids.erase(ids.begin() + from);
  if (to == static_cast<int>(ids.size()))
    LinkVoiceBefore(id, ids[0], false);  // at the end
  else
    LinkVoiceBefore(id, ids[static_cast<size_t>(to)], to == 0);
  // The order changed, so the rings are rebuilt and the header's current measure is reset to the
  // new first voice's first measure.
  BumpSongEpoch();
  RelinkRings();
  auto* first = BLK_As<VoiceBlock>(HeaderB().voice);
  HeaderB().measure = first ? first->firstMeasure : 0;
}

// Moves the last voice, where the new one is taken to stand, to the requested index.
uint16_t NewVoiceAt(int index) {
  uint16_t id = AddVoice(RulerOfSong());
  if (!id) return 0;
  MoveVoiceInList(VoiceCount() - 1, index);
  return id;
}

// Each new voice goes in at index 0, so earlier ones shift right. Selecting index `made` then
// picks the first track that was already there, or 0 when no such track exists.
int LeadWithWaveTracks() {
  if (!SongLacksWaveTracks()) return 0;
  const int count = WaveTrackCount();
  int made = 0;
  for (; made < count; ++made) {
    if (!NewVoiceAt(0)) break;
    if (VoiceBlock* v = VoiceByIndex(0, nullptr)) v->playState = kPlayStateEmpty;
  }
  SelectVoiceByIndex(made < VoiceCount() ? made : 0);
  return made;
}

void RemoveVoice(int index) {
  uint16_t id = 0;
  auto* v = VoiceByIndex(index, &id);
  if (!v) return;
  // The layout record id is read before the voice block is freed.
  uint16_t layout = v->layoutRecord;
  UnlinkVoice(id);
  BLK_As<VoiceBlock>(id)->next = id;  // FreeVoice must not name a neighbour as the first voice
  FreeVoice(id);
  DropLayoutRecord(layout);
  --Voices().deleteCountdown;
  BumpSongEpoch();
  RelinkRings();
  auto* first = BLK_As<VoiceBlock>(HeaderB().voice);
  HeaderB().measure = first ? first->firstMeasure : 0;
}

// The 16-bit little-endian id of the owned block sits at a byte position that depends on the type;
// other types own nothing and return 0. A record too short to hold the id, or an id that does not
// resolve, is left unchanged; only a failed allocation returns 1.
int CopyOwnedBlocks(uint8_t* record) {
  auto* h = reinterpret_cast<EventHead*>(record);
  int at = -1;
  switch (h->type) {
    case kEvText:
      at = 16;
      break;
    case kEvSysex:
      at = 10;
      break;
    case kEvWave:
      at = 10;
      break;
    case kEvNoodle:
      at = 12;
      break;
    default:
      return 0;
  }
  if (h->cb < at + 2) return 0;
  uint16_t src = static_cast<uint16_t>(record[at] | record[at + 1] << 8);
  if (!BLK_Ptr(src)) return 0;
  uint16_t size = BLK_Size(src);
  uint16_t copy = BLK_Alloc(size);
  if (!copy) return 1;
  std::memcpy(BLK_Ptr(copy), BLK_Ptr(src), size);
  record[at] = static_cast<uint8_t>(copy);
  record[at + 1] = static_cast<uint8_t>(copy >> 8);
  return 0;
}

int CopyEventInto(uint16_t fromMeasure, uint16_t offset, uint16_t toMeasure) {
  const EventHead* e = EventAt(fromMeasure, offset);
  // Works on a copy so the owned block ids can be replaced without touching the source record.
  std::vector<uint8_t> record(reinterpret_cast<const uint8_t*>(e),
                              reinterpret_cast<const uint8_t*>(e) + e->cb);
  if (CopyOwnedBlocks(record.data()) != 0) return 1;
  uint16_t time = reinterpret_cast<EventHead*>(record.data())->time;
  return InsertEvent(toMeasure, time, record.data(), false, kLayerOrdinary) == kInsertFailed ? 1
                                                                                             : 0;
}

int MoveEventInto(uint16_t fromMeasure, uint16_t offset, uint16_t toMeasure) {
  const EventHead* e = EventAt(fromMeasure, offset);
  // The bytes are copied before removal because RemoveEventAt overwrites them; owned blocks are
  // not duplicated, so the moved record keeps them.
  std::vector<uint8_t> record(reinterpret_cast<const uint8_t*>(e),
                              reinterpret_cast<const uint8_t*>(e) + e->cb);
  RemoveEventAt(fromMeasure, offset);
  uint16_t time = reinterpret_cast<EventHead*>(record.data())->time;
  return InsertEvent(toMeasure, time, record.data(), false, kLayerOrdinary) == kInsertFailed ? 1
                                                                                             : 0;
}

}  // namespace nv
