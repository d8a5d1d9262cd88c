// What real performances add to time correction: chords whose notes are spread over a few
// tens of milliseconds, rolled chords (arpeggios), grace notes and the sustain pedal.
//
// Limits that belong to the player's hands are given in milliseconds and turned into units at
// the measure's tempo (TC_PutTempo; 120 beats a minute when not told). The grid-based limits
// that were here before stay the least: at a fast tempo a few milliseconds are few units.
#include <algorithm>

#include "prenta/tc_model.h"

namespace prenta {
namespace {

// Always one chord (1/48 quarter), and one chord while the earlier notes still sound (a tenth
// of a quarter): the limits in units.
constexpr int kSameOnsetUnits = 8;
constexpr int kChordSpreadUnits = 40;
// The same in milliseconds: two hands strike a chord within about 25 ms, and spread it over up
// to 40 ms.
constexpr double kSameOnsetMs = 25;
constexpr double kChordSpreadMs = 40;
// A roll: each note follows the one before within 70 ms (and within a 32nd), the whole roll
// lasts at most 200 ms (and at most a 16th).
constexpr double kRollStepMs = 70;
constexpr double kRollSpanMs = 200;
constexpr int kRollStepUnits = 48;
constexpr int kRollSpanUnits = 96;
// A grace note: at most 70 ms (and a 48th) before its note, which lasts at least a 16th.
constexpr double kGraceMs = 70;
constexpr int kGraceUnits = 32;
constexpr int kNoteAfterGraceUnits = 96;

double UnitsPerMs(const TcMeasure& m) {
  double bpm = m.tempo10 > 0 ? m.tempo10 / 10.0 : 120.0;
  return (static_cast<double>(kUnitsPerWhole) / m.denominator) * bpm / 60000.0;
}

int Units(const TcMeasure& m, double ms) { return static_cast<int>(ms * UnitsPerMs(m) + 0.5); }

}  // namespace

int SameOnsetUnits(const TcMeasure& m) { return std::max(kSameOnsetUnits, Units(m, kSameOnsetMs)); }

int ChordSpreadUnits(const TcMeasure& m) {
  return std::max(kChordSpreadUnits, Units(m, kChordSpreadMs));
}

void MergeArpeggios(TcMeasure& m) {
  int step = std::min(kRollStepUnits, std::max(SameOnsetUnits(m), Units(m, kRollStepMs)));
  int span = std::min(kRollSpanUnits, Units(m, kRollSpanMs));
  std::vector<TcCluster> out;
  size_t i = 0;
  while (i < m.clusters.size()) {
    TcCluster c = m.clusters[i];
    if (c.fixedAtZero || c.notes.empty()) {
      out.push_back(c);
      ++i;
      continue;
    }
    auto onset = [&](const TcCluster& k) { return m.notes[k.notes.front()].playedStart; };
    auto lastOnset = [&](const TcCluster& k) {
      int t = 0;
      for (int n : k.notes) t = std::max(t, m.notes[n].playedStart);
      return t;
    };
    auto lowest = [&](const TcCluster& k) {
      int p = 128;
      for (int n : k.notes) p = std::min(p, m.notes[n].pitch);
      return p;
    };
    auto highest = [&](const TcCluster& k) {
      int p = -1;
      for (int n : k.notes) p = std::max(p, m.notes[n].pitch);
      return p;
    };
    // The longest run from i in one direction, each step quick, the whole short.
    size_t j = i;
    int dir = 0;
    while (j + 1 < m.clusters.size()) {
      const TcCluster& a = m.clusters[j];
      const TcCluster& b = m.clusters[j + 1];
      if (b.fixedAtZero || b.notes.empty()) break;
      if (onset(b) - lastOnset(a) > step || lastOnset(b) - onset(m.clusters[i]) > span) break;
      int d = lowest(b) > highest(a) ? 1 : highest(b) < lowest(a) ? -1 : 0;
      if (d == 0 || (dir != 0 && d != dir)) break;
      dir = d;
      ++j;
    }
    size_t notes = 0;
    for (size_t k = i; k <= j; ++k) notes += m.clusters[k].notes.size();
    // Held together: every note still sounds when the last one is struck.
    bool held = j > i && notes >= 3;
    int last = j > i ? lastOnset(m.clusters[j]) : 0;
    for (size_t k = i; held && k < j; ++k)
      for (int n : m.clusters[k].notes)
        if (m.notes[n].playedEnd < last + SameOnsetUnits(m)) held = false;
    if (held) {
      for (size_t k = i + 1; k <= j; ++k)
        c.notes.insert(c.notes.end(), m.clusters[k].notes.begin(), m.clusters[k].notes.end());
      out.push_back(c);
      i = j + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  m.clusters.swap(out);
}

void MarkGraceNotes(TcMeasure& m) {
  // Played at most 70 ms (and less than a 48th) before its note, released by then; the note
  // lasts at least a 16th and three times as long; nothing struck within a 16th before it.
  int quick = std::min(kGraceUnits, std::max(SameOnsetUnits(m), Units(m, kGraceMs)));
  int same = SameOnsetUnits(m);
  std::vector<TcCluster> kept;
  for (size_t c = 0; c < m.clusters.size(); ++c) {
    const TcCluster& g = m.clusters[c];
    bool grace = !g.fixedAtZero && g.notes.size() == 1 && c + 1 < m.clusters.size();
    if (grace) {
      const TcNote& n = m.notes[g.notes[0]];
      const TcCluster& main = m.clusters[c + 1];
      int at = main.notes.empty() ? -1 : m.notes[main.notes.front()].playedStart;
      grace = !main.fixedAtZero && at >= 0 && at - n.playedStart <= quick &&
              n.playedEnd <= at + same;
      for (size_t k = 0; grace && k < main.notes.size(); ++k) {
        const TcNote& x = m.notes[main.notes[k]];
        int length = x.playedEnd - x.playedStart;
        if (x.pitch == n.pitch || length < kNoteAfterGraceUnits ||
            length < 3 * (n.playedEnd - n.playedStart))
          grace = false;
      }
      if (grace && !kept.empty() && (kept.back().fixedAtZero || !kept.back().notes.empty())) {
        const TcCluster& before = kept.back();
        int prev = before.fixedAtZero ? 0 : m.notes[before.notes.front()].playedStart;
        if (n.playedStart - prev < kNoteAfterGraceUnits) grace = false;
      }
      if (grace) {
        TcNote& g0 = m.notes[g.notes[0]];
        g0.grace = true;
        g0.graceMain = main.notes.front();
        continue;
      }
    }
    kept.push_back(g);
  }
  m.clusters.swap(kept);
}

void PlaceGraceNotes(TcMeasure& m) {
  for (TcNote& n : m.notes)
    if (n.grace && n.graceMain >= 0) n.onset = m.notes[n.graceMain].onset;
}

void ApplySustainPedal(TcMeasure& m) {
  if (m.pedal.empty()) return;
  for (TcNote& n : m.notes) {
    if (n.hidden || n.tiesOver) continue;
    for (const TcMeasure::PedalSpan& p : m.pedal) {
      // Released while the pedal is down: it sounds until the pedal comes up.
      if (n.playedEnd >= p.down && n.playedEnd < p.up)
        n.playedEnd = std::min(std::max(n.playedEnd, p.up), m.length);
    }
  }
}

}  // namespace prenta
