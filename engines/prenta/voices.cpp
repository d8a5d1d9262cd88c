// Stage 2b of time correction: staves and voices.
//
// On a grand staff every note goes to the upper (treble) or the lower (bass) staff: a split
// pitch is chosen per measure as the one that needs the fewest ledger lines, so a left hand that
// climbs or a right hand that dives moves the split with it; the notes of a chord then part
// where the hands do (neither hand's part wider than an octave, few ledger lines, few notes far
// across the split). On each staff, a note that is held through a later, shorter note of the
// same staff (a bass under moving chords, a melody over an accompaniment) cannot share one line
// with it: the staff then gets two voices, the held notes (with the notes struck with them on
// their side) in one, everything else in the other. The upper voice is voice 1. A staff where
// nothing is held keeps one voice, so a single line is written as before.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "prenta/tc_model.h"

namespace prenta {
namespace {

// A note is held through another when it sounds on to the other's end (within a 32nd) and at
// least a 16th past the other's start: legato overlaps and release jitter stay below that.
constexpr int kEndTolerance = 48;
constexpr int kLeastOverlap = 96;

// Ledger lines (counted in semitones past the staff's outer notes) a pitch needs on the treble
// and on the bass staff.
int TrebleCost(int p) { return std::max(0, 62 - p) + std::max(0, p - 81); }
int BassCost(int p) { return std::max(0, p - 60) + std::max(0, 40 - p); }

// One hand spans about an octave: the notes of a chord that one staff takes lie within it.
constexpr int kHandReach = 12;
constexpr long kBeyondReach = 100;
// A note on the far side of the measure's split costs this much per semitone.
constexpr long kPastSplit = 2;

// Where a chord (notes low to high) parts between the staves: the first k notes go to the
// lower staff. Each note costs its ledger lines and its distance past the measure's split, a
// staff's part of the chord wider than a hand much more. Returns k and its cost.
std::pair<size_t, long> ChordCut(const TcMeasure& m, const std::vector<int>& chord, int split) {
  size_t bestK = 0;
  long best = -1;
  // Costs of every note on the upper staff, then moved down one by one: one pass.
  long cost = 0;
  for (int i : chord) {
    int p = m.notes[i].pitch;
    cost += TrebleCost(p) + kPastSplit * std::max(0, split - p);
  }
  for (size_t k = 0; k <= chord.size(); ++k) {
    if (k > 0) {
      int p = m.notes[chord[k - 1]].pitch;
      cost += BassCost(p) + kPastSplit * std::max(0, p - split + 1) -
              (TrebleCost(p) + kPastSplit * std::max(0, split - p));
    }
    long total = cost;
    if (k > 0 && m.notes[chord[k - 1]].pitch - m.notes[chord[0]].pitch > kHandReach)
      total += kBeyondReach;
    if (k < chord.size() && m.notes[chord.back()].pitch - m.notes[chord[k]].pitch > kHandReach)
      total += kBeyondReach;
    if (best < 0 || total < best) best = total, bestK = k;
  }
  return {bestK, best};
}

bool HeldThrough(const TcNote& a, const TcNote& b) {
  return b.onset > a.onset && a.playedEnd >= b.playedEnd - kEndTolerance &&
         a.playedEnd - b.playedStart >= kLeastOverlap;
}

void SplitStaff(TcMeasure& m, const std::vector<int>& idx) {
  int under = 0, over = 0;
  std::vector<int> heldUnder, heldOver;
  for (int i : idx) {
    bool u = false, o = false;
    for (int j : idx) {
      if (!HeldThrough(m.notes[i], m.notes[j])) continue;
      if (m.notes[i].pitch < m.notes[j].pitch) u = true;
      if (m.notes[i].pitch > m.notes[j].pitch) o = true;
    }
    if (u) heldUnder.push_back(i), ++under;
    if (o) heldOver.push_back(i), ++over;
  }
  if (!under && !over) return;
  // The held notes go to the side they lie on, the notes struck with them that lie beyond
  // them go along; all others form the other voice.
  bool lowerHeld = under >= over;
  std::vector<int> held = lowerHeld ? heldUnder : heldOver;
  // The held voice is one line: a held note that sounds on into the next one leaves that one
  // to the other voice (a held line keeps its longest note first).
  std::stable_sort(held.begin(), held.end(), [&](int a, int b) {
    const TcNote& x = m.notes[a];
    const TcNote& y = m.notes[b];
    if (x.onset != y.onset) return x.onset < y.onset;
    return lowerHeld ? x.pitch < y.pitch : x.pitch > y.pitch;
  });
  std::vector<char> inHeld(m.notes.size(), 0);
  int lineEnd = -1 << 20, lineOnset = -1;
  for (int h : held) {
    const TcNote& a = m.notes[h];
    // Held notes struck and released together form one chord of the line.
    bool chord = a.onset == lineOnset && std::abs(a.playedEnd - lineEnd) <= kEndTolerance;
    if (!chord && a.playedStart < lineEnd - kEndTolerance) continue;
    if (!chord) lineOnset = a.onset;
    lineEnd = std::max(lineEnd, a.playedEnd);
    inHeld[h] = 1;
    for (int j : idx) {
      const TcNote& a = m.notes[h];
      const TcNote& b = m.notes[j];
      if (b.onset == a.onset && (lowerHeld ? b.pitch <= a.pitch : b.pitch >= a.pitch)) inHeld[j] = 1;
    }
  }
  int heldCount = 0;
  for (int i : idx) heldCount += inHeld[i];
  if (heldCount == 0 || heldCount == static_cast<int>(idx.size())) return;
  for (int i : idx) m.notes[i].voice = (inHeld[i] != 0) == lowerHeld ? 2 : 1;
}

// The notes struck together (hidden and grace notes left out), each chord low to high.
std::vector<std::vector<int>> StruckChords(const TcMeasure& m) {
  std::vector<std::vector<int>> chords;
  std::vector<int> order;
  for (size_t i = 0; i < m.notes.size(); ++i)
    if (!m.notes[i].hidden && !m.notes[i].grace) order.push_back(static_cast<int>(i));
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const TcNote& x = m.notes[a];
    const TcNote& y = m.notes[b];
    return x.onset != y.onset ? x.onset < y.onset : x.pitch < y.pitch;
  });
  for (size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || m.notes[order[k]].onset != m.notes[order[k - 1]].onset) chords.emplace_back();
    chords.back().push_back(order[k]);
  }
  return chords;
}

}  // namespace

int StaffSplitPitch(const TcMeasure& m) {
  std::vector<std::vector<int>> chords = StruckChords(m);
  int best = 60;
  long bestCost = -1;
  for (int split = 48; split <= 72; ++split) {
    long cost = 0;
    for (const std::vector<int>& c : chords) cost += ChordCut(m, c, split).second;
    // Ties go to the split nearest middle C.
    cost = cost * 64 + std::abs(split - 60);
    if (bestCost < 0 || cost < bestCost) bestCost = cost, best = split;
  }
  return best;
}

void SeparateVoices(const TcSettings& s, TcMeasure& m) {
  for (TcNote& n : m.notes) n.voice = n.staff = 1;
  if (m.grandStaff && (s.voiceOptions & TcGrandStaff)) {
    int split = StaffSplitPitch(m);
    for (TcNote& n : m.notes) n.staff = n.pitch >= split ? 1 : 2;
    // The notes struck together part where the hands do.
    for (const std::vector<int>& c : StruckChords(m)) {
      size_t k = ChordCut(m, c, split).first;
      for (size_t i = 0; i < c.size(); ++i) m.notes[c[i]].staff = i < k ? 2 : 1;
    }
  }
  if (!(s.voiceOptions & TcVoicesPerStaff)) return;
  for (int staff = 1; staff <= 2; ++staff) {
    std::vector<int> idx;
    for (size_t i = 0; i < m.notes.size(); ++i)
      if (!m.notes[i].hidden && !m.notes[i].grace && m.notes[i].staff == staff)
        idx.push_back(static_cast<int>(i));
    if (idx.size() >= 2) SplitStaff(m, idx);
  }
}

}  // namespace prenta
