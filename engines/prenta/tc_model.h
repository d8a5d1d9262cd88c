// The time-correction engine's working model of one measure, shared by its stages:
//   triplets.cpp   chooses, per quarter-note window, the duple or the triplet grid
//   quantise.cpp   groups chord onsets and snaps them onto the chosen grid
//   durations.cpp  decides each note's notated length (legato, lengthened, or followed by a rest)
// Times are exact integers in units of 1/1536 whole note (prenta.h).
#pragma once

#include <cstdint>
#include <vector>

#include "prenta/prenta.h"

namespace prenta {

struct TcSettings {
  int dupleUnit = 96;      // finest duple grid step (units): 96 = sixteenths
  int tripletUnit = 0;     // finest triplet grid step, 0 when the ruler is not a triplet grid
  int notePosition = 15;   // stored value: percent x 96 / 100 (0..192)
  int restRemoval = 24;    // stored value: percent x 96 / 100 (0..192)
  int noteDuration = 65;   // percent, 25..100
  int fourth = 0;
  int songFlag = 0;
  int voiceOptions = TcVoicesPerStaff;  // TC_InitVoiceOptions
};

struct TcNote {
  // As fed.
  int startTick = 0;
  int durationTick = 0;
  int pitch = 0;
  int sourceOffset = 0;
  bool tieFromPiece = false;   // a piece at tick 0 continuing a note of the previous measure
  bool partnerHidden = false;  // ... whose partner was moved into this measure
  int chainBefore = 0;         // a tie piece: written units of its note before the bar line
                               // (0 unknown), as the program handed it in
  uint8_t packed47 = 0, packed1215 = 0, packed03 = 0, packed811 = 0;
  uint8_t eventBits = 0;
  // Derived.
  int playedStart = 0;         // units
  int playedEnd = 0;           // units (may lie past the measure end)
  bool tiesOver = false;       // sounds past the bar line
  int cluster = -1;            // index of its onset cluster
  // Results.
  int onset = 0;               // units
  int length = 0;              // units inside the measure
  bool tieFrom = false;
  bool hidden = false;
  bool grace = false;          // a grace note before the note graceMain: no time of its own
  int graceMain = -1;
  int voice = 1;               // 1 upper (stems up when two share the staff), 2 lower
  int staff = 1;               // 1, or 2 the lower staff of a grand staff
};

// Notes that start together (a chord, or the notes of one onset).
struct TcCluster {
  int playedOnset = 0;   // mean performed onset, units
  int onset = 0;         // snapped onset, units
  bool fixedAtZero = false;  // a tie continuation: its onset is the bar line
  std::vector<int> notes;
};

struct TcMeasure {
  int numerator = 4;
  int denominator = 4;
  int length = 1536;                 // units
  std::vector<TcNote> notes;
  std::vector<TcCluster> clusters;   // in onset order after quantising
  std::vector<uint8_t> windowTriplet;  // per quarter-note window: 1 = triplet grid chosen
  int drift = 0;                     // units the performance was moved back by (RemoveDrift)
  double timingSpread = 12.0;        // estimated timing error of the player (units, 1 sd)
  double toldSpread = 0;             // ContextSpread: the scatter the neighbours show, 0 unknown
  double snapSpread = 12.0;          // ... as snapping allows it, the neighbouring measures told
  int nextOnset = -1;                // units from the bar line to the next played onset, -1 unknown
  bool grandStaff = false;           // TC_PutStaffLayout: the track is written on two staves
  int tempo10 = 0;                   // TC_PutTempo: beats per minute x 10, 0 unknown
  int articulation = 0;              // TC_PutArticulation: shortest held share (%), 0 unknown
  struct PedalSpan {
    int down, up;                    // units; up may lie past the measure
  };
  std::vector<PedalSpan> pedal;      // TC_PutPedal: where the sustain pedal is held
  // Onsets of the neighbouring measures (TC_PutContextOnset): where that measure's bar line
  // lies from this one's, and the onset from that bar line, both in units.
  struct ContextOnset {
    int barStart = 0;
    int units = 0;
  };
  std::vector<ContextOnset> context;
};

// The grid points of one window, with the cost of using each (its metrical weight).
int PointLevel(int unitsIntoWindow, bool triplet);
double LevelCost(const TcSettings& s, int level, bool triplet);

// Stage 1 (triplets.cpp): for every quarter-note window choose duple or triplet grid from the
// performed onsets that fall inside it.
void ChooseWindowGrids(const TcSettings& s, TcMeasure& m);

// Stage 2 (quantise.cpp): cluster onsets, snap every cluster onto its window's grid.
void ClusterOnsets(const TcSettings& s, TcMeasure& m);
// True when every note starts and ends exactly on the ruler grid (entered or quantised data).
bool OnTheGrid(const TcSettings& s, const TcMeasure& m);
void RemoveDrift(const TcSettings& s, TcMeasure& m);
// The drift of a measure's performed onsets (units from its bar line) against the click: their
// median deviation from the nearest eighth, shrunk when fewer than three tell.
int MeasureDrift(const TcSettings& s, const std::vector<int>& onsets);

// The player's scatter of onsets (units, 1 sd) that this measure's onsets and those of the
// measures around it show, the drift taken out; 0 when none were told or too few to tell.
double ContextSpread(const TcMeasure& m);
void SnapOnsets(const TcSettings& s, TcMeasure& m);
// The cheapest grid point for a performed time t (units) under the measure's window choices,
// restricted to the open range (lo, hi]; returns -1 when there is none. fineSurcharge is added
// to the cost of the points finer than an eighth (an onset far from its neighbours).
int SnapPoint(const TcSettings& s, const TcMeasure& m, int t, int lo, int hi,
              double fineSurcharge = 0);
// Cost of snapping a performed time to a grid point, in units of tolerance squared.
double SnapCost(const TcMeasure& m, int t, int point);

// Stage 2b (voices.cpp): the staff of every note on a grand staff (the split chosen for the
// measure's passage) and, on each staff, the upper and the lower voice where a note is held
// while others move.
void SeparateVoices(const TcSettings& s, TcMeasure& m);
// 0..3: the lower voice adds 1, the lower staff 2.
inline int VoiceKey(const TcNote& n) { return (n.voice == 2 ? 1 : 0) + (n.staff == 2 ? 2 : 0); }
// The staff split of a grand-staff measure: single notes at or above the pitch go to the upper
// staff (chords part around it where the hands do).
int StaffSplitPitch(const TcMeasure& m);

// Performances (performance.cpp). How far apart the notes of one chord may be played: always
// joined within SameOnsetUnits, and within ChordSpreadUnits while the earlier notes still sound
// (about 25 and 40 ms at the measure's tempo, never less than the fixed grid-based limits).
int SameOnsetUnits(const TcMeasure& m);
int ChordSpreadUnits(const TcMeasure& m);
// A rolled chord (an arpeggio: three or more notes struck one after another in one direction,
// quickly, and held together) is one chord at its first onset.
void MergeArpeggios(TcMeasure& m);
// A grace note (a single note played very short, just before a longer note, apart from the
// notes before it) is written before that note and takes no time: it leaves its cluster here
// (played measures only) and takes its main note's onset once that is snapped.
void MarkGraceNotes(TcMeasure& m);
void PlaceGraceNotes(TcMeasure& m);
// Notes whose key is released while the sustain pedal is held sound on until the pedal lifts
// (never past the bar line): their written length is decided on what sounds. Call after
// SeparateVoices, which reads what the fingers hold.
void ApplySustainPedal(TcMeasure& m);

// Stage 3 (durations.cpp): notated lengths.
void DecideLengths(const TcSettings& s, TcMeasure& m);

// The full pass over one measure.
void CorrectMeasure(const TcSettings& s, TcMeasure& m);

// The settings the engine holds now (as TC_InitRulerResolution and TC_InitTuningVariables left
// them), for the program's own checks.
const TcSettings& EngineSettings();

}  // namespace prenta
