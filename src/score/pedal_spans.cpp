/*
 * Finds the spans in which the sustain pedal is held in each measure of the current track, and
 * flags measures whose spans changed. PedalSpans takes the state at the bar line from the last
 * pedal message found in up to 16 earlier measures, then pairs the measure's own down and up
 * messages. A per-pass cache lets tracks with no pedal message return at once. g_read keeps, per
 * voice, the spans last compared.
 */
#include "score/pedal_spans.h"

#include <map>

#include "score/transcription.h"
#include "score/transcription_internal.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

constexpr uint8_t kSustainPedal = 64;
// How many measures back a pedal held at the bar line is looked for.
constexpr int kLookBack = 16;

// The last pedal message of a measure: 1 down, 0 up, -1 none.
int LastPedal(uint16_t measureId) {
  int state = -1;
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  // A block of another kind, or a header claiming more bytes than its block holds, reads as no
  // pedal.
  if (!m || m->kind != kKindMeasure || m->bytesUsed > BLK_Size(measureId)) return -1;
  for (uint16_t off = kFirstEventOffset; off && off < m->bytesUsed; off = NextEventOffset(measureId, off)) {
    auto* c = reinterpret_cast<const ChannelEvent*>(BLK_Ptr(measureId) + off);
    if (c->h.type == kEvController && c->h.cb >= 13 && c->data1 == kSustainPedal)
      state = c->data2 >= 64 ? 1 : 0;
  }
  return state;
}

struct PedalCache {
  bool valid = false;
  uint16_t voice = 0;
  bool any = false;
};
PedalCache g_pedal;

using Spans = std::vector<std::pair<int, int>>;
// Per track (voice block id): the spans of each measure its notation last read.
std::map<uint16_t, std::vector<Spans>> g_read;

bool TrackHasPedal(uint16_t voiceId) {
  // The cached answer is used only while a pass runs and only for the same voice; outside a pass
  // the cache is written as invalid.
  if (PassRunning() && g_pedal.valid && g_pedal.voice == voiceId) return g_pedal.any;
  bool any = false;
  ForEachMeasure(voiceId, [&](uint16_t id) {
    any = LastPedal(id) >= 0;
    return !any;
  });
  g_pedal.valid = PassRunning();
  g_pedal.voice = voiceId;
  g_pedal.any = any;
  return any;
}

}  // namespace

void ForgetPedal() { g_pedal = PedalCache{}; }

std::vector<std::pair<int, int>> PedalSpans(uint16_t measureId) {
  std::vector<std::pair<int, int>> spans;
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (!m || m->bytesUsed > BLK_Size(measureId)) return spans;
  if (!TrackHasPedal(HeaderA().voice)) return spans;
  bool down = false;
  uint16_t prev = measureId;
  for (int k = 0; k < kLookBack; ++k) {
    prev = PreviousMeasure(prev);
    if (!prev) break;
    int state = LastPedal(prev);
    if (state >= 0) {
      down = state == 1;
      break;
    }
  }
  int since = 0;
  for (uint16_t off = kFirstEventOffset; off && off < m->bytesUsed; off = NextEventOffset(measureId, off)) {
    auto* c = reinterpret_cast<const ChannelEvent*>(BLK_Ptr(measureId) + off);
    if (c->h.type != kEvController || c->h.cb < 13 || c->data1 != kSustainPedal) continue;
    const bool now = c->data2 >= 64;
    const int at = c->h.time;  // copied: records are packed, so no reference may bind to it
    if (now && !down) since = at;
    if (!now && down) spans.emplace_back(since, at);
    down = now;
  }
  // Example: held at the bar line, up at 48, down at 200 and no later up gives the spans (0,48)
  // and (200,0xFFFF).
  if (down) spans.emplace_back(since, 0xFFFF);
  return spans;
}

void MarkPedalChanges(bool mark) {
  uint16_t voice = HeaderA().voice;
  std::vector<Spans>& read = g_read[voice];
  std::vector<Spans> now;
  size_t index = 0;
  ForEachMeasure(voice, [&](uint16_t id) {
    now.push_back(PedalSpans(id));
    // A measure past the end of the last read list is compared against no spans, so a newly added
    // measure with pedal gets flagged.
    const Spans& before = index < read.size() ? read[index] : Spans{};
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    if (mark && now.back() != before && m && m->kind == kKindMeasure) m->flags |= kMeasRetranscribe2;
    ++index;
    return true;
  });
  read = std::move(now);
}

void ForgetPedalMemory() { g_read.clear(); }

}  // namespace nv
