// Writing notes into the score: the palette's state, the pitch under a staff position, and
// note entry by mouse and by step entry.
//
//   EntryState, Entry(), ResetEntry      tool, note value, dot, triplet, accidental, lengths,
//                                        fill percent, velocities, Tie to Last Note
//   PressPalette                         what a palette button does
//   StepLengthOf, GridStepOf, SlotTicks, FilledDuration   the length rules
//   PitchAtStep                          staff step + clef + key -> MIDI pitch
//   EnterNote                            insert one note at a measure and tick (mouse entry)
//   StepEntry                            one key of step entry at the song position
//   TieToLastNote                        the tie step of "Tie to Last Note"
//
// Results: 0 success; a message id (65462, 65442) when the user was told why nothing
// happened; 1 for a failure of the song store (the measure is unchanged).
#pragma once

#include <cstdint>

namespace nv {

enum PaletteButton : int {
  kPalSelect = 0,
  kPalNoteAdd = 1,
  kPalDelete = 2,
  kPalPasteBlock = 3,
  kPalWave = 4,
  kPalWhole = 5,
  kPalHalf = 6,
  kPalQuarter = 7,
  kPalEighth = 8,
  kPalSixteenth = 9,
  kPalThirtySecond = 10,
  kPalSharp = 11,
  kPalFlat = 12,
  kPalNatural = 13,
  kPalDot = 14,
  kPalTriplet = 15,
  // Beside the sixteen: the lyric and text tools and the Tie to Last Note switch.
  kPalLyric = 16,
  kPalText = 17,
  kPalTie = 18,
  kPaletteButtons = 19
};

// The tools (InputMode values): the five of the route list, then lyric and text.
enum EntryTool : int {
  kToolSelect = 0,
  kToolNoteAdd = 1,
  kToolDelete = 2,
  kToolPasteBlock = 3,
  kToolWave = 4,
  kToolLyric = 5,
  kToolText = 6
};

enum Accidental : int { kAccNone = 0, kAccSharp = 1, kAccFlat = 2, kAccNatural = 3 };

constexpr uint16_t kMsgNeedTripletRuler = 65442;
constexpr uint16_t kMsgEditLoopMeasure = 65462;

struct EntryState {
  int tool = kToolSelect;
  int noteValue = kPalQuarter;  // 5..10
  bool dot = false, triplet = false;
  int accidental = kAccNone;  // applies to the next click only
  int stepLength = 96;        // quarter-note ticks (96 a quarter)
  int gridStep = 1;           // ruler divisions
  int fillPercent = 67;       // "Staccato" 33, "Normal" 67, "Legato" 100
  bool fromMidi = true;       // velocities of a played key; else the override values
  int onVelocity = 100, offVelocity = 64;
  bool tieToLast = false;
  bool soundOnEntry = true;  // "Sound On Note Entry"
};

EntryState& Entry();
void ResetEntry();

// Presses a palette button. rulerResolution: divisions per whole note. Returns 0, or 65442
// when the triplet cannot be set (the message is shown; the triplet stays off).
int PressPalette(int button, int rulerResolution);

// Length rules. value: 5 (whole) .. 10 (thirty-second).
int StepLengthOf(int value, bool dot, bool triplet);
int GridStepOf(int value, bool dot, bool triplet, int rulerResolution);
// The slot a note of stepLength takes in a bar with this denominator, in measure ticks.
int SlotTicks(int stepLength, int denominator);
// The sounding part of a slot: slot x percent / 100, one tick less at 100 percent (at least 1).
int FilledDuration(int slot, int percent);

// MIDI pitch of staff step s (0 the top line, growing downward) in a measure of this clef
// and key code.
int PitchAtStep(int step, int clef, int keyCode);
// The key's alteration (+n sharps, -n flats) of the natural pitch's letter.
int KeyAlteration(int naturalPitch, int keyCode);

// Where a note goes: track, bar (from 0) and tick in the measure.
struct EntryPlace {
  int track = 0;
  uint32_t bar = 0;
  int tick = 0;
};

// Which note entry did: the measure and offset of the note the following steps treat as the
// entered one, and the slot it took.
struct EntryResult {
  uint16_t measure = 0, offset = 0;
  int slot = 0;
};

// Inserts a note of the current length at place with this pitch and velocities, following
// the entry state (triplet, fill percent, Tie to Last Note). Refuses loop measures (65462).
// The measure is marked and transcribed.
int EnterNote(const EntryPlace& place, int pitch, int onVelocity, int offVelocity,
              EntryResult* result);

// Step entry, the one call the recorder makes for a played key: inserts the key at the song
// position of `track` and advances the position by the slot. kind: a note, a further note of
// the chord just entered (same start, the position does not advance again), or a rest (the
// position advances, nothing is inserted). With "From MIDI" the key's velocities are used,
// else the override values. *position is the song tick (in and out).
enum class StepKind { kNote, kChordNote, kRest };
int StepEntry(int track, uint32_t* position, StepKind kind, int key, int onVelocity,
              int offVelocity);

// The tie step: the note just built (in note, for measureId) meets the last note before it in
// the track. A note of the same pitch and channel that ends where this one starts, or less
// than a slot before (its fill percent left the gap), is lengthened to end where the new note
// ends and nothing new is inserted: 2, the lengthened note is the entered one, at *measure /
// *offset. Otherwise 1 (insert as usual). Negative on failure.
int TieToLastNote(uint16_t measureId, const uint8_t* note, int slot, uint16_t* measure,
                  uint16_t* offset);

// Bar start tick and layout of a song bar (0 when the bar does not exist).
struct EntryBar {
  uint32_t start = 0;
  int numerator = 4, denominator = 4;
  int ticks = 384;
};
bool BarOf(uint32_t bar, EntryBar* out);
// The bar holding song tick t (false past the song's end).
bool BarAtTick(uint32_t t, uint32_t* bar, EntryBar* out);

// Measure of the track in the bar and whether it may be edited (an ordinary measure).
uint16_t EditableMeasure(int track, uint32_t bar, bool* loop);

// Marks a measure for notation (and the one before, which reads its first onset).
void MarkMeasureChanged(uint16_t measureId);

}  // namespace nv
