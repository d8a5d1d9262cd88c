#include "sequencer/loop_prep.h"

#include <vector>

#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

bool LoopsEndlessly(const VoiceBlock* v) {
  return v->loopByte != kNoLoop && v->loopField == kEndlessRepeat;
}

// Turns the measures of one track behind its loop into loop measures. False on damage.
bool ExtendLoop(uint16_t voiceId) {
  const VoiceBlock* v = BLK_As<VoiceBlock>(voiceId);
  if (!v) return false;
  std::vector<uint16_t> measures;
  if (ForEachMeasure(voiceId, [&](uint16_t id) {
        measures.push_back(id);
        return true;
      }) < 0)
    return false;
  const uint32_t last = v->field39;
  if (measures.empty() || last >= measures.size()) return true;  // nothing behind the loop
  const uint32_t first = v->loopByte <= last ? v->loopByte : 0;
  const uint32_t length = last - first + 1;
  for (uint32_t i = last + 1; i < measures.size(); ++i) {
    MeasureHeader* m = BLK_As<MeasureHeader>(measures[i]);
    if (!m) return false;
    if (m->kind == kKindLoopMeasure) continue;
    uint16_t templ = measures[first + (i - last - 1) % length];
    const MeasureHeader* t = BLK_As<MeasureHeader>(templ);
    if (!t || t->kind != kKindMeasure) return false;
    // The measure keeps its id and its links; its own events give way to the template's.
    m->kind = kKindLoopMeasure;
    uint8_t* p = reinterpret_cast<uint8_t*>(m);
    p[24] = static_cast<uint8_t>(templ & 0xFF);
    p[25] = static_cast<uint8_t>(templ >> 8);
    m->bytesUsed = kMeasureHeaderSize;
    m->eventCount = 0;
  }
  return true;
}

}  // namespace

int PrepareLoops() {
  int result = 0;
  ForEachVoice([&](uint16_t id) {
    const VoiceBlock* v = BLK_As<VoiceBlock>(id);
    if (v && LoopsEndlessly(v) && !ExtendLoop(id)) {
      result = 1;
      return false;
    }
    return true;
  });
  return result;
}

bool SongHasEndlessLoop() {
  bool found = false;
  ForEachVoice([&](uint16_t id) {
    const VoiceBlock* v = BLK_As<VoiceBlock>(id);
    found = v && LoopsEndlessly(v);
    return !found;
  });
  return found;
}

}  // namespace nv
