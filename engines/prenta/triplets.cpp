// Stage 1 of time correction: per quarter-note window, duple or triplet grid.
//
// Each window is tried both ways: every performed onset inside it is snapped to its cheapest
// point of that grid (distance plus the point's metrical cost) and the costs are summed. The
// triplet reading pays a fixed price, so a window whose onsets fit both grids equally (e.g. one
// note on the beat) stays duple.
#include <cmath>
#include <vector>

#include "prenta/tc_model.h"

namespace prenta {
namespace {

// The costs are negative log-probabilities (natural log) estimated from art songs: a quarter
// window is a triplet about one time in twenty to thirty (ln 19 = 2.9, ln 32 = 3.5); 3.5
// balances missed and invented triplets on humanised songs once 32nd points are priced as
// rarely as they occur.
constexpr double kTripletWindowPrice = 3.5;
// A window at least this much past the price is clearly triplet; its measure's other windows
// get the discount, a measure without one the surcharge.
constexpr double kClearMargin = 1.5;
constexpr double kRunDiscount = 1.6;
constexpr double kLoneSurcharge = 0.8;

// Metrical cost of a grid point by level, before scaling by Note Position: how much rarer an
// onset there is than one on the beat (eighth offbeat 1/2, each sixteenth offbeat 1/17, a
// 32nd point about 1/2000, priced a little higher still because jitter alone puts played
// onsets near them; inside a triplet window the thirds are common, its sixths rare).
constexpr double kDupleLevelCost[] = {0.0, 0.7, 2.8, 9.0, 10.0, 11.0};
constexpr double kTripletLevelCost[] = {0.0, 1.0, 4.5, 7.0, 9.0, 11.0};

}  // namespace

int PointLevel(int r, bool triplet) {
  r %= kUnitsPerQuarter;
  if (r == 0) return 0;
  if (!triplet) {
    // eighth, sixteenth, 32nd, 64th, finer
    if (r % 192 == 0) return 1;
    if (r % 96 == 0) return 2;
    if (r % 48 == 0) return 3;
    if (r % 24 == 0) return 4;
    return 5;
  }
  // triplet eighth, triplet sixteenth, triplet 32nd, finer
  if (r % 128 == 0) return 1;
  if (r % 64 == 0) return 2;
  if (r % 32 == 0) return 3;
  if (r % 16 == 0) return 4;
  return 5;
}

double LevelCost(const TcSettings& s, int level, bool triplet) {
  // Note Position scales the pull toward strong points: 0 = plain nearest grid point.
  double pull = s.notePosition / 15.0;
  return pull * (triplet ? kTripletLevelCost[level] : kDupleLevelCost[level]);
}

double SnapCost(const TcMeasure& m, int t, int point) {
  // Gaussian timing error of the player against the click, the measure's drift taken out.
  double d = t - point;
  return d * d / (2.0 * m.timingSpread * m.timingSpread);
}

// Cheapest point for time t in window w read as duple or triplet, within (lo, hi].
static int BestPointInWindow(const TcSettings& s, const TcMeasure& m, int t, int w, bool triplet, int lo, int hi,
                             double* cost) {
  int unit = triplet ? s.tripletUnit : s.dupleUnit;
  int base = w * kUnitsPerQuarter;
  int best = -1;
  double bestCost = 1e30;
  for (int q = 0; q <= kUnitsPerQuarter; q += unit) {
    int p = base + q;
    if (p <= lo || p > hi) continue;
    // A duple step coarser than a quarter (ruler of eighths on a quarter window) still
    // allows only its own multiples.
    if (p % unit != 0) continue;
    double c = SnapCost(m, t, p) + LevelCost(s, PointLevel(q, triplet), triplet);
    if (c < bestCost) {
      bestCost = c;
      best = p;
    }
  }
  if (cost) *cost = bestCost;
  return best;
}

int SnapPoint(const TcSettings& s, const TcMeasure& m, int t, int lo, int hi) {
  int windows = static_cast<int>(m.windowTriplet.size());
  int best = -1;
  double bestCost = 1e30;
  // The window holding t and its neighbours, so that a range restriction can push the
  // answer across a window edge.
  int w0 = t < 0 ? 0 : t / kUnitsPerQuarter;
  for (int w = w0 - 1; w <= w0 + 1; ++w) {
    if (w < 0 || w >= windows) continue;
    bool triplet = m.windowTriplet[w] != 0;
    double c;
    int p = BestPointInWindow(s, m, t, w, triplet, lo, hi, &c);
    if (p >= 0 && c < bestCost) {
      bestCost = c;
      best = p;
    }
  }
  if (best < 0) {
    // Nothing nearby: the nearest allowed point anywhere in range, on the duple grid.
    for (int p = 0; p <= m.length; p += s.dupleUnit) {
      if (p <= lo || p > hi) continue;
      if (best < 0 || std::abs(p - t) < std::abs(best - t)) best = p;
    }
    if (best < 0 && m.length > lo && m.length <= hi) best = m.length;
  }
  return best;
}

void ChooseWindowGrids(const TcSettings& s, TcMeasure& m) {
  int windows = (m.length + kUnitsPerQuarter - 1) / kUnitsPerQuarter;
  m.windowTriplet.assign(windows, 0);
  if (s.tripletUnit == 0) return;
  // How much better each window fits the triplet grid than the duple one (before its price).
  std::vector<double> advantage(windows, 0.0);
  std::vector<int> onsets(windows, 0);
  for (int w = 0; w < windows; ++w) {
    for (const TcCluster& c : m.clusters) {
      if (c.fixedAtZero) continue;
      int t = c.playedOnset;
      if (t < w * kUnitsPerQuarter || t >= (w + 1) * kUnitsPerQuarter) continue;
      ++onsets[w];
      double cd, ct;
      BestPointInWindow(s, m, t, w, false, -1, m.length, &cd);
      BestPointInWindow(s, m, t, w, true, -1, m.length, &ct);
      advantage[w] += cd - ct;
    }
  }
  // Triplets come in runs: a window beside a clearly triplet one of the same measure pays
  // less, a lone candidate more (a dotted rhythm played a little early looks like a triplet).
  for (int w = 0; w < windows; ++w) {
    if (onsets[w] == 0) continue;
    bool clearElsewhere = false;
    for (int v = 0; v < windows; ++v)
      if (v != w && advantage[v] > kTripletWindowPrice + kClearMargin) clearElsewhere = true;
    double price = clearElsewhere ? kTripletWindowPrice - kRunDiscount
                                  : kTripletWindowPrice + kLoneSurcharge;
    if (advantage[w] > price) m.windowTriplet[w] = 1;
  }
}

}  // namespace prenta
