// The insert dialogs' work without windows: their fields, checks, remembered values and the
// events they make, and the tempo changes of the song's ruler.
//
//   InsertKind, InsertMemory      which dialog; the values kept between uses (one set)
//   Control ids                   the dialogs' edit fields and buttons
//   StoreShape                    the song as the position checks see it
//   FillInsertFields              a dialog's fields from the remembered values
//   InsertFromFields              OK of a channel-event or phrase-mark dialog
//   ReadNoteDialog, WriteNoteDialog   the note dialog's fields (also the Score View's note editor)
//   InsertWaveFromFields          OK of "Insert Wave File"
//   CoupleTempoFields             base and adjusted tempo follow each other by the tempo scale
//   InsertTempoFromFields         OK of "Insert Tempo Change"
//   InsertTempoChange             a tempo change at a bar and tick of the ruler
//   OfferPosition                 a selected event's position becomes the offered start time
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/dialog_fields.h"

namespace nv {

enum class InsertKind {
  kNote, kChanAftertouch, kController, kProgram, kKeyAftertouch, kPitchBend,
  kPhraseBegin, kPhraseEnd, kWave, kTempo,
};

// Controls of the insert dialogs.
constexpr int kCtlPitch = 366, kCtlMeasure = 367, kCtlBeat = 368, kCtlTick = 369,
              kCtlDurMeasures = 370, kCtlDurBeats = 371, kCtlDurTicks = 372,
              kCtlVelocityOn = 373, kCtlVelocityOff = 374, kCtlValue = 375, kCtlChannel = 376,
              kCtlController = 377, kCtlBaseTempo = 378, kCtlAdjustedTempo = 379,
              kCtlWaveFile = 776, kCtlBrowse = 779;
// Radio buttons of the event type chooser, in InsertKind order (note .. pitch bend), and the
// two phrase marks.
constexpr int kCtlTypeFirst = 360, kCtlTypeLast = 365, kCtlPhraseBegin = 393,
              kCtlPhraseEnd = 394;

// Error codes of the insert checks (strings 65536 + code).
constexpr int kErrTicksRange = -53;      // "Ticks out of range (0 to 95)."
constexpr int kErrMidiByteRange = -52;   // "MIDI Byte value out of range (0 to 127)."
constexpr int kErrPitchBendRange = -55;  // "Pitch Bend data value out of range (0 to 16383)."
constexpr int kErrFileNotFound = -48;    // "File not found."

struct InsertMemory {
  int measure = 0, beat = 0, tick = 0;  // start time, shared by the insert dialogs
  int channel = 0;                      // as entered, 1..16
  int pitch = 0;
  int durMeasures = 0, durBeats = 0, durTicks = 0;
  int velocityOn = 0, velocityOff = 0;
  int chanAftertouch = 0, controller = 0, controllerValue = 0, program = 0, keyPressure = 0,
      pitchBend = 0;
  InsertKind lastType = InsertKind::kNote;  // of the chooser; a wave counts as a note
  int tempoMeasure = 0, tempoBeat = 0, tempoTick = 0, tempoBase = 0, tempoAdjusted = 0;
  std::string waveFile, waveDirectory;
};
InsertMemory& TheInsertMemory();
void ResetInsertMemory();

class StoreShape : public SongShape {
 public:
  int TrackMeasureCount(int track) override;
  int SongMeasureCount() override;
  int BeatsInMeasure(int track, int measureIndex) override;
};

void FillInsertFields(DialogFields& dialog, InsertKind kind, const InsertMemory& memory,
                      bool programsFromOne);

// The note dialog's values: start as measure index (from 0) and tick in the measure, pitch,
// duration in ticks, velocities, channel 0..15.
struct NoteDialogValues {
  int measureIndex = 0, time = 0, pitch = 0, duration = 0, velocityOn = 0, velocityOff = 0,
      channel = 0;
};
// Checks the note dialog's fields for track `track` (from 0) in order: start time, pitch,
// duration, velocities, channel; a failure shows its message on its field. Each value read is
// kept in `remember` when one is given. 1 when every field is good, else 0.
int ReadNoteDialog(DialogFields& dialog, int track, NoteDialogValues* out, InsertMemory* remember);
// Shows note `n` of a measure (index from 0, `beats` beats long) in the note dialog's fields.
struct NoteEvent;
void WriteNoteDialog(DialogFields& dialog, int measureIndex, int beats, const NoteEvent& n);

// OK of a channel-event or phrase-mark dialog: checks the fields in order (each failure shows
// its message and selects its field), keeps each value read, and inserts the event into
// track `track` (from 0). 0 when inserted, 1 when a check failed or the song refused it.
int InsertFromFields(DialogFields& dialog, InsertKind kind, int track, InsertMemory* memory,
                     bool programsFromOne);

// OK of the wave dialog: the name is made a full path against the remembered wave directory,
// in upper case; exists answers whether a file is there. place, when given, inserts the event
// (measure from 0, tick in the measure) and attaches its wave; it answers false when the song
// refused it. Without it the event goes into the measure as it is.
using WavePlacer =
    std::function<bool(int track, int measureIndex, int tick, const std::string& path)>;
int InsertWaveFromFields(DialogFields& dialog, int track, InsertMemory* memory,
                         const std::function<bool(const std::string&)>& exists,
                         const WavePlacer& place = {});
// The full, upper-case path of a wave file name typed into the dialog.
std::string WavePath(const std::string& typed, const std::string& directory);

// The field that changed drives: adjusted = base x scale / 100, base = adjusted x 100 / scale.
void CoupleTempoFields(DialogFields& dialog, int drivingControl, int tempoScale);
// OK of the tempo dialog (time against the song's ruler; both tempi in 20..480). The base
// tempo of the field that last drove is stored, x 10.
int InsertTempoFromFields(DialogFields& dialog, InsertMemory* memory, int tempoScale,
                          int drivingControl);
// A tempo change (beats per minute x 10) at tick of bar (0-based): at tick 0 the bar's own
// tempo, else an entry behind the rulermark (one at the same tick is replaced). The bars
// after it start at the new tempo until the next bar with a tempo of its own. 0, or 1 when
// the bar is not there or the mark cannot grow.
int InsertTempoChange(int bar, int tick, int tempo10);

// Removes a tempo change: entry changeIndex behind the mark of bar, or (-1) the bar's own
// tempo, which then carries on from the bar before (the first bar keeps its tempo). 0, or 1.
int DeleteTempoChange(int bar, int changeIndex);

// The offered start time from an event's position (measure index from 0, tick in measure).
void OfferPosition(InsertMemory* memory, int measureIndex, int tick);

}  // namespace nv
