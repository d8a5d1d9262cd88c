// Stage 4 of notation: spelling, staff positions and accidentals.
//
// Notes are spelled in the key the music around the measure implies (FindLocalKey), which is
// the key signature unless the notes plainly leave it; keys are told apart as collections of
// pitch classes, so a passage in E major under a Db major signature is written in sharps. Where
// no scale holds the music (whole-tone, chromatic, atonal lines) the signature stays. Pitches
// of the key's scale take its spelling. A pitch outside it is spelled by where it goes:
// resolving a semitone up it is the raised step below (C# to D), resolving down the lowered
// step above (Db to C); without a resolution it takes the spelling that makes plain intervals
// with the notes of the key sounding with it (G# in E G# B), then with its neighbours in the
// line (C# E, not Db E); without a key it then goes by direction (sharps rising, flats
// falling); else the leading tone of a minor key is raised, a note approached by a semitone
// follows its approach, and the rest take the usual chromatic degrees (raised first and
// fourth, lowered third, sixth and seventh). A white key keeps its own letter, and a double
// accidental is used only in keys of five and more sharps or flats where the line or the
// harmony leads to it. The staff position follows from the spelled step and the clef.
// Accidentals are printed against the key signature: where the alteration differs from the
// one in force on that line or space (the signature, or an earlier accidental in this
// measure). A note tied over from an earlier note prints none.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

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

bool MinorKeyCode(int code) { return code >= 24 && code <= 38; }

int Mod12(int v) { return ((v % 12) + 12) % 12; }

// Tonic pitch class of the major key with this many sharps (positive) or flats.
int MajorTonic(int fifths) { return Mod12(7 * fifths); }

bool InScale(int tonic, int pc) {
  static const bool kMajor[12] = {true, false, true, false, true, true,
                                  false, true, false, true, false, true};
  return kMajor[Mod12(pc - tonic)];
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

// Octave of a spelled pitch: B# belongs to the octave below its sounding C, Cb to the one above.
int OctaveOf(int pitch, int step, int alter) { return (pitch - alter - kNaturalPc[step]) / 12 - 1; }

struct Spelling {
  int step = 0, alter = 0;
};

// Weights of a stretch against the key signature: how far the notes may pull away from it.
// Each fifth away from the signature costs this share of the stretch's whole weight ...
constexpr double kFifthCost = 0.04;
// ... and another key must fit better than the signature by this share before it is taken.
constexpr double kSwitchMargin = 0.15;
// Fewer pitch classes than a scale's worth say too little to leave the signature for.
constexpr int kLeastPitchClasses = 5;
// The relative minor is taken when its tonic and dominant outweigh the major's by this factor.
constexpr double kMinorFactor = 1.25;
// A scale holds the stretch clearly when what sounds inside it outweighs what sounds outside
// by this share of the whole (a quarter of the weight outside gives 0.5; a whole-tone line
// fits no scale better than 0.33, a chromatic one 0.25).
constexpr double kClearFit = 0.5;

}  // namespace

LocalKey FindLocalKey(int keyCode, const double weight[12]) {
  int declared = FifthsOfKey(keyCode);
  LocalKey key{declared, MinorKeyCode(keyCode)};
  double total = 0;
  int heard = 0;
  for (int pc = 0; pc < 12; ++pc) {
    total += weight[pc] > 0 ? weight[pc] : 0;
    heard += weight[pc] > 0;
  }
  if (heard < kLeastPitchClasses || !(total > 0)) return key;
  // Fit of a diatonic collection: what sounds inside it less what sounds outside; the raised
  // leading tone of its minor counts neither way.
  auto fit = [&](int fifths) {
    int tonic = MajorTonic(fifths);
    double in = 0, out = 0;
    for (int pc = 0; pc < 12; ++pc) {
      double w = weight[pc] > 0 ? weight[pc] : 0;
      if (InScale(tonic, pc)) in += w;
      else if (pc != Mod12(tonic + 8)) out += w;
    }
    return in - out;
  };
  // Keys are compared as collections of pitch classes: a distance on the circle of fifths
  // taken either way round, so that a flat key moving to the sharp side (Db major to E major,
  // which would be Fb major) is three fifths away, not nine. Each collection is written with
  // the signature nearest the declared one that has at most seven sharps or flats.
  auto written = [&](int c) {
    int f = c - 12;  // -12 .. -1, then +12 apart
    int chosen = 0, gap = 1 << 20;
    for (; f <= 7; f += 12) {
      if (f < -7) continue;
      int g = std::abs(f - declared);
      if (g < gap || (g == gap && (std::abs(f) < std::abs(chosen) || (std::abs(f) == std::abs(chosen) && f > 0))))
        chosen = f, gap = g;
    }
    return chosen;
  };
  auto distance = [&](int f) {
    int d = Mod12(f - declared);
    return std::min(d, 12 - d);
  };
  double declaredFit = fit(declared);
  double bestScore = declaredFit;
  int best = declared;
  for (int c = 0; c < 12; ++c) {
    int f = written(c);
    if (f == declared) continue;
    double score = fit(f) - kFifthCost * distance(f) * total;
    if (score > bestScore + 1e-9) bestScore = score, best = f;
  }
  if (best != declared && bestScore < declaredFit + kSwitchMargin * total) best = declared;
  // Music that no scale holds well (whole-tone, chromatic, atonal lines) names no key to move
  // to: the signature stays and its chromatic notes are spelled by their lines.
  if (fit(best) < kClearFit * total) {
    key.clear = false;
    return key;
  }
  key.fifths = best;
  int tonic = MajorTonic(best);
  auto w = [&](int pc) { return weight[Mod12(pc)] > 0 ? weight[Mod12(pc)] : 0; };
  double minorWeight = w(tonic + 9) + w(tonic + 4);
  double majorWeight = w(tonic) + w(tonic + 7);
  key.minor = (best == declared && key.minor) || minorWeight > kMinorFactor * majorWeight;
  return key;
}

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
  *octave = OctaveOf(pitch, bestStep, bestAlter);
}

namespace {

// Pitches struck at one onset.
struct Struck {
  const int* begin = nullptr;
  const int* end = nullptr;
  bool Has(int pitch) const { return std::find(begin, end, pitch) != end; }
};

// Direction a note goes or comes from by a semitone: +1 up, -1 down, 0 neither or both.
int SemitoneDirection(int pitch, Struck others) {
  bool up = others.Has(pitch + 1), down = others.Has(pitch - 1);
  return up == down ? 0 : (up ? 1 : -1);
}

// Spelling of a pitch outside the local key's scale. next / previous: the pitches struck at
// the next and at the previous onset.
// A heard note already spelled: its step and pitch.
struct Heard {
  int step, pitch;
};

// The interval a spelling makes with a spelled note: +1 a plain (perfect, major or minor)
// one, -1 an augmented or diminished one other than the tritone (which both spellings of a
// chord's seventh give), 0 the same pitch or a note not spelled yet.
int Plainness(int step, int pitch, const Heard& h) {
  static const int kPlain[7][2] = {{0, 0}, {1, 2}, {3, 4}, {5, 5}, {7, 7}, {8, 9}, {10, 11}};
  if (h.pitch == pitch || h.step < 0) return 0;
  bool up = pitch > h.pitch;
  int letters = ((up ? step - h.step : h.step - step) % 7 + 7) % 7;
  int semis = Mod12(up ? pitch - h.pitch : h.pitch - pitch);
  if (semis == 6) return 0;
  return semis == kPlain[letters][0] || semis == kPlain[letters][1] ? 1 : -1;
}

// How well a spelling sits with the notes sounding with it.
int Consonance(int step, int pitch, const std::vector<Heard>& with) {
  int score = 0;
  for (const Heard& h : with) score += Plainness(step, pitch, h);
  return score;
}

// Melodic plainness of a spelling against its spelled neighbours in the line: +1 for each
// plain interval, -1 for each augmented or diminished one (C# to Eb, not Db to Eb). A note
// reached by a semitone and left by a leap is that semitone's other letter (A G# E, not A Ab
// E); reached by a semitone and left by none, which letter it is the approach decides.
int MelodicPlainness(int step, int pitch, const Heard* before, const Heard* after) {
  int score = 0;
  bool leaps = after && std::abs(after->pitch - pitch) > 2;
  if (before && (std::abs(before->pitch - pitch) != 1 || leaps)) score += Plainness(step, pitch, *before);
  if (after && std::abs(after->pitch - pitch) != 1) score += Plainness(step, pitch, *after);
  return score;
}

Spelling SpellChromatic(const LocalKey& key, int pitch, Struck next, Struck previous,
                        const std::vector<Heard>& with, const Heard* before, const Heard* after) {
  int tonic = MajorTonic(key.fifths);
  int pc = Mod12(pitch);
  int o;
  Spelling low, high;  // the step below raised, the step above lowered
  SpellNote(key.fifths, pitch + 11, &low.step, &low.alter, &o);  // the pitch class below
  ++low.alter;
  SpellNote(key.fifths, pitch + 1, &high.step, &high.alter, &o);
  --high.alter;
  // A double accidental only in keys of five and more sharps or flats, and there only for a
  // note that leads on by a semitone its way (F## to G# in B major), the leading tone of the
  // relative minor (C## in F# major) or a note whose chord asks for it; a white key otherwise
  // keeps its letter (G, not F##, in F# major).
  bool lowOk = low.alter <= 1, highOk = high.alter >= -1;
  if (std::abs(key.fifths) >= 5 && lowOk != highOk && low.alter <= 2 && high.alter >= -2) {
    int d = SemitoneDirection(pitch, next);
    if (d != 0) return d > 0 ? low : high;
    if (!lowOk && key.minor && Mod12(pc - tonic) == 8) return low;
    int chord = Consonance(low.step, pitch, with) - Consonance(high.step, pitch, with);
    if (chord != 0) return chord > 0 ? low : high;
  }
  if (lowOk != highOk) return lowOk ? low : high;
  if (!lowOk) {
    Spelling s;
    SpellNote(key.fifths, pitch, &s.step, &s.alter, &o);
    return s;
  }
  if (int d = SemitoneDirection(pitch, next)) return d > 0 ? low : high;
  int chord = Consonance(low.step, pitch, with) - Consonance(high.step, pitch, with);
  if (chord != 0) return chord > 0 ? low : high;
  int line = MelodicPlainness(low.step, pitch, before, after) -
             MelodicPlainness(high.step, pitch, before, after);
  if (line != 0) return line > 0 ? low : high;
  if (!key.clear) {  // without a key: sharps rising, flats falling
    if (after && after->pitch != pitch) return after->pitch > pitch ? low : high;
    if (before && before->pitch != pitch) return before->pitch < pitch ? low : high;
  }
  int degree = Mod12(pc - tonic);
  if (key.minor && degree == 8) return low;  // the leading tone of the relative minor
  if (int d = SemitoneDirection(pitch, previous)) return d < 0 ? low : high;
  // Otherwise the plainer sign (a white key keeps its letter), then the usual degree.
  if (std::abs(low.alter) != std::abs(high.alter))
    return std::abs(low.alter) < std::abs(high.alter) ? low : high;
  switch (degree) {
    case 1: case 6: return low;
    case 8: return key.minor ? low : high;
    default: return high;  // 3, 10
  }
}

}  // namespace

void SpellPitches(NtMeasure& m) {
  // Without a context one measure is too little to judge a key by: the signature's is taken.
  static const double kNoWeight[12] = {};
  LocalKey key = FindLocalKey(m.keyCode, m.haveContext ? m.contextWeight : kNoWeight);
  int tonic = MajorTonic(key.fifths);
  // The pitches in time order and where each onset's begin, with the notes they belong to.
  struct Sounding {
    int onset, pitch, index;
    bool operator<(const Sounding& o) const {
      return onset != o.onset ? onset < o.onset : (pitch != o.pitch ? pitch < o.pitch : index < o.index);
    }
  };
  std::vector<Sounding> timeline;
  std::vector<int> pitches, groups;
  auto gather = [&] {
    for (size_t i = 0; i < m.notes.size(); ++i)
      timeline.push_back({m.notes[i].onset, m.notes[i].pitch, static_cast<int>(i)});
    std::sort(timeline.begin(), timeline.end());
    for (size_t i = 0; i < timeline.size(); ++i) {
      if (i == 0 || timeline[i].onset != timeline[i - 1].onset) groups.push_back(static_cast<int>(i));
      pitches.push_back(timeline[i].pitch);
    }
    groups.push_back(static_cast<int>(timeline.size()));
  };
  auto group = [&](size_t g) { return Struck{pitches.data() + groups[g], pitches.data() + groups[g + 1]}; };
  Struck afterBar{m.nextPitches.data(), m.nextPitches.data() + m.nextPitches.size()};
  bool anyChromatic = false;
  for (NtNote& n : m.notes) {
    if (InScale(tonic, Mod12(n.pitch))) SpellNote(key.fifths, n.pitch, &n.step, &n.alter, &n.octave);
    else anyChromatic = true;
  }
  m.spelled = true;
  if (!anyChromatic) return;
  gather();
  // A chromatic note is spelled against its neighbours in the line, so they go in time order,
  // each seeing the ones before it already spelled.
  std::vector<char> done(m.notes.size(), 1);
  std::vector<size_t> chromatic;
  for (const Sounding& t : timeline) {
    if (InScale(tonic, Mod12(t.pitch))) continue;
    chromatic.push_back(static_cast<size_t>(t.index));
    done[static_cast<size_t>(t.index)] = 0;
  }
  // The spelled note of a group nearest a pitch (the neighbour in the line); step -1 when the
  // nearest is not spelled yet.
  auto neighbour = [&](size_t g, int pitch) {
    Heard h{-1, -1};
    int gap = 1 << 20;
    for (int k = groups[g]; k < groups[g + 1]; ++k) {
      const Sounding& t = timeline[static_cast<size_t>(k)];
      if (std::abs(t.pitch - pitch) >= gap) continue;
      gap = std::abs(t.pitch - pitch);
      const NtNote& q = m.notes[static_cast<size_t>(t.index)];
      h = Heard{done[static_cast<size_t>(t.index)] ? q.step : -1, q.pitch};
    }
    return h;
  };
  std::vector<Heard> with;
  for (size_t i : chromatic) {
    NtNote& n = m.notes[i];
    // The notes of the key struck with it.
    with.clear();
    for (const NtNote& q : m.notes)
      if (q.onset == n.onset && InScale(tonic, Mod12(q.pitch)))
        with.push_back({q.step, q.pitch});
    // The notes it goes to and comes from, past repetitions of its own pitch.
    auto repeats = [&](Struck v) { return v.Has(n.pitch) && SemitoneDirection(n.pitch, v) == 0; };
    size_t count = groups.size() - 1;
    size_t at = std::upper_bound(groups.begin(), groups.end() - 1, n.onset,
                                 [&](int onset, int g) { return onset < timeline[static_cast<size_t>(g)].onset; }) -
                groups.begin() - 1;
    size_t after = at + 1;
    while (after < count && repeats(group(after))) ++after;
    size_t before = at;
    while (before > 0 && repeats(group(before - 1))) --before;
    Struck next = after < count ? group(after) : afterBar;
    Struck previous = before > 0 ? group(before - 1) : Struck{};
    // Its neighbours in the line: the nearest notes before and after (after the bar line, a
    // pitch without a spelling).
    Heard comeFrom{-1, -1}, goTo{-1, -1};
    if (before > 0) comeFrom = neighbour(before - 1, n.pitch);
    if (after < count) {
      goTo = neighbour(after, n.pitch);
    } else {
      for (int p : m.nextPitches)
        if (goTo.pitch < 0 || std::abs(p - n.pitch) < std::abs(goTo.pitch - n.pitch)) goTo.pitch = p;
    }
    Spelling s = SpellChromatic(key, n.pitch, next, previous, with, comeFrom.pitch >= 0 ? &comeFrom : nullptr,
                                goTo.pitch >= 0 ? &goTo : nullptr);
    n.step = s.step;
    n.alter = s.alter;
    n.octave = OctaveOf(n.pitch, s.step, s.alter);
    done[i] = 1;
  }
}

void SpellNotes(NtMeasure& m) {
  int fifths = FifthsOfKey(m.keyCode);
  int top = TopLine(m.clef);
  if (!m.spelled) SpellPitches(m);
  for (NtNote& n : m.notes) n.vertical = (n.octave * 7 + n.step - top) * 5;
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
