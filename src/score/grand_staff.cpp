#include "score/grand_staff.h"

#include "score/transcription.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

struct GrandCache {
  bool valid = false;
  uint16_t voice = 0;
  bool grand = false;
};
GrandCache g_cache;

bool ScanTrack(uint16_t voiceId) {
  // Sounding notes only: pieces that continue a note, and notes notation made, do not count.
  long notes = 0, low = 0, high = 0, inChords = 0;
  ForEachMeasure(voiceId, [&](uint16_t id) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    if (!m || m->kind != kKindMeasure || m->bytesUsed > BLK_Size(id)) return true;
    int lastStart = -1000;
    bool lastCounted = false;
    for (uint16_t off = kFirstEventOffset; off && off < m->bytesUsed; off = NextEventOffset(id, off)) {
      auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(id) + off);
      if (n->h.type != kEvNote || n->h.cb < 28 || n->duration == 0 || NoteHasAttr(n, kAttrTiedIn))
        continue;
      ++notes;
      if (n->pitch < 60) ++low; else ++high;
      // Notes struck together (within a 32nd of a beat of the one before) make a chord.
      if (n->h.time - lastStart <= 12) {
        inChords += lastCounted ? 1 : 2;
        lastCounted = true;
      } else {
        lastCounted = false;
      }
      lastStart = n->h.time;
    }
    return true;
  });
  // Both clefs: a tenth of the notes on each side of middle C, and a part played in chords
  // (a single line, however wide, stays on one staff).
  return notes >= 8 && low * 10 >= notes && high * 10 >= notes && inChords * 10 >= notes;
}

}  // namespace

bool TrackOnGrandStaff(uint16_t voiceId) {
  if (!Transcription().grandStaff) return false;
  if (PassRunning() && g_cache.valid && g_cache.voice == voiceId) return g_cache.grand;
  bool grand = ScanTrack(voiceId);
  g_cache.valid = PassRunning();
  g_cache.voice = voiceId;
  g_cache.grand = grand;
  return grand;
}

void ForgetGrandStaff() { g_cache = GrandCache{}; }

bool TrackDrawsGrandStaff(uint16_t voiceId) {
  bool found = false;
  ForEachMeasure(voiceId, [&](uint16_t id) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    if (!m || m->kind != kKindMeasure || m->bytesUsed > BLK_Size(id)) return true;
    for (uint16_t off = kFirstEventOffset; off && off < m->bytesUsed; off = NextEventOffset(id, off)) {
      const uint8_t* e = BLK_Ptr(id) + off;
      int type = e[2] | e[3] << 8;
      if ((type == kEvNote || type == kEvRest) && EventVoiceStaff(e).staff == 2) {
        found = true;
        return false;
      }
    }
    return true;
  });
  return found;
}

}  // namespace nv
