// Stage 1 of time correction: per quarter-note window, duple or triplet grid.
//
// Each window is tried both ways: every performed onset inside it is snapped to its cheapest
// point of that grid (distance plus the point's metrical cost), the window as a whole may stray
// a little from the beat, and the costs are summed. The triplet reading pays a price, so a
// window whose onsets fit both grids equally (e.g. one note on the beat) stays duple. The price
// follows how often the measures around this one hold triplets, and a rhythm that they repeat
// is decided on all its occurrences together.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "prenta/tc_model.h"

namespace prenta {
namespace {

// The costs are negative log-probabilities (natural log) estimated from art songs: a quarter
// window is a triplet about one time in ten to thirty (ln 9 = 2.2, ln 32 = 3.5). With the
// window free to stray as a whole, 2.5 balances missed and invented triplets on humanised
// songs (chosen on a fixed tuning set of songs, the others held out).
constexpr double kTripletWindowPrice = 2.5;
// A window whose onsets lie exactly on grid points cannot stray (entered or quantised notes):
// the price that balances missed and invented triplets there, with no shift, is 3.5.
constexpr double kExactWindowPrice = 3.5;
// A window at least this much past the price is clearly triplet; its measure's other windows
// get the discount, a measure without one the surcharge.
constexpr double kClearMargin = 0.5;
constexpr double kRunDiscount = 1.6;
constexpr double kLoneSurcharge = 1.2;
// How far a window's onsets may stray together from the beat (units; one sd of that shift,
// and the furthest shift tried), and how far outside the window an onset is read as one of
// its two beats played early or late; such an onset costs at most kEdgeCap however far it
// lies from the shifted beat (it may be a note of its own).
constexpr double kShiftSpread = 14.0;
constexpr int kShiftReach = 48;
constexpr int kEdgeReach = 64;
constexpr double kEdgeCap = 3.0;
// The share of triplet windows around a measure is drawn toward the usual share as if this
// many windows of the usual kind had been seen besides.
constexpr double kRatePriorWindows = 4.0;
// Two windows hold the same rhythm when they read alike on both grids and each onset lies
// within this many units of its fellow (about 30 ms at 100 quarters a minute); the window's
// own evidence counts this many times that of each fellow.
constexpr int kSameRhythmUnits = 24;
constexpr double kOwnWeight = 3.0;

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
                             double* cost, double fineSurcharge = 0) {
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
    int level = PointLevel(q, triplet);
    double c = SnapCost(m, t, p) + LevelCost(s, level, triplet) + (level >= 2 && !triplet ? fineSurcharge : 0);
    if (c < bestCost) {
      bestCost = c;
      best = p;
    }
  }
  if (cost) *cost = bestCost;
  return best;
}

int SnapPoint(const TcSettings& s, const TcMeasure& m, int t, int lo, int hi, double fineSurcharge) {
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
    int p = BestPointInWindow(s, m, t, w, triplet, lo, hi, &c, fineSurcharge);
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

namespace {

// The onsets of one quarter-note window, from the window's start (units), and how much better
// they fit the triplet grid than the duple one.
struct Window {
  int bar = 0;        // where its measure's bar line lies from this measure's (units)
  int index = 0;      // the window's place in its measure
  std::vector<int> offsets;
  // Onsets just outside the window, from its start: those a little before it and a little
  // after its end, read as its two beats played early or late.
  std::vector<int> edges;
  double advantage = 0;
  bool exact = false;  // every onset (and edge) on a point of the duple or the triplet grid
};

void MarkExact(const TcSettings& s, Window* w) {
  auto onGrid = [&](int r) {
    r = ((r % kUnitsPerQuarter) + kUnitsPerQuarter) % kUnitsPerQuarter;
    return r % s.dupleUnit == 0 || (s.tripletUnit && r % s.tripletUnit == 0);
  };
  w->exact = std::all_of(w->offsets.begin(), w->offsets.end(), onGrid) &&
             std::all_of(w->edges.begin(), w->edges.end(), onGrid);
}

// Cost of the cheapest point of one grid for an onset r units into a window whose grid
// points reach up to limit.
//
// Only the points within a sixteenth and a half of r and the strong ones (the beats, the
// eighth, the triplet eighths) need trying: a weaker point farther away always costs more than
// the nearest point of the sixteenth (or triplet sixteenth) level, which lies within half a
// sixteenth, is at most as weak and is nearer.
double BestCostInWindow(const TcSettings& s, const TcMeasure& m, int r, bool triplet, int limit) {
  int unit = triplet ? s.tripletUnit : s.dupleUnit;
  int top = std::min(kUnitsPerQuarter, limit);
  double best = 1e30;
  auto tryPoint = [&](int q) {
    if (q < 0 || q > top || q % unit != 0) return;
    best = std::min(best, SnapCost(m, r, q) + LevelCost(s, PointLevel(q, triplet), triplet));
  };
  constexpr int kNear = 144;
  int from = std::max(0, (r - kNear) / unit * unit);
  for (int q = from; q <= r + kNear && q <= top; q += unit) tryPoint(q);
  static constexpr int kStrongTriplet[] = {0, 128, 256, kUnitsPerQuarter};
  static constexpr int kStrongDuple[] = {0, 192, kUnitsPerQuarter};
  if (triplet) {
    for (int q : kStrongTriplet) tryPoint(q);
  } else {
    for (int q : kStrongDuple) tryPoint(q);
  }
  return best;
}

// BestCostInWindow for the onsets of one measure's whole windows, each offset worked out once:
// the windows of the measure and of those around it ask for the same offsets many times over.
class PointCosts {
 public:
  PointCosts(const TcSettings& s, const TcMeasure& m) : s_(s), m_(m) {
    for (std::vector<double>& t : table_) t.assign(kUnitsPerQuarter + 2 * kPad, -1.0);
  }
  double Best(int r, bool triplet, int limit) {
    if (limit < kUnitsPerQuarter || r < -kPad || r >= kUnitsPerQuarter + kPad)
      return BestCostInWindow(s_, m_, r, triplet, limit);
    double& c = table_[triplet ? 1 : 0][r + kPad];
    if (c < 0) c = BestCostInWindow(s_, m_, r, triplet, limit);
    return c;
  }

 private:
  static constexpr int kPad = 128;
  const TcSettings& s_;
  const TcMeasure& m_;
  std::vector<double> table_[2];
};

// Cost of reading a window's onsets on one grid. The player's onsets around a beat stray
// together (the tempo wavers within the measure), so the window may move as a whole by a
// shift that costs as a drift of its own; its beats played early or late just outside it
// tell that shift as well.
double GridCost(PointCosts& costs, const TcMeasure& m, const Window& w, bool triplet, int limit) {
  // Onsets that all lie exactly on points of the ruler were entered or played to the click:
  // the window stays where it is.
  const int reach = w.exact ? 0 : kShiftReach;
  double best = 1e30;
  for (int d = -reach; d <= reach; d += 4) {
    double c = d * d / (2.0 * kShiftSpread * kShiftSpread);
    for (int r : w.offsets) c += costs.Best(r - d, triplet, limit);
    for (int e : w.edges) c += std::min(kEdgeCap, SnapCost(m, e - d, e < 0 ? 0 : kUnitsPerQuarter));
    best = std::min(best, c);
  }
  return best;
}

double Advantage(PointCosts& costs, const TcMeasure& m, const Window& w, int limit) {
  if (w.offsets.empty()) return 0;
  return GridCost(costs, m, w, false, limit) - GridCost(costs, m, w, true, limit);
}

// The onsets (units) that lie just outside the window starting at base.
void CollectEdges(const std::vector<int>& onsets, int base, Window* w) {
  for (int t : onsets) {
    int r = t - base;
    if ((r < 0 && r >= -kEdgeReach) || (r >= kUnitsPerQuarter && r < kUnitsPerQuarter + kEdgeReach))
      w->edges.push_back(r);
  }
}

// The windows of the measures around this one (TC_PutContextOnset), each measure's drift taken
// out as this measure's is: the notes of one chord are one onset.
std::vector<Window> ContextWindows(const TcSettings& s, const TcMeasure& m, PointCosts& costs) {
  std::vector<Window> out;
  if (m.context.empty()) return out;
  std::vector<TcMeasure::ContextOnset> all = m.context;
  std::sort(all.begin(), all.end(), [](const TcMeasure::ContextOnset& a,
                                       const TcMeasure::ContextOnset& b) {
    return a.barStart != b.barStart ? a.barStart < b.barStart : a.units < b.units;
  });
  const int same = SameOnsetUnits(m);
  for (size_t i = 0; i < all.size();) {
    size_t end = i;
    while (end < all.size() && all[end].barStart == all[i].barStart) ++end;
    std::vector<int> onsets;
    for (size_t j = i; j < end;) {
      size_t k = j + 1;
      long sum = all[j].units;
      for (; k < end && all[k].units - all[j].units <= same; ++k) sum += all[k].units;
      onsets.push_back(static_cast<int>(sum / static_cast<long>(k - j)));
      j = k;
    }
    int drift = MeasureDrift(s, onsets);
    for (int& t : onsets) t -= drift;
    size_t first = out.size();
    for (int u : onsets) {
      if (u < 0) continue;
      int w = u / kUnitsPerQuarter;
      if (out.size() == first || out.back().index != w)
        out.push_back(Window{all[i].barStart, w, {}, {}, 0});
      out.back().offsets.push_back(u - w * kUnitsPerQuarter);
    }
    for (size_t k = first; k < out.size(); ++k)
      CollectEdges(onsets, out[k].index * kUnitsPerQuarter, &out[k]);
    i = end;
  }
  // Only windows of two onsets or more take part (a lone onset tells no rhythm).
  out.erase(std::remove_if(out.begin(), out.end(),
                           [](const Window& w) { return w.offsets.size() < 2; }),
            out.end());
  for (Window& w : out) {
    MarkExact(s, &w);
    w.advantage = Advantage(costs, m, w, kUnitsPerQuarter);
  }
  return out;
}

// Two windows hold the same rhythm: as many onsets, each within the tolerance of its fellow.
bool Close(const std::vector<int>& a, const std::vector<int>& b, int tolerance) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// The points a window's onsets take on one grid, each on its own.
std::vector<int> Reading(const TcSettings& s, const TcMeasure& m, const std::vector<int>& offsets,
                         bool triplet) {
  int unit = triplet ? s.tripletUnit : s.dupleUnit;
  std::vector<int> out;
  for (int r : offsets) {
    int best = 0;
    double bestCost = 1e30;
    for (int q = 0; q <= kUnitsPerQuarter; q += unit) {
      double c = SnapCost(m, r, q) + LevelCost(s, PointLevel(q, triplet), triplet);
      if (c < bestCost) {
        bestCost = c;
        best = q;
      }
    }
    out.push_back(best);
  }
  return out;
}

}  // namespace

void ChooseWindowGrids(const TcSettings& s, TcMeasure& m) {
  int windows = (m.length + kUnitsPerQuarter - 1) / kUnitsPerQuarter;
  m.windowTriplet.assign(windows, 0);
  if (s.tripletUnit == 0) return;
  // How much better each window fits the triplet grid than the duple one (before its price).
  std::vector<Window> own(windows);
  for (int w = 0; w < windows; ++w) own[w].index = w;
  for (const TcCluster& c : m.clusters) {
    if (c.fixedAtZero || c.playedOnset < 0) continue;
    int w = c.playedOnset / kUnitsPerQuarter;
    if (w >= windows) continue;
    own[w].offsets.push_back(c.playedOnset - w * kUnitsPerQuarter);
  }
  // Onsets just before and after the measure, in its frame, for the windows at its edges.
  std::vector<int> near;
  for (const TcCluster& c : m.clusters)
    if (!c.fixedAtZero) near.push_back(c.playedOnset);
  for (const TcMeasure::ContextOnset& c : m.context) {
    int t = c.barStart + c.units - m.drift;
    if (t > -kUnitsPerQuarter && t < m.length + kUnitsPerQuarter && (t < 0 || t >= m.length))
      near.push_back(t);
  }
  PointCosts costs(s, m);
  std::vector<double> advantage(windows, 0.0);
  for (int w = 0; w < windows; ++w) {
    std::sort(own[w].offsets.begin(), own[w].offsets.end());
    CollectEdges(near, w * kUnitsPerQuarter, &own[w]);
    MarkExact(s, &own[w]);
    own[w].advantage = Advantage(costs, m, own[w], m.length - w * kUnitsPerQuarter);
    advantage[w] = own[w].advantage;
  }
  // A rhythm that the measures around this one repeat is read the same way each time: the
  // windows holding it pool their evidence, which the player's scatter blurs less than one
  // window's.
  std::vector<Window> around = ContextWindows(s, m, costs);
  // Readings are worked out only for windows close enough to be compared (most are not).
  std::vector<std::pair<std::vector<int>, std::vector<int>>> ownReading(own.size()),
      aroundReading(around.size());
  std::vector<uint8_t> ownRead(own.size(), 0), aroundRead(around.size(), 0);
  auto reading = [&](const Window& w, size_t i, bool isAround) -> const auto& {
    auto& r = isAround ? aroundReading[i] : ownReading[i];
    uint8_t& done = isAround ? aroundRead[i] : ownRead[i];
    if (!done) r = {Reading(s, m, w.offsets, false), Reading(s, m, w.offsets, true)};
    done = 1;
    return r;
  };
  auto same = [&](const Window& a, size_t ia, bool aroundA, size_t w) {
    return Close(a.offsets, own[w].offsets, kSameRhythmUnits) &&
           reading(a, ia, aroundA) == reading(own[w], w, false);
  };
  for (int w = 0; w < windows; ++w) {
    if (own[w].offsets.size() < 2) continue;
    double sum = kOwnWeight * own[w].advantage, weight = kOwnWeight;
    for (size_t k = 0; k < around.size(); ++k) {
      if (!same(around[k], k, true, w)) continue;
      sum += around[k].advantage;
      weight += 1;
    }
    for (int v = 0; v < windows; ++v) {
      if (v == w || !same(own[v], v, false, w)) continue;
      sum += own[v].advantage;
      weight += 1;
    }
    advantage[w] = sum / weight;
  }
  // The measures around this one tell how often this player's beats are triplets: the share of
  // their windows of two or more onsets that read as triplets, drawn toward the usual share
  // when they are few, sets the price (without neighbours it is the usual one).
  const double usual = 1.0 / (1.0 + std::exp(kTripletWindowPrice));
  double tripletAround = 0;
  for (const Window& c : around)
    if (c.advantage > kTripletWindowPrice) tripletAround += 1;
  double rate = (tripletAround + kRatePriorWindows * usual) /
                (static_cast<double>(around.size()) + kRatePriorWindows);
  double localPrice = std::log((1 - rate) / rate);
  // Triplets come in runs: a window beside a clearly triplet one of the same measure pays
  // less, a lone candidate more (a dotted rhythm played a little early looks like a triplet).
  const double clear = kTripletWindowPrice + kClearMargin;
  for (int w = 0; w < windows; ++w) {
    if (own[w].offsets.empty()) continue;
    bool clearElsewhere = false;
    for (int v = 0; v < windows; ++v)
      if (v != w && advantage[v] > clear) clearElsewhere = true;
    // A window played exactly on a grid keeps the price of a window that may not stray, and
    // the share around does not move it.
    double base = own[w].exact ? kExactWindowPrice : localPrice;
    double price = clearElsewhere ? base - kRunDiscount : base + kLoneSurcharge;
    if (advantage[w] > price) m.windowTriplet[w] = 1;
  }
}

}  // namespace prenta
