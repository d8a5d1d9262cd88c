/*
 * Turns the fields of the insert dialogs into events in a track's measures, or into tempo entries
 * on the song's ruler, and writes values back into those fields. Each field is parsed as an
 * unsigned decimal and range-checked in turn; the first bad field gets its message through
 * FieldError and reading stops there. Positions are typed from 1 (measure, beat, tick) and stored
 * from 0, with beats of kTicksPerBeat ticks. Each value that passes is remembered in an
 * InsertMemory, so FillInsertFields can offer it next time. Tempo edits rewrite a rulermark's
 * change list, then carry the bar's end tempo into the bars that follow.
 */
#include "listview/event_insert.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "listview/list_edit.h"
#include "listview/list_lines.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// The shared memory of typed values, returned by TheInsertMemory and cleared by ResetInsertMemory.
InsertMemory g_memory;

// Unsigned decimal numbers, blanks around them allowed; "-5" and "" are no numbers.
bool ParseUnsigned(const std::string& text, long* value) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t digits = 0;
  long v = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
    if (v < 100000000) v = v * 10 + (text[i] - '0');  // past every range, never overflows
    ++i;
    ++digits;
  }
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Only blanks and tabs may surround the digits, so "12a" and "+3" both fail because `i` does not
  // reach the end.
  if (digits == 0 || i != n) return false;
  *value = v;
  return true;
}

// A number in lo..hi, else the message `code` on the field. 1 good, 0 reported.
int ReadField(DialogFields& d, int control, long lo, long hi, int code, int* out) {
  long v;
  // `out` is left untouched when the field fails.
  if (!ParseUnsigned(d.Text(control), &v) || v < lo || v > hi) {
    FieldError(d, control, code);
    return 0;
  }
  *out = static_cast<int>(v);
  return 1;
}

void SetNumber(DialogFields& d, int control, int value) { d.SetText(control, std::to_string(value)); }

// The start time fields against a track (from 0) or, for track -1, the song's ruler.
int ReadStartTime(DialogFields& d, int track, int* measure, int* beat, int* tick) {
  StoreShape shape;
  // These checks only ensure numbers up to 1<<30. CheckMeasureBeatTick then checks them against
  // the bars, receiving -2 for the ruler or the track counted from 1.
  if (!ReadField(d, kCtlMeasure, 0, 1L << 30, kErrMeasureRange, measure)) return 0;
  if (!ReadField(d, kCtlBeat, 0, 1L << 30, kErrBeatRange, beat)) return 0;
  if (!ReadField(d, kCtlTick, 0, 1L << 30, kErrTickRange, tick)) return 0;
  return CheckMeasureBeatTick(d, shape, track < 0 ? -2 : track + 1, *measure, *beat, *tick,
                              kCtlMeasure, kCtlBeat, kCtlTick);
}

// 0 means not found here and in VoiceIdOf, and callers treat 0 as failure.
uint16_t MeasureOf(int track, int index) {
  uint16_t id = 0;
  return MeasureByVoiceBar(track, index, &id) ? id : 0;
}

uint16_t VoiceIdOf(int track) {
  uint16_t id = 0;
  return VoiceByIndex(track, &id) ? id : 0;
}

RulermarkHeader* MarkOfBar(int bar, uint16_t* id) {
  // The ruler is reached through the voice that HeaderB points to.
  const auto* v = BLK_As<VoiceBlock>(HeaderB().voice);
  if (!v) return nullptr;
  int i = 0;
  uint16_t found = 0;
  // `i` counts every mark visited, so bar 2 is the third rulermark. The callback returns false
  // once a mark is found, which ends the walk. A bar past the end leaves `found` at 0 and returns
  // nullptr.
  ForEachRulermark(v->rulerHeader, [&](uint16_t markId) {
    if (i++ == bar) found = markId;
    return found == 0;
  });
  *id = found;
  return found ? BLK_As<RulermarkHeader>(found) : nullptr;
}

// Tempo of a beat of denominator `to` for a tempo of a beat of denominator `from`.
int ConvertTempo(int tempo10, int from, int to) {
  if (from <= 0 || to <= 0) return tempo10;
  // A tempo of 1200 moved from denominator 4 to 8 becomes 2400; the integer division truncates.
  return tempo10 * to / from;
}

// The tempo a bar ends with: its last change, else its own.
int EndTempo(uint16_t markId) {
  auto* r = BLK_As<RulermarkHeader>(markId);
  if (!r) return kDefaultTempo;
  // The size check keeps the read inside the block; a block too small for its changes falls back
  // to the bar's own tempo.
  if (r->tempoChanges && BLK_Size(markId) >= RulermarkSize(r->numerator, r->divisionsPerBeat, r->tempoChanges))
    return RulermarkTempoChanges(r)[r->tempoChanges - 1].tempo;
  return static_cast<uint16_t>(r->tempo);
}

// The tempo a bar ends with carries into the bars behind it that set none of their own.
void CarryTempo(uint16_t markId) {
  auto* r = BLK_As<RulermarkHeader>(markId);
  if (!r) return;
  int running = EndTempo(markId), runningDen = RulermarkDenominator(r);
  const auto* v = BLK_As<VoiceBlock>(HeaderB().voice);
  const auto* ruler = v ? BLK_As<RulerHeader>(v->rulerHeader) : nullptr;
  const uint16_t first = ruler ? ruler->firstRulermark : 0;
  uint32_t guard = HeaderA().idNextUnused;  // no chain has more members than ids exist
  // The walk ends at a 0 link, on wrapping back to the first rulermark, or when the guard runs
  // out.
  for (uint16_t next = r->next; next && next != first && guard-- > 0;) {
    auto* n = BLK_As<RulermarkHeader>(next);
    // A bar flagged kMarkTempoAtStart keeps its own start tempo and ends the carry.
    if (!n || (n->sigBits & kMarkTempoAtStart)) break;
    const int den = RulermarkDenominator(n);
    // Each bar gets the tempo converted to its own denominator. A bar in 4 that ends at 1200
    // carries 600 into a following bar in 2.
    n->tempo = static_cast<int16_t>(ConvertTempo(running, runningDen, den));
    if (n->tempoChanges) break;  // its own changes carry on from here
    running = n->tempo, runningDen = den;
    next = n->next;
  }
}

}  // namespace

InsertMemory& TheInsertMemory() { return g_memory; }
void ResetInsertMemory() { g_memory = InsertMemory{}; }

int StoreShape::TrackMeasureCount(int track) {
  const VoiceBlock* v = VoiceByIndex(track, nullptr);
  // -1 when the track has no voice, else the number of measures it holds.
  return v ? static_cast<int>(TrackMeasures(track).size()) : -1;
}

int StoreShape::SongMeasureCount() {
  const auto* v = BLK_As<VoiceBlock>(HeaderB().voice);
  if (!v) return 0;
  return ForEachRulermark(v->rulerHeader, [](uint16_t) { return true; });
}

int StoreShape::BeatsInMeasure(int track, int measureIndex) {
  if (track < 0) {
    uint16_t id = 0;
    const RulermarkHeader* r = MarkOfBar(measureIndex, &id);
    // On the ruler, a missing mark or a numerator below 1 counts as 4 beats. A track measure that
    // cannot be found gives 0.
    return r && r->numerator >= 1 ? r->numerator : 4;
  }
  const uint16_t id = MeasureOf(track, measureIndex);
  return id ? MeasureBeats(id) : 0;
}

void FillInsertFields(DialogFields& d, InsertKind kind, const InsertMemory& m, bool programsFromOne) {
  // Tempo dialogs keep a position of their own. Wave dialogs add only the file name, and the other
  // kinds add the channel and then their own fields.
  if (kind == InsertKind::kTempo) {
    SetNumber(d, kCtlMeasure, m.tempoMeasure);
    SetNumber(d, kCtlBeat, m.tempoBeat);
    SetNumber(d, kCtlTick, m.tempoTick);
    SetNumber(d, kCtlBaseTempo, m.tempoBase);
    SetNumber(d, kCtlAdjustedTempo, m.tempoAdjusted);
    return;
  }
  SetNumber(d, kCtlMeasure, m.measure);
  SetNumber(d, kCtlBeat, m.beat);
  SetNumber(d, kCtlTick, m.tick);
  if (kind == InsertKind::kWave) {
    d.SetText(kCtlWaveFile, m.waveFile);
    return;
  }
  SetNumber(d, kCtlChannel, m.channel);
  switch (kind) {
    case InsertKind::kNote:
      WritePitchField(d, kCtlPitch, m.pitch);
      SetNumber(d, kCtlDurMeasures, m.durMeasures);
      SetNumber(d, kCtlDurBeats, m.durBeats);
      SetNumber(d, kCtlDurTicks, m.durTicks);
      SetNumber(d, kCtlVelocityOn, m.velocityOn);
      SetNumber(d, kCtlVelocityOff, m.velocityOff);
      break;
    case InsertKind::kChanAftertouch: SetNumber(d, kCtlValue, m.chanAftertouch); break;
    case InsertKind::kController:
      SetNumber(d, kCtlController, m.controller);
      SetNumber(d, kCtlValue, m.controllerValue);
      break;
    // Programs are stored from 0 and shown from 1 when programsFromOne is set, so a stored 0 shows
    // "1". InsertFromFields subtracts the offset again.
    case InsertKind::kProgram: SetNumber(d, kCtlValue, m.program + (programsFromOne ? 1 : 0)); break;
    case InsertKind::kKeyAftertouch:
      WritePitchField(d, kCtlPitch, m.pitch);
      SetNumber(d, kCtlValue, m.keyPressure);
      break;
    case InsertKind::kPitchBend: SetNumber(d, kCtlValue, m.pitchBend); break;
    default: break;
  }
}

int ReadNoteDialog(DialogFields& d, int track, NoteDialogValues* out, InsertMemory* m) {
  InsertMemory unused;
  // A null memory writes into a local that is thrown away, so a caller need not keep what was
  // typed.
  if (!m) m = &unused;
  int measure, beat, tick;
  if (!ReadStartTime(d, track, &measure, &beat, &tick)) return 0;
  m->measure = measure, m->beat = beat, m->tick = tick;
  // The measure typed from 1 becomes an index from 0. That measure's beat count then bounds the
  // duration beats field.
  const uint16_t measureId = MeasureOf(track, measure - 1);
  if (!measureId) return 0;
  const int beats = MeasureBeats(measureId);
  int pitch = 0, dm = 0, db = 0, dt = 0, von = 0, voff = 0, channel = 0;
  if (!ReadPitchField(d, kCtlPitch, &pitch)) return 0;
  m->pitch = pitch;
  if (!ReadField(d, kCtlDurMeasures, 0, 1L << 30, kErrMeasureRange, &dm)) return 0;
  // A measure of 0 beats gives the range 0..-1, so this field then always fails.
  if (!ReadField(d, kCtlDurBeats, 0, beats - 1, kErrBeatRange, &db)) return 0;
  if (!ReadField(d, kCtlDurTicks, 0, 95, kErrTicksRange, &dt)) return 0;
  // A record holds a duration up to 32767 ticks: longer ones would play as none.
  const long duration = (static_cast<long>(dm) * beats + db) * kTicksPerBeat + dt;
  if (duration > 32767) {
    FieldError(d, kCtlDurMeasures, kErrMeasureRange);
    return 0;
  }
  m->durMeasures = dm, m->durBeats = db, m->durTicks = dt;
  if (!ReadField(d, kCtlVelocityOn, 0, 127, kErrVelocityRange, &von)) return 0;
  m->velocityOn = von;
  if (!ReadField(d, kCtlVelocityOff, 0, 127, kErrVelocityRange, &voff)) return 0;
  m->velocityOff = voff;
  if (!ReadChannelField(d, kCtlChannel, &channel)) return 0;  // 0..15
  // The channel is remembered from 1 but returned from 0.
  m->channel = channel + 1;
  out->measureIndex = measure - 1;
  // Beat 1 tick 1 is time 0, and beat 2 tick 1 is kTicksPerBeat.
  out->time = (beat - 1) * kTicksPerBeat + (tick - 1);
  out->pitch = pitch;
  out->duration = static_cast<int>(duration);
  out->velocityOn = von;
  out->velocityOff = voff;
  out->channel = channel;
  return 1;
}

void WriteNoteDialog(DialogFields& d, int measureIndex, int beats, const NoteEvent& n) {
  // max keeps a measure of 0 beats from causing a division by zero.
  const int barTicks = std::max(1, beats) * kTicksPerBeat;
  WritePitchField(d, kCtlPitch, n.pitch);
  SetNumber(d, kCtlMeasure, measureIndex + 1);
  SetNumber(d, kCtlBeat, n.h.time / kTicksPerBeat + 1);
  SetNumber(d, kCtlTick, n.h.time % kTicksPerBeat + 1);
  // The duration splits back into measures, beats and ticks, the reverse of the sum in
  // ReadNoteDialog. Its ticks are shown from 0, while the start tick is shown from 1.
  SetNumber(d, kCtlDurMeasures, n.duration / barTicks);
  SetNumber(d, kCtlDurBeats, n.duration % barTicks / kTicksPerBeat);
  SetNumber(d, kCtlDurTicks, n.duration % kTicksPerBeat);
  SetNumber(d, kCtlVelocityOn, n.velocity);
  SetNumber(d, kCtlVelocityOff, n.offVelocity);
  SetNumber(d, kCtlChannel, n.channel);
}

int InsertFromFields(DialogFields& d, InsertKind kind, int track, InsertMemory* m,
                     bool programsFromOne) {
  // Returns 0 on success and 1 on any failure, reported or not. Notes go through ReadNoteDialog;
  // the other kinds share the start time and channel read below.
  if (kind == InsertKind::kNote) {
    NoteDialogValues v;
    if (!ReadNoteDialog(d, track, &v, m)) return 1;
    const uint16_t measureId = MeasureOf(track, v.measureIndex);
    NoteEvent n;
    const uint16_t time = static_cast<uint16_t>(v.time);
    MakeNote(&n, v.pitch, v.channel, time, static_cast<uint16_t>(v.duration), v.velocityOn,
             v.velocityOff);
    if (InsertEvent(measureId, time, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary) !=
        kInsertOk)
      return 1;
    // The measure is marked edited only after InsertEvent succeeded.
    MarkEdited(measureId);
    return 0;
  }
  int measure, beat, tick;
  if (!ReadStartTime(d, track, &measure, &beat, &tick)) return 1;
  m->measure = measure, m->beat = beat, m->tick = tick;
  const uint16_t measureId = MeasureOf(track, measure - 1);
  if (!measureId) return 1;
  // The same 1-based to 0-based conversion as for notes, stored in 16 bits.
  const uint16_t time = static_cast<uint16_t>((beat - 1) * kTicksPerBeat + (tick - 1));

  int pitch = 0, value = 0, value2 = 0;
  switch (kind) {
    case InsertKind::kChanAftertouch:
      if (!ReadField(d, kCtlValue, 0, 127, kErrMidiByteRange, &value)) return 1;
      m->chanAftertouch = value;
      break;
    case InsertKind::kController:
      if (!ReadField(d, kCtlController, 0, 127, kErrMidiByteRange, &value)) return 1;
      m->controller = value;
      if (!ReadField(d, kCtlValue, 0, 127, kErrMidiByteRange, &value2)) return 1;
      m->controllerValue = value2;
      break;
    case InsertKind::kProgram: {
      const int lo = programsFromOne ? 1 : 0;
      // The accepted range moves with the display base: counting from 1 accepts 1..128 and stores
      // value-1.
      if (!ReadField(d, kCtlValue, lo, lo + 127, kErrMidiByteRange, &value)) return 1;
      value -= lo;
      m->program = value;
      break;
    }
    case InsertKind::kKeyAftertouch:
      if (!ReadPitchField(d, kCtlPitch, &pitch)) return 1;
      m->pitch = pitch;
      if (!ReadField(d, kCtlValue, 0, 127, kErrMidiByteRange, &value)) return 1;
      m->keyPressure = value;
      break;
    case InsertKind::kPitchBend:
      if (!ReadField(d, kCtlValue, 0, 16383, kErrPitchBendRange, &value)) return 1;
      m->pitchBend = value;
      break;
    case InsertKind::kPhraseBegin:
    case InsertKind::kPhraseEnd:
      break;
    // Any other kind, such as a note, wave or tempo, fails here without a message.
    default:
      return 1;
  }
  int channel;
  // The channel is read after the kind's own fields, so an error in those is reported first.
  if (!ReadChannelField(d, kCtlChannel, &channel)) return 1;  // 0..15
  m->channel = channel + 1;

  int r = 1;
  switch (kind) {
    case InsertKind::kChanAftertouch: r = MakeChannelAftertouch(measureId, time, channel, value); break;
    case InsertKind::kController: r = MakeController(measureId, time, channel, value, value2); break;
    case InsertKind::kProgram: r = MakeProgramChange(measureId, time, channel, value); break;
    case InsertKind::kKeyAftertouch: r = MakeKeyAftertouch(measureId, time, channel, pitch, value); break;
    case InsertKind::kPitchBend: r = MakePitchBend(measureId, time, channel, value); break;
    case InsertKind::kPhraseBegin:
    case InsertKind::kPhraseEnd:
      // Phrase marks take 0 for a begin and 1 for an end, the channel counted from 1, and the
      // track's voice id.
      r = MakePhraseMark(measureId, time, kind == InsertKind::kPhraseBegin ? 0 : 1, channel + 1,
                         VoiceIdOf(track));
      break;
    default: break;
  }
  // Each Make call returns 0 on success; only then is the measure marked edited.
  if (r == 0) MarkEdited(measureId);
  return r;
}

std::string WavePath(const std::string& typed, const std::string& directory) {
  std::string name = typed;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  // A drive letter in second place, or a leading slash or backslash, counts as absolute, just as
  // in the song-list code.
  const bool absolute = (name.size() >= 2 && name[1] == ':') || (!name.empty() && (name[0] == '\\' || name[0] == '/'));
  std::string path = name;
  if (!absolute && !directory.empty()) {
    path = directory;
    // "C:\WAVES" and "kick.wav" give "C:\WAVES\KICK.WAV", because a backslash is added when the
    // directory has no separator at its end.
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    path += name;
  }
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return path;
}

int InsertWaveFromFields(DialogFields& d, int track, InsertMemory* m,
                         const std::function<bool(const std::string&)>& exists,
                         const WavePlacer& place) {
  int measure, beat, tick;
  if (!ReadStartTime(d, track, &measure, &beat, &tick)) return 1;
  m->measure = measure, m->beat = beat, m->tick = tick;
  const std::string typed = d.Text(kCtlWaveFile);
  std::string path = WavePath(typed, m->waveDirectory);
  // An all-blank name, a missing `exists` callback and a file that is not found all report
  // kErrFileNotFound.
  if (typed.find_first_not_of(' ') == std::string::npos || !exists || !exists(path)) {
    FieldError(d, kCtlWaveFile, kErrFileNotFound);
    return 1;
  }
  // The typed text is remembered, not the built path.
  m->waveFile = typed;
  const uint16_t measureId = MeasureOf(track, measure - 1);
  const uint16_t time = static_cast<uint16_t>((beat - 1) * kTicksPerBeat + (tick - 1));
  if (!measureId) return 1;
  // When a WavePlacer is given it replaces MakeWave and receives the bar index instead of the
  // measure id. For the placer, false is failure; for MakeWave, a nonzero result is. Either one
  // runs only when the measure exists.
  if (place ? !place(track, measure - 1, time, path) : MakeWave(measureId, time, path.c_str()) != 0)
    return 1;
  MarkEdited(measureId);
  return 0;
}

void CoupleTempoFields(DialogFields& d, int driving, int scale) {
  // A scale of 0 or below counts as 100, which also keeps the division below from dividing by
  // zero.
  if (scale <= 0) scale = 100;
  long v;
  if (!ParseUnsigned(d.Text(driving), &v)) return;
  // With scale 80, a base of 120 gives an adjusted 96, and an adjusted 96 gives a base of 120;
  // results truncate. A field that is not a number leaves the other field alone.
  if (driving == kCtlBaseTempo)
    d.SetText(kCtlAdjustedTempo, std::to_string(v * scale / 100));
  else if (driving == kCtlAdjustedTempo)
    d.SetText(kCtlBaseTempo, std::to_string(v * 100 / scale));
}

int InsertTempoFromFields(DialogFields& d, InsertMemory* m, int scale, int driving) {
  int measure, beat, tick;
  if (!ReadStartTime(d, -1, &measure, &beat, &tick)) return 1;
  m->tempoMeasure = measure, m->tempoBeat = beat, m->tempoTick = tick;
  // The other field follows the one that drove, then both must be tempi.
  CoupleTempoFields(d, driving == kCtlAdjustedTempo ? kCtlAdjustedTempo : kCtlBaseTempo, scale);
  int base, adjusted;
  if (!ReadTempoField(d, kCtlBaseTempo, &base)) return 1;
  m->tempoBase = base;
  if (!ReadTempoField(d, kCtlAdjustedTempo, &adjusted)) return 1;
  m->tempoAdjusted = adjusted;
  // Only the base tempo is stored, times ten; the adjusted value is only remembered.
  if (InsertTempoChange(measure - 1, (beat - 1) * kTicksPerBeat + (tick - 1), base * 10) != 0) return 1;
  // The change lives on the ruler and in no measure, so the song itself is flagged modified.
  HeaderA().modified = 1;
  return 0;
}

int InsertTempoChange(int bar, int tick, int tempo10) {
  uint16_t id = 0;
  RulermarkHeader* r = MarkOfBar(bar, &id);
  if (!r) return 1;
  // A tick of 0 or below sets the bar's start tempo and marks it as set there. Later ticks go into
  // the sorted change list, where a change at the same tick is replaced.
  if (tick <= 0) {
    r->tempo = static_cast<int16_t>(tempo10);
    r->sigBits |= kMarkTempoAtStart;
  } else {
    int changes = r->tempoChanges;
    // A block too small for the count it records is treated as having no changes.
    if (BLK_Size(id) < RulermarkSize(r->numerator, r->divisionsPerBeat, changes)) changes = 0;
    std::vector<TempoChange> list(static_cast<size_t>(changes));
    if (changes) std::memcpy(list.data(), RulermarkTempoChanges(r), list.size() * sizeof(TempoChange));
    size_t at = 0;
    while (at < list.size() && list[at].tick < tick) ++at;
    if (at < list.size() && list[at].tick == tick) {
      list[at].tempo = static_cast<uint16_t>(tempo10);
    } else {
      // The count is stored in a byte, so at most 255 changes fit.
      if (list.size() >= 255) return 1;
      list.insert(list.begin() + static_cast<long>(at),
                  TempoChange{static_cast<int16_t>(tick), static_cast<uint16_t>(tempo10), 0});
    }
    const int size = RulermarkSize(r->numerator, r->divisionsPerBeat, static_cast<int>(list.size()));
    // The block is only grown, never shrunk. `r` is fetched again after the resize, because the
    // block may have moved.
    if (BLK_Size(id) < size && BLK_ResizeCompacting(id, size) != 0) return 1;
    r = BLK_As<RulermarkHeader>(id);
    r->tempoChanges = static_cast<uint8_t>(list.size());
    std::memcpy(RulermarkTempoChanges(r), list.data(), list.size() * sizeof(TempoChange));
  }
  // Both paths end here, so the following bars without a start tempo of their own pick up the
  // bar's new end tempo.
  CarryTempo(id);
  return 0;
}

int DeleteTempoChange(int bar, int changeIndex) {
  uint16_t id = 0;
  RulermarkHeader* r = MarkOfBar(bar, &id);
  if (!r) return 1;
  // An index of 0 or above removes that change from the list. A negative index removes the bar's
  // start tempo, and the bar then takes the previous bar's end tempo.
  if (changeIndex >= 0) {
    int changes = r->tempoChanges;
    if (BLK_Size(id) < RulermarkSize(r->numerator, r->divisionsPerBeat, changes) || changeIndex >= changes)
      return 1;
    TempoChange* list = RulermarkTempoChanges(r);
    std::memmove(list + changeIndex, list + changeIndex + 1,
                 static_cast<size_t>(changes - changeIndex - 1) * sizeof(TempoChange));
    r->tempoChanges = static_cast<uint8_t>(changes - 1);
  } else {
    if (bar == 0) return 1;  // the song's first tempo stays
    r->sigBits &= static_cast<uint8_t>(~kMarkTempoAtStart);
    uint16_t prevId = 0;
    // If the previous mark is missing, the flag is still cleared but the tempo stays as it was.
    if (const RulermarkHeader* p = MarkOfBar(bar - 1, &prevId))
      r->tempo = static_cast<int16_t>(ConvertTempo(EndTempo(prevId), RulermarkDenominator(p),
                                                   RulermarkDenominator(r)));
  }
  CarryTempo(id);
  return 0;
}

void OfferPosition(InsertMemory* m, int measureIndex, int tick) {
  // Index 2 with tick kTicksPerBeat+5 gives measure 3, beat 2, tick 6 for both the normal and the
  // tempo position.
  m->measure = m->tempoMeasure = measureIndex + 1;
  m->beat = m->tempoBeat = tick / kTicksPerBeat + 1;
  m->tick = m->tempoTick = tick % kTicksPerBeat + 1;
}

}  // namespace nv
