// The Score View's state beside its window: score or page view, the page size, the range of
// tracks shown, where the view is scrolled to, the recording flag, and the notes that sound
// while it follows playback. The window (score/win) paints from it; the SC_ entry points
// and the transport change it.
#pragma once

#include <cstdint>
#include <set>

namespace nv {

constexpr int kNoTrackLimit = 0xFFFF;  // the all-ones value: no limit on that side

struct ScoreViewState {
  bool pageView = false;
  int pageWidth = 0, pageHeight = 0;   // thousandths of an inch; 0: the window's width
  int firstTrack = kNoTrackLimit, lastTrack = kNoTrackLimit;
  bool waveTracksHidden = false;       // Hide Wave Tracks: the staves start at the MIDI tracks
  bool recordDrawNotes = false;
  // Scrolling: score view by bars across and tracks down, page view by pixels down.
  uint32_t firstBar = 0;
  int firstTrackShown = 0;
  int pageTop = 0;
  // Sounding notes: (measure id << 16) | byte offset of the note in its measure.
  std::set<uint32_t> sounding;
  // The bar that plays while following, -1 when not following.
  int64_t followBar = -1;
};

ScoreViewState& ScoreView();
void ResetScoreView();

// What changing the view does elsewhere: invalidate the window, re-transcribe, keep the
// mode as a setting. Any may be null.
struct ScoreViewHooks {
  void (*invalidate)() = nullptr;
  int (*renotate)() = nullptr;
  void (*keepMode)(bool pageView) = nullptr;
};
void SetScoreViewHooks(const ScoreViewHooks& hooks);

// The view mode: when it changes, both scroll origins go to 0, the song is re-transcribed,
// the window invalidated and the mode kept.
void SetScoreOrPageView(int mode);
void SetTrackRangeToDisplay(int first, int last);
void GetTrackRangeToDisplay(int* first, int* last);
// Hide Wave Tracks: the wave tracks get no staves (on screen and in print); the scroll origin
// goes back to the first shown track and the window is invalidated when it changes.
void SetWaveTracksHidden(bool hidden);
// The shown tracks of a song of trackCount tracks, within the range and past the hidden
// wave tracks (first > last: none).
void ShownTrackRange(int trackCount, int* first, int* last);

// Following playback. A note reference is the measure's block id in the high 16 bits and the
// note's ordinal among the measure's notes (from 1) in the low 16 bits, negative for the
// note-off. Returns the bar index of the note's measure (the view scrolls there when the bar
// is not shown), or -1 when the reference names no note.
int64_t FollowNoteReference(uint32_t reference);
// Scrolls the score view so that the bar is shown (the first shown bar when it was not).
void FollowBar(uint32_t bar, uint32_t firstShown, uint32_t lastShown);
void StopFollowing();

}  // namespace nv
