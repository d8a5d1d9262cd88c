// From a point of the drawn score to the song: the staff, the bar and ruler division, the
// pitch and the event under it. Reads the display list the view drew last.
//
//   HitStaff      the staff nearest to y (in the row of that staff)
//   HitTime       the bar under x in a row and the nearest ruler division inside it
//   StaffStepAt   staff step of y (0 the top line, growing downward, half a line space each)
//   HitPoint      all of it at once, with the pitch from the measure's clef and key
//   HitEvent      the note head (or other drawn event) nearest to the point
#pragma once

#include <cstdint>

#include "score/display_list.h"
#include "score/score_units.h"

namespace nv {

// Index into list.staves of the staff nearest to y, -1 when there is none.
int HitStaff(const DisplayList& list, const ScoreUnits& u, int y);

struct TimeHit {
  uint32_t bar = 0;
  int division = 0;
  int tick = 0;  // division x ticks per division
};
// The bar of this row whose extent holds x and the nearest ruler division (of
// rulerResolution divisions per whole note). False when no bar holds x, or when x lies nearer
// the bar's end than its last division.
bool HitTime(const DisplayList& list, const ScoreUnits& u, int row, int x, int rulerResolution,
             TimeHit* out);

int StaffStepAt(int staffTop, int y, const ScoreUnits& u);

struct PointHit {
  int track = 0;
  int staffTop = 0;
  uint32_t bar = 0;
  int tick = 0;
  int step = 0;
  int pitch = 60;
  int clef = 0;          // the clef the staff is read in (a grand staff's lower one: bass)
  uint16_t measure = 0;  // the track's measure in that bar
};
// False when no staff or bar is under the point.
bool HitPoint(const DisplayList& list, const ScoreUnits& u, int x, int y, int rulerResolution,
              PointHit* out);

// The drawn event (a note head, else a rest or lyric) whose glyph is nearest to the point
// within a staff space: its measure and byte offset, false when none is close.
bool HitEvent(const DisplayList& list, const ScoreUnits& u, int x, int y, uint16_t* measure,
              uint16_t* offset, int* track, uint32_t* bar);

}  // namespace nv
