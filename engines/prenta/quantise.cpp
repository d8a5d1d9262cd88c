// Stage 2 of time correction: onset clusters and snapping.
//
// Notes that start together (a chord played with a little spread) form one cluster and get
// one onset. Clusters are snapped to the cheapest grid point of their window; two clusters
// never share a point (the later one moves on), and a cluster that lands on the bar line
// belongs to the next measure: its notes that sound on become hidden here (the next measure
// takes their continuation piece as a fresh note), the others move back onto the last point.
#include <algorithm>
#include <bitset>
#include <cmath>

#include "prenta/tc_model.h"

namespace prenta {
namespace {

}  // namespace

void ClusterOnsets(const TcSettings&, TcMeasure& m) {
  m.clusters.clear();
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(m.notes.size()); ++i) {
    TcNote& n = m.notes[i];
    if (n.tieFromPiece) {
      // A continuation (tie-from, or a note moved here from before the bar line) starts at 0.
      if (m.clusters.empty() || !m.clusters.front().fixedAtZero) {
        TcCluster c;
        c.fixedAtZero = true;
        m.clusters.insert(m.clusters.begin(), c);
      }
      m.clusters.front().notes.push_back(i);
      n.cluster = 0;
      continue;
    }
    order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return m.notes[a].playedStart < m.notes[b].playedStart;
  });
  int firstFree = static_cast<int>(m.clusters.size());
  // The cluster being built: its latest onset and the keys struck in it.
  int last = 0;
  std::bitset<128> keys;
  for (int i : order) {
    const TcNote& n = m.notes[i];
    bool join = false;
    if (static_cast<int>(m.clusters.size()) > firstFree) {
      TcCluster& c = m.clusters.back();
      int first = m.notes[c.notes.front()].playedStart;
      int d = n.playedStart - first;
      int same = SameOnsetUnits(m), spread = ChordSpreadUnits(m);
      if (keys.test(n.pitch & 127)) {
        // A key struck twice is two onsets, however quickly.
      } else if (d <= same) {
        join = true;
      } else if (d <= spread) {
        // Within the spread of a chord: the notes struck so far come one close after another
        // (the hands' scatter), or the earlier ones still sound clearly after this onset.
        join = n.playedStart - last <= same / 2;
        if (!join) {
          join = true;
          for (int j : c.notes)
            if (m.notes[j].playedEnd < n.playedStart + spread) join = false;
        }
      }
    }
    if (!join) {
      m.clusters.push_back(TcCluster{});
      keys.reset();
      last = n.playedStart;
    }
    m.clusters.back().notes.push_back(i);
    keys.set(n.pitch & 127);
    last = std::max(last, n.playedStart);
  }
  MergeArpeggios(m);
  for (int c = 0; c < static_cast<int>(m.clusters.size()); ++c) {
    TcCluster& cl = m.clusters[c];
    long sum = 0;
    for (int i : cl.notes) {
      m.notes[i].cluster = c;
      sum += m.notes[i].playedStart;
    }
    cl.playedOnset = cl.fixedAtZero ? 0 : static_cast<int>(sum / static_cast<long>(cl.notes.size()));
  }
}

// About 24 ms at 90 quarters a minute (one sd of a player's onsets, drift included).
constexpr double kTypicalSpread = 14.0;

double ContextSpread(const TcMeasure& m) {
  // Every onset's distance to its nearest eighth, from its own bar line; only those within a
  // quarter of an eighth tell, the others may be sixteenths or triplets. The drift moves the
  // distances slowly, so the differences of close neighbours' distances hold only the
  // player's scatter (twice its variance); their median absolute value is robust against the
  // odd sixteenth that lands near an eighth.
  constexpr int kEighth = 192;
  constexpr int kNear = kEighth / 4;
  struct Onset {
    int at, units;  // where its bar line lies from this one's, and units from that bar line
  };
  std::vector<Onset> all;
  all.reserve(m.context.size() + m.clusters.size());
  for (const TcMeasure::ContextOnset& c : m.context) all.push_back({c.barStart, c.units});
  if (all.empty()) return 0;
  for (const TcCluster& c : m.clusters)
    if (!c.fixedAtZero && !c.notes.empty()) all.push_back({0, c.playedOnset});
  std::sort(all.begin(), all.end(),
            [](const Onset& a, const Onset& b) { return a.at + a.units < b.at + b.units; });
  // The notes of one chord are one onset, however spread: their mean. (The spread of a chord is
  // no looseness of the beat, and the clusters of this measure take it in as well.)
  std::vector<Onset> onsets;
  const int spread = ChordSpreadUnits(m);
  for (size_t i = 0; i < all.size();) {
    size_t j = i + 1;
    long sum = all[i].at + all[i].units;
    for (; j < all.size() && all[j].at + all[j].units - (all[i].at + all[i].units) <= spread; ++j)
      sum += all[j].at + all[j].units;
    int mean = static_cast<int>(sum / static_cast<long>(j - i));
    onsets.push_back({all[i].at, mean - all[i].at});
    i = j;
  }
  std::vector<int> diffs;
  bool havePrev = false;
  int prevAt = 0, prevResidual = 0;
  for (const Onset& o : onsets) {
    int r = o.units - (o.units + kEighth / 2) / kEighth * kEighth;
    if (r <= -kNear || r >= kNear) {
      havePrev = false;
      continue;
    }
    // Neighbours up to a quarter apart: farther ones hold some of the drift as well.
    if (havePrev && o.at + o.units - prevAt <= kUnitsPerQuarter)
      diffs.push_back(std::abs(r - prevResidual));
    havePrev = true;
    prevAt = o.at + o.units;
    prevResidual = r;
  }
  // Fewer pairs than this tell too little.
  constexpr size_t kEnough = 8;
  if (diffs.size() < kEnough) return 0;
  std::nth_element(diffs.begin(), diffs.begin() + diffs.size() / 2, diffs.end());
  // For a normal scatter of sd s the difference has sd s * sqrt 2, median |d| 0.954 s.
  return diffs[diffs.size() / 2] / 0.954;
}

namespace {
// Only onsets this close to an eighth point tell the drift; others may be sixteenths or
// triplets.
int DriftResiduals(const TcSettings& s, const std::vector<int>& onsets, std::vector<int>* residuals) {
  int coarse = std::max(s.dupleUnit, 192);  // eighths: their deviations are unambiguous
  residuals->clear();
  for (int t : onsets) {
    int p = (t + coarse / 2) / coarse * coarse;
    int r = t - p;
    if (r > -coarse / 5 && r < coarse / 5) residuals->push_back(r);
  }
  std::sort(residuals->begin(), residuals->end());
  int n = static_cast<int>(residuals->size());
  int median = 0;
  if (n > 0) median = n % 2 ? (*residuals)[n / 2] : ((*residuals)[n / 2 - 1] + (*residuals)[n / 2]) / 2;
  return median * std::min(n, 3) / 3;
}
}  // namespace

int MeasureDrift(const TcSettings& s, const std::vector<int>& onsets) {
  std::vector<int> residuals;
  return DriftResiduals(s, onsets, &residuals);
}

void RemoveDrift(const TcSettings& s, TcMeasure& m) {
  // A player drifts slowly against the click: within one measure the drift is nearly constant.
  // Snap every free onset to the plain duple grid, take the median deviation as the drift,
  // and move the performance back by it. With fewer than three onsets the estimate is shrunk.
  std::vector<int> onsets, residuals;
  for (const TcCluster& c : m.clusters)
    if (!c.fixedAtZero) onsets.push_back(c.playedOnset);
  int drift = DriftResiduals(s, onsets, &residuals);
  int n = static_cast<int>(residuals.size());
  // The player's timing spread: the deviations left after the drift, pooled with a typical
  // spread (worth three onsets) so that a short measure does not decide it alone. Fast tempi
  // show larger spreads in units of a whole note.
  auto pooled = [&](double typical) {
    double sum = 3 * typical * typical;
    for (int r : residuals) sum += double(r - drift) * (r - drift);
    return std::sqrt(sum / (3 + n));
  };
  m.timingSpread = pooled(kTypicalSpread);
  // The spread snapping allows. Told the onsets of the measures around this one, it follows a
  // loose player: their scatter, doubled for what a constant drift leaves of the drift inside
  // a measure and for the tails the nearest-eighth reading cuts off (chosen on half of the
  // corpus), stands in for the typical spread when it is wider. The choice between the duple
  // and the triplet grid keeps the measure's own spread: a wide one would hide triplets.
  // A measure of chords or of several voices keeps its own spread: its notes off the beat are
  // mostly real offbeats against another voice, and a wider snapping lost more of them than it
  // mended (measured on the piano parts of the corpus).
  constexpr double kToldScale = 2.0;
  bool oneVoice = std::all_of(m.clusters.begin(), m.clusters.end(),
                              [](const TcCluster& c) { return c.notes.size() <= 1; });
  m.toldSpread = m.context.empty() ? 0 : ContextSpread(m);
  double told = oneVoice ? m.toldSpread : 0;
  m.snapSpread = told > 0 ? pooled(std::max(kToldScale * told, kTypicalSpread)) : m.timingSpread;
  m.drift = drift;
  if (drift == 0) return;
  for (TcCluster& c : m.clusters)
    if (!c.fixedAtZero) c.playedOnset -= drift;
  for (TcNote& note : m.notes) {
    if (note.tieFromPiece) continue;
    note.playedStart -= drift;
    note.playedEnd -= drift;
  }
}

void SnapOnsets(const TcSettings& s, TcMeasure& m) {
  int count = static_cast<int>(m.clusters.size());
  // An onset far from the onsets before and after it is seldom a sixteenth: those come beside
  // other short notes. Played off the beat it means the beat, unless the neighbouring measures
  // show a player who keeps time closely (or none were told): such a player meant the
  // sixteenth. (Not in metres counted in eighths, where a lone dotted eighth of a duplet falls
  // on a sixteenth of the quarter.)
  constexpr int kIsolation = 192;  // an eighth or more on both sides
  constexpr double kIsolatedFineCost = 8.0;
  constexpr double kCloseSpread = 6.0;  // units, a tick and a half of a quarter
  const bool loose = !m.context.empty() && (m.toldSpread == 0 || m.toldSpread >= kCloseSpread);
  const double surcharge = m.denominator <= 4 && loose ? kIsolatedFineCost : 0;
  int before = -1;  // the performed onset before, in this measure's frame; -1 not known
  bool beforeKnown = false;
  for (const TcMeasure::ContextOnset& c : m.context) {
    int t = c.barStart + c.units - m.drift;
    if (c.barStart < 0 && t < 0 && (!beforeKnown || t > before)) {
      before = t;
      beforeKnown = true;
    }
  }
  for (int i = 0; i < count; ++i) {
    TcCluster& c = m.clusters[i];
    if (c.fixedAtZero) {
      c.onset = 0;
      continue;
    }
    int after = -1;
    bool afterKnown = false;
    for (int j = i + 1; j < count && !afterKnown; ++j) {
      if (m.clusters[j].fixedAtZero || m.clusters[j].notes.empty()) continue;
      after = m.clusters[j].playedOnset;
      afterKnown = true;
    }
    if (!afterKnown && m.nextOnset >= 0) {
      after = m.length + m.nextOnset;
      afterKnown = true;
    }
    bool alone = beforeKnown && afterKnown && c.playedOnset - before >= kIsolation &&
                 after - c.playedOnset >= kIsolation;
    c.onset = SnapPoint(s, m, c.playedOnset, -1, m.length, alone ? surcharge : 0);
    if (c.onset < 0) c.onset = 0;
    if (!c.notes.empty()) {
      before = c.playedOnset;
      beforeKnown = true;
    }
  }
  // A piece continuing a note over the bar line that stops before, or just as, the next note
  // starts at the bar line is the tail of a note released a little late: it is hidden, so the
  // new note keeps the bar line (half a sixteenth of overlap is allowed).
  constexpr int kLateRelease = 48;
  if (count > 0 && m.clusters[0].fixedAtZero) {
    int freshAtZero = -1;
    for (int i = 1; i < count; ++i)
      if (m.clusters[i].onset == 0) freshAtZero = i;
    TcCluster& pieces = m.clusters[0];
    std::vector<int> keep;
    for (int i : pieces.notes) {
      TcNote& n = m.notes[i];
      bool tail = n.tieFrom && !n.tiesOver &&
                  (n.playedEnd < kLateRelease / 2 ||
                   (freshAtZero > 0 &&
                    n.playedEnd < m.clusters[freshAtZero].playedOnset + kLateRelease));
      if (tail) {
        n.hidden = true;
      } else {
        keep.push_back(i);
      }
    }
    pieces.notes = keep;
    if (keep.empty()) pieces.onset = -1;  // takes no place on the grid
  }
  // Two clusters on one point: move the one that fits worse to its next point on its side.
  bool line = std::all_of(m.clusters.begin(), m.clusters.end(),
                          [](const TcCluster& c) { return c.notes.size() <= 1; });
  for (int i = 0; i + 1 < count; ++i) {
    TcCluster& a = m.clusters[i];
    TcCluster& b = m.clusters[i + 1];
    if (a.notes.empty() || b.onset > a.onset) continue;
    // Notes tied over the bar line leave the downbeat to the notes struck on it: they sound
    // together there. So do notes struck just before the bar line and moved here, when the
    // notes on the downbeat follow them as one chord: at once, or within a chord's spread in a
    // measure of chords (in a single line they are the next notes).
    // Clusters that meet on the bar line belong to the next measure together (a chord spread
    // across the moment of the bar line): the bar line below sends on what sounds on and moves
    // the rest back.
    if (a.fixedAtZero) {
      bool moved = false;
      for (int k : a.notes) moved = moved || m.notes[k].partnerHidden;
      int together = line ? SameOnsetUnits(m) : ChordSpreadUnits(m);
      if (!moved || b.playedOnset <= together) continue;
    }
    if (a.onset >= m.length) continue;
    if (b.onset < a.onset) b.onset = a.onset;  // keep the order of the performance
    int prev = i > 0 ? m.clusters[i - 1].onset : -1;
    int moveA = a.fixedAtZero ? -1 : SnapPoint(s, m, a.playedOnset, prev, a.onset - 1);
    int moveB = SnapPoint(s, m, b.playedOnset, b.onset, m.length);
    double costA = moveA < 0 ? 1e30 : SnapCost(m, a.playedOnset, moveA) -
                                          SnapCost(m, a.playedOnset, a.onset);
    double costB = moveB < 0 ? 1e30 : SnapCost(m, b.playedOnset, moveB) -
                                          SnapCost(m, b.playedOnset, b.onset);
    if (moveA >= 0 && costA <= costB) {
      a.onset = moveA;
    } else if (moveB >= 0) {
      b.onset = moveB;
    }
    // Otherwise they stay together and are notated as one chord.
  }
  // The bar line.
  for (int ci = 0; ci < count; ++ci) {
    TcCluster& c = m.clusters[ci];
    if (c.onset < m.length || c.fixedAtZero) continue;
    std::vector<int> stay;
    for (int i : c.notes) {
      if (m.notes[i].tiesOver) {
        m.notes[i].hidden = true;
      } else {
        stay.push_back(i);
      }
    }
    c.notes = stay;
    if (!stay.empty()) {
      // Back onto the last free point before the bar line.
      int prev = -1;
      for (int k = 0; k < ci; ++k)
        if (!m.clusters[k].notes.empty() && m.clusters[k].onset < m.length)
          prev = std::max(prev, m.clusters[k].onset);
      int p = SnapPoint(s, m, c.playedOnset, prev, m.length - 1);
      c.onset = p >= 0 ? p : (prev >= 0 ? prev : 0);
    }
  }
  for (TcCluster& c : m.clusters)
    for (int i : c.notes) m.notes[i].onset = c.onset;
  for (TcNote& n : m.notes)
    if (n.hidden) n.onset = n.tieFromPiece ? 0 : m.length;
}

bool OnTheGrid(const TcSettings& s, const TcMeasure& m) {
  // Every start and end exactly on a point of the plain (duple) grid: a played note does this
  // about once in a few hundred times at the finest grid, a played measure of two notes
  // almost never. (Triplet points are finer and are left to the ordinary path.)
  auto onGrid = [&](int t) { return t % s.dupleUnit == 0; };
  bool any = false;
  for (const TcNote& n : m.notes) {
    // A piece whose note was moved here from just before the bar line was played off the grid.
    if (n.partnerHidden) return false;
    if (!n.tieFromPiece && (!onGrid(n.playedStart) || n.playedStart >= m.length)) return false;
    if (!n.tiesOver && !onGrid(n.playedEnd)) return false;
    any = true;
  }
  return any;
}

void CorrectMeasure(const TcSettings& s, TcMeasure& m) {
  for (TcNote& n : m.notes) {
    int unitsPerTick = kUnitsPerWhole / (m.denominator * 96);
    n.playedStart = n.startTick * unitsPerTick;
    n.playedEnd = (n.startTick + n.durationTick) * unitsPerTick;
    n.tiesOver = n.playedEnd > m.length;
    n.tieFrom = n.tieFromPiece && !n.partnerHidden;
    n.hidden = false;
    n.grace = false;
    n.graceMain = -1;
  }
  ClusterOnsets(s, m);
  if (OnTheGrid(s, m)) {
    // Entered or quantised data: every onset is already where it belongs.
    int windows = (m.length + kUnitsPerQuarter - 1) / kUnitsPerQuarter;
    m.windowTriplet.assign(windows, 0);
    for (TcNote& n : m.notes) n.onset = n.tieFromPiece ? 0 : n.playedStart;
    for (TcCluster& c : m.clusters) c.onset = c.notes.empty() ? 0 : m.notes[c.notes[0]].onset;
    SeparateVoices(s, m);
    ApplySustainPedal(m);
    DecideLengths(s, m);
    return;
  }
  MarkGraceNotes(m);
  RemoveDrift(s, m);
  ChooseWindowGrids(s, m);
  double measureSpread = m.timingSpread;
  m.timingSpread = m.snapSpread;
  SnapOnsets(s, m);
  m.timingSpread = measureSpread;
  PlaceGraceNotes(m);
  SeparateVoices(s, m);
  ApplySustainPedal(m);
  DecideLengths(s, m);
}

}  // namespace prenta
