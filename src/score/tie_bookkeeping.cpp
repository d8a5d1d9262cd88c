// The bookkeeping around transcription that other parts of the program reach through hooks:
// a note inserted into a measure (the event store's note hook) and a song being closed.
#include <cstring>

#include "score/pedal_spans.h"
#include "score/transcription.h"
#include "score/transcription_internal.h"
#include "score/transcription_settings.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {

uint16_t BarMarkOf(uint16_t measureId) {
  uint16_t found = 0;
  ForEachInBar(measureId, [&](uint16_t id) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    if (m && m->kind == kKindRulermark) found = id;
    return found == 0;
  });
  return found;
}

bool BarFollows(uint16_t before, uint16_t after) {
  if (!before || !after || before == after) return false;
  auto* a = BLK_As<RulermarkHeader>(BarMarkOf(before));
  auto* b = BLK_As<RulermarkHeader>(BarMarkOf(after));
  return a && b && b->startTick > a->startTick;
}

uint16_t PreviousMeasure(uint16_t measureId) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  return m && BarFollows(m->prev, measureId) ? m->prev : 0;
}

uint16_t NextMeasure(uint16_t measureId) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  return m && BarFollows(measureId, m->next) ? m->next : 0;
}

namespace {

uint8_t* Event(uint16_t measureId, uint16_t off) { return BLK_Ptr(measureId) + off; }

// The continuation of a note at tick 0 of a measure: same pitch and channel, attribute 1.
bool HasPieceAtBarLine(uint16_t measureId, int pitch, int channel) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  for (uint16_t off = kFirstEventOffset; off && off < m->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(Event(measureId, off));
    if (n->h.type == kEvNote && n->h.cb >= 28 && n->h.time == 0 && n->pitch == pitch &&
        n->channel == channel && NoteHasAttr(n, kAttrTiedIn))
      return true;
  }
  return false;
}

void MarkForNotation(uint16_t measureId) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (m && m->kind == kKindMeasure) m->flags |= kMeasTranscribed | kMeasRetranscribe2;
}

}  // namespace

void NoteInserted(uint16_t measureId, uint16_t offset) {
  // Notes that transcription itself stores are notation, never new sound.
  if (TranscriptionRunning()) return;
  // The measure before reads where this one's first note was played.
  if (uint16_t prev = PreviousMeasure(measureId)) MarkForNotation(prev);
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (!m || m->kind != kKindMeasure) return;
  auto* n = reinterpret_cast<NoteEvent*>(Event(measureId, offset));
  if (n->h.type != kEvNote || n->h.cb < 28) return;
  int barTicks = (m->numerator ? m->numerator : 4) * 96;
  int end = n->h.time + n->duration;
  if (n->duration == 0 || end <= barTicks) return;
  // A note sounding on past the bar line: it ties out, and the next measure carries the rest
  // of it as a piece at its downbeat, which is where playback ends it. Without a next measure
  // the note stays as it is.
  uint16_t next = NextMeasure(measureId);
  MeasureHeader* nm = BLK_As<MeasureHeader>(next);
  if (!nm || nm->kind != kKindMeasure) return;
  int pitch = n->pitch, channel = n->channel;
  NoteEvent piece{};
  std::memcpy(&piece, n, n->h.cb < sizeof piece ? n->h.cb : sizeof piece);
  if (!NoteHasAttr(n, kAttrTiesOut)) {
    int grew = 0;
    if (AddNoteAttr(measureId, offset, kAttrTiesOut, &grew) != 0) return;
  }
  if (HasPieceAtBarLine(next, pitch, channel)) return;
  int rest = end - barTicks;
  piece.h.cb = sizeof piece;
  piece.h.time = 0;
  piece.notatedStart = 0;
  piece.notatedDuration = static_cast<uint16_t>(rest);
  piece.duration = static_cast<uint16_t>(rest);
  piece.attrBits = static_cast<uint16_t>(1 << 13);
  piece.attrs[0] = kAttrTiedIn;
  piece.attrs[1] = 0;
  // The piece passes through here in turn: a note longer than the next bar goes on.
  InsertEvent(next, 0, reinterpret_cast<uint8_t*>(&piece), false, kLayerOrdinary);
}

void SongClosed() {
  // The empty song's settings (the program's defaults) go to the engine. The wave-track
  // count stays: it is the wave library's, the same for every song.
  ApplyTranscriptionSettings();
  // What the notation read of the closed song's pedal.
  ForgetPedalMemory();
}

void InstallTranscriptionHooks() {
  EventHooks hooks = CurrentEventHooks();
  hooks.noteInserted = NoteInserted;
  SetEventHooks(hooks);
  SetCloseSongHook(SongClosed);
}

}  // namespace nv
