// Stage 3 of time correction: notated lengths.
//
// A note is notated up to the next onset (legato) unless the silence after it says a rest
// follows. Two settings steer this:
//   Rest Removal: a silence shorter than this share of the time to the next onset is absorbed.
//   Note Duration: how short a detached note may sound compared with its written value; the
//     default 65 takes a note that sounds half its value as that value (65 / 130).
// A note followed by a rest gets the written value that best explains the length it was
// played, weighing how common the value is and whether the rest then starts on a beat.
#include <algorithm>

#include "prenta/tc_model.h"

namespace prenta {
namespace {

struct ValueWeight {
  int units;
  double weight;  // how often a copyist writes this value before a rest
  bool triplet;
};

// Plain and dotted values from whole to 32nd, and triplet values.
constexpr ValueWeight kValues[] = {
    {1536, 1.0, false}, {1152, 2.0, false}, {768, 4.0, false},  {576, 3.0, false},
    {384, 8.0, false},  {288, 1.5, false},  {192, 10.0, false}, {144, 0.3, false},
    {96, 4.0, false},   {48, 0.5, false},   {256, 1.0, true},   {128, 2.0, true},
    {64, 0.5, true},
};

// Weight of "no rest follows" against "a rest follows" when both explain the played length.
constexpr double kLegatoWeight = 6.0;
// The next onset is itself snapped, so the time to it carries some timing error: accept a
// played share up to 8% below the Note Duration floor.
constexpr double kGapSlack = 0.92;

bool IsGridPoint(const TcSettings& s, const TcMeasure& m, int p) {
  if (p == m.length) return true;
  int w = p / kUnitsPerQuarter;
  bool triplet = w < static_cast<int>(m.windowTriplet.size()) && m.windowTriplet[w];
  if (p % s.dupleUnit == 0) return true;
  return triplet && s.tripletUnit && p % s.tripletUnit == 0;
}

int LengthBeforeRest(const TcSettings& s, const TcMeasure& m, int onset, int played, int gap) {
  double floor = s.noteDuration / 130.0;  // the shortest played share of a written value
  double full = gap;
  double best = -1;
  int bestLen = gap;
  if (played >= floor * full * kGapSlack) best = kLegatoWeight / full;
  for (const ValueWeight& v : kValues) {
    if (v.units >= gap) continue;
    // Played no longer than the value (4% slack for rounding to ticks), and not shorter
    // than the Note Duration floor allows.
    if (played > v.units * 1.04 || played < floor * v.units * 0.96) continue;
    int end = onset + v.units;
    if (!IsGridPoint(s, m, end)) continue;
    double score = v.weight / v.units;
    if (end % kUnitsPerQuarter == 0) score *= 1.5;  // the rest then starts on a beat
    if (score > best) {
      best = score;
      bestLen = v.units;
    }
  }
  if (best >= 0) return bestLen;
  // No written value explains it: the grid point nearest the played end.
  int p = SnapPoint(s, m, onset + played, onset, onset + gap);
  return p > onset ? p - onset : gap;
}

}  // namespace

void DecideLengths(const TcSettings& s, TcMeasure& m) {
  // Onsets of the clusters that still hold notes, in order.
  std::vector<int> onsets;
  for (const TcCluster& c : m.clusters)
    if (!c.notes.empty()) onsets.push_back(c.onset);
  std::sort(onsets.begin(), onsets.end());
  onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
  double rr = s.restRemoval / 96.0;
  for (TcNote& n : m.notes) {
    if (n.hidden) {
      n.length = 0;
      continue;
    }
    int o = n.onset;
    auto it = std::upper_bound(onsets.begin(), onsets.end(), o);
    int next = it == onsets.end() ? m.length : *it;
    int gap = next - o;
    if (gap <= 0) {
      n.length = 0;
      continue;
    }
    // The played length; a piece fed at the bar line is measured from there.
    int played = n.playedEnd - (n.tieFromPiece ? 0 : n.playedStart);
    if (n.tiesOver || played >= gap * (1.0 - rr)) {
      n.length = gap;
      continue;
    }
    n.length = LengthBeforeRest(s, m, o, std::max(played, 1), gap);
  }
}

}  // namespace prenta
