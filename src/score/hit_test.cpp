/*
 * Maps a point of the last drawn display list back to the song. HitStaff picks the staff whose
 * middle line is nearest. HitTime finds the bar in that staff's row and the nearest ruler division
 * in it. HitPoint joins both with StaffStepAt and the measure's clef and key to give a pitch.
 * HitEvent searches the drawn glyphs on its own, and nothing is kept between calls.
 */
#include "score/hit_test.h"

#include <algorithm>
#include <cstdlib>

#include "score/notation_fields.h"
#include "score/note_entry.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {

int HitStaff(const DisplayList& list, const ScoreUnits& u, int y) {
  // Ties keep the earlier staff; an empty staves list gives -1.
  int best = -1, bestDistance = 0;
  for (size_t i = 0; i < list.staves.size(); ++i) {
    // Distance to the middle line of the staff.
    int d = std::abs(y - (list.staves[i].top + 2 * u.v));
    if (best < 0 || d < bestDistance) best = static_cast<int>(i), bestDistance = d;
  }
  return best;
}

bool HitTime(const DisplayList& list, const ScoreUnits& u, int row, int x, int rulerResolution,
             TimeHit* out) {
  // A non-positive resolution means 16 divisions per whole note. The first bar of the row whose
  // left..right holds x answers, and a bar BarOf cannot read fails the call.
  int res = rulerResolution > 0 ? rulerResolution : 16;
  for (const BarPlace& p : list.bars) {
    if (p.row != row || x < p.left || x >= p.right) continue;
    EntryBar b;
    if (!BarOf(p.bar, &b)) return false;
    int perDivision = std::max(1, b.denominator * kTicksPerBeat / res);
    int divisions = std::max(1, b.ticks / perDivision);
    int inset = 4 * u.logicalH, width = p.right - p.contentLeft;
    // Divisions spread linearly after the inset: with 16 divisions filling the bar and 160 pixels
    // from contentLeft + inset to right, division d sits 10 × d pixels in.
    auto at = [&](int d) {
      return p.contentLeft + inset +
             static_cast<int>(static_cast<int64_t>(d) * perDivision * (width - inset) / b.ticks);
    };
    int best = 0;
    // Positions grow with d, so the search stops at the first division no nearer than the best.
    for (int d = 1; d < divisions; ++d) {
      if (std::abs(at(d) - x) >= std::abs(at(best) - x)) break;
      best = d;
    }
    // A point past the last division and nearer the right bar line hits no division.
    if (best == divisions - 1 && std::abs(p.right - x) < std::abs(at(best) - x)) return false;
    out->bar = p.bar;
    out->division = best;
    out->tick = best * perDivision;
    return true;
  }
  return false;
}

int StaffStepAt(int staffTop, int y, const ScoreUnits& u) {
  // Example: v = 10 gives half = 5, so d = 7 rounds to step 1 and d = -7 to step -1.
  int half = std::max(1, u.v / 2);
  int d = y - staffTop;
  // Rounded to the nearest half space, also above the staff.
  return d >= 0 ? (d + half / 2) / half : -((-d + half / 2) / half);
}

bool HitPoint(const DisplayList& list, const ScoreUnits& u, int x, int y, int rulerResolution,
              PointHit* out) {
  int s = HitStaff(list, u, y);
  if (s < 0) return false;
  const StaffPlace& staff = list.staves[static_cast<size_t>(s)];
  TimeHit t;
  if (!HitTime(list, u, staff.row, x, rulerResolution, &t)) return false;
  out->track = staff.track;
  out->staffTop = staff.top;
  out->bar = t.bar;
  out->tick = t.tick;
  out->step = StaffStepAt(staff.top, y, u);
  uint16_t id = 0;
  MeasureHeader* m = MeasureByVoiceBar(staff.track, static_cast<int>(t.bar), &id);
  out->measure = m ? id : 0;
  // On a grand staff each staff reads in its own clef.
  VoiceStaff vs;
  // The staff counts as grand when its track has a lower staff in this row, so StaffClef reads
  // either staff of the pair in its grand-staff clef.
  vs.staff = staff.staff == 2 ? 2 : 1;
  for (const StaffPlace& other : list.staves)
    vs.grand = vs.grand || (other.track == staff.track && other.row == staff.row && other.staff == 2);
  // Without a measure the clef is 0 and key code 13, which KeyAlteration treats as no sharps or
  // flats.
  out->clef = m ? StaffClef(m->clef, vs) : 0;
  out->pitch = PitchAtStep(out->step, out->clef, m ? m->key : 13);
  return true;
}

bool HitEvent(const DisplayList& list, const ScoreUnits& u, int x, int y, uint16_t* measure,
              uint16_t* offset, int* track, uint32_t* bar) {
  const DisplayItem* best = nullptr;
  int bestDistance = 0;
  for (const DisplayItem& it : list.items) {
    // Only glyphs tied to an event count, and of them only note heads and lyrics.
    if (!it.event || it.kind != ItemKind::kGlyph ||
        (it.cls != ItemClass::kNotehead && it.cls != ItemClass::kLyric))
      continue;
    // A glyph cell's top lies b above its staff position; its head is about h wide (a
    // cue-sized one, a grace note's, smaller).
    bool cue = (it.flags & kGlyphCue) != 0;
    int cx = it.p[0] + (cue ? Cue(u.h) : u.h) / 2, cy = it.p[1] + (cue ? Cue(u.b) : u.b);
    // Horizontal plus vertical pixels to the head's centre; ties keep the first item.
    int d = std::abs(cx - x) + std::abs(cy - y);
    if (!best || d < bestDistance) best = &it, bestDistance = d;
  }
  // Nothing within two staff spaces is a miss.
  if (!best || bestDistance > 2 * u.v) return false;
  *measure = best->measure;
  *offset = best->event;
  *track = best->track;
  *bar = best->bar;
  return true;
}

}  // namespace nv
