// The track and song passes and the single-measure form.
#include "score/grand_staff.h"
#include "score/pedal_spans.h"
#include "score/transcription.h"
#include "score/transcription_internal.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

bool g_pass = false;

// Transcribes one measure with the marks of a pass: in-pass for its duration (then put
// back), needs-notation so that the gate lets it through.
int TranscribeInPass(uint16_t id) {
  MeasureHeader* m = BLK_As<MeasureHeader>(id);
  if (!m) return 1;
  uint8_t inPass = m->flags & 0x80;
  m->flags |= 0x80 | kMeasRetranscribe2;
  int r = TranscribeMeasure(id);
  m = BLK_As<MeasureHeader>(id);
  if (m) m->flags = static_cast<uint8_t>((m->flags & ~0x80) | inPass);
  return r;
}

// Whether a measure starts with a piece continuing a note of the measure before (its notation
// reads how that note was written).
bool StartsWithTiePiece(uint16_t id) {
  MeasureHeader* m = BLK_As<MeasureHeader>(id);
  for (uint16_t off = kFirstEventOffset; m && off && off < m->bytesUsed; off = NextEventOffset(id, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(id) + off);
    if (n->h.time != 0) break;
    if (n->h.type == kEvNote && n->h.cb >= 28 && NoteHasAttr(n, kAttrTiedIn)) return true;
  }
  return false;
}

bool HoldsNote(uint16_t id) {
  MeasureHeader* m = BLK_As<MeasureHeader>(id);
  for (uint16_t off = kFirstEventOffset; m && off && off < m->bytesUsed; off = NextEventOffset(id, off))
    if (reinterpret_cast<EventHead*>(BLK_Ptr(id) + off)->type == kEvNote) return true;
  return false;
}

bool Marked(uint16_t id) {
  MeasureHeader* m = BLK_As<MeasureHeader>(id);
  return m && m->kind == kKindMeasure && (m->flags & kMeasRetranscribe2);
}

}  // namespace

bool PassRunning() { return g_pass; }
void ResetPassState() { g_pass = false; }

int RenotateTrack(int trackIndex, bool onlyMarked) {
  if (SelectVoiceByIndex(trackIndex) != 0) return 1;
  uint16_t voice = HeaderA().voice;
  bool outer = g_pass;
  if (!outer) ForgetGrandStaff(), ForgetPedal();
  g_pass = true;
  MarkPedalChanges(true);
  int result = 0;
  bool previousDone = false;
  int walked = ForEachMeasure(voice, [&](uint16_t id) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    bool take = m->kind == kKindMeasure;
    // Only marked ones: with them, the measure before a marked one (it reads that one's first
    // onset) and one whose tie piece continues a note just written anew.
    if (take && onlyMarked)
      take = Marked(id) || Marked(NextMeasure(id)) || (previousDone && StartsWithTiePiece(id));
    previousDone = take;
    if (take && TranscribeInPass(id) != 0) result = 1;  // a failing measure does not stop the pass
    return true;
  });
  if (walked < 0) result = 1;
  g_pass = outer;
  if (!outer && Transcription().redrawScore) Transcription().redrawScore();
  return result;
}

int RenotateSong() {
  int tracks = VoiceCount();
  uint32_t measures = Voices().barCount;
  bool outer = g_pass;
  if (!outer) ForgetGrandStaff(), ForgetPedal();
  g_pass = true;
  int result = 0, shown = -1;
  for (int t = 0; t < tracks && result == 0; ++t) {
    if (SelectVoiceByIndex(t) != 0) {
      result = 1;
      break;
    }
    MarkPedalChanges(true);
    uint32_t index = 0;
    int walked = ForEachMeasure(HeaderA().voice, [&](uint16_t id) {
      int percent = static_cast<int>((static_cast<uint64_t>(t) * measures + index) * 100 /
                                     (static_cast<uint64_t>(tracks) * measures + 1));
      if (percent != shown && Transcription().progress) {
        Transcription().progress("Auto-Notating", percent);
        shown = percent;
      }
      ++index;
      if (BLK_As<MeasureHeader>(id)->kind != kKindLoopMeasure) TranscribeInPass(id);
      return true;
    });
    if (walked < 0) result = 1;
  }
  g_pass = outer;
  if (!outer && Transcription().redrawScore) Transcription().redrawScore();
  return result;
}

int NotateMarkedMeasures() {
  uint16_t current = HeaderA().voice;
  uint32_t modified = HeaderA().modified;
  bool outer = g_pass;
  if (!outer) ForgetGrandStaff(), ForgetPedal();
  g_pass = true;
  int result = 0;
  for (int t = 0; t < VoiceCount(); ++t) {
    if (SelectVoiceByIndex(t) != 0) {
      result = 1;
      break;
    }
    ForgetGrandStaff(), ForgetPedal();
    // A marked measure without notes keeps its mark (a new song's empty measures stay empty);
    // the measure before one that is notated reads its first onset and goes along.
    uint16_t previous = 0;
    int walked = ForEachMeasure(HeaderA().voice, [&](uint16_t id) {
      if (Marked(id) && HoldsNote(id)) {
        if (previous && !Marked(previous) && HoldsNote(previous) &&
            TranscribeInPass(previous) != 0)
          result = 1;
        if (TranscribeInPass(id) != 0) result = 1;
      }
      previous = id;
      return true;
    });
    if (walked < 0) result = 1;
    // What notation now reads of the pedal, for the edits to come.
    MarkPedalChanges(false);
  }
  g_pass = outer;
  if (current) SelectVoiceById(current);
  HeaderA().modified = modified;
  return result;
}

namespace {

int TranscribeOneBar(int trackIndex, int barIndex, uint16_t* measureId) {
  uint16_t markId = 0;
  MeasureHeader* m = MeasureByVoiceBar(trackIndex, barIndex, measureId);
  RulermarkHeader* mark = RulermarkByBar(barIndex, &markId);
  if (!m || !mark) return 1;
  if (m->kind != kKindMeasure) return 0;
  uint16_t savedMark = HeaderA().rulermark;
  HeaderA().rulermark = markId;
  m->numerator = mark->numerator;
  m->leftEdge = mark->leftEdge;
  m->rightEdge = mark->rightEdge;
  int r = TranscribeInPass(*measureId);
  if (r == 0 && Transcription().placeRests) Transcription().placeRests(*measureId);
  HeaderA().rulermark = savedMark;
  return r;
}

}  // namespace

int TranscribeSingleMeasure(int trackIndex, int barIndex) {
  // The measure before reads this one's first onset: it goes first. Measures after it whose
  // tie pieces continue notes of this one follow.
  uint16_t id = 0, before = 0;
  if (barIndex > 0) TranscribeOneBar(trackIndex, barIndex - 1, &before);
  int r = TranscribeOneBar(trackIndex, barIndex, &id);
  if (r != 0) return r;
  uint32_t bars = Voices().barCount;
  for (uint32_t b = static_cast<uint32_t>(barIndex) + 1; b < bars; ++b) {
    uint16_t next = NextMeasure(id);
    if (!next || !StartsWithTiePiece(next)) break;
    if (TranscribeOneBar(trackIndex, static_cast<int>(b), &id) != 0) break;
  }
  return 0;
}

}  // namespace nv
