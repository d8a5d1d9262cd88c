// Stage 2 of notation: triplet groups.
//
// A span edge that is not on the 64th-note grid can only come from a triplet grid. Every
// quarter-note window holding such an edge becomes (part of) a triplet group, written at 3/2 of
// its real length under a "3" bracket. The group takes the size the music needs: an eighth
// (triplet sixteenths beside plain ones), a quarter (triplet eighths), a half (triplet quarters)
// or a whole note (triplet halves); a larger group is chosen when a span would otherwise cross
// the group's edge from a triplet point.
//
// In compound metres a beat split into two equal notes (two dotted eighths in 6/8) is written
// as a duplet: two eighths under a "2" bracket, as copyists of songs write it.
#include <algorithm>

#include "hobrin/nt_model.h"

namespace hobrin {
namespace {

constexpr int kDupleGrid = 24;  // a 64th note: the finest duple point (ruler of 64ths)

bool OnDupleGrid(int t) { return t % kDupleGrid == 0; }

// Every edge inside a group of actual size w must sit on a quarter of the group's triplet unit
// (w / 12), or it has no sensible written value.
bool GroupFits(const NtMeasure& m, int g0, int w, bool strict) {
  if (g0 < 0 || g0 + w > m.length) return false;
  int fine = w / 12;
  for (const NtSpan& s : m.spans) {
    for (int edge : {s.start, s.end}) {
      if (edge > g0 && edge < g0 + w && (edge - g0) % fine != 0) return false;
    }
    // A span from a triplet point to a triplet point across an edge of the group (a triplet
    // quarter over the middle of a half) asks for a larger group; one that enters from a
    // plain point is simply tied at the edge. An eighth-size group takes no span across its
    // edges from a triplet point at all (strict).
    for (int g : {g0, g0 + w}) {
      bool offStart = !OnDupleGrid(s.start), offEnd = !OnDupleGrid(s.end);
      if (s.start < g && s.end > g && (strict ? offStart || offEnd : offStart && offEnd))
        return false;
    }
  }
  return true;
}

// Compound beats that hold exactly two notes, each half the beat, nothing crossing its edges.
void FindDuplets(NtMeasure& m) {
  if (!IsCompound(m)) return;
  int beat = BeatUnits(m);
  for (int b0 = 0; b0 + beat <= m.length; b0 += beat) {
    int mid = b0 + beat / 2, b1 = b0 + beat;
    bool taken = std::any_of(m.groups.begin(), m.groups.end(), [&](const NtTripletGroup& g) {
      return g.start < b1 && g.end > b0;
    });
    if (taken) continue;
    int halves = 0;
    bool clean = true;
    for (const NtSpan& s : m.spans) {
      if (s.end <= b0 || s.start >= b1) continue;
      bool half = (s.start == b0 && s.end == mid) || (s.start == mid && s.end == b1);
      if (!half || s.rest) clean = false;
      else ++halves;
    }
    if (clean && halves == 2) m.groups.push_back(NtTripletGroup{b0, b1, 2, 3});
  }
}

}  // namespace

void FindTripletGroups(NtMeasure& m) {
  m.groups.clear();
  int windows = (m.length + 383) / 384;
  std::vector<std::vector<int>> offGrid(windows);
  for (const NtSpan& s : m.spans)
    for (int edge : {s.start, s.end})
      if (edge > 0 && edge < m.length && !OnDupleGrid(edge)) offGrid[edge / 384].push_back(edge);
  std::vector<bool> grouped(windows, false);
  for (int w = 0; w < windows; ++w) {
    if (offGrid[w].empty() || grouped[w]) continue;
    int q0 = w * 384;
    // An eighth-note group when every triplet edge lies inside one half of the quarter.
    bool firstHalf = std::all_of(offGrid[w].begin(), offGrid[w].end(),
                                 [&](int e) { return e < q0 + 192; });
    bool secondHalf = std::all_of(offGrid[w].begin(), offGrid[w].end(),
                                  [&](int e) { return e > q0 + 192; });
    int start = -1, size = 0;
    if (firstHalf && GroupFits(m, q0, 192, true)) {
      start = q0, size = 192;
    } else if (secondHalf && GroupFits(m, q0 + 192, 192, true)) {
      start = q0 + 192, size = 192;
    } else {
      for (int wsize : {384, 768, 1536}) {
        int g0 = q0 / wsize * wsize;
        if (GroupFits(m, g0, wsize, false)) {
          start = g0, size = wsize;
          break;
        }
      }
    }
    if (start < 0) {
      // No clean group: a quarter group; spans crossing its edges are tied there.
      start = q0, size = std::min(384, m.length - q0);
      if (size % 3 != 0) continue;
    }
    m.groups.push_back(NtTripletGroup{start, start + size});
    for (int k = start / 384; k * 384 < start + size && k < windows; ++k) grouped[k] = true;
  }
  FindDuplets(m);
  std::sort(m.groups.begin(), m.groups.end(),
            [](const NtTripletGroup& a, const NtTripletGroup& b) { return a.start < b.start; });
}

}  // namespace hobrin
