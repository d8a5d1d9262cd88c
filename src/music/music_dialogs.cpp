// The Music and Track menus' dialogs without windows: open, commands and OK of each.
#include "music/music_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/res_strings.h"
#include "music/song_edit.h"
#include "score/transcription.h"
#include "shell/track_lists.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

// Values each dialog shows when it opens and writes back once its OK has checked its fields;
// MusicDialogState hands out this object and ResetMusicDialogState replaces it with a
// default-constructed one.
MusicDialogMemory g_memory;

constexpr int kComboSelChange = 1;  // the combo box's selection-change notification

// ---- shared field helpers ----

bool Number(MusicDialogFace& f, int control, long lo, long hi, int code, long* out) {
  // The text is parsed as a decimal long, and trailing spaces are skipped. The field is refused
  // with the given code when it is empty, has any other character after the number, or lies
  // outside lo..hi. On refusal *out is left as it was. Example: with lo 1 and hi 32, "12 " gives
  // 12 and "12a" is refused. Text with no digits, such as "-", leaves end at the start, so it is
  // refused too.
  std::string t = f.Text(control);
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  while (end && *end == ' ') ++end;
  if (t.empty() || (end && *end) || v < lo || v > hi) {
    FieldErrorFocus(f, control, code);
    return false;
  }
  *out = v;
  return true;
}

void SetNumber(MusicDialogFace& f, int control, long v) {
  f.SetText(control, std::to_string(v));
}

// The song's bar count as an int; ReadRange and the measure dialogs use it as the upper bound for
// one-based measure numbers.
int Bars() {
  return static_cast<int>(Voices().barCount);
}

int WaveTracks() {
  return WaveTrackCount();
}

// An index outside 0..VoiceCount()-1, including a negative one, becomes track 0, so combo boxes
// are never preselected past the list.
int Current() {
  int t = CurrentVoiceIndex();
  return t >= 0 && t < VoiceCount() ? t : 0;
}

// Returns the first checked button in the order listed; when none is checked, the fallback is
// returned even though it is not checked.
int Checked(MusicDialogFace& f, std::initializer_list<int> radios, int fallback) {
  for (int r : radios)
    if (f.IsChecked(r)) return r;
  return fallback;
}

// Checks only `on` and unchecks every other listed button; an `on` that is not in the list leaves
// all of them unchecked.
void Radio(MusicDialogFace& f, std::initializer_list<int> radios, int on) {
  for (int r : radios) f.SetCheck(r, r == on);
}

// A run refused by the worker: its message on the field the dialog names for it.
bool Ran(MusicDialogFace& f, const MusicOperation& op, const MusicRange& range, int field) {
  // Both 0 and kMusicOpDeclined count as success, so the OK handler returns true and the dialog
  // closes. Any other result is shown on `field` by RefuseOnField and keeps the dialog open.
  int r = RunMusicOperation(op, range);
  if (r == 0 || r == kMusicOpDeclined) return true;
  RefuseOnField(f, field, r);
  return false;
}

// The range fields: begin measure, beat, tick and end measure, beat, tick (counted from 1).
struct RangeControls {
  int bm, bb, bt, em, eb, et;
};

// A bar's beats are its rulermark's numerator; a bar with no rulermark counts as 4 beats.
int BeatsOf(int bar) {
  const RulermarkHeader* r = RulermarkByBar(bar, nullptr);
  return r ? r->numerator : 4;
}

// The six fields are filled from the selection as one-based measure, beat and tick. An offset
// becomes a beat of offset / kTicksPerBeat + 1 and a tick of offset % kTicksPerBeat + 1, so offset
// 0 reads beat 1, tick 1.
void OpenRange(MusicDialogFace& f, const RangeControls& c) {
  MusicRange r = SelectionRange();
  // With an empty song, lastBar is 0 rather than -1, so the end measure field shows 1.
  int lastBar = std::max(0, Bars() - 1);
  int endBar = std::min(r.endMeasure, lastBar);
  SetNumber(f, c.bm, r.beginMeasure + 1);
  SetNumber(f, c.bb, r.beginOffset / kTicksPerBeat + 1);
  SetNumber(f, c.bt, r.beginOffset % kTicksPerBeat + 1);
  // An end past the last bar, or past its bar's length, is pulled back to the bar's last tick. In
  // a 4-beat bar that is 4 * kTicksPerBeat - 1, which shows as beat 4, tick kTicksPerBeat.
  int endOffset = r.endMeasure > lastBar || r.endOffset >= BeatsOf(endBar) * kTicksPerBeat
                      ? BeatsOf(endBar) * kTicksPerBeat - 1
                      : r.endOffset;
  SetNumber(f, c.em, endBar + 1);
  SetNumber(f, c.eb, endOffset / kTicksPerBeat + 1);
  SetNumber(f, c.et, endOffset % kTicksPerBeat + 1);
}

// Fields are checked in order: begin measure, beat, tick, then end measure, beat, tick. Each beat
// is bounded by the numerator of the measure just read, and the end measure may not be before the
// begin measure. The first bad field is refused, and *r is written only after all six pass.
// Offsets are rebuilt as (beat - 1) * kTicksPerBeat + tick - 1. With no bars, every begin measure
// is refused because lo 1 exceeds hi 0.
bool ReadRange(MusicDialogFace& f, const RangeControls& c, MusicRange* r) {
  long bm, bb, bt, em, eb, et;
  if (!Number(f, c.bm, 1, Bars(), kErrMeasureRange, &bm)) return false;
  if (!Number(f, c.bb, 1, BeatsOf(static_cast<int>(bm - 1)), kErrBeatRange, &bb)) return false;
  if (!Number(f, c.bt, 1, kTicksPerBeat, kErrTickRange, &bt)) return false;
  if (!Number(f, c.em, bm, Bars(), kErrMeasureRange, &em)) return false;
  if (!Number(f, c.eb, 1, BeatsOf(static_cast<int>(em - 1)), kErrBeatRange, &eb)) return false;
  if (!Number(f, c.et, 1, kTicksPerBeat, kErrTickRange, &et)) return false;
  r->beginMeasure = static_cast<int>(bm - 1);
  r->beginOffset = static_cast<int>((bb - 1) * kTicksPerBeat + bt - 1);
  r->endMeasure = static_cast<int>(em - 1);
  r->endOffset = static_cast<int>((eb - 1) * kTicksPerBeat + et - 1);
  // Only an end earlier than the begin within the same measure can still be wrong here; it is
  // refused on the end tick field.
  if (r->endMeasure == r->beginMeasure && r->endOffset < r->beginOffset) {
    FieldErrorFocus(f, c.et, kErrTickRange);
    return false;
  }
  return true;
}

// Tracks of a combo box as a range; false (reported) when nothing is chosen.
bool ReadTracks(MusicDialogFace& f, int control, MusicRange* r) {
  // TrackRange turns the combo selection, which may be a single track or a group entry, into first
  // and last track indices. Only firstTrack and lastTrack of *r are set.
  int sel = f.TrackSelection(control);
  int first = -1, last = -1;
  TrackRange(sel, VoiceCount(), WaveTracks(), &first, &last);
  if (first < 0 || last < first) {
    RefuseOnField(f, control, kRefuseTrackOutOfRange);
    return false;
  }
  r->firstTrack = first;
  r->lastTrack = last;
  return true;
}

// The track list the note-editing dialogs (quantize, transpose, velocity) offer; it is the full
// list.
constexpr int kNoteTrackFlags = kTrackListAll;

// ---- Insert and delete measures ----

void OpenAddMeasure(MusicDialogFace& f) {
  // Fields 60 to 63 hold the position, count, numerator and denominator remembered from the last
  // accepted insert.
  SetNumber(f, 60, g_memory.insertAt);
  SetNumber(f, 61, g_memory.insertCount);
  SetNumber(f, 62, g_memory.insertNum);
  SetNumber(f, 63, g_memory.insertDen);
}

// The time signature is checked first, then the position and the count. The position allows Bars()
// + 1, so measures can be added after the last one. Memory is updated only after every check
// passes, and op.a is the zero-based position.
bool OkAddMeasure(MusicDialogFace& f) {
  int num = 0, den = 0;
  if (!ReadNumeratorField(f, 62, &num)) return false;
  if (!ReadDenominatorField(f, 63, HeaderA().rulerResolution, &den)) return false;
  long at, count;
  if (!Number(f, 60, 1, Bars() + 1, kErrMeasureRange, &at)) return false;
  std::string t = f.Text(61);
  // The count is read by strtol alone, without Number's checks, so "3x" counts as 3 and empty text
  // as 0.
  count = std::strtol(t.c_str(), nullptr, 10);
  if (count < 1) {
    // A count below 1 resets the field to 1 before the refusal is shown.
    SetNumber(f, 61, 1);
    RefuseOnField(f, 61, kRefuseNotAboveZero);
    return false;
  }
  // If the count exceeds the room left and no room remains, the message is shown and the dialog
  // closes without inserting. Otherwise the field is set to the largest count that fits and the
  // dialog stays open.
  long room = InsertMeasuresRoom(Bars(), VoiceCount());
  if (count > room) {
    RefuseOnField(f, 61, kRefuseNoMoreMeasures);
    if (room < 1) return true;
    SetNumber(f, 61, room);
    return false;
  }
  g_memory.insertAt = static_cast<int>(at), g_memory.insertCount = static_cast<int>(count);
  g_memory.insertNum = num, g_memory.insertDen = den;
  MusicOperation op;
  op.kind = MusicOpKind::kInsertMeasures;
  op.a = static_cast<int>(at - 1), op.b = static_cast<int>(count), op.c = num, op.d = den;
  return Ran(f, op, MusicRange{}, 60);
}

void OpenDeleteMeasure(MusicDialogFace& f) {
  SetNumber(f, 450, g_memory.deleteAt);
  SetNumber(f, 451, g_memory.deleteCount);
}

// The position must name an existing measure. The count is only checked to be at least 1 here, and
// it reaches the operation unchanged; unlike the insert dialog, a refused count is not reset.
bool OkDeleteMeasure(MusicDialogFace& f) {
  long at, count;
  if (!Number(f, 450, 1, Bars(), kErrMeasureRange, &at)) return false;
  std::string t = f.Text(451);
  count = std::strtol(t.c_str(), nullptr, 10);
  if (count < 1) {
    RefuseOnField(f, 451, kRefuseNotAboveZero);
    return false;
  }
  g_memory.deleteAt = static_cast<int>(at), g_memory.deleteCount = static_cast<int>(count);
  MusicOperation op;
  op.kind = MusicOpKind::kDeleteMeasures;
  op.a = static_cast<int>(at - 1), op.b = static_cast<int>(count);
  return Ran(f, op, MusicRange{}, 450);
}

// ---- Clef, key, time signature, tempo ----

void OpenClef(MusicDialogFace& f) {
  // The track combo starts on the current track; the clef radios and the position come from
  // memory.
  f.FillTracks(171, kTrackListAll, Current());
  Radio(f, {176, 177, 179, 180}, g_memory.clefButton);
  SetNumber(f, 173, g_memory.clefAt);
}

bool OkClef(MusicDialogFace& f) {
  MusicRange r;
  if (!ReadTracks(f, 171, &r)) return false;
  long at;
  // The position is bounded by 32767, not by the song's length.
  if (!Number(f, 173, 1, 32767, kErrMeasureRange, &at)) return false;
  int button = Checked(f, {176, 177, 179, 180}, 176);
  g_memory.clefButton = button, g_memory.clefAt = static_cast<int>(at);
  MusicOperation op;
  op.kind = MusicOpKind::kClef;
  // Clef buttons map to operation codes: 176 to 0, 177 to 1, 179 to 6, and any other button to 7.
  // With no button checked, Checked returns 176, which gives 0.
  op.a = button == 176 ? 0 : button == 177 ? 1 : button == 179 ? 6 : 7;
  r.beginMeasure = static_cast<int>(at - 1);
  return Ran(f, op, r, 173);
}

// Fifths (sharps positive) of the key buttons Cb..B# in major.
constexpr int kButtonFifths[21] = {-7, 0,  7, -5, 2,  9, -3, 4,  11, -8, -1,
                                   6,  -6, 1, 8,  -4, 3, 10, -2, 5,  12};

// The key code is turned back into a signed count: sharps when positive go in 223, flats when
// negative go in 224. For major, 13 - code equals the button's fifths. For minor, 31 - code equals
// fifths - 3. Example: button 201 (fifths 0) in minor gives -3, so 0 sharps and 3 flats are shown.
void ShowAccidentals(MusicDialogFace& f) {
  int code = KeyButtonCode(g_memory.keyButton - 200, g_memory.keyMinor);
  int fifths = (g_memory.keyMinor ? 31 : 13) - code;
  SetNumber(f, 223, fifths > 0 ? fifths : 0);
  SetNumber(f, 224, fifths < 0 ? -fifths : 0);
}

// Buttons 200 to 220 stand for indices 0 to 20 of kButtonFifths.
void OpenKey(MusicDialogFace& f) {
  f.FillTracks(193, kTrackListAll, Current());
  SetNumber(f, 194, g_memory.keyAt);
  for (int b = 200; b <= 220; ++b) f.SetCheck(b, b == g_memory.keyButton);
  Radio(f, {221, 222}, g_memory.keyMinor ? 222 : 221);
  ShowAccidentals(f);
}

// A key or major/minor click is written into memory at once so the accidental counts follow it.
// Only the quantize dialog is restored on Cancel, so the key choice stays in memory even then. Any
// other control returns without redrawing.
void CommandKey(MusicDialogFace& f, int control, int) {
  if (control >= 200 && control <= 220)
    g_memory.keyButton = control;
  else if (control == 221 || control == 222)
    g_memory.keyMinor = control == 222;
  else
    return;
  ShowAccidentals(f);
}

bool OkKey(MusicDialogFace& f) {
  MusicRange r;
  if (!ReadTracks(f, 193, &r)) return false;
  long at;
  if (!Number(f, 194, 1, 32767, kErrMeasureRange, &at)) return false;
  // The buttons are read again; if none is checked, the remembered button stays.
  for (int b = 200; b <= 220; ++b)
    if (f.IsChecked(b)) g_memory.keyButton = b;
  g_memory.keyMinor = f.IsChecked(222);
  g_memory.keyAt = static_cast<int>(at);
  MusicOperation op;
  op.kind = MusicOpKind::kKeySignature;
  op.a = KeyButtonCode(g_memory.keyButton - 200, g_memory.keyMinor);
  r.beginMeasure = static_cast<int>(at - 1);
  // A refused key signature is reported on the track combo, not on the position field.
  return Ran(f, op, r, 193);
}

void OpenMeter(MusicDialogFace& f) {
  SetNumber(f, 230, g_memory.meterAt);
  Radio(f, {231, 232, 233}, g_memory.meterChoice);
  SetNumber(f, 234, g_memory.meterNum);
  SetNumber(f, 235, g_memory.meterDen);
}

// Typing in the numerator or denominator field selects the custom signature radio.
void CommandMeter(MusicDialogFace& f, int control, int notification) {
  if ((control == 234 || control == 235) && notification == kEditChanged)
    Radio(f, {231, 232, 233}, 233);
}

bool OkMeter(MusicDialogFace& f) {
  long at;
  if (!Number(f, 230, 1, 32767, kErrMeasureRange, &at)) return false;
  // 231 means 4/4 and 232 means 2/2. Only 233 reads the two fields, and only then are they
  // remembered, so a preset never overwrites the custom values.
  int choice = Checked(f, {231, 232, 233}, 231);
  int num = 4, den = 4;
  if (choice == 232) num = den = 2;
  if (choice == 233) {
    if (!ReadNumeratorField(f, 234, &num)) return false;
    if (!ReadDenominatorField(f, 235, HeaderA().rulerResolution, &den)) return false;
  }
  g_memory.meterAt = static_cast<int>(at), g_memory.meterChoice = choice;
  if (choice == 233) g_memory.meterNum = num, g_memory.meterDen = den;
  MusicOperation op;
  op.kind = MusicOpKind::kTimeSignature;
  op.a = num, op.b = den;
  MusicRange r;
  r.beginMeasure = static_cast<int>(at - 1);
  // A refusal lands on the denominator field for a custom signature, and on the position field
  // otherwise.
  return Ran(f, op, r, choice == 233 ? 235 : 230);
}

constexpr RangeControls kTempoRange{510, 511, 512, 513, 514, 515};

void OpenTempo(MusicDialogFace& f) {
  OpenRange(f, kTempoRange);
  Radio(f, {500, 501, 502, 503}, g_memory.tempoMode);
  SetNumber(f, 504, g_memory.tempoSet);
  SetNumber(f, 505, g_memory.tempoFrom);
  SetNumber(f, 506, g_memory.tempoTo);
  SetNumber(f, 507, g_memory.tempoScale);
  SetNumber(f, 508, g_memory.tempoAdd);
}

// Editing a value field selects its mode: 504 selects set (500), 505 or 506 selects gradual (501),
// 507 selects 502, and 508 selects 503.
void CommandTempo(MusicDialogFace& f, int control, int notification) {
  if (notification != kEditChanged) return;
  int radio = control == 504                     ? 500
              : control == 505 || control == 506 ? 501
              : control == 507                   ? 502
              : control == 508                   ? 503
                                                 : 0;
  if (radio) Radio(f, {500, 501, 502, 503}, radio);
}

bool OkTempo(MusicDialogFace& f) {
  MusicRange r;
  if (!ReadRange(f, kTempoRange, &r)) return false;
  int mode = Checked(f, {500, 501, 502, 503}, 500);
  MusicOperation op;
  op.kind = MusicOpKind::kTempo;
  // The mode reaches the operation as 0 to 3, in radio order.
  op.a = mode - 500;
  int field = 504;
  if (mode == 500) {
    if (!ReadTempoField(f, 504, &op.b)) return false;
    g_memory.tempoSet = op.b;
  } else if (mode == 501) {
    if (!ReadTempoField(f, 505, &op.b) || !ReadTempoField(f, 506, &op.c)) return false;
    g_memory.tempoFrom = op.b, g_memory.tempoTo = op.c, field = 505;
  } else {
    long v;
    field = mode == 502 ? 507 : 508;
    // Mode 502 accepts 1..1000 and mode 503 accepts -480..480, each checked on its own field.
    if (!Number(f, field, mode == 502 ? 1 : -480, mode == 502 ? 1000 : 480, kErrInvalidParameter,
                &v))
      return false;
    op.b = static_cast<int>(v);
    (mode == 502 ? g_memory.tempoScale : g_memory.tempoAdd) = op.b;
  }
  // Memory is written before the operation runs, so values refused by the worker are still
  // remembered.
  g_memory.tempoMode = mode;
  return Ran(f, op, r, field);
}

// ---- Quantize, transpose, velocity ----

constexpr RangeControls kQuantizeRange{601, 602, 603, 604, 605, 606};
constexpr RangeControls kTransposeRange{381, 382, 383, 384, 385, 386};
constexpr RangeControls kVelocityRange{581, 582, 583, 584, 585, 586};

// The precision shown is the humanize one when humanize is on, and the quantize one otherwise. It
// appears in 610 as, for example, "75%  ", and 613's label names which of the two it is.
void ShowPrecision(MusicDialogFace& f) {
  const QuantizeSettings& q = g_memory.quantize;
  int p = q.humanize ? q.humanizePrecision : q.precision;
  char label[16];
  std::snprintf(label, sizeof label, "%d%%  ", p);
  f.SetText(610, label);
  f.SetText(613, q.humanize ? "&Precision Of Humanize" : "&Precision Of Quantize");
}

QuantizeSettings g_quantizeOpen;  // the settings as the dialog opened (Cancel keeps them)

void OpenQuantize(MusicDialogFace& f) {
  g_quantizeOpen = g_memory.quantize;
  f.FillTracks(600, kNoteTrackFlags, Current());
  OpenRange(f, kQuantizeRange);
  f.SetCheck(608, g_memory.quantize.location);
  f.SetCheck(607, g_memory.quantize.duration);
  f.SetCheck(609, g_memory.quantize.humanize);
  ShowPrecision(f);
}

// 612: the resolution picture (a click or double click: finer; kRightClick: coarser);
// 611: the precision scroll bar (notification = the new position); 609: humanize toggled.
void CommandQuantize(MusicDialogFace& f, int control, int notification) {
  QuantizeSettings& q = g_memory.quantize;
  if (control == 612) {
    if (notification == kRightClick)
      q.resolution = q.resolution == 1 ? 64 : q.resolution / 2;
    else
      q.resolution = q.resolution == 64 ? 1 : q.resolution * 2;
  } else if (control == 611) {
    // The scroll position is clamped to 0..100 and stored in the precision that humanize currently
    // selects.
    int p = notification < 0 ? 0 : notification > 100 ? 100 : notification;
    (q.humanize ? q.humanizePrecision : q.precision) = p;
  } else if (control == 609) {
    q.humanize = f.IsChecked(609);
  }
  ShowPrecision(f);
}

bool OkQuantize(MusicDialogFace& f) {
  MusicRange r;
  // The track fields and the range fields both fill the same range; the tracks are read first.
  if (!ReadTracks(f, 600, &r) || !ReadRange(f, kQuantizeRange, &r)) return false;
  QuantizeSettings& q = g_memory.quantize;
  q.location = f.IsChecked(608);
  q.duration = f.IsChecked(607);
  q.humanize = f.IsChecked(609);
  MusicOperation op;
  op.kind = MusicOpKind::kQuantize;
  // The whole settings object is passed, including the resolution and precision set by the
  // commands.
  op.quantize = q;
  return Ran(f, op, r, 600);
}

// Restores the snapshot from OpenQuantize, which undoes resolution and precision changes made
// while the dialog was open.
void CancelQuantize() {
  g_memory.quantize = g_quantizeOpen;
}

void OpenTranspose(MusicDialogFace& f) {
  f.FillTracks(380, kNoteTrackFlags, Current());
  OpenRange(f, kTransposeRange);
  // 388 means up and 389 means down.
  Radio(f, {388, 389}, g_memory.down ? 389 : 388);
  SetNumber(f, 390, g_memory.octaves);
  SetNumber(f, 391, g_memory.halfSteps);
  f.SetCheck(392, g_memory.keyTranspose);
}

bool OkTranspose(MusicDialogFace& f) {
  MusicRange r;
  if (!ReadTracks(f, 380, &r) || !ReadRange(f, kTransposeRange, &r)) return false;
  long octaves, half;
  if (!Number(f, 390, 0, 1000, kErrInvalidParameter, &octaves)) return false;
  if (!Number(f, 391, 0, 1000, kErrInvalidParameter, &half)) return false;
  // The total shift in half steps is octaves * 12 + half and must be between 1 and 120. Example:
  // 10 octaves and 1 half step gives 121, which is refused on the octave field because half < 12.
  // 0 octaves and 121 half steps is refused on the half-step field.
  long s = octaves * 12 + half;
  if (s > 120) {
    RefuseOnField(f, half >= 12 ? 391 : 390, kRefuseInvalidParameter);
    return false;
  }
  if (s == 0) {
    RefuseOnField(f, 391, kRefuseNotAboveZero);
    return false;
  }
  g_memory.octaves = static_cast<int>(octaves), g_memory.halfSteps = static_cast<int>(half);
  g_memory.down = f.IsChecked(389);
  g_memory.keyTranspose = f.IsChecked(392);
  MusicOperation op;
  op.kind = MusicOpKind::kTranspose;
  // Down is sent as a negative shift; op.flag carries the key-transpose checkbox.
  op.a = static_cast<int>(g_memory.down ? -s : s);
  op.flag = g_memory.keyTranspose;
  return Ran(f, op, r, 390);
}

void OpenVelocity(MusicDialogFace& f) {
  f.FillTracks(580, kNoteTrackFlags, Current());
  OpenRange(f, kVelocityRange);
  Radio(f, {587, 589, 592, 594}, g_memory.velocityMode);
  SetNumber(f, 588, g_memory.velocitySet);
  SetNumber(f, 590, g_memory.velocityFrom);
  SetNumber(f, 591, g_memory.velocityTo);
  SetNumber(f, 593, g_memory.velocityScale);
  SetNumber(f, 595, g_memory.velocityAdd);
}

// Editing a value field selects its mode: 588 selects 587, 590 or 591 selects 589, 593 selects
// 592, and 595 selects 594.
void CommandVelocity(MusicDialogFace& f, int control, int notification) {
  if (notification != kEditChanged) return;
  int radio = control == 588                     ? 587
              : control == 590 || control == 591 ? 589
              : control == 593                   ? 592
              : control == 595                   ? 594
                                                 : 0;
  if (radio) Radio(f, {587, 589, 592, 594}, radio);
}

bool OkVelocity(MusicDialogFace& f) {
  MusicRange r;
  if (!ReadTracks(f, 580, &r) || !ReadRange(f, kVelocityRange, &r)) return false;
  int mode = Checked(f, {587, 589, 592, 594}, 587);
  MusicOperation op;
  op.kind = MusicOpKind::kScaleVelocity;
  int field = 588;
  if (mode == 587) {
    op.a = kVelocitySet;
    if (!ReadVelocityField(f, 588, &op.b)) return false;
    g_memory.velocitySet = op.b;
  } else if (mode == 589) {
    op.a = kVelocityGradual, field = 590;
    if (!ReadVelocityField(f, 590, &op.b) || !ReadVelocityField(f, 591, &op.c)) return false;
    g_memory.velocityFrom = op.b, g_memory.velocityTo = op.c;
  } else {
    long v;
    field = mode == 592 ? 593 : 595;
    // Scale accepts 0..1000 and add accepts -1000..1000.
    if (!Number(f, field, mode == 592 ? 0 : -1000, 1000, kErrInvalidParameter, &v)) return false;
    op.a = mode == 592 ? kVelocityScale : kVelocityAdd;
    op.b = static_cast<int>(v);
    (mode == 592 ? g_memory.velocityScale : g_memory.velocityAdd) = op.b;
  }
  g_memory.velocityMode = mode;
  return Ran(f, op, r, field);
}

// ---- Track operations ----

void OpenInsertTrack(MusicDialogFace& f) {
  // The name field starts empty on every open; the staff, key and mode radios come from memory.
  f.SetText(80, "");
  f.FillTracks(88, kTrackListMidiOnly, Current());
  Radio(f, {82, 83, 84, 85}, g_memory.newStaff);
  // Key buttons 90 to 110 stand for indices 0 to 20 of kButtonFifths, the same layout as the key
  // dialog's 200 to 220.
  for (int b = 90; b <= 110; ++b) f.SetCheck(b, b == g_memory.newKey);
  Radio(f, {111, 112}, g_memory.newMinor ? 112 : 111);
}

bool OkInsertTrack(MusicDialogFace& f) {
  int sel = f.TrackSelection(88);
  if (sel < 0) return true;  // no track chosen: the dialog ends
  int staff = Checked(f, {82, 83, 84, 85}, 82);
  for (int b = 90; b <= 110; ++b)
    if (f.IsChecked(b)) g_memory.newKey = b;
  g_memory.newStaff = staff;
  g_memory.newMinor = f.IsChecked(112);
  MusicOperation op;
  op.kind = MusicOpKind::kInsertTrack;
  op.a = sel;
  // Staff radios map to operation codes: 82 to 0, 83 to 6, 84 to 1, and 85 to 7.
  op.b = staff == 82 ? 0 : staff == 83 ? 6 : staff == 84 ? 1 : 7;
  op.c = KeyButtonCode(g_memory.newKey - 90, g_memory.newMinor);
  // Only the first 127 characters of the name are sent.
  op.text = f.Text(80).substr(0, 127);
  return Ran(f, op, MusicRange{}, 88);
}

// For all tracks, all wave tracks, or a single index below WaveTracks(), only clearing is allowed.
// In those cases the clear radio is forced on and the delete radio is disabled.
void DeleteChoiceChanged(MusicDialogFace& f) {
  int sel = f.TrackSelection(480);
  bool contentsOnly =
      sel == kAllTracks || sel == kAllWaveTracks || (sel >= 0 && sel < WaveTracks());
  if (contentsOnly) Radio(f, {481, 482}, 482);
  f.Enable(481, !contentsOnly);
}

void OpenDeleteTrack(MusicDialogFace& f) {
  f.FillTracks(480, kTrackListAll | kTrackListAllMidi, Current());
  Radio(f, {481, 482}, g_memory.deleteMode);
  // This runs after the remembered mode is restored, so a delete mode from an earlier use cannot
  // stay checked on a choice that only allows clearing.
  DeleteChoiceChanged(f);
}

void CommandDeleteTrack(MusicDialogFace& f, int control, int notification) {
  if (control == 480 && notification == kComboSelChange) DeleteChoiceChanged(f);
}

// Always returns true, so the dialog closes even when TrackRange yields no range (first stays -1
// and the loop does not run) or when an operation fails.
bool OkDeleteTrack(MusicDialogFace& f) {
  int sel = f.TrackSelection(480);
  int first = -1, last = -1;
  TrackRange(sel, VoiceCount(), WaveTracks(), &first, &last);
  int mode = Checked(f, {481, 482}, 482);
  g_memory.deleteMode = mode;
  MusicOperationGroup oneUndo;
  // Deleting tracks 2 to 4 deletes track 2 three times, while clearing visits 2, 3 and 4. The loop
  // stops at the first nonzero result, kMusicOpDeclined included, and shows no message.
  for (int t = first; t >= 0 && t <= last; ++t) {
    MusicOperation op;
    op.kind = mode == 481 ? MusicOpKind::kDeleteTrack : MusicOpKind::kClearTrack;
    op.a = mode == 481 ? first : t;  // each deletion moves the next track into its place
    if (RunMusicOperation(op, MusicRange{}) != 0) break;
  }
  return true;
}

// Both combos need a selection; a missing one is reported on the second field.
bool TwoTracks(MusicDialogFace& f, int a, int b, int* ta, int* tb) {
  *ta = f.TrackSelection(a);
  *tb = f.TrackSelection(b);
  if (*ta < 0 || *tb < 0) {
    RefuseOnField(f, b, kRefuseInvalidTracks);
    return false;
  }
  return true;
}

// A remembered track is reused only while it is still below VoiceCount(); otherwise the current
// track is used.
void OpenCopyTrack(MusicDialogFace& f) {
  f.FillTracks(491, kTrackListMidiOnly,
               g_memory.copyFrom < VoiceCount() ? g_memory.copyFrom : Current());
  f.FillTracks(490, kTrackListMidiOnly,
               g_memory.copyBefore < VoiceCount() ? g_memory.copyBefore : Current());
}

bool OkCopyTrack(MusicDialogFace& f) {
  int from, before;
  if (!TwoTracks(f, 491, 490, &from, &before)) return false;
  // A source track containing a loop is refused before anything is remembered.
  if (TrackContainsLoop(from)) {
    RefuseOnField(f, 491, kRefuseLoopTrack);
    return false;
  }
  g_memory.copyFrom = from, g_memory.copyBefore = before;
  MusicOperation op;
  op.kind = MusicOpKind::kCopyTrack;
  op.a = from, op.b = before;
  return Ran(f, op, MusicRange{}, 490);
}

void OpenMoveTrack(MusicDialogFace& f) {
  f.FillTracks(460, kTrackListMidiOnly,
               g_memory.moveFrom < VoiceCount() ? g_memory.moveFrom : Current());
  f.FillTracks(461, kTrackListMidiOnly,
               g_memory.moveTo < VoiceCount() ? g_memory.moveTo : Current());
  Radio(f, {463, 462}, g_memory.moveMode);
}

bool OkMoveTrack(MusicDialogFace& f) {
  int from, to;
  if (!TwoTracks(f, 460, 461, &from, &to)) return false;
  if (TrackContainsLoop(from)) {
    RefuseOnField(f, 460, kRefuseLoopTrack);
    return false;
  }
  g_memory.moveMode = Checked(f, {463, 462}, 463);
  g_memory.moveFrom = from, g_memory.moveTo = to;
  MusicOperation op;
  op.kind = MusicOpKind::kMoveTrack;
  // op.flag is true when radio 463 is chosen; with no radio checked, Checked also returns 463.
  op.a = from, op.b = to, op.flag = g_memory.moveMode == 463;
  return Ran(f, op, MusicRange{}, 461);
}

// Unlike the copy and move dialogs, a stale remembered track falls back to track 0 here, not to
// the current track.
void OpenCombine(MusicDialogFace& f) {
  f.FillTracks(470, kTrackListMidiOnly,
               g_memory.combineTrack < VoiceCount() ? g_memory.combineTrack : 0);
  f.FillTracks(471, kTrackListMidiOnly,
               g_memory.combineWith < VoiceCount() ? g_memory.combineWith : 0);
  f.SetCheck(472, g_memory.combineKeep);
}

bool OkCombine(MusicDialogFace& f) {
  int combine, with;
  if (!TwoTracks(f, 470, 471, &combine, &with)) return false;
  // Combining a track with itself is refused on the second field.
  if (combine == with) {
    RefuseOnField(f, 471, kRefuseInvalidTracks);
    return false;
  }
  // Each track is checked for loops in turn, and a refusal is reported on the field whose track
  // has the loop.
  for (int field : {470, 471})
    if (TrackContainsLoop(field == 470 ? combine : with)) {
      RefuseOnField(f, field, kRefuseLoopTrack);
      return false;
    }
  g_memory.combineTrack = combine, g_memory.combineWith = with,
  g_memory.combineKeep = f.IsChecked(472);
  MusicOperation op;
  op.kind = MusicOpKind::kCombineTracks;
  op.a = combine, op.b = with, op.flag = g_memory.combineKeep;
  return Ran(f, op, MusicRange{}, 471);
}

void OpenRechannel(MusicDialogFace& f) {
  f.FillTracks(540, kTrackListMidiOnly, Current());
  Radio(f, {541, 542, 543, 544}, g_memory.rechannelMode);
  SetNumber(f, 545, g_memory.channelAll);
  SetNumber(f, 546, g_memory.channelFrom);
  SetNumber(f, 547, g_memory.channelTo);
  SetNumber(f, 548, g_memory.channelExtract);
}

// Radio 544 has no value field, so no edit selects it.
void CommandRechannel(MusicDialogFace& f, int control, int notification) {
  if (notification != kEditChanged) return;
  int radio = control == 545                     ? 541
              : control == 546 || control == 547 ? 542
              : control == 548                   ? 543
                                                 : 0;
  if (radio) Radio(f, {541, 542, 543, 544}, radio);
}

// All four channel fields are read whatever the mode, so an invalid value in an unused field still
// blocks OK.
bool OkRechannel(MusicDialogFace& f) {
  int track = f.TrackSelection(540);
  if (track < 0) {
    RefuseOnField(f, 540, kRefuseInvalidTracks);
    return false;
  }
  int ch[4];
  const int fields[4] = {545, 546, 547, 548};
  for (int i = 0; i < 4; ++i)
    if (!ReadChannelField(f, fields[i], &ch[i])) return false;
  int mode = Checked(f, {541, 542, 543, 544}, 541);
  g_memory.rechannelMode = mode;
  // Memory keeps each channel plus one, and the operation receives the same form. Memory is
  // written before the loop check, so the values are remembered even when the track is refused.
  g_memory.channelAll = ch[0] + 1, g_memory.channelFrom = ch[1] + 1;
  g_memory.channelTo = ch[2] + 1, g_memory.channelExtract = ch[3] + 1;
  if (TrackContainsLoop(track)) {
    RefuseOnField(f, 540, kRefuseLoopMeasureEdit);
    return false;
  }
  MusicOperation op;
  op.kind = MusicOpKind::kRechannel;
  op.a = track;
  op.b = mode - 541;
  // op.c is the all field for 541, the from field for 542, and the extract field for 543 and 544;
  // op.d is always the to field.
  op.c = mode == 541 ? ch[0] + 1 : mode == 542 ? ch[1] + 1 : ch[3] + 1;
  op.d = ch[2] + 1;
  // The result of Ran is ignored and true is returned, so the dialog closes after any refusal
  // message.
  Ran(f, op, MusicRange{}, 540);
  return true;
}

void OpenSplit(MusicDialogFace& f) {
  f.FillTracks(560, kTrackListMidiOnly, Current());
  Radio(f, {561, 562, 563}, g_memory.splitMode);
  WritePitchField(f, 564, g_memory.pitchFrom);
  WritePitchField(f, 565, g_memory.pitchTo);
  WritePitchField(f, 566, g_memory.pitchLow);
  WritePitchField(f, 567, g_memory.pitchHigh);
}

// Radio 563 has no pitch fields, so no edit selects it.
void CommandSplit(MusicDialogFace& f, int control, int notification) {
  if (notification != kEditChanged) return;
  if (control == 564 || control == 565) Radio(f, {561, 562, 563}, 561);
  if (control == 566 || control == 567) Radio(f, {561, 562, 563}, 562);
}

bool OkSplit(MusicDialogFace& f) {
  int track = f.TrackSelection(560);
  if (track < 0) {
    RefuseOnField(f, 560, kRefuseInvalidTracks);
    return false;
  }
  // The loop check comes before the pitch fields are read, so a loop track is refused even when
  // the pitches are invalid.
  if (TrackContainsLoop(track)) {
    RefuseOnField(f, 560, kRefuseLoopMeasureEdit);
    return false;
  }
  int p[4];
  const int fields[4] = {564, 565, 566, 567};
  for (int i = 0; i < 4; ++i)
    if (!ReadPitchField(f, fields[i], &p[i])) return false;
  int mode = Checked(f, {561, 562, 563}, 561);
  g_memory.splitMode = mode;
  g_memory.pitchFrom = p[0], g_memory.pitchTo = p[1], g_memory.pitchLow = p[2],
  g_memory.pitchHigh = p[3];
  MusicOperation op;
  op.kind = MusicOpKind::kSplitByPitch;
  op.a = track;
  op.b = mode - 561;
  // Mode 561 sends the from/to pitches; 562 and 563 send the low/high pitches.
  op.c = mode == 561 ? p[0] : p[2];
  op.d = mode == 561 ? p[1] : p[3];
  // As in OkRechannel, the result is ignored and the dialog closes.
  Ran(f, op, MusicRange{}, 560);
  return true;
}

// ---- Lyrics ----

struct LyricsState {
  int track = 0, measure = -1;  // -1: no measure (the position lies past the song's end)
  std::string shown;            // the text as shown, to tell whether it was edited
} g_lyrics;

// Returns the measure's text events of kind 1, joined with single spaces. *places receives the
// number of distinct start times of notes that do not continue a tie. Example: notes starting at
// 0, 0 and 120 plus a tied continuation give 2 places. A missing measure gives empty text and 0
// places.
std::string MeasureLyrics(int track, int measure, int* places) {
  std::string text;
  *places = 0;
  uint16_t id = 0;
  if (!MeasureByVoiceBar(track, measure, &id)) return text;
  std::vector<int> starts;
  for (uint16_t off : EventOffsets(id)) {
    const EventHead* e = EventAt(id, off);
    if (IsNote(e) && !NoteContinuesTie(id, off) &&
        std::find(starts.begin(), starts.end(), e->time) == starts.end())
      starts.push_back(e->time);
    const auto* t = reinterpret_cast<const TextEvent*>(e);
    // The type and size checks run before t's fields are read, and the text stops at the first
    // zero byte or at the block size, whichever comes first.
    if (e->type == kEvText && e->cb >= sizeof(TextEvent) && t->kind == 1 && BLK_Ptr(t->textBlock)) {
      if (!text.empty()) text += ' ';
      text += std::string(
          reinterpret_cast<const char*>(BLK_Ptr(t->textBlock)),
          strnlen(reinterpret_cast<const char*>(BLK_Ptr(t->textBlock)), BLK_Size(t->textBlock)));
    }
  }
  *places = static_cast<int>(starts.size());
  return text;
}

// Reloads the text from the song into shown. The caption uses resource string 20 as its format,
// with the one-based measure number and the place count, and stays empty when there is no measure
// or no format. Since the shown text now matches, the track combo is enabled again.
void ShowLyrics(MusicDialogFace& f) {
  int places = 0;
  g_lyrics.shown =
      g_lyrics.measure >= 0 ? MeasureLyrics(g_lyrics.track, g_lyrics.measure, &places) : "";
  const char* format = ResourceText(20);
  char caption[160] = "";
  if (g_lyrics.measure >= 0 && format)
    std::snprintf(caption, sizeof caption, format, static_cast<long>(g_lyrics.measure + 1), places);
  f.SetText(782, caption);
  f.SetText(783, g_lyrics.shown);
  f.Enable(781, true);
}

// Stores an edited text as the measure's lyrics: false (the text selected) when refused.
bool StoreLyrics(MusicDialogFace& f) {
  std::string text = f.Text(783);
  if (g_lyrics.measure < 0 || text == g_lyrics.shown) return true;
  MusicOperation op;
  op.kind = MusicOpKind::kLyrics;
  op.text = text;
  MusicRange r;
  r.firstTrack = r.lastTrack = g_lyrics.track;
  r.beginMeasure = g_lyrics.measure;
  int result = RunMusicOperation(op, r);
  if (result == kMusicOpDeclined) return true;
  if (result != 0) {
    ShowMessageId(static_cast<uint16_t>(result));
    f.Focus(783);
    f.SelectAllText(783);
    return false;
  }
  g_lyrics.shown = text;
  return true;
}

void OpenLyrics(MusicDialogFace& f) {
  // The lyrics start at the current track and at the selection's first measure, or at no measure
  // when that lies outside the song.
  g_lyrics.track = Current();
  f.FillTracks(781, kTrackListMidiOnly, g_lyrics.track);
  int at = SelectionRange().beginMeasure;
  g_lyrics.measure = at >= 0 && at < Bars() ? at : -1;
  ShowLyrics(f);
}

// While the text differs from what was loaded, the track combo stays disabled.
void CommandLyrics(MusicDialogFace& f, int control, int notification) {
  if (control == 783 && notification == kEditChanged) {
    f.Enable(781, f.Text(783) == g_lyrics.shown);  // the track stays until the text is stored
  } else if (control == 781 && notification == kComboSelChange) {
    int t = f.TrackSelection(781);
    if (t >= 0) g_lyrics.track = t;
    ShowLyrics(f);
  } else if ((control == 784 || control == 785) && notification == 0) {
    // The previous button (784) and next button (785) store the edit first. On refusal the dialog
    // stays on the same measure with the text selected.
    if (!StoreLyrics(f)) return;
    int to = g_lyrics.measure + (control == 784 ? -1 : 1);
    // Moves stay within 0..Bars()-1. At either end the measure is kept, and ShowLyrics still
    // reloads it, which replaces a declined edit with the song's text.
    if (g_lyrics.measure >= 0 && to >= 0 && to < Bars()) g_lyrics.measure = to;
    ShowLyrics(f);
  }
}

bool OkLyrics(MusicDialogFace& f) {
  return StoreLyrics(f);
}

// FindMusicDialog matches each entry's first number against templateId. Template 204 is the
// quantize dialog, whose cancel CancelMusicDialog handles. The lyrics entry carries OkLyrics in
// two places.
const MusicDialogDef kDialogs[] = {
    {216, 9010, OpenAddMeasure, nullptr, OkAddMeasure},
    {215, 9012, OpenDeleteMeasure, nullptr, OkDeleteMeasure},
    {214, 9011, OpenClef, nullptr, OkClef},
    {201, 9013, OpenKey, CommandKey, OkKey},
    {202, 9008, OpenMeter, CommandMeter, OkMeter},
    {203, 9009, OpenTempo, CommandTempo, OkTempo},
    {204, 9015, OpenQuantize, CommandQuantize, OkQuantize},
    {206, 9027, OpenTranspose, nullptr, OkTranspose},
    {205, 9028, OpenVelocity, CommandVelocity, OkVelocity},
    {213, 9020, OpenInsertTrack, nullptr, OkInsertTrack},
    {212, 9021, OpenDeleteTrack, CommandDeleteTrack, OkDeleteTrack},
    {211, 9022, OpenCopyTrack, nullptr, OkCopyTrack},
    {209, 9023, OpenMoveTrack, nullptr, OkMoveTrack},
    {210, 9024, OpenCombine, nullptr, OkCombine},
    {208, 9025, OpenRechannel, CommandRechannel, OkRechannel},
    {207, 9026, OpenSplit, CommandSplit, OkSplit},
    {255, 9014, OpenLyrics, CommandLyrics, OkLyrics, OkLyrics},
};

}  // namespace

// Ids of 65000 and above are treated as negative codes carried in 16 bits: messageId - 65536 is
// passed to FieldErrorFocus, so 65535 becomes -1. Smaller ids are shown as messages, and then the
// field takes the focus.
void RefuseOnField(MusicDialogFace& face, int control, int messageId) {
  if (messageId >= 65000) {
    FieldErrorFocus(face, control, messageId - 65536);
  } else {
    ShowMessageId(static_cast<uint16_t>(messageId));
    face.Focus(control);
  }
}

// A linear search that returns the first entry with the template id, or null when none matches.
const MusicDialogDef* FindMusicDialog(uint16_t templateId) {
  for (const MusicDialogDef& d : kDialogs)
    if (d.templateId == templateId) return &d;
  return nullptr;
}

// *count is set to the table's entry count, 17.
const MusicDialogDef* MusicDialogs(int* count) {
  *count = static_cast<int>(sizeof kDialogs / sizeof kDialogs[0]);
  return kDialogs;
}

int KeyButtonCode(int index, bool minor) {
  // An index outside 0..20 gives 13, the code for zero fifths in major. Example: index 2 (fifths
  // 7) gives 6 in major and 27 in minor.
  if (index < 0 || index > 20) return 13;
  // Major: 13 - fifths of the key; a minor key's signature has three flats more than the
  // major key of its name, and minor codes lie 18 higher: 34 - fifths (C minor 34).
  return (minor ? 34 : 13) - kButtonFifths[index];
}

MusicDialogMemory& MusicDialogState() {
  return g_memory;
}
// Only the remembered values are reset; the quantize snapshot and the lyrics position are not
// touched.
void ResetMusicDialogState() {
  g_memory = MusicDialogMemory{};
}

// Only the quantize dialog has anything to undo on Cancel; every other template is ignored.
void CancelMusicDialog(uint16_t templateId) {
  if (templateId == 204) CancelQuantize();
}

}  // namespace nv
