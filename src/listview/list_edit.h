// Changing events of a track in place, as the MIDI List View's mouse steps do, and taking
// them out. Portable: messages go through base/platform.h.
//
//   ListField, FieldAtColumn     which value a column of a line holds for an event type
//   EventRef                     an event by track, measure and byte offset (updated on moves)
//   StepEventField               one step up or down, with the field's wraps and carries
//   FieldText                    a field's value in its own cell format
//   TieParts                     the pieces of a tie, first to last
//   DeleteEvent                  takes an event (a note with its whole tie) out of the song
//   TrackHasLoop                 a track holding a loop cannot be edited here
//   MarkEdited                   change flags of the measure and the song's modified flag
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listview/list_lines.h"

namespace nv {

enum class ListField {
  kNone,
  kChannel,
  kMeasure, kBeat, kTick,                    // start time
  kDurMeasures, kDurBeats, kDurTicks,        // note duration
  kPitch, kVelocityOn, kVelocityOff,         // note
  kProgram, kControllerNumber, kValue, kKey, // channel events
  kPitchBend,
};

// Columns count from 0 at the type column, one per tab of the line.
ListField FieldAtColumn(int type, int column);

struct EventRef {
  int track = -1;
  int measureIndex = 0;
  uint16_t measureId = 0;
  uint16_t offset = 0;
};

enum StepResult : int {
  kStepChanged = 0,
  kStepNothing = 1,    // no such field or event, or the value stays (a limit that holds)
  kStepRefused = 2,    // a message was shown (no measure there, a loop in the track)
};

// Error codes of the messages shown here.
constexpr int kErrLoopInTrack = -85;     // "This operation is not allowed on a track which ..."
constexpr int kErrMeasureMissing = -116; // "Measure does not exist.\n\nCreate measure by ..."

// One step of a field of the event at ref: direction +1 (right button) or -1 (left button);
// repeat counts the steps of one held click from 1 (pitch bends speed up with it). A wrap
// passes from one end of the range to the other; start-time steps carry into the neighbouring
// measures; duration steps carry ticks into beats and beats into measures. ref follows the
// event when it moves. Program numbers step over 0..127 whichever way they are shown.
int StepEventField(EventRef* ref, ListField field, int direction, int repeat);

// The cell text of a field as the view redraws it after a step: " [%2d] " for channels, the
// key name for pitches, ":%2d  " for beats and ticks, "%4ld" for measures and 14-bit values,
// " %3d  " for the rest. "" when the event has no such field.
std::string FieldText(const EventRef& ref, ListField field, bool programsFromOne);

struct TiePart {
  int measureIndex;
  uint16_t measureId;
  uint16_t offset;
};
// The pieces of the tie that starts with the note at ref (just that note when it is not tied).
std::vector<TiePart> TieParts(const std::vector<uint16_t>& measures, size_t index,
                              uint16_t offset);

// Removes the event (a note with every piece of its tie) and frees the blocks it owns.
// 0, or 1 when there is no such event.
int DeleteEvent(const EventRef& ref);

bool TrackHasLoop(int trackIndex);

// After an edit: the measure needs notation again; the song is modified.
void MarkEdited(uint16_t measureId);

}  // namespace nv
