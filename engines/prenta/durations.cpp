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
#include <cmath>

#include "prenta/tc_model.h"

namespace prenta {
namespace {

struct ValueWeight {
  int units;
  double share;  // share of this value among notes that a rest follows (art songs)
};

// Plain and dotted values from whole to 32nd, and triplet values.
constexpr ValueWeight kValues[] = {
    {1536, 0.02}, {1152, 0.04}, {768, 0.12}, {576, 0.10}, {384, 0.40},  {288, 0.02},
    {192, 0.15},  {144, 0.002}, {96, 0.03},  {48, 0.002}, {256, 0.005}, {128, 0.005},
    {64, 0.002},
};

// In art songs about 93 in 100 notes last until the next onset; the rest are followed by a
// rest. Both readings are weighed by how likely the played length is under each: a note
// sounds between the Note Duration floor and all of its value, evenly, so the likelihood of
// a value v is 1 / ((1 - floor) v) inside that range.
constexpr double kLegatoShare = 0.95;
constexpr double kRestShare = 0.05;
// A next note played within a 32nd after the bar line still starts on the downbeat: players
// are late by that much, and a 32nd rest at the head of a bar is not written.
constexpr int kOnBarLine = 48;

bool IsGridPoint(const TcSettings& s, const TcMeasure& m, int p) {
  if (p == m.length) return true;
  int w = p / kUnitsPerQuarter;
  bool triplet = w < static_cast<int>(m.windowTriplet.size()) && m.windowTriplet[w];
  if (p % s.dupleUnit == 0) return true;
  return triplet && s.tripletUnit && p % s.tripletUnit == 0;
}

// How strong a point of the bar is: 0 the bar line, 1 the half bar (4/4, 2/2 as two beats
// of a half, 12/8, 6/4), 2 a beat, 3 the beat's first subdivision (an eighth in 4/4 and 6/8),
// then finer.
int MetricLevel(const TcMeasure& m, int p) {
  if (p % m.length == 0) return 0;
  bool compound = m.numerator % 3 == 0 && m.numerator > 3 && m.denominator >= 4;
  int beat = kUnitsPerWhole / m.denominator * (compound ? 3 : 1);
  int beats = m.length / beat;
  if (beats % 2 == 0 && beats >= 4 && p % (m.length / 2) == 0) return 1;
  if (m.numerator == 2 && m.denominator == 2 && p % (m.length / 2) == 0) return 1;
  if (p % beat == 0) return 2;
  int unit = compound ? beat / 3 : beat / 2;
  int level = 3;
  while (unit > 0 && p % unit != 0) {
    unit /= 2;
    ++level;
  }
  return level;
}

// The shortest share of its written value that a note is held. Note Duration sets it (65
// takes a note held half its value as that value); where the passage shows a player holding
// notes clearly shorter or longer than that (TC_PutArticulation, scaled by Note Duration
// around its default), what the player shows: a detached player's quarters stay quarters, a
// legato player's shortened note is followed by a rest. An estimate near the setting is
// within what a few dozen notes can tell and changes nothing.
constexpr double kArticulationMargin = 0.15;
double ShortestHeldShare(const TcSettings& s, const TcMeasure& m) {
  double setting = s.noteDuration / 130.0;
  if (!m.articulation) return setting;
  double shown = std::clamp(m.articulation / 100.0 * s.noteDuration / 65.0, 0.1, 0.95);
  return std::abs(shown - setting) < kArticulationMargin ? setting : shown;
}

// Share of a value among notes that a rest follows; a value that is no single written value
// (it needs a tie) is rare.
double RestShareOf(int units) {
  for (const ValueWeight& v : kValues)
    if (v.units == units) return v.share;
  return 0.002;
}

// restAfterGap: the gap ends at the bar line and the next measure starts in silence, so
// holding the note to the bar line is no legato reading: a rest follows either way, and that
// reading is weighed like the other note-then-rest readings (its rest starts on the downbeat).
// before: for a tie piece, the written length of its note before the bar line; the note as a
// whole was played between the floor and all of its value, so that is what a value must
// explain (played counts from the note's written start then).
int LengthBeforeRest(const TcSettings& s, const TcMeasure& m, int onset, int played, int gap,
                     bool restAfterGap, int before) {
  double floor = ShortestHeldShare(s, m);
  // How well a value explains the played length: inside its range fully, fading out over one
  // tick either side of the edges (the played length is rounded to ticks at both ends).
  double tick = kUnitsPerWhole / (m.denominator * 96);
  auto fit = [&](double value) {
    double whole = before + value, sounded = before + played;
    double low = (sounded - (floor * whole - tick)) / (2 * tick);
    double high = ((whole + tick) - sounded) / (2 * tick);
    return std::clamp(std::min(low, high), 0.0, 1.0);
  };
  double best = -1;
  int bestLen = gap;
  // Rest Removal scales the preference for legato: at 0 ("Keep All") every silence that a
  // written value can explain stays a rest.
  double legato = kLegatoShare * std::min(s.restRemoval, 24) / 24.0;
  // The likelihood of a value is 1 / (range of the played length), the range growing with the
  // whole note's written length.
  if (fit(gap) > 0)
    best = fit(gap) * (restAfterGap ? kRestShare * RestShareOf(gap) : legato) / (before + gap);
  // The values a note followed by a rest may take: shorter than the gap, ending on the grid.
  // Inside a triplet window a note ends on its own triplet grid: a plain value would leave
  // a remainder no triplet bracket can hold (a triplet 16th and a 32nd, then a tiny rest).
  int w = onset / kUnitsPerQuarter;
  bool tripletWindow = w < static_cast<int>(m.windowTriplet.size()) && m.windowTriplet[w];
  auto allowed = [&](int units) {
    int end = onset + units;
    // A release a little early leaves no rest shorter than a 16th after the note (a dotted
    // eighth and a 32nd rest is an eighth let go early), unless the note is as short itself.
    if (gap - units < std::min(units, kUnitsPerQuarter / 4)) return false;
    return units < gap && IsGridPoint(s, m, end) &&
           !(tripletWindow && end % kUnitsPerQuarter != 0 && units % 3 == 0);
  };
  // Whether a rest follows at all is weighed over every value; which value the note takes is
  // then decided by the metre: a player's release tells the value only within a factor of
  // two, and a copyist lets the rest begin at the strongest point of the bar that the release
  // allows (a half and a quarter rest on the third beat, not a dotted half and a quarter rest
  // after it). A value that the note reaches only at the shortest hold the player allows
  // comes after those it fills more surely (a quarter held to its end stays a quarter); among
  // equally strong points, the better-fitting and then the shorter value.
  auto aboveFloor = [&](double value) {
    double whole = before + value, sounded = before + played;
    return sounded - floor * whole >= tick;
  };
  double legatoScore = best;
  struct Rank {
    bool sure;
    int level;
    double fit;
    int units;
  };
  auto better = [](const Rank& x, const Rank& y) {
    if (x.sure != y.sure) return x.sure;
    if (x.level != y.level) return x.level < y.level;
    if (x.fit != y.fit) return x.fit > y.fit;
    return x.units < y.units;
  };
  Rank chosen{false, 1 << 20, -1, -1};
  for (const ValueWeight& v : kValues) {
    if (!allowed(v.units) || fit(v.units) <= 0) continue;
    int end = onset + v.units;
    // Where the rest starts: on a beat, on an eighth, or finer.
    double place = end % kUnitsPerQuarter == 0 ? 1.0 : end % 192 == 0 ? 0.6 : 0.15;
    double score = fit(v.units) * kRestShare * v.share * place / (before + v.units);
    if (score > best) {
      best = score;
      bestLen = v.units;
    }
    Rank r{aboveFloor(v.units), MetricLevel(m, end), fit(v.units), v.units};
    if (chosen.units < 0 || better(r, chosen)) chosen = r;
  }
  if (best >= 0 && bestLen != gap && best > legatoScore && chosen.units > 0) return chosen.units;
  if (best >= 0) return bestLen;
  // No written value explains it (played longer or shorter than the player's range allows):
  // the reading that misses it by the smallest share of its value, the legato one included.
  auto miss = [&](double value) {
    double whole = before + value, sounded = before + played;
    double d = sounded < floor * whole ? floor * whole - sounded : sounded > whole ? sounded - whole : 0;
    return d / whole;
  };
  double nearest = miss(gap);
  bestLen = gap;
  for (const ValueWeight& v : kValues)
    if (allowed(v.units) && miss(v.units) < nearest) nearest = miss(v.units), bestLen = v.units;
  return bestLen;
}

}  // namespace

void DecideLengths(const TcSettings& s, TcMeasure& m) {
  // Onsets of the clusters that still hold notes, in order.
  std::vector<int> onsets;
  for (const TcCluster& c : m.clusters)
    if (!c.notes.empty()) onsets.push_back(c.onset);
  std::sort(onsets.begin(), onsets.end());
  onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
  // Where the notes are shared between voices (or staves), a note lasts to the next onset of
  // its own voice.
  std::vector<int> voiceOnsets[4];
  bool separated = false;
  for (const TcNote& n : m.notes)
    separated = separated || (!n.hidden && !n.grace && VoiceKey(n) != 0);
  if (separated) {
    for (const TcNote& n : m.notes)
      if (!n.hidden && !n.grace) voiceOnsets[VoiceKey(n)].push_back(n.onset);
    for (std::vector<int>& v : voiceOnsets) {
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
    }
  }
  // A key struck again ends the note it held, whichever voice strikes it.
  std::vector<std::vector<int>> pitchOnsets(128);
  if (separated) {
    for (const TcNote& n : m.notes)
      if (!n.hidden && !n.grace) pitchOnsets[n.pitch & 127].push_back(n.onset);
    for (std::vector<int>& v : pitchOnsets) std::sort(v.begin(), v.end());
  }
  double rr = s.restRemoval / 96.0;
  // A measure whose every note starts and ends exactly on the grid was entered or quantised,
  // not played: its lengths are taken as written (a quarter and a quarter rest stay so).
  bool deadpan = true;
  for (const TcNote& n : m.notes) {
    if (n.hidden) continue;
    // A piece whose note was moved here from just before the bar line was played off the
    // grid: its measure was played, whatever the rest of it looks like.
    bool startExact = !n.partnerHidden && (n.tieFromPiece || n.playedStart == n.onset);
    bool endExact = n.tiesOver || IsGridPoint(s, m, n.playedEnd);
    if (!startExact || !endExact) deadpan = false;
  }
  for (TcNote& n : m.notes) {
    if (n.hidden || n.grace) {
      n.length = 0;
      continue;
    }
    int o = n.onset;
    const std::vector<int>& own = separated ? voiceOnsets[VoiceKey(n)] : onsets;
    auto it = std::upper_bound(own.begin(), own.end(), o);
    int next = it == own.end() ? m.length : *it;
    if (separated) {
      const std::vector<int>& same = pitchOnsets[n.pitch & 127];
      auto again = std::upper_bound(same.begin(), same.end(), o);
      if (again != same.end() && *again < next) next = *again;
    }
    int gap = next - o;
    if (gap <= 0) {
      n.length = 0;
      continue;
    }
    // The played length; a piece fed at the bar line is measured from there. A note moved
    // here from just before the bar line began about two timing spreads earlier.
    int played = n.playedEnd - (n.tieFromPiece ? 0 : n.playedStart);
    // A tie piece whose note's length before the bar line is known is judged with its whole
    // note; otherwise, as the end of a longer note whose articulation shortened mostly this
    // part, it keeps its value down to half the usual floor (counted as played twice over).
    int before = n.tieFrom ? n.chainBefore : 0;
    if (n.partnerHidden) played += static_cast<int>(2 * m.timingSpread);
    else if (n.tieFrom && !before) played *= 2;
    if (deadpan && !n.tiesOver) {
      n.length = std::clamp(n.playedEnd - o, 0, gap);
      if (n.length == 0) n.length = gap;  // a note without length still gets its head
      continue;
    }
    if (n.tiesOver || before + played >= (before + gap) * (1.0 - rr)) {
      n.length = gap;
      continue;
    }
    n.length = LengthBeforeRest(s, m, o, std::max(played, 1), gap,
                                next == m.length && m.nextOnset > kOnBarLine, before);
  }
}

}  // namespace prenta
