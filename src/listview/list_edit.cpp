/*
 * Changes the events of one track in place, one step at a time, and takes events out of the song.
 * StepEventField checks an EventRef against TrackMeasures and finds its bytes through Record.
 * Start-time steps go to StepStartTime and MoveEvent, duration steps to StepDuration, and other
 * fields are changed in the record's bytes. A tied note counts as one note: TieParts follows its
 * pieces across measures, DetachNote takes them all out and returns the first with the whole
 * length, and Place inserts it again through InsertEvent. Changed measures are flagged through
 * MarkEdited, and FieldText formats the same bytes as the cells show them.
 */
#include "listview/list_edit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// The longest note duration a record can hold: durations are read as signed 16-bit values.
constexpr uint32_t kMaxDuration = 32767;

// Answers a record only when the block is a plain measure, the offset lies past the measure
// header, bytesUsed fits the block, an EventHead fits before bytesUsed, and the record's own size
// byte (rec[0]) is at least minSize and ends by bytesUsed; anything else gives nullptr. Callers
// pass sizeof(EventHead), or 30 where a full note is needed.
uint8_t* Record(uint16_t measureId, uint16_t offset, int minSize) {
  auto* m = BLK_As<MeasureHeader>(measureId);
  if (!m || m->kind != kKindMeasure || offset < kFirstEventOffset) return nullptr;
  uint32_t end = m->bytesUsed;
  const int32_t size = BLK_Size(measureId);
  if (size < 0 || end > static_cast<uint32_t>(size)) return nullptr;
  if (offset + static_cast<uint32_t>(sizeof(EventHead)) > end) return nullptr;
  uint8_t* rec = BLK_Ptr(measureId) + offset;
  if (rec[0] < minSize || offset + rec[0] > end) return nullptr;
  return rec;
}

// The type is a 16-bit value at bytes 2..3 of the record; memcpy reads it whatever the alignment
// of the record.
int16_t TypeOf(const uint8_t* rec) {
  int16_t t;
  std::memcpy(&t, rec + 2, 2);
  return t;
}

bool IsChannelEvent(int type) {
  return type == kEvProgram || type == kEvController || type == kEvChanAftertouch ||
         type == kEvKeyAftertouch || type == kEvPitchBend;
}

// Steps within lo..hi and wraps past either end. Example: Wrap(16, 1, 1, 16) gives span 16 and
// (16-1+1)%16 = 0, so 1. Wrap(0, -1, 0, 127) gives -1, which becomes 127.
int Wrap(int value, int step, int lo, int hi) {
  const int span = hi - lo + 1;
  int v = (value - lo + step) % span;
  if (v < 0) v += span;
  return lo + v;
}

// Takes a record out of its measure; its bytes go to out.
void TakeRecord(uint16_t measureId, uint16_t offset, std::vector<uint8_t>* out) {
  // No checks are made here: callers first find the record through Record. The bytes behind the
  // record move down by its size byte, so offsets of later records in this measure change, but
  // earlier ones do not.
  uint8_t* base = BLK_Ptr(measureId);
  auto* m = reinterpret_cast<MeasureHeader*>(base);
  const uint8_t cb = base[offset];
  if (out) out->assign(base + offset, base + offset + cb);
  std::memmove(base + offset, base + offset + cb, m->bytesUsed - offset - cb);
  m->bytesUsed = static_cast<uint16_t>(m->bytesUsed - cb);
  --m->eventCount;
}

// Text, sysex, wave and noodle records hold a 16-bit little-endian block id. When the bytes are
// long enough to hold it, that block is freed, unless the id is 0 or the measure itself.
void FreeOwnedBlock(const std::vector<uint8_t>& rec, uint16_t measureId) {
  const int type = TypeOf(rec.data());
  size_t at = 0;
  if (type == kEvText && rec.size() >= sizeof(TextEvent)) at = offsetof(TextEvent, textBlock);
  else if (type == kEvSysex && rec.size() >= sizeof(SysexEvent)) at = offsetof(SysexEvent, dataBlock);
  else if (type == kEvWave && rec.size() >= sizeof(WaveEvent)) at = offsetof(WaveEvent, nameBlock);
  else if (type == kEvNoodle && rec.size() >= sizeof(NoodleEvent)) at = offsetof(NoodleEvent, dataBlock);
  if (!at) return;
  const uint16_t owned = static_cast<uint16_t>(rec[at] | rec[at + 1] << 8);
  if (owned && owned != measureId) BLK_Free(owned);
}

// Drops attribute code 0 (ties out) from a note's bytes; the record keeps its size.
void DropTiesOut(std::vector<uint8_t>* rec) {
  // Attribute codes start at byte 28, and their count sits in the top three bits of attrBits. The
  // count is clamped to the bytes there are. Only the first ties-out code is removed: later codes
  // shift down one place, the freed last slot becomes 0, and the count drops by one.
  auto* n = reinterpret_cast<NoteEvent*>(rec->data());
  uint8_t* attrs = rec->data() + 28;
  int count = NoteAttrCount(n);
  if (count > static_cast<int>(rec->size()) - 28) count = static_cast<int>(rec->size()) - 28;
  for (int i = 0; i < count; ++i) {
    if (attrs[i] != kAttrTiesOut) continue;
    for (int j = i; j + 1 < count; ++j) attrs[j] = attrs[j + 1];
    attrs[count - 1] = 0;
    n->attrBits = static_cast<uint16_t>((n->attrBits & 0x1FFF) | (count - 1) << 13);
    return;
  }
}

// Takes a note and the rest of its tie out; returns the first piece's bytes with the length
// of the whole tie and no tie mark, ready to be inserted again (its pieces are made anew by
// the note-inserted bookkeeping).
std::vector<uint8_t> DetachNote(const std::vector<uint16_t>& measures, const EventRef& ref) {
  std::vector<TiePart> parts = TieParts(measures, static_cast<size_t>(ref.measureIndex), ref.offset);
  uint32_t total = TieDuration(measures, static_cast<size_t>(ref.measureIndex), ref.offset);
  // A tie can be longer than one record can hold; the clamp keeps the signed 16-bit read of the
  // duration positive.
  if (total > kMaxDuration) total = kMaxDuration;
  std::vector<uint8_t> head;
  // Last piece first: taking a record out moves only the records behind it.
  for (size_t i = parts.size(); i-- > 0;) {
    std::vector<uint8_t> bytes;
    TakeRecord(parts[i].measureId, parts[i].offset, &bytes);
    MarkEdited(parts[i].measureId);
    if (i == 0) head = std::move(bytes);
  }
  // head is the first piece, the one at ref; its duration and notated duration both become the
  // tie's total.
  auto* n = reinterpret_cast<NoteEvent*>(head.data());
  n->duration = static_cast<uint16_t>(total);
  n->notatedDuration = static_cast<uint16_t>(total);
  DropTiesOut(&head);
  return head;
}

// Places bytes into a measure at a time; ref follows. 0, or 1 when the measure refused them.
int Place(std::vector<uint8_t>* rec, const std::vector<uint16_t>& measures, int index,
          uint16_t time, EventRef* ref) {
  // A note's notated start moves with its time, so the notation matches the new place.
  reinterpret_cast<EventHead*>(rec->data())->time = time;
  if (TypeOf(rec->data()) == kEvNote) reinterpret_cast<NoteEvent*>(rec->data())->notatedStart = time;
  const uint16_t id = measures[static_cast<size_t>(index)];
  uint16_t at = 0;
  // ref changes only on success, so a refused insert leaves ref as it was.
  if (InsertEvent(id, time, rec->data(), false, kLayerOrdinary, &at) != kInsertOk) return 1;
  ref->measureIndex = index;
  ref->measureId = id;
  ref->offset = at;
  MarkEdited(id);
  return 0;
}

// Moves the event at ref to (index, time): a note takes its whole tie along.
int MoveEvent(EventRef* ref, const std::vector<uint16_t>& measures, int index, int time) {
  // A loop measure is refused with a message before anything is taken out.
  const auto* target = BLK_As<MeasureHeader>(measures[static_cast<size_t>(index)]);
  if (!target) return kStepNothing;
  if (target->kind == kKindLoopMeasure) {
    ShowMessageId(kMsgLoopMeasure);
    return kStepRefused;
  }
  const uint8_t* rec = Record(ref->measureId, ref->offset, sizeof(EventHead));
  if (!rec) return kStepNothing;
  std::vector<uint8_t> bytes;
  // Only a note with at least 30 bytes counts as a full note and takes its tie along; other events
  // move as single records.
  if (TypeOf(rec) == kEvNote && rec[0] >= 30) {
    bytes = DetachNote(measures, *ref);
  } else {
    TakeRecord(ref->measureId, ref->offset, &bytes);
    MarkEdited(ref->measureId);
  }
  // The old place is saved first because Place rewrites ref and the record's time.
  const int fromIndex = ref->measureIndex;
  const uint16_t fromTime = reinterpret_cast<const EventHead*>(bytes.data())->time;
  if (Place(&bytes, measures, index, static_cast<uint16_t>(time), ref) != 0) {
    // Put it back where it was (its measure had room for it).
    Place(&bytes, measures, fromIndex, fromTime, ref);
    return kStepNothing;
  }
  return kStepChanged;
}

int StepStartTime(EventRef* ref, const std::vector<uint16_t>& measures, ListField field,
                  int direction) {
  const uint8_t* rec = Record(ref->measureId, ref->offset, sizeof(EventHead));
  if (!rec) return kStepNothing;
  int index = ref->measureIndex;
  int time = reinterpret_cast<const EventHead*>(rec)->time;
  const int count = static_cast<int>(measures.size());
  // Ticks in a measure are its beats times kTicksPerBeat, and measures may differ in length.
  auto barTicks = [&](int i) { return MeasureBeats(measures[static_cast<size_t>(i)]) * kTicksPerBeat; };
  // A measure step keeps the tick but clamps it to the last tick of a shorter target bar. Stepping
  // before the first measure changes nothing silently, while stepping past the last shows
  // kErrMeasureMissing.
  if (field == ListField::kMeasure) {
    index += direction;
    if (index < 0) return kStepNothing;
    if (index >= count) {
      ShowErrorCode(kErrMeasureMissing);
      return kStepRefused;
    }
    if (time >= barTicks(index)) time = barTicks(index) - 1;
  } else {
    // Beat and tick steps carry across bar ends. For example, +1 tick on the last tick of a bar
    // gives time = barTicks, which becomes tick 0 of the next measure. -1 tick on tick 0 goes to
    // the last tick of the measure before.
    time += direction * (field == ListField::kBeat ? kTicksPerBeat : 1);
    if (time >= barTicks(index)) {
      if (index + 1 >= count) {
        ShowErrorCode(kErrMeasureMissing);
        return kStepRefused;
      }
      time -= barTicks(index);
      ++index;
      if (time >= barTicks(index)) time = barTicks(index) - 1;
    } else if (time < 0) {
      if (index == 0) return kStepNothing;
      --index;
      time += barTicks(index);
      // Clamped to 0 when the bar before is shorter than the step, for example a beat step back
      // into a bar of less than one beat.
      if (time < 0) time = 0;
    }
  }
  return MoveEvent(ref, measures, index, time);
}

int StepDuration(EventRef* ref, const std::vector<uint16_t>& measures, ListField field,
                 int direction) {
  // Bar length comes from the beats of the note's own measure, even when the tie runs through
  // measures of other lengths.
  const int bpm = MeasureBeats(ref->measureId);
  const uint32_t old = TieDuration(measures, static_cast<size_t>(ref->measureIndex), ref->offset);
  const long bar = static_cast<long>(bpm) * kTicksPerBeat;
  long total = static_cast<long>(old);
  // The limit is 128 bars less one tick, or 32767 ticks if that is smaller.
  const long limit = std::min<long>(127 * bar + bar - 1, kMaxDuration);
  switch (field) {
    case ListField::kDurMeasures: total += direction * bar; break;
    case ListField::kDurBeats: total += direction * kTicksPerBeat; break;
    default: total += direction; break;
  }
  // Measures stop at their ends; a tick or beat that wraps has carried into the next part,
  // and nothing goes below nothing or past what a record holds.
  if (total < 0 || total > limit) return kStepNothing;
  // The whole tie is taken out and inserted again at the same start with the new length. The
  // note-inserted bookkeeping of InsertEvent splits it into pieces again. The result of Place is
  // not checked.
  std::vector<uint8_t> bytes = DetachNote(measures, *ref);
  auto* n = reinterpret_cast<NoteEvent*>(bytes.data());
  n->duration = static_cast<uint16_t>(total);
  n->notatedDuration = static_cast<uint16_t>(total);
  Place(&bytes, measures, ref->measureIndex, n->h.time, ref);
  return kStepChanged;
}

}  // namespace

// Columns 2..4 hold the start time for events that show one, and column 1 holds the channel of
// notes and channel events; the later columns depend on the type. Any other pairing gives kNone.
ListField FieldAtColumn(int type, int column) {
  if (column >= 2 && column <= 4 &&
      (type == kEvNote || IsChannelEvent(type) || type == kEvSysex || type == kEvWave ||
       type == kEvPhraseMark))
    return column == 2 ? ListField::kMeasure : column == 3 ? ListField::kBeat : ListField::kTick;
  if (column == 1 && (type == kEvNote || IsChannelEvent(type))) return ListField::kChannel;
  switch (type) {
    case kEvNote:
      switch (column) {
        case 5: return ListField::kDurMeasures;
        case 6: return ListField::kDurBeats;
        case 7: return ListField::kDurTicks;
        case 8: return ListField::kPitch;
        case 9: return ListField::kVelocityOn;
        case 10: return ListField::kVelocityOff;
        default: return ListField::kNone;
      }
    case kEvController:
      return column == 5 ? ListField::kControllerNumber : column == 7 ? ListField::kValue : ListField::kNone;
    case kEvProgram: return column == 6 ? ListField::kProgram : ListField::kNone;
    case kEvChanAftertouch: return column == 6 ? ListField::kValue : ListField::kNone;
    case kEvKeyAftertouch:
      return column == 6 ? ListField::kValue : column == 8 ? ListField::kKey : ListField::kNone;
    case kEvPitchBend: return column == 6 ? ListField::kPitchBend : ListField::kNone;
    default: return ListField::kNone;
  }
}

// Each step needs the piece to be a note record of at least 30 bytes. The walk goes on only while
// the piece has ties-out, a positive signed duration that runs past its bar's end, and a next
// measure where TieContinuationAt finds a piece of the same pitch and channel. guard limits the
// loop to measures.size() + 1 rounds.
std::vector<TiePart> TieParts(const std::vector<uint16_t>& measures, size_t index,
                              uint16_t offset) {
  std::vector<TiePart> parts;
  for (size_t guard = 0; index < measures.size() && guard <= measures.size(); ++guard) {
    const uint16_t id = measures[index];
    const uint8_t* rec = Record(id, offset, 30);
    if (!rec || TypeOf(rec) != kEvNote) break;
    parts.push_back({static_cast<int>(index), id, offset});
    const auto* n = reinterpret_cast<const NoteEvent*>(rec);
    const int dur = static_cast<int16_t>(n->duration);
    const int barTicks = MeasureBeats(id) * kTicksPerBeat;
    if (!NoteHasAttr(n, kAttrTiesOut) || dur <= 0 || n->h.time + dur <= barTicks ||
        index + 1 >= measures.size())
      break;
    const uint16_t piece = TieContinuationAt(measures[index + 1], n->pitch, n->channel);
    if (!piece) break;
    ++index;
    offset = piece;
  }
  return parts;
}

int StepEventField(EventRef* ref, ListField field, int direction, int repeat) {
  // Only the sign of direction counts, so every step is exactly one unit (or the pitch-bend size
  // below).
  if (field == ListField::kNone || direction == 0) return kStepNothing;
  direction = direction > 0 ? 1 : -1;
  if (TrackHasLoop(ref->track)) {
    ShowErrorCode(kErrLoopInTrack);
    return kStepRefused;
  }
  // A ref whose measure index or id no longer matches the track is stale and changes nothing.
  const std::vector<uint16_t> measures = TrackMeasures(ref->track);
  if (ref->measureIndex < 0 || static_cast<size_t>(ref->measureIndex) >= measures.size() ||
      measures[static_cast<size_t>(ref->measureIndex)] != ref->measureId)
    return kStepNothing;
  uint8_t* rec = Record(ref->measureId, ref->offset, sizeof(EventHead));
  if (!rec) return kStepNothing;
  const int type = TypeOf(rec);
  // A record shorter than its type's fixed size is left alone, as is a note shorter than 30 bytes.
  if (rec[0] < EventRecordSize(type)) return kStepNothing;
  const bool note = type == kEvNote && rec[0] >= 30;
  if (type == kEvNote && !note) return kStepNothing;

  switch (field) {
    case ListField::kMeasure:
    case ListField::kBeat:
    case ListField::kTick:
      return StepStartTime(ref, measures, field, direction);
    case ListField::kDurMeasures:
    case ListField::kDurBeats:
    case ListField::kDurTicks:
      return note ? StepDuration(ref, measures, field, direction) : kStepNothing;
    default:
      break;
  }

  if (note) {
    std::vector<TiePart> parts = TieParts(measures, static_cast<size_t>(ref->measureIndex), ref->offset);
    auto* n = reinterpret_cast<NoteEvent*>(rec);
    int value;
    switch (field) {
      // Channels are stored and wrapped as 1..16 here, while pitch and velocities wrap over 0..127
      // after masking to 7 bits.
      case ListField::kChannel: value = Wrap(n->channel, direction, 1, 16); break;
      case ListField::kPitch: value = Wrap(n->pitch & 127, direction, 0, 127); break;
      case ListField::kVelocityOn: value = Wrap(n->velocity & 127, direction, 0, 127); break;
      case ListField::kVelocityOff: value = Wrap(n->offVelocity & 127, direction, 0, 127); break;
      default: return kStepNothing;
    }
    // Pitch, channel and note-off velocity are those of every piece: the tie stays one note.
    for (const TiePart& p : parts) {
      auto* piece = reinterpret_cast<NoteEvent*>(BLK_Ptr(p.measureId) + p.offset);
      if (field == ListField::kChannel) piece->channel = static_cast<uint8_t>(value);
      if (field == ListField::kPitch) piece->pitch = static_cast<uint8_t>(value);
      if (field == ListField::kVelocityOff) piece->offVelocity = static_cast<uint8_t>(value);
      // The note-on velocity belongs only to the piece at ref; later pieces keep their own.
      if (field == ListField::kVelocityOn && p.offset == ref->offset && p.measureId == ref->measureId)
        piece->velocity = static_cast<uint8_t>(value);
      MarkEdited(p.measureId);
    }
    return kStepChanged;
  }

  if (!IsChannelEvent(type)) return kStepNothing;
  auto* c = reinterpret_cast<ChannelEvent*>(rec);
  switch (field) {
    case ListField::kChannel: c->channel = static_cast<uint8_t>(Wrap(c->channel, direction, 1, 16)); break;
    case ListField::kProgram:
      if (type != kEvProgram) return kStepNothing;
      c->data1 = static_cast<uint8_t>(Wrap(c->data1 & 127, direction, 0, 127));
      break;
    case ListField::kControllerNumber:
      if (type != kEvController) return kStepNothing;
      c->data1 = static_cast<uint8_t>(Wrap(c->data1 & 127, direction, 0, 127));
      break;
    case ListField::kKey:
      if (type != kEvKeyAftertouch) return kStepNothing;
      c->data1 = static_cast<uint8_t>(Wrap(c->data1 & 127, direction, 0, 127));
      break;
    case ListField::kValue:
      if (type == kEvController || type == kEvKeyAftertouch)
        c->data2 = static_cast<uint8_t>(Wrap(c->data2 & 127, direction, 0, 127));
      else if (type == kEvChanAftertouch)
        c->data1 = static_cast<uint8_t>(Wrap(c->data1 & 127, direction, 0, 127));
      else
        return kStepNothing;
      break;
    case ListField::kPitchBend: {
      if (type != kEvPitchBend) return kStepNothing;
      // A held button speeds up: ten steps of 1, eleven of 10, then 100 at a time.
      const int size = repeat <= 10 ? 1 : repeat <= 21 ? 10 : 100;
      // The 14-bit value is data2 as the high 7 bits and data1 as the low 7. Example: data2 64 and
      // data1 0 give 8192, and +1 gives 8193, stored as data1 1 and data2 64. 16383 + 1 wraps to
      // 0.
      const int value = Wrap((c->data2 & 127) * 128 + (c->data1 & 127), direction * size, 0, 16383);
      c->data1 = static_cast<uint8_t>(value & 127);
      c->data2 = static_cast<uint8_t>(value >> 7);
      break;
    }
    default:
      return kStepNothing;
  }
  // Channel events are single records, so only ref's measure is flagged.
  MarkEdited(ref->measureId);
  return kStepChanged;
}

// For channel events the channel is read from byte 10 and the data bytes from 11 and 12. A note's
// fields come from the NoteEvent view of the same bytes.
std::string FieldText(const EventRef& ref, ListField field, bool programsFromOne) {
  const uint8_t* rec = Record(ref.measureId, ref.offset, sizeof(EventHead));
  if (!rec) return "";
  const int type = TypeOf(rec);
  if (rec[0] < EventRecordSize(type)) return "";
  char text[64] = "";
  const int time = reinterpret_cast<const EventHead*>(rec)->time;
  const bool note = type == kEvNote;
  const auto* n = reinterpret_cast<const NoteEvent*>(rec);
  switch (field) {
    case ListField::kChannel:
      std::snprintf(text, sizeof text, " [%2d] ", note ? n->channel : rec[10]);
      break;
    case ListField::kMeasure:
      std::snprintf(text, sizeof text, "%4ld", static_cast<long>(ref.measureIndex) + 1);
      break;
    // Start beat and tick are shown counting from 1; the duration's beats and ticks below count
    // from 0.
    case ListField::kBeat: std::snprintf(text, sizeof text, ":%2d  ", time / kTicksPerBeat + 1); break;
    case ListField::kTick: std::snprintf(text, sizeof text, ":%2d  ", time % kTicksPerBeat + 1); break;
    case ListField::kDurMeasures:
    case ListField::kDurBeats:
    case ListField::kDurTicks: {
      if (!note) return "";
      const std::vector<uint16_t> measures = TrackMeasures(ref.track);
      // The duration shown is the total of the whole tie, split into measures and beats by the
      // beats of the first piece's measure.
      const uint32_t d = TieDuration(measures, static_cast<size_t>(ref.measureIndex), ref.offset);
      const int bpm = MeasureBeats(ref.measureId);
      if (field == ListField::kDurMeasures)
        std::snprintf(text, sizeof text, "%4ld", static_cast<long>(d / kTicksPerBeat / bpm));
      else if (field == ListField::kDurBeats)
        std::snprintf(text, sizeof text, ":%2d  ", static_cast<int>(d / kTicksPerBeat % bpm));
      else
        std::snprintf(text, sizeof text, ":%2d  ", static_cast<int>(d % kTicksPerBeat));
      break;
    }
    case ListField::kPitch: return note ? KeyName(n->pitch) : "";
    case ListField::kKey: return KeyName(rec[11]);
    case ListField::kVelocityOn: std::snprintf(text, sizeof text, " %3d  ", n->velocity); break;
    case ListField::kVelocityOff: std::snprintf(text, sizeof text, " %3d  ", n->offVelocity); break;
    case ListField::kProgram:
      // Only the shown number moves by one; the stored program stays 0..127.
      std::snprintf(text, sizeof text, " %3d  ", rec[11] + (programsFromOne ? 1 : 0));
      break;
    case ListField::kControllerNumber: std::snprintf(text, sizeof text, " %3d  ", rec[11]); break;
    case ListField::kValue:
      std::snprintf(text, sizeof text, " %3d  ", type == kEvChanAftertouch ? rec[11] : rec[12]);
      break;
    case ListField::kPitchBend:
      std::snprintf(text, sizeof text, "%4ld", static_cast<long>(rec[12]) * 128 + rec[11]);
      break;
    default:
      return "";
  }
  return text;
}

// Fails with 1 for a stale ref, in the same way as StepEventField.
int DeleteEvent(const EventRef& ref) {
  const std::vector<uint16_t> measures = TrackMeasures(ref.track);
  if (ref.measureIndex < 0 || static_cast<size_t>(ref.measureIndex) >= measures.size() ||
      measures[static_cast<size_t>(ref.measureIndex)] != ref.measureId)
    return 1;
  const uint8_t* rec = Record(ref.measureId, ref.offset, sizeof(EventHead));
  if (!rec) return 1;
  // A full note goes with every piece of its tie, and its detached bytes are dropped. Notes free
  // no blocks here.
  if (TypeOf(rec) == kEvNote && rec[0] >= 30) {
    DetachNote(measures, ref);
    return 0;
  }
  std::vector<uint8_t> bytes;
  TakeRecord(ref.measureId, ref.offset, &bytes);
  // FreeOwnedBlock runs only after the record is out of the measure, on the copied bytes.
  FreeOwnedBlock(bytes, ref.measureId);
  MarkEdited(ref.measureId);
  return 0;
}

bool TrackHasLoop(int trackIndex) {
  // A negative index counts as no loop.
  const VoiceBlock* v = trackIndex >= 0 ? VoiceByIndex(trackIndex, nullptr) : nullptr;
  return v && v->loopByte != kNoLoop;
}

// Only plain measures get the transcription flags, but the song's modified flag is set for any id.
void MarkEdited(uint16_t measureId) {
  if (auto* m = BLK_As<MeasureHeader>(measureId))
    if (m->kind == kKindMeasure) m->flags |= kMeasTranscribed | kMeasRetranscribe2;
  HeaderA().modified = 1;
}

}  // namespace nv
