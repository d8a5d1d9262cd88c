// Event records: the type table, the placing rule, the makers and the walk helpers.
#include "song/event_records.h"

#include <cstring>

#include "base/platform.h"
#include "song/block_store.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

struct TypeInfo {
  uint8_t size;
  const char* name;
};
// Indexed by the EventType value. EventRecordSize and EventShortName read it only after a range
// check, so the two tables must keep kEventTypeCount rows in type order. The note row is a minimum
// size, not an exact one, as EventSizeValid shows.
constexpr TypeInfo kTypes[kEventTypeCount] = {
    {11, "cl"}, {11, "k"},   {12, "pc"},  {13, "c"},   {18, "r"},   {28, "n"},
    {22, "tx"}, {11, "onm"}, {11, "onm"}, {12, "ca"},  {13, "ka"},  {13, "pb"},
    {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"},
    {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"}, {11, "onm"},
    {11, "onm"}, {11, "onm"}, {12, "s"},  {18, "wv"},  {16, "noo"}, {18, "pm"}};

// One hook set shared by every measure. InsertEvent calls it after it places or overwrites a note
// or wave record.
EventHooks g_hooks;

// The layer bits 0x70 give field value 7, which EventLayer reads as 7 - 8 = -1. InsertEvent
// rewrites these bits anyway.
constexpr uint8_t kNewFlags = kEvfNew | kEvfBit1 | kEvfLayerMask;  // ordinary channel events

// A measure's records as a bounded range: [kFirstEventOffset, end).
struct EventRange {
  uint8_t* base = nullptr;
  uint16_t end = 0;
  bool ok = false;
};

// Fails when the block is shorter than a measure header or when bytesUsed lies outside [32, block
// size]. For example, bytesUsed 20 leaves ok false, and every walk helper then returns its empty
// answer.
EventRange RangeOf(uint16_t measureId) {
  EventRange r;
  uint8_t* p = BLK_PtrAtLeast(measureId, kMeasureHeaderSize);
  if (!p) return r;
  auto* m = reinterpret_cast<MeasureHeader*>(p);
  uint16_t size = BLK_Size(measureId);
  if (m->bytesUsed < kFirstEventOffset || m->bytesUsed > size) return r;
  r.base = p;
  r.end = m->bytesUsed;
  r.ok = true;
  return r;
}

// Whether a whole record of at least a head's size starts at offset.
inline bool RecordAt(const EventRange& r, uint32_t off) {
  // A size below the head size would never advance a walk (cb 0 would loop forever), so it counts
  // as no record. Example: off 40, end 50, cb 11 gives 51 > 50, so the walk stops there.
  return off + sizeof(EventHead) <= r.end && r.base[off] >= sizeof(EventHead) &&
         off + r.base[off] <= r.end;
}

inline const EventHead* HeadAt(const EventRange& r, uint32_t off) {
  return reinterpret_cast<const EventHead*>(r.base + off);
}

// Whether the new record (time t, layer L) goes before the existing record e.
bool GoesBefore(const EventHead* e, uint16_t t, int layer) {
  // Equal times decide the order. The new record lands ahead of an existing program, controller,
  // rest, text or sysex record at the same time. It lands behind an aftertouch, pitch bend, wave
  // or phrase mark at that time. Any other type is passed whatever its time, unless the new layer
  // is at least 0 and the existing record's layer is higher. With kLayerOrdinary (-1) such records
  // are always passed.
  switch (e->type) {
    case kEvProgram: case kEvController: case kEvRest: case kEvText: case kEvSysex:
      return t <= e->time;
    case kEvNote: {
      auto* n = reinterpret_cast<const NoteEvent*>(e);
      // The cb check keeps NoteHasAttr inside a record that actually has an attribute area. A late
      // or tied-in note lets new records at its own time go behind it.
      bool late = e->cb >= 28 && (NoteHasAttr(n, kAttrLate) || NoteHasAttr(n, kAttrTiedIn));
      return late ? t < e->time : t <= e->time;
    }
    case kEvChanAftertouch: case kEvKeyAftertouch: case kEvPitchBend: case kEvWave:
    case kEvPhraseMark:
      return t < e->time;
    default:
      return layer >= 0 && EventLayer(e) > layer;
  }
}

// Non-bulk and ordinary layer. Maps InsertEvent's 0 / 65535 onto the makers' 0 / 1.
int InsertMade(uint16_t measureId, uint16_t time, void* record) {
  return InsertEvent(measureId, time, static_cast<uint8_t*>(record), false, kLayerOrdinary) ==
                 kInsertFailed
             ? 1
             : 0;
}

// The size comes from the table, and InsertEvent copies only cb bytes. For the 12-byte kinds data2
// is therefore never stored. Channel 17 becomes (17 & 15) + 1 = 2, and data 200 becomes 200 & 127
// = 72.
int MakeChannel(uint16_t measureId, uint16_t time, int16_t type, int channel, int d1, int d2) {
  ChannelEvent ev{};
  ev.h.cb = static_cast<uint8_t>(EventRecordSize(type));
  ev.h.flags = kNewFlags;
  ev.h.type = type;
  ev.h.time = time;
  ev.channel = static_cast<uint8_t>((channel & 15) + 1);
  ev.data1 = static_cast<uint8_t>(d1 & 127);
  ev.data2 = static_cast<uint8_t>(d2 & 127);
  return InsertMade(measureId, time, &ev);
}

// A block holding n bytes (a string block gets its terminating zero from the caller's n).
uint16_t BlockWith(const void* bytes, int n) {
  // Returns 0 on a bad n or a failed allocation. With n = 0 nothing is copied.
  if (n < 0 || n > kMaxBlockSize) return 0;
  uint16_t id = BLK_Alloc(n);
  if (id && n) std::memcpy(BLK_Ptr(id), bytes, static_cast<size_t>(n));
  return id;
}

// Inserts a record that owns block; frees the block when the insertion fails.
int InsertOwning(uint16_t measureId, uint16_t time, void* record, uint16_t block) {
  // On success the record holds the block id and FreeEventBlocks releases it later. On failure
  // nothing refers to the block, so it is freed here.
  if (InsertMade(measureId, time, record) == 0) return 0;
  BLK_Free(block);
  return 1;
}

}  // namespace

int EventRecordSize(int type) {
  return type >= 0 && type < kEventTypeCount ? kTypes[type].size : 0;
}

const char* EventShortName(int type) {
  return type >= 0 && type < kEventTypeCount ? kTypes[type].name : "?";
}

// The attribute codes start at byte 28. The loop stops at the count from bits 13..15 or at the
// record end, whichever comes first. Example: cb 30 with a count of 5 examines only i = 0 and 1.
bool NoteHasAttr(const NoteEvent* n, uint8_t code) {
  int count = NoteAttrCount(n);
  const uint8_t* attrs = reinterpret_cast<const uint8_t*>(n) + 28;
  for (int i = 0; i < count && 28 + i < n->h.cb; ++i)
    if (attrs[i] == code) return true;
  return false;
}

// Every type except notes must match the table exactly. A note needs at least 28 plus its
// attribute count. Example: a count of 3 needs cb >= 31, while a made note (30 bytes, count 0)
// passes.
bool EventSizeValid(const uint8_t* record) {
  auto* e = reinterpret_cast<const EventHead*>(record);
  int size = EventRecordSize(e->type);
  if (size == 0) return false;
  if (e->type == kEvNote) {
    if (e->cb < 28) return false;
    return e->cb >= 28 + NoteAttrCount(reinterpret_cast<const NoteEvent*>(record));
  }
  return e->cb == size;
}

// Replaces both pointers. To change one hook, start from a copy of CurrentEventHooks.
void SetEventHooks(const EventHooks& hooks) { g_hooks = hooks; }
const EventHooks& CurrentEventHooks() { return g_hooks; }

// Performed and notated start and duration begin equal. attrBits stays 0, so the two attribute
// bytes are spare room. kEvfNoteOrWave is set only on notes and waves here.
void MakeNote(NoteEvent* out, int pitch, int channel, uint16_t start, uint16_t duration,
              int onVelocity, int offVelocity) {
  std::memset(out, 0, sizeof *out);
  out->h.cb = sizeof(NoteEvent);
  out->h.flags = kEvfNew | kEvfBit1 | kEvfNoteOrWave | kEvfLayerMask;
  out->h.type = kEvNote;
  out->h.time = start;
  out->notatedStart = start;
  out->notatedDuration = duration;
  out->duration = duration;
  out->pitch = static_cast<uint8_t>(pitch & 127);
  out->velocity = static_cast<uint8_t>(onVelocity & 127);
  out->offVelocity = static_cast<uint8_t>(offVelocity & 127);
  out->channel = static_cast<uint8_t>((channel & 15) + 1);
}

// Time stays 0 from the memset. All three duration fields get beats * kTicksPerBeat truncated to
// 16 bits: 4 beats gives 384.
void MakeRest(RestEvent* out, int beats) {
  std::memset(out, 0, sizeof *out);
  out->h.cb = sizeof(RestEvent);
  out->h.flags = kNewFlags;
  out->h.type = kEvRest;
  out->five6 = 5;
  out->five8 = 5;
  uint16_t ticks = static_cast<uint16_t>(beats * kTicksPerBeat);
  out->duration10 = out->duration12 = out->duration = ticks;
}

// Returns 1 for a missing block or when needed exceeds kMaxBlockSize. It returns 0 without
// resizing when the block is already big enough. Otherwise it resizes to needed + slack, capped at
// the maximum, and returns BLK_Resize's result. Example: needed 500 with slack 200 asks for 700.
int EnsureRoom(uint16_t id, int needed, int slack) {
  uint8_t* p = BLK_Ptr(id);
  if (!p || needed > kMaxBlockSize) return 1;
  if (BLK_Size(id) >= needed) return 0;
  int want = needed + slack;
  if (want > kMaxBlockSize) want = kMaxBlockSize;
  return BLK_Resize(id, want);
}

uint16_t InsertEvent(uint16_t measureId, uint16_t timeOrOffset, uint8_t* record, bool bulk,
                     int layerOrMode, uint16_t* placedAt) {
  auto* head = reinterpret_cast<EventHead*>(record);
  // Layer field values: overwrite stores 7, kLayerOrdinary (-1 & 7) stores 7, kInsertAfter (-3 &
  // 7) stores 5, which EventLayer reads as -3, and layer 2 stores 2. Bit 7 is always cleared.
  uint8_t layerBits = layerOrMode == kInsertOverwrite ? 7 : static_cast<uint8_t>(layerOrMode & 7);
  head->flags = static_cast<uint8_t>((head->flags & ~(kEvfLayerMask | kEvfBit7)) |
                                     layerBits << kEvfLayerShift);
  auto* m = BLK_As<MeasureHeader>(measureId);
  if (!m) return kInsertFailed;
  if (m->kind == kKindLoopMeasure) {
    ShowMessageId(kMsgLoopMeasure);
    return kInsertFailed;
  }
  uint8_t cb = head->cb;
  // A cb below the head size could never be walked past once placed.
  if (m->kind != kKindMeasure || cb < sizeof(EventHead)) return kInsertFailed;
  EventRange r = RangeOf(measureId);
  if (!r.ok) return kInsertFailed;
  // Overwrite keeps the count and size unchanged, so it skips this check.
  if (layerOrMode != kInsertOverwrite && !RecordsAddUp(measureId)) return kInsertFailed;

  uint32_t place;
  if (layerOrMode == kInsertOverwrite || layerOrMode == kInsertAfter) {
    // The offset must name a record start (walk to it: offsets inside a record are refused).
    uint32_t off = kFirstEventOffset;
    while (off < timeOrOffset && RecordAt(r, off)) off += r.base[off];
    if (off != timeOrOffset || !RecordAt(r, off)) return kInsertFailed;
    // The walk reaches the offset only through record starts, so an offset inside a record is
    // refused.
    if (layerOrMode == kInsertOverwrite) {
      // Only a record of the same size may be replaced: the measure does not grow.
      if (r.base[off] != cb) return kInsertFailed;
      std::memcpy(r.base + off, record, cb);
      if (head->type == kEvNote) m->flags |= kMeasTranscribed | kMeasRetranscribe2 | kMeasHasNote;
      if (head->type == kEvNote && g_hooks.noteInserted) g_hooks.noteInserted(measureId, off);
      if (head->type == kEvWave && g_hooks.waveInserted) g_hooks.waveInserted(measureId, off);
      if (placedAt) *placedAt = static_cast<uint16_t>(off);
      return kInsertOk;
    }
    // kInsertAfter places the new record directly behind the named one, ignoring its time.
    place = off + r.base[off];
  } else {
    int layer = layerOrMode;
    place = kFirstEventOffset;
    while (RecordAt(r, place) && !GoesBefore(HeadAt(r, place), timeOrOffset, layer))
      place += r.base[place];
    // place == end means appending. Any other stop without a readable record means the walk hit a
    // broken record.
    if (place != r.end && !RecordAt(r, place)) return kInsertFailed;  // damaged measure
  }

  uint32_t used = r.end;
  if (used + cb > static_cast<uint32_t>(kMaxBlockSize)) return kInsertFailed;
  // Bulk callers leave 200 bytes of slack so that repeated insertions resize less often. A single
  // insertion asks for one byte more than the records need.
  int grown = bulk ? EnsureRoom(measureId, static_cast<int>(used + cb), kBulkSlack)
                   : EnsureRoom(measureId, static_cast<int>(used + cb + 1), 0);
  if (grown != 0) return kInsertFailed;
  // The base in r and the header pointer m may be stale after EnsureRoom, so both are taken again.
  uint8_t* p = BLK_Ptr(measureId);  // the block may have moved
  // Shifts the tail up by cb. Example: used 60, place 43, cb 13 moves bytes 43..59 to 56..72, and
  // bytesUsed becomes 73.
  std::memmove(p + place + cb, p + place, used - place);
  std::memcpy(p + place, record, cb);
  m = reinterpret_cast<MeasureHeader*>(p);
  m->bytesUsed = static_cast<uint16_t>(used + cb);
  ++m->eventCount;
  if (placedAt) *placedAt = static_cast<uint16_t>(place);
  // The count and bytesUsed are already updated, so a hook sees a measure whose records add up.
  if (head->type == kEvNote) {
    m->flags |= kMeasTranscribed | kMeasRetranscribe2 | kMeasHasNote;
    if (g_hooks.noteInserted) g_hooks.noteInserted(measureId, static_cast<uint16_t>(place));
  } else if (head->type == kEvWave && g_hooks.waveInserted) {
    g_hooks.waveInserted(measureId, static_cast<uint16_t>(place));
  }
  return kInsertOk;
}

int MakeProgramChange(uint16_t measureId, uint16_t time, int channel, int program) {
  return MakeChannel(measureId, time, kEvProgram, channel, program, 0);
}
int MakeController(uint16_t measureId, uint16_t time, int channel, int controller, int value) {
  return MakeChannel(measureId, time, kEvController, channel, controller, value);
}
int MakePitchBend(uint16_t measureId, uint16_t time, int channel, int value14) {
  // Clamped to 14 bits, then split into low and high 7 bits. 8192 gives data1 0 and data2 64. -5
  // gives 0 and 0.
  int v = value14 < 0 ? 0 : value14 > 16383 ? 16383 : value14;
  return MakeChannel(measureId, time, kEvPitchBend, channel, v & 127, v >> 7);
}
int MakeKeyAftertouch(uint16_t measureId, uint16_t time, int channel, int key, int pressure) {
  return MakeChannel(measureId, time, kEvKeyAftertouch, channel, key, pressure);
}
int MakeChannelAftertouch(uint16_t measureId, uint16_t time, int channel, int pressure) {
  return MakeChannel(measureId, time, kEvChanAftertouch, channel, pressure, 0);
}

// The block holds the 7-byte header followed by the n bytes. The length counts the 0xF0 status
// too. Example: n 5 gives a 12-byte block with length 6.
int MakeSysex(uint16_t measureId, uint16_t time, const uint8_t* bytes, int n) {
  if (n < 0 || n > kMaxBlockSize - 7) return 1;
  uint16_t block = BLK_Alloc(7 + n);
  if (!block) return 1;
  uint8_t* p = BLK_Ptr(block);
  SysexBlockHeader sh{static_cast<uint16_t>(n + 1), 1, 0, 0xF0};
  std::memcpy(p, &sh, sizeof sh);
  if (n) std::memcpy(p + sizeof sh, bytes, static_cast<size_t>(n));
  SysexEvent ev{};
  ev.h = EventHead{sizeof(SysexEvent), kNewFlags, kEvSysex, time};
  ev.dataBlock = block;
  return InsertOwning(measureId, time, &ev, block);
}

// The block keeps the terminating zero (len + 1 bytes), while the length field does not. "la"
// gives a 3-byte block and length 2. Unlike channel events, kEvfBit1 is not set.
int MakeText(uint16_t measureId, uint16_t time, const char* text, int kind) {
  size_t len = std::strlen(text);
  if (len >= static_cast<size_t>(kMaxBlockSize)) return 1;
  uint16_t block = BlockWith(text, static_cast<int>(len + 1));
  if (!block) return 1;
  TextEvent ev{};
  ev.h = EventHead{sizeof(TextEvent), kEvfNew | kEvfLayerMask, kEvText, time};
  ev.kind = static_cast<uint8_t>(kind);
  ev.minus12 = ev.minus14 = -1;
  ev.textBlock = block;
  ev.length = static_cast<uint16_t>(len);
  return InsertOwning(measureId, time, &ev, block);
}

// Stored like a text. kEvfNoteOrWave is set, and InsertEvent passes the record to the wave hook.
int MakeWave(uint16_t measureId, uint16_t time, const char* fileName) {
  size_t len = std::strlen(fileName);
  if (len >= static_cast<size_t>(kMaxBlockSize)) return 1;
  uint16_t block = BlockWith(fileName, static_cast<int>(len + 1));
  if (!block) return 1;
  WaveEvent ev{};
  ev.h = EventHead{sizeof(WaveEvent), kEvfNew | kEvfNoteOrWave | kEvfLayerMask, kEvWave, time};
  ev.nameBlock = block;
  ev.nameLength = static_cast<uint16_t>(len);
  return InsertOwning(measureId, time, &ev, block);
}

// Copies the n bytes unframed, and length records n.
int MakeNoodle(uint16_t measureId, uint16_t time, int subType, const uint8_t* data, int n) {
  if (n < 0 || n > kMaxBlockSize) return 1;
  uint16_t block = BlockWith(data, n);
  if (!block) return 1;
  NoodleEvent ev{};
  ev.h = EventHead{sizeof(NoodleEvent), kNewFlags, kEvNoodle, time};
  ev.twelve = 12;
  ev.subType = static_cast<uint8_t>(subType);
  ev.dataBlock = block;
  ev.length = static_cast<uint16_t>(n);
  return InsertOwning(measureId, time, &ev, block);
}

// Returns 1 when the insertion fails. Otherwise it returns 0, or NumberPhraseMarks' result when
// voiceId is nonzero.
int MakePhraseMark(uint16_t measureId, uint16_t time, int markKind, int byte11,
                   uint16_t voiceId) {
  PhraseMarkEvent ev{};
  ev.h = EventHead{sizeof(PhraseMarkEvent), kNewFlags, kEvPhraseMark, time};
  ev.markKind = static_cast<uint8_t>(markKind);
  ev.byte11 = static_cast<uint8_t>(byte11);
  if (InsertMade(measureId, time, &ev) != 0) return 1;
  return voiceId ? NumberPhraseMarks(voiceId) : 0;
}

// The counters run across every measure ForEachMeasure visits, so numbering continues from bar to
// bar. Starts (markKind 0) and all other kinds count separately: start, end, start gives 1, 1, 2.
// The callback answers true for every measure, unreadable ones included.
int NumberPhraseMarks(uint16_t voiceId) {
  uint16_t starts = 0, ends = 0;
  int visited = ForEachMeasure(voiceId, [&](uint16_t id) {
    EventRange r = RangeOf(id);
    if (!r.ok) return true;
    reinterpret_cast<MeasureHeader*>(r.base)->flags |= kMeasRetranscribe2;
    for (uint32_t off = kFirstEventOffset; RecordAt(r, off); off += r.base[off]) {
      auto* e = reinterpret_cast<PhraseMarkEvent*>(r.base + off);
      // Records too short to hold the sequence field are left alone.
      if (e->h.type != kEvPhraseMark || e->h.cb < sizeof(PhraseMarkEvent)) continue;
      e->sequence = e->markKind == 0 ? ++starts : ++ends;
    }
    return true;
  });
  return visited < 0 ? 1 : 0;
}

// Returns 0 when the record at offset is the last readable one.
uint16_t NextEventOffset(uint16_t measureId, uint16_t offset) {
  EventRange r = RangeOf(measureId);
  if (!r.ok || offset < kFirstEventOffset || !RecordAt(r, offset)) return 0;
  uint32_t next = offset + r.base[offset];
  return RecordAt(r, next) ? static_cast<uint16_t>(next) : 0;
}

// Walks exactly eventCount records and asks that they end at bytesUsed. Example: a count of 2 with
// records of 11 and 13 bytes ends at 56. This is true when bytesUsed is 56 and false when it is
// 60. A walk stopped early by a broken record ends short and fails too.
bool RecordsAddUp(uint16_t measureId) {
  EventRange r = RangeOf(measureId);
  if (!r.ok) return false;
  const int count = reinterpret_cast<const MeasureHeader*>(r.base)->eventCount;
  uint32_t off = kFirstEventOffset;
  for (int i = 0; i < count && RecordAt(r, off); ++i) off += r.base[off];
  return off == r.end;
}

// Byte 16 is the note's pitch. A note shorter than 17 bytes matches on type alone. A rest is
// filtered by start only, and other types ignore pitch and start. Offsets below 32 start at the
// first record.
uint16_t FindEvent(uint16_t measureId, uint16_t offset, int type, int pitch, int start) {
  EventRange r = RangeOf(measureId);
  if (!r.ok) return 0;
  for (uint32_t off = offset < kFirstEventOffset ? kFirstEventOffset : offset; RecordAt(r, off);
       off += r.base[off]) {
    const EventHead* e = HeadAt(r, off);
    if (type >= 0 && e->type != type) continue;
    if (e->type == kEvNote && e->cb >= 17) {
      if (pitch >= 0 && r.base[off + 16] != pitch) continue;
      if (start >= 0 && e->time != start) continue;
    } else if (e->type == kEvRest && start >= 0 && e->time != start) {
      continue;
    }
    return static_cast<uint16_t>(off);
  }
  return 0;
}

// 0 can stand for none because every record lies at offset 32 or later.
uint16_t FirstNoteOrRest(uint16_t measureId) {
  EventRange r = RangeOf(measureId);
  if (!r.ok) return 0;
  for (uint32_t off = kFirstEventOffset; RecordAt(r, off); off += r.base[off]) {
    int16_t t = HeadAt(r, off)->type;
    if (t == kEvNote || t == kEvRest) return static_cast<uint16_t>(off);
  }
  return 0;
}

uint16_t NextNoteOrRest(uint16_t measureId, uint16_t offset) {
  EventRange r = RangeOf(measureId);
  if (!r.ok || offset < kFirstEventOffset || !RecordAt(r, offset)) return 0;
  for (uint32_t off = offset + r.base[offset]; RecordAt(r, off); off += r.base[off]) {
    int16_t t = HeadAt(r, off)->type;
    if (t == kEvNote || t == kEvRest) return static_cast<uint16_t>(off);
  }
  return 0;
}

// A measure with no records counts as only rests. An unreadable one does not.
bool MeasureHasOnlyRests(uint16_t measureId) {
  EventRange r = RangeOf(measureId);
  if (!r.ok) return false;
  for (uint32_t off = kFirstEventOffset; RecordAt(r, off); off += r.base[off])
    if (HeadAt(r, off)->type != kEvRest) return false;
  return true;
}

bool MeasureHasWave(uint16_t measureId) {
  return FindEvent(measureId, kFirstEventOffset, kEvWave, -1, -1) != 0;
}

// Sizes are checked before a block id is read, so the id always lies inside its record. The
// records themselves are left unchanged.
void FreeEventBlocks(uint16_t measureId) {
  EventRange r = RangeOf(measureId);
  if (!r.ok) return;
  // Freeing never moves blocks, so the measure's address stays valid during the walk.
  for (uint32_t off = kFirstEventOffset; RecordAt(r, off); off += r.base[off]) {
    const EventHead* e = HeadAt(r, off);
    uint16_t owned = 0;
    if (e->type == kEvText && e->cb >= sizeof(TextEvent))
      owned = reinterpret_cast<const TextEvent*>(e)->textBlock;
    else if (e->type == kEvSysex && e->cb >= sizeof(SysexEvent))
      owned = reinterpret_cast<const SysexEvent*>(e)->dataBlock;
    else if (e->type == kEvWave && e->cb >= sizeof(WaveEvent))
      owned = reinterpret_cast<const WaveEvent*>(e)->nameBlock;
    else if (e->type == kEvNoodle && e->cb >= sizeof(NoodleEvent))
      owned = reinterpret_cast<const NoodleEvent*>(e)->dataBlock;
    // An id equal to the measure's own is skipped so that the measure being walked is never
    // released.
    if (owned && owned != measureId) BLK_Free(owned);
  }
}

}  // namespace nv
