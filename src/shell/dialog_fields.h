// Dialog fields: reading and checking the edit fields of every dialog that asks for a
// position, pitch, velocity, channel, tempo or time signature.
//
//   DialogFields          what the routines need of a dialog (Win32 face: dialog_win.h)
//   FieldError, FieldErrorFocus
//   Read*Field            numbers with their ranges and error codes; 1 = good, 0 = reported
//   ParsePitchName, FormatPitchName, ReadPitchField, WritePitchField
//   SongShape             what the position checks need of the song (measure and beat counts)
//   CheckMeasureBeatTick, CheckMeasureIndex, CheckSongMeasureIndex, CheckRangeOrder
//   FieldSelection, SelectionToFields, TimeToFields, PositionToFields
//   TickBoxOnEdit
#pragma once

#include <cstdint>
#include <string>

namespace nv {

class DialogFields {
 public:
  virtual ~DialogFields() = default;
  virtual std::string Text(int control) = 0;
  virtual void SetText(int control, const std::string& text) = 0;
  virtual void Focus(int control) = 0;
  virtual void SelectAllText(int control) = 0;
  // Check boxes and edit selections, for TickBoxOnEdit.
  virtual bool IsChecked(int control) = 0;
  virtual void SendCommand(int control) = 0;  // as a click on the control
  virtual void GetTextSelection(int control, int* start, int* end) = 0;
  virtual void SetTextSelection(int control, int start, int end) = 0;
};

// Error codes of the field routines (their messages are strings 65536 + code).
enum FieldErrorCode : int {
  kErrTempoRange = -15,
  kErrInvalidParameter = -30,
  kErrMeasureRange = -32,
  kErrBeatRange = -33,
  kErrTickRange = -34,
  kErrPitchRange = -35,
  kErrChannelRange = -36,
  kErrVelocityRange = -37,
  kErrDenominator = -51,
  kErrSharpsFlats = -60,
  kErrNumerator = -90,
  kErrNoSuchMeasure = -116,
  kErrRulerTooLow = -120,
};

void FieldError(DialogFields& dialog, int control, int code);
void FieldErrorFocus(DialogFields& dialog, int control, int code);

int ReadTempoField(DialogFields& dialog, int control, int* value);
int ReadVelocityField(DialogFields& dialog, int control, int* value);
int ReadMidiByteField(DialogFields& dialog, int control, int rangeCode, int* value);
int ReadChannelField(DialogFields& dialog, int control, int* channel);  // stores 0..15
int ReadNumeratorField(DialogFields& dialog, int control, int* value);
// The denominator is also held against the ruler resolution (divisions per whole note).
int ReadDenominatorField(DialogFields& dialog, int control, int rulerResolution, int* value);
int ReadSharpsFlatsField(DialogFields& dialog, int control, bool flagA, bool flagB, int* value);

// 0..127, or -1 for a text it does not accept ("C4" = 60, "Bb3" = 58, "64" = 64).
int ParsePitchName(const char* text);
// "C4", "C#4" ...; with pad five blanks follow the number.
std::string FormatPitchName(int pitch, bool pad = false);
int ReadPitchField(DialogFields& dialog, int control, int* pitch);
void WritePitchField(DialogFields& dialog, int control, int pitch);

// The song as the position checks see it. Tracks count from 0 here.
class SongShape {
 public:
  virtual ~SongShape() = default;
  // Measures of a track; -1 when the track cannot be selected.
  virtual int TrackMeasureCount(int track) = 0;
  virtual int SongMeasureCount() = 0;  // from the ruler
  // Beats of a measure (0-based index) of a track, or of the song for track -1.
  virtual int BeatsInMeasure(int track, int measureIndex) = 0;
};

// `track` counts from 1; -2 means the song as a whole. Measure, beat and tick count from 1.
int CheckMeasureBeatTick(DialogFields& dialog, SongShape& song, int track, int measure, int beat,
                         int tick, int measureControl, int beatControl, int tickControl);
int CheckMeasureIndex(DialogFields& dialog, SongShape& song, int track, int index, int control);
int CheckSongMeasureIndex(DialogFields& dialog, SongShape& song, int index, int control);
int CheckRangeOrder(DialogFields& dialog, int m1, int b1, int t1, int m2, int b2, int t2, int c1,
                    int c2, int c3);

// A selection: a track, and start and end as 0-based measure index and tick offset.
struct FieldSelection {
  bool present = false;
  int track = 0;
  int startMeasure = 0, startOffset = 0;
  int endMeasure = 0, endOffset = 0;
};
struct FieldPosition {
  int measure, beat, tick;  // counted from 1
};
// Returns 1 with the positions counted from 1, or 0 without a selection. With bit 0 of mode
// clear the end is rounded (tick 95 -> 96, overflowing ticks and beats carry).
int SelectionToFields(const FieldSelection& selection, SongShape& song, int mode, int* track,
                      FieldPosition* start, FieldPosition* end);
// A song time in ticks as 0-based measure, beat, tick for a constant meter.
void TimeToFields(DialogFields& dialog, int measureControl, int beatControl, int tickControl,
                  long time, int beatsPerMeasure);
// An event's position (measure index, tick offset) written counted from 1.
void PositionToFields(DialogFields& dialog, int measureControl, int beatControl, int tickControl,
                      int measureIndex, int tickOffset);

// Notification code of an edit field whose text changed.
constexpr int kEditChanged = 0x0300;
void TickBoxOnEdit(DialogFields& dialog, int notification, int editControl, int checkBox);

}  // namespace nv
