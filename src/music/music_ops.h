// The music operations: the workers behind the Music and Track menus, without windows.
//
// Every worker works on the open song (context 0) and returns 0 on success or the resource
// string id of the message that refuses it (kRefuse... below). Track numbers and measure
// indices count from 0 here; dialogs and norvane-cli show them from 1. The workers mark what
// they change for transcription; RunMusicOperation (music_operation.h) transcribes it again.
//
// Measures and signatures (measure_ops.cpp)
//   InsertMeasuresRoom, InsertMeasures, DeleteMeasures, ChangeTimeSignature,
//   ChangeClef, ChangeKey, ChangeTempo, CheckDenominatorForRuler, KeyCodeFor
// Notes (note_ops.cpp)
//   NoteRange, Quantize, QuantizeSettings, Transpose, TransposeKeyCode, ScaleVelocity,
//   HumanizeDraw, kHumanizeOffsets
// Tracks (track_ops.cpp)
//   InsertTrack, DuplicateTrack, DeleteTrack, ClearTrack, CopyTrack, MoveTrack,
//   CombineTracks, Rechannel, SplitByPitch
#pragma once

#include <cstdint>
#include <string>

namespace nv {

// Messages of the operations (strings of the resource library).
enum MusicMessage : uint16_t {
  kRefuseTooManyTracks = 105,
  kRefuseCombinedTracksName = 15,
  kRefuseLoopTrack = 65451,     // "This operation is not allowed on a track which contains a loop."
  kRefuseLoopSelected = 65463,  // "A track that contains a loop may not be selected."
  kRefuseLoopMeasureEdit = 65462,    // "A virtual loop measure may not be edited."
  kRefuseInvalidTracks = 65482,      // "Invalid tracks selected."
  kRefuseTrackOutOfRange = 65505,    // "Track number out of range."
  kRefuseMeasureOutOfRange = 65504,  // "Measure number out of range."
  kRefuseNotAboveZero = 65473,       // "Value must be greater than zero."
  kRefuseNumeratorRange = 65446,
  kRefuseDenominator = 65485,
  kRefuseRulerTooLow = 65416,
  kRefuseTempoRange = 65521,
  kRefuseNoMoreMeasures = 65470,  // "Cannot create any more measures."
  kRefuseInvalidParameter = 65506,
  kRefuseVelocityRange = 65499,
  kRefuseTempoAtStart = 65478,  // "Must always have a tempo event at song start."
  kRefuseOutOfMemory = 65507,
};

// ---- Measures and signatures ----

// The most measures that can still be inserted with `tracks` tracks: (measures + n) x tracks
// must stay below 32,768.
long InsertMeasuresRoom(long measures, long tracks);
// Inserts count bars of num/den before bar `at` (at == bar count appends) in every track.
// num/den 0 take the meter in effect at the insertion point. Notes tied over the insertion
// point are carried on through the new bars.
int InsertMeasures(int at, int count, int num = 0, int den = 0);
// Removes count bars from bar `from` in every track (a count past the end stops at the end;
// the last bar cannot go). Ties into or out of the removed bars end at the gap.
int DeleteMeasures(int from, int count);
// Gives bar `at` (appending bars up to it) and the bars after it that shared its meter the
// meter num/den. Notes that no longer fit a shortened bar move on into the next bar.
int ChangeTimeSignature(int at, int num, int den);
// 0 when den is allowed by the ruler resolution (divisions per whole note), else
// kRefuseRulerTooLow.
int CheckDenominatorForRuler(int den, int rulerResolution);
// Sets the clef of tracks first..last from bar `at` (appending bars up to it) until a bar
// that had a different clef.
int ChangeClef(int firstTrack, int lastTrack, int at, int clef);
// Sets the key code the same way, marking the key change at `at`.
int ChangeKey(int firstTrack, int lastTrack, int at, int keyCode);
// Key code of a key: fifths -7..7 (sharps positive), minor or major.
int KeyCodeFor(int fifths, bool minor);

enum TempoMode { kTempoSet = 0, kTempoGradual = 1, kTempoScale = 2, kTempoAdd = 3 };
// Rewrites the tempo (BPM, the bar's beat) of bars beginBar..endBar: every bar start and
// tempo change inside. Results stay within 20..480. The song keeps its tempo at the start.
int ChangeTempo(int beginBar, int endBar, int mode, int value1, int value2);

// ---- Notes ----

// A range of notes: tracks first..last, from (beginMeasure, beginOffset) to
// (endMeasure, endOffset) inclusive; offsets are ticks from the measure start.
struct NoteRange {
  int firstTrack = 0, lastTrack = 0;
  int beginMeasure = 0, beginOffset = 0;
  int endMeasure = 0x7FFFFFFF, endOffset = 0xFFFF;
};

struct QuantizeSettings {
  int resolution = 16;  // divisions of a whole note: 1, 2, 4 ... 64
  bool location = true;
  bool duration = true;
  bool humanize = false;
  int precision = 100;         // percent, of quantize
  int humanizePrecision = 50;  // percent, of humanize
};
int Quantize(const NoteRange& range, const QuantizeSettings& settings);
// The humanize generator: seeds from the time on first use (tests seed it).
int HumanizeDraw();
void SeedHumanize(int seed);
extern const int8_t kHumanizeOffsets[101];

// Transposes by semitones (notes whose result would leave 0..127 keep their pitch);
// with keys, the key codes of the range's measures move along the circle of fifths.
// |semitones| > 120 is refused with kRefuseInvalidParameter, 0 with kRefuseNotAboveZero.
int Transpose(const NoteRange& range, int semitones, bool keys);
// The key code a key moves to when transposed by semitones (spelt with the fewest
// accidentals, never more than 7).
int TransposeKeyCode(int keyCode, int semitones);

enum VelocityMode { kVelocitySet = 0, kVelocityGradual = 1, kVelocityScale = 2, kVelocityAdd = 3 };
int ScaleVelocity(const NoteRange& range, int mode, int value1, int value2);

// ---- Tracks ----

// Clef codes of the staff choices and the key table of the Insert New Track dialog.
int InsertTrack(int index, int clef, int keyCode, const std::string& name);
uint16_t DuplicateTrack(int index);
// Deletes a track; the only track is emptied instead.
int DeleteTrack(int index);
// Empties a track. keep bit 0: keep its name; bit 1: keep its settings.
int ClearTrack(int index, int keep);
int CopyTrack(int from, int before);
int MoveTrack(int from, int to, bool insertBefore);
int CombineTracks(int with, int combine, bool saveSources);

enum RechannelMode {
  kRechannelAll = 0,
  kRechannelChange = 1,
  kRechannelExtract = 2,
  kRechannelSeparate = 3
};
// Channels 1..16.
int Rechannel(int track, int mode, int channel1, int channel2);
enum SplitMode { kSplitChangePitch = 0, kSplitExtract = 1, kSplitSeparate = 2 };
int SplitByPitch(int track, int mode, int pitch1, int pitch2);

// Whether a track holds a loop.
bool TrackContainsLoop(int track);

}  // namespace nv
