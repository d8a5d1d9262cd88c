// Score layout: turns the notated song (the notation fields transcription stored in the note
// and rest events) into a display list, for the Score View, printing and SVG output.
//
// Tracks are staves under each other; bars stand side by side, each as wide as its shortest
// notated value needs, with the divisions of the bar spread evenly behind a left inset of
// four logical H (a note or rest at notated tick t of a bar of T ticks stands at
// inset + t * (width - inset) / T). Score view makes one row from the first bar asked for;
// page view breaks the bars into systems and stretches each full system to the page width.
// A row begins with clef, key signature and (at the song's start or a change) the time
// signature; inside a row a bar shows the clef, key or time signature that changes there.
//
// Laying out writes the horizontal positions of the drawn notes, rests, lyrics and wave
// starts into their events (tenths of H from the bar's content start; a whole-measure rest
// its centred place in hundredths of the logical H) and fits the beamed stems (BeamPass),
// as hit-testing and the beam pass read them.
#pragma once

#include <cstdint>
#include <vector>

#include "score/display_list.h"
#include "score/score_units.h"

namespace nv {

struct ScoreLayoutOptions {
  ScoreUnits units;
  int firstTrack = 0, lastTrack = -1;     // -1: through the last track
  uint32_t firstBar = 0;                  // bars from 0
  uint32_t lastBar = 0xFFFFFFFFu;         // the last bar drawn (clipped to the song)
  bool pageView = false;
  // Score view: the picture ends with the bar that reaches this width (0: every bar).
  // Page view: the width of a system (at least one bar goes on each).
  int width = 0;
  int left = 0, top = 0;                  // where the first row begins
  bool bigFont = false;                   // the larger clef bitmaps (screen only)
  const std::vector<int>* onlyTracks = nullptr;  // when set, only these tracks of the range
};

// Builds the display list. 0 on success; 1 when a track, ruler or measure could not be
// reached (the rows drawn so far stay in the list).
int BuildScore(const ScoreLayoutOptions& options, DisplayList* out);

// Parts of the drawing exposed for their callers and tests.
// The key code brought into the major range (a minor key as its relative major).
int MajorKeyCode(int keyCode);
// Height of one track's staff area (from the row top to the next staff's area).
int StaffAreaHeight(const ScoreUnits& u);
// Distance from the top of a staff area to the staff's top line.
int StaffTopInset(const ScoreUnits& u);
// Room left of a system's first bar line for the brace of a grand staff (rows that hold one
// begin this much further right).
int BraceRoom(const ScoreUnits& u);

}  // namespace nv
