// The notation engine's working model of one measure, shared by its stages:
//   chords.cpp          notes with one onset become a chord; gaps become rest spans
//   triplet_groups.cpp  spans that fall on the triplet grid are gathered into triplet groups;
//                       a compound beat halved by two notes becomes a duplet
//   split_tie.cpp       every span is cut into written values that show the metre (ties)
//   spell.cpp           spelled pitch, staff position and accidental of every head
//   beam.cpp            flags and beams by beat, stem direction and chord stem order
// Times are exact integers in units of 1/1536 whole note (prenta.h).
#pragma once

#include <cstdint>
#include <vector>

namespace hobrin {

struct NtNote {
  int onset = 0;
  int length = 0;
  int pitch = 60;
  int source = 0;
  bool tieFrom = false;   // continues from the previous measure
  bool tieTo = false;     // continues into the next measure
  bool hidden = false;    // belongs to the next measure (attribute 21)
  bool grace = false;     // a grace note before the note at its onset: no time of its own
  int voiceStaff = 0;     // prenta's voice and staff byte: bit 0 lower voice, bit 1 lower staff,
                          // bit 2 the measure is on a grand staff
  uint8_t packed47 = 0, packed1215 = 0, packed03 = 0, packed811 = 0, eventBits = 0;
  // Spelling (spell.cpp).
  int step = 0;           // 0 C .. 6 B
  int alter = 0;          // -2 .. 2
  int octave = 4;
  int vertical = 0;       // staff position
};

// A stretch of the measure: a chord (notes) or a rest.
struct NtSpan {
  int start = 0;
  int end = 0;
  bool rest = false;
  std::vector<int> notes;  // indices into notes, low to high
};

// A tuplet group: a triplet (3 in the time of 2, written at 3/2 of its actual length) or,
// in compound metres, a duplet (2 in the time of 3, written at 2/3).
struct NtTripletGroup {
  int start = 0;
  int end = 0;      // actual time
  int actual = 3;   // notes of the bracket ...
  int normal = 2;   // ... in the time of this many
};

// One written value: a piece of a span.
struct NtPiece {
  int span = 0;
  int start = 0;
  int end = 0;
  int value = 2;          // 0 whole, 1 half, 2 quarter, 3 eighth, 4 16th, 5 32nd, 6 64th
  int dots = 0;
  int group = -1;         // triplet group, -1 none
  int groupIndex = 0;     // place in its group
  bool first = true;      // first piece of its span
  bool last = true;       // last piece of its span
  bool measureRest = false;
  // Beams and stems (beam.cpp).
  int flags = 0;          // flags the value carries: eighth 1, 16th 2 ...
  bool beamed = false;
  int beamLeft = 0, beamRight = 0;
  int stemDir = 0;        // +1 up, -1 down, 0 none
  std::vector<int> accidental;  // per chord note: packed code, 15 none (spell.cpp)
};

struct NtMeasure {
  int numerator = 4;
  int denominator = 4;
  int length = 1536;
  int keyCode = 13;
  int clef = 0;
  bool keyChange = false;
  uint32_t songFlag = 0;
  int ticksPerDivision = 24;
  // Set when the measure is one voice of a staff shared by two (voices.cpp): every stem goes
  // this way (+1 up, -1 down) and rests move out of the other voice's way (staff steps).
  int stemForce = 0;
  int restShift = 0;
  bool quietRests = false;  // the voice with fewer notes shows no rests (it enters and leaves)
  // Spelling context (NT_PutSpellingContext); without it the key signature's key is taken.
  bool haveContext = false;
  double contextWeight[12] = {};
  std::vector<int> nextPitches;  // struck first after the bar line
  bool spelled = false;          // steps and alterations set (SpellPitches)
  std::vector<NtNote> notes;
  std::vector<NtSpan> spans;
  std::vector<NtTripletGroup> groups;
  std::vector<NtPiece> pieces;
};

// Metre helpers (split_tie.cpp).
bool IsCompound(const NtMeasure& m);
int BeatUnits(const NtMeasure& m);       // the felt beat: dotted in compound metres
int BeamUnits(const NtMeasure& m);       // the span one beam group may cover

void BuildSpans(NtMeasure& m);
void FindTripletGroups(NtMeasure& m);  // triplets, then duplets
void SplitSpans(NtMeasure& m);
// Step, alteration and octave of every note, from all the notes of the measure together (a
// measure split into voices is spelled before the split, so voices change no spelling).
void SpellPitches(NtMeasure& m);
// Staff positions and accidentals (spelling first unless done).
void SpellNotes(NtMeasure& m);
// Spelling of one pitch in a key of the given sharps (positive) or flats (negative).
void SpellNote(int fifths, int pitch, int* step, int* alter, int* octave);

// The key a stretch of music implies: the diatonic collection (sharps or flats) that best
// holds the time each pitch class sounds, with the key signature as the prior; a minor key
// when the relative minor's tonic and dominant outweigh the major's.
struct LocalKey {
  int fifths = 0;
  bool minor = false;
  bool clear = true;  // false: no scale holds the notes well (the signature's key is kept)
};
LocalKey FindLocalKey(int keyCode, const double weight[12]);
void BeamAndStem(NtMeasure& m);

// Written value of an exact length: value code and dots, or false when no single value fits.
bool WrittenValue(int writtenUnits, int* value, int* dots);

void NotateMeasure(NtMeasure& m);

// voices.cpp: the voice and staff parts of a measure, each a measure of its own to notate.
struct NtVoicePart {
  int voiceStaff = 0;   // bit 0 the lower voice, bit 1 the lower staff, bit 2 a grand staff
  NtMeasure measure;
};
// One part when every note is in the upper voice of the upper staff (the measure as it is);
// else one per voice in use, and on a grand staff a rest for a staff without notes.
std::vector<NtVoicePart> SplitVoices(const NtMeasure& m);
// The clef a staff of a grand staff is read in: the upper staff in the measure's clef when that
// is a treble clef, else in the treble clef; the lower one in the bass clef (or the measure's
// own bass clef).
int StaffClef(int measureClef, int staff);

}  // namespace hobrin
