/*
 * Keeps the single Score View state and its hook set at file scope. ScoreView() hands the state
 * out for painting. Each setter changes the state and, when something visible changed, calls the
 * invalidate hook. Playback following turns a note reference into a (measure << 16 | offset) key
 * in the sounding set and into the bar index of the note's measure, walking the measure's records
 * and the song's voices to find both. ResetScoreView restores both the state and the hooks to
 * their defaults.
 */
#include "score/score_view.h"

#include "song/event_records.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

ScoreViewState g_view;
ScoreViewHooks g_hooks;

void Invalidate() {
  if (g_hooks.invalidate) g_hooks.invalidate();
}

// Byte offset of the n-th note (from 1) of a measure, 0 when there is none.
uint16_t NthNote(uint16_t measureId, int n) {
  // Records are walked by their length byte e[0], within the smaller of bytesUsed and the block
  // size. A record shorter than its header, or one running past that end, stops the walk.
  auto* m = BLK_As<MeasureHeader>(measureId);
  if (!m || m->kind != kKindMeasure || n < 1) return 0;
  uint32_t used = m->bytesUsed < BLK_Size(measureId) ? m->bytesUsed : BLK_Size(measureId);
  int seen = 0;
  for (uint32_t off = kFirstEventOffset; off + sizeof(EventHead) <= used;) {
    const uint8_t* e = BLK_Ptr(measureId) + off;
    if (e[0] < sizeof(EventHead) || off + e[0] > used) break;
    if (reinterpret_cast<const EventHead*>(e)->type == kEvNote && ++seen == n)
      return static_cast<uint16_t>(off);
    off += e[0];
  }
  return 0;
}

// Bar index of a measure: its place along its voice.
int64_t BarOf(uint16_t measureId) {
  // The first voice that holds the measure gives the index; the result is -1 when no voice does.
  for (int t = 0, count = VoiceCount(); t < count; ++t) {
    uint16_t vid = 0;
    if (!VoiceByIndex(t, &vid)) continue;
    int64_t index = 0, found = -1;
    ForEachMeasure(vid, [&](uint16_t id) {
      if (id == measureId) {
        found = index;
        return false;
      }
      ++index;
      return true;
    });
    if (found >= 0) return found;
  }
  return -1;
}

}  // namespace

ScoreViewState& ScoreView() { return g_view; }
void ResetScoreView() {
  g_view = ScoreViewState();
  g_hooks = ScoreViewHooks();
}
void SetScoreViewHooks(const ScoreViewHooks& hooks) { g_hooks = hooks; }

void SetScoreOrPageView(int mode) {
  // Any nonzero mode means page view. An unchanged mode returns before any hook runs.
  bool page = mode != 0;
  if (page == g_view.pageView) return;
  g_view.pageView = page;
  g_view.firstBar = 0;
  g_view.firstTrackShown = 0;
  g_view.pageTop = 0;
  if (g_hooks.renotate) g_hooks.renotate();
  Invalidate();
  if (g_hooks.keepMode) g_hooks.keepMode(page);
}

void SetTrackRangeToDisplay(int first, int last) {
  // Masking to 16 bits turns -1 into 0xFFFF, which is kNoTrackLimit.
  g_view.firstTrack = first & 0xFFFF;
  g_view.lastTrack = last & 0xFFFF;
  g_view.firstTrackShown = 0;
  Invalidate();
}

void GetTrackRangeToDisplay(int* first, int* last) {
  if (first) *first = g_view.firstTrack;
  if (last) *last = g_view.lastTrack;
}

void SetWaveTracksHidden(bool hidden) {
  if (hidden == g_view.waveTracksHidden) return;
  g_view.waveTracksHidden = hidden;
  g_view.firstTrackShown = 0;
  Invalidate();
}

void ShownTrackRange(int trackCount, int* first, int* last) {
  *first = g_view.firstTrack == kNoTrackLimit ? 0 : g_view.firstTrack;
  *last = g_view.lastTrack == kNoTrackLimit ? trackCount - 1 : g_view.lastTrack;
  // With 8 tracks, no limits and hidden wave tracks where WaveTrackCount() is 2, the result is
  // first 2, last 7. With no tracks at all, last is -1.
  if (*last > trackCount - 1) *last = trackCount - 1;
  if (g_view.waveTracksHidden && *first < WaveTrackCount()) *first = WaveTrackCount();
}

int64_t FollowNoteReference(uint32_t reference) {
  uint16_t measureId = static_cast<uint16_t>(reference >> 16);
  // Reference 0x0012FFFE gives measure 0x12 and ordinal -2, so the second note's key leaves the
  // sounding set. Ordinal 0 finds no note and returns -1.
  int16_t ordinal = static_cast<int16_t>(reference & 0xFFFF);
  uint16_t off = NthNote(measureId, ordinal < 0 ? -ordinal : ordinal);
  if (!off) return -1;
  uint32_t key = static_cast<uint32_t>(measureId) << 16 | off;
  if (ordinal > 0) {
    g_view.sounding.insert(key);
  } else {
    g_view.sounding.erase(key);
  }
  int64_t bar = BarOf(measureId);
  // followBar changes only when some voice holds the measure, but the window is invalidated either
  // way.
  if (bar >= 0) g_view.followBar = bar;
  Invalidate();
  return bar;
}

void FollowBar(uint32_t bar, uint32_t firstShown, uint32_t lastShown) {
  g_view.followBar = bar;
  // Page view only records the bar. Score view scrolls so that an unshown bar becomes the first
  // shown one.
  if (!g_view.pageView && (bar < firstShown || bar > lastShown)) {
    g_view.firstBar = bar;
    Invalidate();
  }
}

void StopFollowing() {
  g_view.followBar = -1;
  // The window is invalidated only when notes were sounding.
  if (!g_view.sounding.empty()) {
    g_view.sounding.clear();
    Invalidate();
  }
}

}  // namespace nv
