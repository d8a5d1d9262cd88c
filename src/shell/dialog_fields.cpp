/*
 * Reads, checks and writes the edit fields of dialogs through the DialogFields interface. Each
 * Read* and Check* routine returns 1 for a good value; for a bad one it reports an error code
 * through FieldError and returns 0, and the Read* routines also leave 0 in their output. Numbers
 * go through ParseNumber and then ReadRanged with each field's limits and error codes. Pitches go
 * through ParsePitchName and FormatPitchName. Position checks ask SongShape for measure and beat
 * counts. The conversion helpers turn 0-based measure indexes and tick offsets into 1-based
 * measure, beat and tick fields, with 96 ticks to a beat.
 */
#include "shell/dialog_fields.h"

#include <cctype>
#include <cstdio>

#include "base/platform.h"

namespace nv {
namespace {

// A field is a number when, apart from blanks around it, it is an optional minus and digits.
bool ParseNumber(const std::string& text, long* value) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && text[i] == '-') {
    negative = true;
    ++i;
  }
  size_t digits = 0;
  long v = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
    if (v < 100000000) v = v * 10 + (text[i] - '0');  // beyond every range; never overflows
    ++i;
    ++digits;
  }
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  // An empty digit run rejects "" and a lone "-". The i != n test rejects anything left after the
  // trailing blanks, such as "1 2". *value is written only on success.
  if (digits == 0 || i != n) return false;
  *value = negative ? -v : v;
  return true;
}

// Reads a number in [lo, hi]; reports notNumber or outOfRange and leaves 0 on error.
int ReadRanged(DialogFields& dialog, int control, long lo, long hi, int notNumber, int outOfRange,
               int* value) {
  long v;
  *value = 0;
  if (!ParseNumber(dialog.Text(control), &v)) {
    FieldError(dialog, control, notNumber);
    return 0;
  }
  if (v < lo || v > hi) {
    FieldError(dialog, control, outOfRange);
    return 0;
  }
  *value = static_cast<int>(v);
  return 1;
}

}  // namespace

// Shows the code, then focuses the control and selects all of its text so the wrong entry can be
// typed over.
void FieldError(DialogFields& dialog, int control, int code) {
  ShowErrorCode(code);
  dialog.Focus(control);
  dialog.SelectAllText(control);
}

// Like FieldError, but the field's text selection is left as it is.
void FieldErrorFocus(DialogFields& dialog, int control, int code) {
  ShowErrorCode(code);
  dialog.Focus(control);
}

int ReadTempoField(DialogFields& d, int c, int* v) {
  // A non-number and an out-of-range tempo both report the same range code.
  return ReadRanged(d, c, 20, 480, kErrTempoRange, kErrTempoRange, v);
}
int ReadVelocityField(DialogFields& d, int c, int* v) {
  return ReadRanged(d, c, 0, 127, kErrInvalidParameter, kErrVelocityRange, v);
}
int ReadMidiByteField(DialogFields& d, int c, int rangeCode, int* v) {
  return ReadRanged(d, c, 0, 127, kErrInvalidParameter, rangeCode, v);
}
// Channels are typed as 1..16 and stored 0-based, so "10" gives 9. A failure stores 0.
int ReadChannelField(DialogFields& d, int c, int* channel) {
  int v;
  if (!ReadRanged(d, c, 1, 16, kErrInvalidParameter, kErrChannelRange, &v)) {
    *channel = 0;
    return 0;
  }
  *channel = v - 1;
  return 1;
}
int ReadNumeratorField(DialogFields& d, int c, int* v) {
  return ReadRanged(d, c, 1, 16, kErrNumerator, kErrNumerator, v);
}

int ReadDenominatorField(DialogFields& d, int c, int rulerResolution, int* value) {
  int v;
  *value = 0;
  if (!ReadRanged(d, c, 1, 16, kErrDenominator, kErrDenominator, &v)) return 0;
  // The range check has already limited v to 1..16. Only powers of two pass here, so 3 or 12
  // reports the denominator error.
  if (v != 1 && v != 2 && v != 4 && v != 8 && v != 16) {
    *value = 0;
    FieldError(d, c, kErrDenominator);
    return 0;
  }
  // The ruler must reach the denominator; a triplet ruler has only half its divisions
  // on the binary grid.
  const int r = rulerResolution;
  // Example: ruler 12 (a multiple of 3) with denominator 8 gives 12 >= 8, but 12 / 2 = 6 < 8, so
  // the ruler is too low. With denominator 4, 6 >= 4 passes. Ruler 16 accepts every denominator up
  // to 16.
  if (!(r >= v && (r % 3 != 0 || r / 2 >= v))) {
    *value = 0;
    FieldError(d, c, kErrRulerTooLow);
    return 0;
  }
  *value = v;
  return 1;
}

int ReadSharpsFlatsField(DialogFields& d, int c, bool flagA, bool flagB, int* v) {
  // The upper bound depends on the flags: both set gives 12, only flagB 9, only flagA 8, neither
  // 11. The lower bound stays 0.
  const int limit = flagA && flagB ? 12 : flagB ? 9 : flagA ? 8 : 11;
  return ReadRanged(d, c, 0, limit, kErrInvalidParameter, kErrSharpsFlats, v);
}

// Accepts either a plain number, or one letter A..G with up to two sharps or two flats (never
// both), an optional minus and an octave from -1 to 9.
int ParsePitchName(const char* text) {
  static const int kLetterBase[7] = {21, 23, 12, 14, 16, 17, 19};  // A B C D E F G
  bool letter = false, negative = false;
  int base = 0, sharps = 0, flats = 0;
  long number = 0;
  for (const char* p = text; *p; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    // A space or control character anywhere rejects the text, so "C 4" gives -1.
    if (ch < 33) return -1;
    const int upper = std::toupper(ch);
    if (!letter && upper >= 'A' && upper <= 'G') {
      letter = true;
      base = kLetterBase[upper - 'A'];
    } else if (std::isalpha(ch)) {
      // After the note letter only a lower-case b counts, as a flat. Any other letter, or a b
      // before the note letter, rejects the text.
      if (!letter || ch != 'b' || sharps > 0 || flats == 2) return -1;
      ++flats;
    } else if (std::isdigit(ch)) {
      if (number < 100000) number = number * 10 + (ch - '0');  // far past any valid value
    } else if (ch == '-') {
      // A minus is taken only once and only after the note letter. It negates the octave.
      if (!letter || negative) return -1;
      negative = true;
    } else if (ch == '#') {
      if (!letter || flats > 0 || sharps == 2) return -1;
      ++sharps;
    } else {
      return -1;
    }
  }
  // Without a letter the digits are the pitch itself, so "64" gives 64 and "200" fails the final
  // range check.
  long pitch = number;
  if (letter) {
    const long octave = negative ? -number : number;
    if (octave < -1 || octave > 9) return -1;
    // Example: "Bb3" is 3 * 12 + 23 - 1 = 58, and "C-1" is -12 + 12 = 0. "G9" is 108 + 19 = 127,
    // while "G#9" gives 128 and is rejected below.
    pitch = octave * 12 + base + sharps - flats;
  }
  return pitch >= 0 && pitch <= 127 ? static_cast<int>(pitch) : -1;
}

std::string FormatPitchName(int pitch, bool pad) {
  static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
  // Negative pitches print as C-1. Example: 61 gives kNames[1] and octave 61 / 12 - 1 = 4, so
  // "C#4".
  if (pitch < 0) pitch = 0;
  char text[32];
  std::snprintf(text, sizeof text, pad ? "%s%d     " : "%s%d", kNames[pitch % 12],
                pitch / 12 - 1);
  return text;
}

int ReadPitchField(DialogFields& dialog, int control, int* pitch) {
  std::string text = dialog.Text(control);
  // Text longer than 24 characters is cut before parsing. An empty field is an error without
  // calling the parser.
  if (text.size() > 24) text.resize(24);
  const int p = text.empty() ? -1 : ParsePitchName(text.c_str());
  if (p < 0) {
    *pitch = 0;
    FieldError(dialog, control, kErrPitchRange);
    return 0;
  }
  *pitch = p;
  return 1;
}

void WritePitchField(DialogFields& dialog, int control, int pitch) {
  // Written without padding; the padded form's blanks would make ParsePitchName reject the text
  // when it is read back.
  dialog.SetText(control, FormatPitchName(pitch));
}

int CheckMeasureBeatTick(DialogFields& dialog, SongShape& song, int track, int measure, int beat,
                         int tick, int measureControl, int beatControl, int tickControl) {
  if (measure < 1) {
    FieldError(dialog, measureControl, kErrMeasureRange);
    return 0;
  }
  // Track -2 (the whole song) maps to index -1, which BeatsInMeasure reads as the song. Other
  // tracks go from 1-based to 0-based.
  const int trackIndex = track == -2 ? -1 : track - 1;
  const int count = track == -2 ? song.SongMeasureCount() : song.TrackMeasureCount(trackIndex);
  if (measure > count) {
    FieldError(dialog, measureControl, kErrNoSuchMeasure);
    return 0;
  }
  // The beat limit comes from the measure itself, passed 0-based, so a measure of 3 beats accepts
  // beats 1..3.
  if (beat < 1 || beat > song.BeatsInMeasure(trackIndex, measure - 1)) {
    FieldError(dialog, beatControl, kErrBeatRange);
    return 0;
  }
  if (tick < 1 || tick > 96) {
    FieldError(dialog, tickControl, kErrTickRange);
    return 0;
  }
  return 1;
}

int CheckMeasureIndex(DialogFields& dialog, SongShape& song, int track, int index, int control) {
  if (index < 0) {
    FieldError(dialog, control, kErrMeasureRange);
    return 0;
  }
  const int count = song.TrackMeasureCount(track);
  if (count < 0) return 1;  // the track cannot be selected: nothing to hold the index to
  // The index is 0-based and must be below the count: with 8 measures, 7 is the last valid index.
  if (index >= count) {
    FieldError(dialog, control, kErrNoSuchMeasure);
    return 0;
  }
  return 1;
}

int CheckSongMeasureIndex(DialogFields& dialog, SongShape& song, int index, int control) {
  if (index < 0) {
    FieldError(dialog, control, kErrMeasureRange);
    return 0;
  }
  if (index >= song.SongMeasureCount()) {
    FieldError(dialog, control, kErrNoSuchMeasure);
    return 0;
  }
  return 1;
}

int CheckRangeOrder(DialogFields& dialog, int m1, int b1, int t1, int m2, int b2, int t2, int c1,
                    int c2, int c3) {
  // The checks go from coarse to fine and stop at the first bad part, focusing that part's
  // control.
  if (m1 > m2) {
    FieldError(dialog, c1, kErrMeasureRange);
    return 0;
  }
  if (m1 == m2 && b1 > b2) {
    FieldError(dialog, c2, kErrBeatRange);
    return 0;
  }
  // Equal positions fail too, so the end must lie strictly after the start.
  if (m1 == m2 && b1 == b2 && t1 >= t2) {
    FieldError(dialog, c3, kErrTickRange);
    return 0;
  }
  return 1;
}

int SelectionToFields(const FieldSelection& selection, SongShape& song, int mode, int* track,
                      FieldPosition* start, FieldPosition* end) {
  if (!selection.present) return 0;
  *track = selection.track;
  *start = {selection.startMeasure + 1, selection.startOffset / 96 + 1,
            selection.startOffset % 96 + 1};
  // With bit 0 set, the end is copied exactly, in the same way as the start. Example: offset 200
  // gives beat 3, tick 9.
  if (mode & 1) {
    *end = {selection.endMeasure + 1, selection.endOffset / 96 + 1, selection.endOffset % 96 + 1};
    return 1;
  }
  // Rounded end, 0-based while it is worked on.
  int measure = selection.endMeasure;
  int beat = selection.endOffset / 96;
  int tick = selection.endOffset % 96;
  // Example: end offset 191 in a 2-beat measure gives beat 1, tick 95. Tick 95 becomes 96 and
  // carries to beat 2, tick 0. Beat 2 reaches the measure's 2 beats and carries again. The end
  // becomes the next measure, beat 1, tick 1 once counted from 1.
  if (tick == 95) tick = 96;
  if (tick >= 96) {
    tick -= 96;
    ++beat;
  }
  const int beats = song.BeatsInMeasure(selection.track, measure);
  // A measure reported with 0 beats or fewer stops the beat carry.
  if (beats > 0 && beat >= beats) {
    beat -= beats;
    ++measure;
  }
  *end = {measure + 1, beat + 1, tick + 1};
  return 1;
}

void TimeToFields(DialogFields& dialog, int measureControl, int beatControl, int tickControl,
                  long time, int beatsPerMeasure) {
  // A meter below 1 is treated as 1, so the division below never divides by zero.
  if (beatsPerMeasure < 1) beatsPerMeasure = 1;
  // Example: time 1000 with 4 beats per measure gives 10 whole beats: measure 2, beat 2, tick 40,
  // all written 0-based.
  const long beats = time / 96;
  const long measure = beats / beatsPerMeasure;
  const long beat = beats - measure * beatsPerMeasure;
  dialog.SetText(measureControl, std::to_string(measure));
  dialog.SetText(beatControl, std::to_string(beat));
  dialog.SetText(tickControl, std::to_string(time % 96));
}

void PositionToFields(DialogFields& dialog, int measureControl, int beatControl, int tickControl,
                      int measureIndex, int tickOffset) {
  // Example: measure index 4 with offset 200 gives measure 5, beat 3, tick 200 - 192 + 1 = 9.
  const int beat = tickOffset / 96 + 1;
  dialog.SetText(measureControl, std::to_string(measureIndex + 1));
  dialog.SetText(beatControl, std::to_string(beat));
  dialog.SetText(tickControl, std::to_string(tickOffset - (beat - 1) * 96 + 1));
}

void TickBoxOnEdit(DialogFields& dialog, int notification, int editControl, int checkBox) {
  // Acts only on a text change, and only while the box is clear, so typing never unticks it.
  if (notification != kEditChanged || dialog.IsChecked(checkBox)) return;
  int start, end;
  // The selection is read before the simulated click and set back after it, so the edit field
  // keeps the selection it had.
  dialog.GetTextSelection(editControl, &start, &end);
  dialog.SendCommand(checkBox);
  dialog.SetTextSelection(editControl, start, end);
}

}  // namespace nv
