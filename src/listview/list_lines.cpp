/*
 * Turns a track's measure blocks into the List View's tab-separated event lines, and the song's
 * ruler marks into tempo lines. CollectTrackLines fetches a track's measure ids and walks each
 * measure's records with ForEachRecord. It asks FormatEventLine for each record, which gives ""
 * when the options filter the type out or the note only continues a tie. Tied notes are joined
 * across bar lines: HeldOverCount counts notes held over in one measure, DownbeatNotes orders the
 * candidates at the next downbeat, and TieDuration sums the pieces. Record reads inside a measure
 * are kept within RecordsEnd.
 */
#include "listview/list_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/res_strings.h"
#include "score/notation_fields.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// String ids of the type words and headers.
constexpr uint16_t kStrHeaderShort = 162, kStrHeaderTempo = 163, kStrHeaderLong = 164,
                   kStrNote = 167, kStrPitchBend = 168, kStrProgram = 169, kStrController = 170,
                   kStrChanAftertouch = 171, kStrKeyAftertouch = 172, kStrSysex = 173,
                   kStrTempoChange = 174, kStrBytes = 175, kStrWave = 196, kStrWaveHeader = 500;

// A missing resource string comes back as an empty string, so callers can pass the result straight
// to Printf's %s.
const char* Text(uint16_t id) {
  const char* t = ResourceText(id);
  return t ? t : "";
}

// Reads a little-endian 16-bit value byte by byte, so any alignment works; for example, bytes 0x34
// 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The measure's records end here: its bytes used, never past its block.
uint32_t RecordsEnd(uint16_t measureId) {
  const auto* m = BLK_As<MeasureHeader>(measureId);
  // A missing measure or a negative block size gives 0, which makes every offset fail the bounds
  // checks of NoteAt, ForEachRecord and FormatEventLine.
  if (!m) return 0;
  uint32_t end = m->bytesUsed;
  const int32_t size = BLK_Size(measureId);
  if (size < 0) return 0;
  // bytesUsed is clipped to the block's size, so a header that claims more cannot push reads past
  // the block.
  if (end > static_cast<uint32_t>(size)) end = static_cast<uint32_t>(size);
  return end;
}

// The note at offset when it is a whole note record inside its measure.
const NoteEvent* NoteAt(uint16_t measureId, uint16_t offset) {
  // A note counts only when at least 30 bytes fit before the end, the type word at bytes 2..3 is
  // kEvNote, the size byte rec[0] is at least 28, and the whole record fits; any failing check
  // gives nullptr.
  const uint32_t end = RecordsEnd(measureId);
  if (offset < kFirstEventOffset || offset + 30u > end) return nullptr;
  const uint8_t* rec = BLK_Ptr(measureId) + offset;
  if (static_cast<int16_t>(U16(rec + 2)) != kEvNote || rec[0] < 28 || offset + rec[0] > end)
    return nullptr;
  return reinterpret_cast<const NoteEvent*>(rec);
}

// Attribute codes are the bytes after the fixed 28-byte part. The scan stops at NoteAttrCount or
// at the record size h.cb, whichever comes first, so an oversized count cannot read past the
// record.
bool HasAttr(const NoteEvent* n, uint8_t code) {
  const int count = NoteAttrCount(n);
  const uint8_t* attrs = reinterpret_cast<const uint8_t*>(n) + 28;
  for (int i = 0; i < count && 28 + i < n->h.cb; ++i)
    if (attrs[i] == code) return true;
  return false;
}

// A note piece runs past its bar line (ties over into the next measure).
bool RunsPastBar(const NoteEvent* n, int barTicks) {
  // duration is read as signed, so a negative value never runs past the bar. Example: in a 4-beat
  // bar, a piece at beat 3 with 2 beats and the ties-out attribute ends at 5 > 4, so the result is
  // true.
  const int dur = static_cast<int16_t>(n->duration);
  return HasAttr(n, kAttrTiesOut) && dur > 0 && n->h.time + dur > barTicks;
}

// Walks the records of a measure: f(offset, record) for each whole record.
template <class F>
void ForEachRecord(uint16_t measureId, F&& f) {
  // Records are chained by their size byte rec[0]. The walk stops at the header's eventCount, at a
  // size smaller than EventHead or one that overruns the end, or when f returns false, so one bad
  // size ends it instead of misreading what follows.
  const uint32_t end = RecordsEnd(measureId);
  const uint8_t* base = BLK_Ptr(measureId);
  if (!base) return;
  const auto* m = reinterpret_cast<const MeasureHeader*>(base);
  uint32_t off = kFirstEventOffset;
  for (int k = 0; k < m->eventCount && off + sizeof(EventHead) <= end; ++k) {
    const uint8_t* rec = base + off;
    if (rec[0] < sizeof(EventHead) || off + rec[0] > end) break;
    if (!f(static_cast<uint16_t>(off), rec)) break;
    off += rec[0];
  }
}

// Formats into a 512-byte buffer: longer output is cut at 511 characters and stays
// null-terminated, and the attribute lets the compiler check the arguments against the format.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Top staff line of a clef as a diatonic number (octave x 7 + step), as transcription places
// heads: bass A3, treble 8va F6, bass 8vb A2, treble (and every other code) F5.
int TopLine(int clef) {
  switch (clef) {
    case 1: return 3 * 7 + 5;
    case 6: return 6 * 7 + 3;
    case 7: return 2 * 7 + 5;
    default: return 5 * 7 + 3;
  }
}

// The text of a text block, cut at its end.
std::string BlockText(uint16_t block) {
  // Copies bytes up to the first zero byte or the block's size, whichever comes first, so text
  // without a terminator still ends at the block.
  const uint8_t* p = BLK_Ptr(block);
  const int32_t size = BLK_Size(block);
  if (!p || size <= 0) return "";
  size_t n = 0;
  while (n < static_cast<size_t>(size) && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// Notes, controllers, programs and both aftertouches are gated by the first option byte, and pitch
// bends and sysex by the second. The masked byte converts to bool, so the type passes when its bit
// is set.
bool ListFilterPasses(const ListOptions& o, int type) {
  switch (type) {
    case kEvProgram: return o.first & kListPrograms;
    case kEvController: return o.first & kListControllers;
    case kEvNote: return o.first & kListNotes;
    case kEvChanAftertouch: return o.first & kListChanAftertouch;
    case kEvKeyAftertouch: return o.first & kListKeyAftertouch;
    case kEvPitchBend: return o.second & kListPitchBends;
    case kEvSysex: return o.second & kListSysex;
    case kEvWave:
    case kEvPhraseMark: return true;
    default: return false;
  }
}

// Splits tick by kTicksPerBeat and shows beat and tick counted from 1: tick 2*kTicksPerBeat+5 in
// measure index 0 gives measure 1, beat 3, tick 6.
std::string FormatListTime(int measureIndex, int tick) {
  const int beat = tick / kTicksPerBeat + 1;
  return Printf("%4ld\t:%2d\t:%2d", static_cast<long>(measureIndex) + 1, beat,
                tick - (beat - 1) * kTicksPerBeat + 1);
}

// Unlike FormatListTime, every field counts from 0, and a non-positive beatsPerMeasure falls back
// to 4. Example: 9 beats and 3 ticks in 4-beat bars give 2 measures, 1 beat, 3 ticks.
std::string FormatDuration(uint32_t ticks, int beatsPerMeasure) {
  if (beatsPerMeasure <= 0) beatsPerMeasure = 4;
  const uint32_t beats = ticks / kTicksPerBeat;
  return Printf("%4ld\t:%2d\t:%2d", static_cast<long>(beats / beatsPerMeasure),
                static_cast<int>(beats % beatsPerMeasure), static_cast<int>(ticks % kTicksPerBeat));
}

// Only the low 7 bits of pitch count, and the octave is pitch / 12 - 1, so 0 gives C-1 and 127
// gives G9; the trailing spaces pad the column.
std::string KeyName(int pitch) {
  static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
  pitch &= 127;
  return Printf("%s%d     ", kNames[pitch % 12], pitch / 12 - 1);
}

// Gives "" when the measure or note cannot be read, when the measure has kMeasRetranscribe2 set,
// or when bits 8..11 of notation equal 5.
std::string SpelledPitch(uint16_t measureId, uint16_t offset) {
  const auto* m = BLK_As<MeasureHeader>(measureId);
  const NoteEvent* n = NoteAt(measureId, offset);
  if (!m || !n || (m->flags & kMeasRetranscribe2)) return "";
  if (((n->notation >> 8) & 15) == 5) return "";
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(n);
  // Five vertical units make one diatonic step here, so a value off that grid is not spelled.
  const int vertical = static_cast<int16_t>(U16(rec + kFldVertical));
  if (vertical % 5 != 0) return "";
  // The clef comes from StaffClef for the staff of this event's voice, and TopLine turns it into
  // the diatonic number that vertical is counted from.
  const int line = vertical / 5 + TopLine(StaffClef(m->clef, EventVoiceStaff(rec)));
  if (line < 0) return "";
  static const int kNaturalPc[7] = {0, 2, 4, 5, 7, 9, 11};
  static const char kLetters[] = "CDEFGAB";
  const int step = line % 7, octave = line / 7;
  const int alter = (n->pitch & 127) - ((octave + 1) * 12 + kNaturalPc[step]);
  if (alter < -2 || alter > 2) return "";  // not a spelling of this pitch: notation is stale
  static const char* const kAccidentals[5] = {"bb", "b", "", "#", "##"};
  return Printf("%c%s%d    ", kLetters[step], kAccidentals[alter + 2], octave);
}

namespace {

// Downbeat notes of a key and channel in the order they continue held notes: pieces marked
// as tied in first, then the others, each group in storage order.
std::vector<uint16_t> DownbeatNotes(uint16_t measureId, int pitch, int channel) {
  // Takes only records of at least 30 bytes with time 0 and matching low-7-bit pitch and channel.
  // Pieces with the tied-in attribute go to marked, the rest to plain, and plain is appended after
  // marked.
  std::vector<uint16_t> marked, plain;
  ForEachRecord(measureId, [&](uint16_t off, const uint8_t* rec) {
    if (static_cast<int16_t>(U16(rec + 2)) != kEvNote || rec[0] < 30) return true;
    const auto* n = reinterpret_cast<const NoteEvent*>(rec);
    if (n->h.time == 0 && (n->pitch & 127) == (pitch & 127) && n->channel == channel)
      (HasAttr(n, kAttrTiedIn) ? marked : plain).push_back(off);
    return true;
  });
  marked.insert(marked.end(), plain.begin(), plain.end());
  return marked;
}

// Notes of a key and channel that run past the bar line of a measure.
int HeldOverCount(uint16_t measureId, int pitch, int channel) {
  // Only measures of kind kKindMeasure hold notes over. The bar is MeasureBeats times
  // kTicksPerBeat long, and each matching note whose ties-out piece ends past it counts once.
  const auto* p = BLK_As<MeasureHeader>(measureId);
  if (!p || p->kind != kKindMeasure) return 0;
  const int barTicks = MeasureBeats(measureId) * kTicksPerBeat;
  int count = 0;
  ForEachRecord(measureId, [&](uint16_t, const uint8_t* rec) {
    if (static_cast<int16_t>(U16(rec + 2)) != kEvNote || rec[0] < 30) return true;
    const auto* q = reinterpret_cast<const NoteEvent*>(rec);
    if ((q->pitch & 127) == (pitch & 127) && q->channel == channel && RunsPastBar(q, barTicks)) ++count;
    return true;
  });
  return count;
}

}  // namespace

// Gives the first ordered downbeat candidate, so a piece marked as tied in wins over a plain note
// of the same key; 0 stands for none.
uint16_t TieContinuationAt(uint16_t measureId, int pitch, int channel) {
  const std::vector<uint16_t> notes = DownbeatNotes(measureId, pitch, channel);
  return notes.empty() ? 0 : notes.front();
}

bool IsTieContinuation(uint16_t measureId, uint16_t offset, uint16_t prevMeasureId) {
  const NoteEvent* n = NoteAt(measureId, offset);
  if (!n) return false;
  // Inside the measure, notation's own pieces of a longer note sound for no time.
  if (n->h.time != 0) return HasAttr(n, kAttrTiedIn) && static_cast<int16_t>(n->duration) <= 0;
  // At the downbeat, as many notes of the key continue as the measure before holds over its
  // bar line (marked pieces first); a note struck again there is a note of its own.
  const int held = prevMeasureId ? HeldOverCount(prevMeasureId, n->pitch, n->channel) : 0;
  if (held == 0) return false;
  // Example: the measure before holds one note of the key over its bar line, and the downbeat
  // stores a plain note first and a tied-in piece after. The tied-in piece is index 0 and
  // continues the tie; the plain note is listed as a new note.
  const std::vector<uint16_t> notes = DownbeatNotes(measureId, n->pitch, n->channel);
  for (int i = 0; i < held && i < static_cast<int>(notes.size()); ++i)
    if (notes[static_cast<size_t>(i)] == offset) return true;
  return false;
}

// Walks forward from measures[index]. For each piece that runs past its bar, it adds the ticks
// from the piece's time to the bar line and moves on to TieContinuationAt of the next measure. The
// last piece adds its own duration.
uint32_t TieDuration(const std::vector<uint16_t>& measures, size_t index, uint16_t offset,
                     uint16_t* lastMeasure, uint16_t* lastOffset) {
  uint32_t total = 0;
  // A tie crosses each measure at most once.
  for (size_t guard = 0; index < measures.size() && guard <= measures.size(); ++guard) {
    const uint16_t id = measures[index];
    const NoteEvent* n = NoteAt(id, offset);
    if (!n) break;
    if (lastMeasure) *lastMeasure = id;
    if (lastOffset) *lastOffset = offset;
    const int barTicks = MeasureBeats(id) * kTicksPerBeat;
    int dur = static_cast<int16_t>(n->duration);
    if (dur == -1) dur = barTicks > n->h.time ? barTicks - n->h.time : 0;  // to the bar's end
    // Any other negative duration counts as 1 tick, so the piece still adds something.
    if (dur < 0) dur = 1;
    // A piece that ties out in the track's last measure keeps its full duration, since no next
    // measure exists to carry the rest.
    if (!RunsPastBar(n, barTicks) || index + 1 >= measures.size()) {
      total += static_cast<uint32_t>(dur);
      break;
    }
    // Example: in a 4-beat bar, a piece at beat 3 tied to a 2-beat downbeat piece in the next
    // measure adds 1 beat here and then 2 beats there.
    total += static_cast<uint32_t>(barTicks - n->h.time);
    const uint16_t next = measures[index + 1];
    const auto* nm = BLK_As<MeasureHeader>(next);
    const uint16_t piece =
        nm && nm->kind == kKindMeasure ? TieContinuationAt(next, n->pitch, n->channel) : 0;
    if (!piece) break;
    ++index;
    offset = piece;
  }
  return total;
}

// A missing measure or a numerator below 1 gives 4, so bar lengths computed from it are never
// zero.
int MeasureBeats(uint16_t measureId) {
  const auto* m = BLK_As<MeasureHeader>(measureId);
  return m && m->numerator >= 1 ? m->numerator : 4;
}

// A negative index, or a voice that VoiceByIndex does not find, gives an empty list; otherwise
// each measure ForEachMeasure visits is kept, in its order.
std::vector<uint16_t> TrackMeasures(int trackIndex) {
  std::vector<uint16_t> ids;
  uint16_t voiceId = 0;
  if (trackIndex < 0 || !VoiceByIndex(trackIndex, &voiceId)) return ids;
  ForEachMeasure(voiceId, [&](uint16_t id) {
    ids.push_back(id);
    return true;
  });
  return ids;
}

std::string FormatEventLine(const ListOptions& o, const std::vector<uint16_t>& measures,
                            size_t index, uint16_t offset) {
  if (index >= measures.size()) return "";
  const uint16_t id = measures[index];
  const uint32_t end = RecordsEnd(id);
  // Checks run in this order: bounds, then the filter, then that the record is at least
  // EventRecordSize(type) bytes. Fields beyond the head are read only after all pass, and each
  // failing step returns "".
  if (offset < kFirstEventOffset || offset + sizeof(EventHead) > end) return "";
  const uint8_t* rec = BLK_Ptr(id) + offset;
  const int cb = rec[0];
  const int type = static_cast<int16_t>(U16(rec + 2));
  if (cb < static_cast<int>(sizeof(EventHead)) || offset + static_cast<uint32_t>(cb) > end) return "";
  if (!ListFilterPasses(o, type)) return "";
  const int size = EventRecordSize(type);
  if (cb < size) return "";  // a damaged record shows nothing rather than bytes beyond it
  const int mi = static_cast<int>(index);
  const uint16_t time = U16(rec + 4);
  const std::string at = FormatListTime(mi, time);
  // The common head of most types: the type word, byte 10 in brackets and the time. Sysex and wave
  // lines show --- in that place instead.
  auto head = [&](uint16_t nameId) {
    return Printf("%s\t [%2d]\t%s\t", Text(nameId), rec[10], at.c_str());
  };
  switch (type) {
    case kEvNote: {
      const uint16_t prev = index > 0 ? measures[index - 1] : 0;
      // Notes shorter than 30 bytes and tie continuations are skipped, so a tied note appears
      // once, at its first piece, with the whole tie's length.
      if (cb < 30 || IsTieContinuation(id, offset, prev)) return "";
      const auto* n = reinterpret_cast<const NoteEvent*>(rec);
      std::string pitch = SpelledPitch(id, offset);
      if (pitch.empty()) pitch = KeyName(n->pitch);
      uint16_t lastId = id, lastOffset = offset;
      const uint32_t length = TieDuration(measures, index, offset, &lastId, &lastOffset);
      // The note-off velocity is the one the tie ends with, as it plays.
      const NoteEvent* last = NoteAt(lastId, lastOffset);
      return Printf("%s\t [%2d]\t%s\t", Text(kStrNote), n->channel, at.c_str()) +
             FormatDuration(length, MeasureBeats(id)) + "\t" + pitch +
             Printf("\t %3d\t %3d", n->velocity, (last ? last : n)->offVelocity);
    }
    case kEvPitchBend: {
      // Byte 12 is the high and byte 11 the low 7-bit part, so 64 and 0 give 8192. Values of 10000
      // and above take a 5-wide field.
      const long value = static_cast<long>(rec[12]) * 128 + rec[11];
      return head(kStrPitchBend) + "\t" + Printf(value >= 10000 ? "%5ld    " : "%4ld    ", value);
    }
    case kEvProgram: {
      // With kListProgramsFromOne set, a stored 0 is shown as 1.
      const int shown = rec[11] + ((o.first & kListProgramsFromOne) ? 1 : 0);
      return head(kStrProgram) + Printf("\t %3d", shown);
    }
    case kEvController:
      return head(kStrController) + Printf(" %3d\t\t %3d", rec[11], rec[12]);
    case kEvChanAftertouch:
      return head(kStrChanAftertouch) + Printf("\t %3d", rec[11]);
    case kEvKeyAftertouch:
      return head(kStrKeyAftertouch) + Printf("\t %3d\t\t", rec[12]) + KeyName(rec[11]);
    case kEvSysex: {
      const uint16_t block = U16(rec + 10);
      const uint8_t* data = BLK_Ptr(block);
      // The event holds the id of a data block whose first two bytes are the count shown; a
      // missing block, or one under 2 bytes, shows 0.
      const unsigned count = data && BLK_Size(block) >= 2 ? U16(data) : 0u;
      return Printf("%s\t---\t%s\t", Text(kStrSysex), at.c_str()) +
             Printf("\t%3u %s\t\t", count, Text(kStrBytes));
    }
    case kEvWave: {
      std::string path = BlockText(U16(rec + 10));
      // Paths of 31 characters or more are cut to what follows the last backslash, slash or colon;
      // shorter paths, or ones without a separator, are shown whole.
      if (path.size() >= 31) {
        const size_t cut = path.find_last_of("\\/:");
        if (cut != std::string::npos) path = path.substr(cut + 1);
      }
      return Printf("%s\t---\t%s\t", Text(kStrWave), at.c_str()) + "\t" + path + "\t\t";
    }
    case kEvPhraseMark: {
      static const char* const kNames[5] = {"StrtPhrs", "EndPhrs", "ProbBegin", "ProbMid",
                                            "ProbEnd"};
      // Byte 10 picks the name, and values of 5 and up show ?.
      const char* name = rec[10] < 5 ? kNames[rec[10]] : "?";
      return Printf("%s\t [%2d]\t%s\t\t%d", name, rec[11], at.c_str(), U16(rec + 12));
    }
    default:
      return "";
  }
}

// Only kKindMeasure measures give lines. Each record is formatted in storage order and kept with
// its measure index, id, offset, type and time when its text is not empty.
std::vector<ListLine> MeasureLines(const ListOptions& o, const std::vector<uint16_t>& measures,
                                   size_t index) {
  std::vector<ListLine> lines;
  if (index >= measures.size()) return lines;
  const uint16_t id = measures[index];
  const auto* m = BLK_As<MeasureHeader>(id);
  if (!m || m->kind != kKindMeasure) return lines;
  ForEachRecord(id, [&](uint16_t off, const uint8_t* rec) {
    std::string text = FormatEventLine(o, measures, index, off);
    if (!text.empty())
      lines.push_back({static_cast<int>(index), id, off, static_cast<int16_t>(U16(rec + 2)),
                       U16(rec + 4), std::move(text)});
    return true;
  });
  return lines;
}

std::vector<ListLine> CollectTrackLines(const ListOptions& o, int trackIndex, int fromMeasure,
                                        size_t limit) {
  std::vector<ListLine> lines;
  const std::vector<uint16_t> measures = TrackMeasures(trackIndex);
  // A negative fromMeasure starts at 0. With a nonzero limit the list can end in the middle of a
  // measure.
  for (size_t i = fromMeasure > 0 ? static_cast<size_t>(fromMeasure) : 0; i < measures.size(); ++i) {
    if (!BLK_As<MeasureHeader>(measures[i])) break;
    for (ListLine& l : MeasureLines(o, measures, i)) {
      lines.push_back(std::move(l));
      if (limit && lines.size() >= limit) return lines;
    }
  }
  return lines;
}

// Each ruler mark of the header's voice counts as one bar. The first bar always gets a bar-start
// line and later bars only with kMarkTempoAtStart, then each stored change adds one line.
std::vector<TempoLine> CollectTempoLines(int tempoScale) {
  std::vector<TempoLine> lines;
  uint16_t voiceId = HeaderB().voice;
  const auto* v = BLK_As<VoiceBlock>(voiceId);
  if (!v) return lines;
  int bar = 0;
  auto add = [&](int tick, int stored, int changeIndex) {
    TempoLine l;
    l.bar = bar;
    l.tick = tick;
    l.tempo = stored / 10;
    l.changeIndex = changeIndex;
    // Example: stored 1200 is tempo 120; at tempoScale 150 the scaled tempo is 180, and at 10 it
    // would be 12, clamped up to 20.
    long scaled = static_cast<long>(l.tempo) * tempoScale / 100;
    if (scaled < 20) scaled = 20;
    if (scaled > 480) scaled = 480;
    l.text = Printf("%s\t\t%s\t\t %3d      \t\t %3ld", Text(kStrTempoChange),
                    FormatListTime(bar, tick).c_str(), l.tempo, scaled);
    lines.push_back(std::move(l));
  };
  ForEachRulermark(v->rulerHeader, [&](uint16_t id) {
    auto* r = BLK_As<RulermarkHeader>(id);
    if (bar == 0 || (r->sigBits & kMarkTempoAtStart)) add(0, static_cast<uint16_t>(r->tempo), -1);
    int changes = r->tempoChanges;
    // When the block is smaller than RulermarkSize gives for its numerator, divisions and change
    // count, its changes are skipped rather than read past the block.
    if (BLK_Size(id) < RulermarkSize(r->numerator, r->divisionsPerBeat, changes)) changes = 0;
    const uint8_t* tc = reinterpret_cast<const uint8_t*>(RulermarkTempoChanges(r));
    for (int k = 0; k < changes; ++k) {
      // Change ticks are signed, and a negative one is listed at tick 0.
      const int tick = static_cast<int16_t>(U16(tc + k * kTempoChangeSize));
      add(tick < 0 ? 0 : tick, U16(tc + k * kTempoChangeSize + 2), k);
    }
    ++bar;
    return true;
  });
  return lines;
}

// ListHeader::kMidi falls to the default and gets the long header.
const char* ListHeaderText(ListHeader which) {
  switch (which) {
    case ListHeader::kTempo: return Text(kStrHeaderTempo);
    case ListHeader::kWave: return Text(kStrWaveHeader);
    case ListHeader::kMidiShort: return Text(kStrHeaderShort);
    default: return Text(kStrHeaderLong);
  }
}

}  // namespace nv
