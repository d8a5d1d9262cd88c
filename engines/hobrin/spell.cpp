// Stage 4 of notation: spelling, staff positions and accidentals.
//
// Pitches of the key's scale take the key's spelling. Other pitches are spelled as a raised
// scale step in sharp keys (and C major) and as a lowered one in flat keys; a double
// accidental is used only when nothing else is near. The staff position follows from the
// spelled step and the clef. Accidentals are printed where the alteration differs from the one
// in force on that line or space: the key signature, or an earlier accidental in this measure.
// A note tied over from an earlier note prints none.
#include <cstddef>
#include <map>

#include "hobrin/nt_model.h"

namespace hobrin {
namespace {

constexpr int kNaturalPc[7] = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B

// Sharps (positive) or flats (negative) of a key code.
int FifthsOfKey(int code) {
  if (code >= 22) code -= 18;  // minor keys are written as their relative major
  if (code < 6 || code > 20) return 0;  // unset (0 in a new song) or out of range: C major
  return 13 - code;
}

// Alteration the key signature gives to a step.
int KeyAlter(int fifths, int step) {
  // Order of sharps F C G D A E B, of flats B E A D G C F.
  static const int sharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
  static const int flatOrder[7] = {6, 2, 5, 1, 4, 0, 3};
  for (int i = 0; i < 7; ++i) {
    if (fifths > i && sharpOrder[i] == step) return 1;
    if (-fifths > i && flatOrder[i] == step) return -1;
  }
  return 0;
}

// Top staff line as a diatonic number (octave x 7 + step) for each clef.
int TopLine(int clef) {
  switch (clef) {
    case 1: return 3 * 7 + 5;   // bass: A3
    case 6: return 6 * 7 + 3;   // treble 8va: F6
    case 7: return 2 * 7 + 5;   // bass 8vb: A2
    default: return 5 * 7 + 3;  // treble (0, 9 and unknown codes): F5
  }
}

}  // namespace

void SpellNote(int fifths, int pitch, int* step, int* alter, int* octave) {
  int pc = pitch % 12;
  int bestStep = 0, bestAlter = 0, bestCost = 1 << 20;
  for (int s = 0; s < 7; ++s) {
    int a = pc - kNaturalPc[s];
    if (a > 6) a -= 12;
    if (a < -6) a += 12;
    if (a < -2 || a > 2) continue;
    int k = KeyAlter(fifths, s);
    int cost;
    if (a == k) {
      cost = 0;
    } else if (fifths >= 0) {
      cost = a == k + 1 ? 1 : 2;
    } else {
      cost = a == k - 1 ? 1 : 2;
    }
    if (a == 2 || a == -2) cost += 3;
    // A white key keeps its own letter unless the key itself alters another one onto it
    // (F natural in G major, not E#; E# in F# major).
    if (cost > 0 && a != 0 && (pc == 0 || pc == 2 || pc == 4 || pc == 5 || pc == 7 || pc == 9 ||
                               pc == 11))
      cost += 2;
    if (cost < bestCost) {
      bestCost = cost, bestStep = s, bestAlter = a;
    }
  }
  *step = bestStep;
  *alter = bestAlter;
  // B# belongs to the octave below its sounding C, Cb to the one above.
  *octave = (pitch - bestAlter - kNaturalPc[bestStep]) / 12 - 1;
}

void SpellNotes(NtMeasure& m) {
  int fifths = FifthsOfKey(m.keyCode);
  int top = TopLine(m.clef);
  for (NtNote& n : m.notes) {
    SpellNote(fifths, n.pitch, &n.step, &n.alter, &n.octave);
    n.vertical = (n.octave * 7 + n.step - top) * 5;
  }
  std::map<int, int> inForce;  // diatonic number -> alteration in force
  for (NtPiece& p : m.pieces) {
    const NtSpan& s = m.spans[p.span];
    p.accidental.assign(s.notes.size(), 15);
    for (size_t k = 0; k < s.notes.size(); ++k) {
      const NtNote& n = m.notes[s.notes[k]];
      if (!p.first || n.tieFrom) continue;
      int line = n.octave * 7 + n.step;
      auto it = inForce.find(line);
      int current = it != inForce.end() ? it->second : KeyAlter(fifths, n.step);
      if (n.alter != current) {
        p.accidental[k] = n.alter + 2;  // 0 bb, 1 b, 2 natural, 3 #, 4 x
        inForce[line] = n.alter;
      }
    }
  }
}

}  // namespace hobrin
