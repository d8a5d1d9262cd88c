// The voice and staff parts of a measure. Time correction decides which voice and staff every
// note belongs to; here each part becomes a measure of its own, notated on its own (its own
// rests, ties, beams and tuplets). Two voices on a staff point their stems apart, the upper
// voice up, and move their rests up and down out of each other's way; the voice with fewer
// notes enters and leaves without rests of its own. On a grand staff the
// upper staff is read in the treble clef, the lower in the bass clef, and a staff without notes
// gets a rest of the whole measure.
#include "hobrin/nt_model.h"

namespace hobrin {

// The program reads the staves with the same rule (score/grand_staff.h).
int StaffClef(int measureClef, int staff) {
  bool bass = measureClef == 1 || measureClef == 7 || measureClef == 12;
  if (staff == 2) return bass ? measureClef : 1;
  return bass ? 0 : measureClef;
}

std::vector<NtVoicePart> SplitVoices(const NtMeasure& m) {
  bool used[4] = {false, false, false, false};
  bool grand = false;
  for (const NtNote& n : m.notes) {
    used[n.voiceStaff & 3] = true;
    grand = grand || (n.voiceStaff & 4);
  }
  std::vector<NtVoicePart> parts;
  if (!grand && !used[1] && !used[2] && !used[3]) {
    parts.push_back({0, m});
    return parts;
  }
  int count[4] = {0, 0, 0, 0};
  for (const NtNote& n : m.notes)
    if (!n.hidden) ++count[n.voiceStaff & 3];
  if (grand) used[0] = used[2] = true;
  for (int code = 0; code < 4; ++code) {
    if (!used[code]) continue;
    NtVoicePart part;
    part.voiceStaff = code | (grand ? 4 : 0);
    NtMeasure& pm = part.measure;
    pm = m;
    pm.notes.clear();
    for (const NtNote& n : m.notes)
      if ((n.voiceStaff & 3) == code) pm.notes.push_back(n);
    if (grand) pm.clef = StaffClef(m.clef, code & 2 ? 2 : 1);
    bool shared = used[code ^ 1];
    if (shared) {
      pm.stemForce = (code & 1) ? -1 : 1;
      pm.restShift = (code & 1) ? -30 : 20;
      pm.quietRests = (code & 1) ? count[code] <= count[code ^ 1] : count[code] < count[code ^ 1];
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace hobrin
