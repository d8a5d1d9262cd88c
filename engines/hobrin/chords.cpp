// Stage 1 of notation: chords and rest spans.
//
// Visible notes with one onset form a chord. The measure is notated as one voice, so a chord
// lasts as long as its longest note but never past the next chord's onset; the time no chord
// covers becomes rests.
#include <algorithm>

#include "hobrin/nt_model.h"

namespace hobrin {

void BuildSpans(NtMeasure& m) {
  m.spans.clear();
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(m.notes.size()); ++i)
    if (!m.notes[i].hidden && !m.notes[i].grace && m.notes[i].onset < m.length) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const NtNote& x = m.notes[a];
    const NtNote& y = m.notes[b];
    return x.onset != y.onset ? x.onset < y.onset : x.pitch < y.pitch;
  });
  std::vector<NtSpan> chords;
  for (int i : order) {
    const NtNote& n = m.notes[i];
    if (chords.empty() || chords.back().start != n.onset) {
      NtSpan s;
      s.start = n.onset;
      s.end = n.onset;
      chords.push_back(s);
    }
    NtSpan& c = chords.back();
    c.notes.push_back(i);
    c.end = std::max(c.end, std::min(n.onset + std::max(n.length, 0), m.length));
  }
  int t = 0;
  for (size_t k = 0; k < chords.size(); ++k) {
    NtSpan& c = chords[k];
    int next = k + 1 < chords.size() ? chords[k + 1].start : m.length;
    // A chord without length (a note snapped onto the next onset's lane) still needs a head:
    // it takes the time up to the next onset.
    if (c.end <= c.start) c.end = next;
    c.end = std::min(c.end, next);
    if (c.start > t) m.spans.push_back(NtSpan{t, c.start, true, {}});
    m.spans.push_back(c);
    t = c.end;
  }
  if (t < m.length) m.spans.push_back(NtSpan{t, m.length, true, {}});
  // Notes of a chord cut short by the next onset lose a tie into the next measure.
  for (NtSpan& s : m.spans)
    for (int i : s.notes)
      if (s.end < m.length) m.notes[i].tieTo = false;
}

}  // namespace hobrin
