// The track and song passes and the single-measure form.
#include "score/transcription.h"
#include "score/transcription_internal.h"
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

}  // namespace

bool PassRunning() { return g_pass; }
void ResetPassState() { g_pass = false; }

int RenotateTrack(int trackIndex, bool onlyMarked) {
  if (SelectVoiceByIndex(trackIndex) != 0) return 1;
  uint16_t voice = HeaderA().voice;
  bool outer = g_pass;
  g_pass = true;
  int result = 0;
  int walked = ForEachMeasure(voice, [&](uint16_t id) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    if (m->kind != kKindMeasure) return true;
    if (onlyMarked && !(m->flags & kMeasRetranscribe2)) return true;
    if (TranscribeInPass(id) != 0) result = 1;  // a failing measure does not stop the pass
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
  g_pass = true;
  int result = 0, shown = -1;
  for (int t = 0; t < tracks && result == 0; ++t) {
    if (SelectVoiceByIndex(t) != 0) {
      result = 1;
      break;
    }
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

int TranscribeSingleMeasure(int trackIndex, int barIndex) {
  uint16_t measureId = 0, markId = 0;
  MeasureHeader* m = MeasureByVoiceBar(trackIndex, barIndex, &measureId);
  RulermarkHeader* mark = RulermarkByBar(barIndex, &markId);
  if (!m || !mark) return 1;
  uint16_t savedMark = HeaderA().rulermark;
  HeaderA().rulermark = markId;
  m->numerator = mark->numerator;
  m->leftEdge = mark->leftEdge;
  m->rightEdge = mark->rightEdge;
  int r = TranscribeInPass(measureId);
  if (r == 0 && Transcription().placeRests) Transcription().placeRests(measureId);
  HeaderA().rulermark = savedMark;
  return r;
}

}  // namespace nv
