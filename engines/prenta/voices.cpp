// Stage 2b of time correction: staves and voices.
//
// On a grand staff every note goes to the upper (treble) or the lower (bass) staff: the split
// pitch is chosen per measure as the one that needs the fewest ledger lines, so a left hand that
// climbs or a right hand that dives moves the split with it. On each staff, a note that is held
// through a later, shorter note of the same staff (a bass under moving chords, a melody over an
// accompaniment) cannot share one line with it: the staff then gets two voices, the held notes
// (with the notes struck with them on their side) in one, everything else in the other. The
// upper voice is voice 1. A staff where nothing is held keeps one voice, so a single line is
// written as before.
#include <algorithm>
#include <cstdlib>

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

}  // namespace

int StaffSplitPitch(const TcMeasure& m) {
  int best = 60;
  long bestCost = -1;
  for (int split = 48; split <= 72; ++split) {
    long cost = 0;
    for (const TcNote& n : m.notes) cost += n.pitch >= split ? TrebleCost(n.pitch) : BassCost(n.pitch);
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
