// Stage 5 of notation: flags, beams and stems.
//
// Notes shorter than a quarter are beamed when they share a beam unit (the quarter in simple
// metres, the dotted quarter in compound ones, the whole bar of 3/8 and 2/8) or a triplet
// group, with no rest between them; a lone one keeps its flags. Each beamed note counts the
// beams joining its left and right neighbours; a note with more beams than its neighbours gets
// a stub toward the inside of the group. The stem direction of a chord or a beam group follows
// its notes' distance from the middle line: the farther extreme decides, a tie goes down.
#include <algorithm>

#include "hobrin/nt_model.h"

namespace hobrin {
namespace {

constexpr int kMiddleLine = -20;

int Direction(const NtMeasure& m, const std::vector<int>& pieces) {
  int hi = -1 << 20, lo = 1 << 20;
  for (int pi : pieces)
    for (int ni : m.spans[m.pieces[pi].span].notes) {
      hi = std::max(hi, m.notes[ni].vertical);
      lo = std::min(lo, m.notes[ni].vertical);
    }
  return (hi - kMiddleLine) >= (kMiddleLine - lo) ? -1 : 1;
}

}  // namespace

void BeamAndStem(NtMeasure& m) {
  int unit = BeamUnits(m);
  std::vector<std::vector<int>> groups;
  int lastKey = -1;
  bool open = false;
  for (int i = 0; i < static_cast<int>(m.pieces.size()); ++i) {
    NtPiece& p = m.pieces[i];
    bool rest = m.spans[p.span].rest;
    p.flags = rest ? 0 : std::max(0, p.value - 2);
    if (rest || p.flags == 0) {
      open = false;
      if (!rest) groups.push_back({i});
      continue;
    }
    // Beam key: the triplet group, or the beam unit the piece starts in.
    int key = p.group >= 0 ? 100000 + p.group : p.start / unit;
    if (open && key == lastKey) {
      groups.back().push_back(i);
    } else {
      groups.push_back({i});
    }
    open = true;
    lastKey = key;
  }
  for (const std::vector<int>& g : groups) {
    int dir = m.stemForce ? m.stemForce : Direction(m, g);
    for (int pi : g) m.pieces[pi].stemDir = m.pieces[pi].value == 0 ? 0 : dir;
    if (g.size() == 1 || m.pieces[g[0]].flags == 0) {
      NtPiece& p = m.pieces[g[0]];
      p.beamed = false;
      p.beamLeft = p.flags;
      p.beamRight = 0;
      continue;
    }
    int n = static_cast<int>(g.size());
    for (int k = 0; k < n; ++k) {
      NtPiece& p = m.pieces[g[k]];
      p.beamed = true;
      int left = k > 0 ? std::min(p.flags, m.pieces[g[k - 1]].flags) : 0;
      int right = k + 1 < n ? std::min(p.flags, m.pieces[g[k + 1]].flags) : 0;
      if (std::max(left, right) < p.flags) {
        // A stub: toward the left for the last note, else toward the right.
        if (k + 1 == n) left = p.flags; else right = p.flags;
      }
      p.beamLeft = left;
      p.beamRight = right;
    }
  }
}

}  // namespace hobrin
