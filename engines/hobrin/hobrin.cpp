// The NT_ entry points: the engine's state, reading prenta's records, running the stages and
// writing NtChordRecord / NtNoteRecord lists.
#include "hobrin/hobrin.h"

#include <algorithm>
#include <cstring>

#include "hobrin/nt_model.h"

namespace hobrin {
namespace {

struct OutList {
  std::vector<NtChordRecord> chords;
  std::vector<NtNoteRecord> notes;
  int ties = 0;
};

struct Engine {
  NtPageMetrics metrics{};
  NtMeasure measure;
  OutList out;
  bool started = false;
  bool haveNotes = false;
  bool notated = false;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

void Put16(uint8_t* b, int off, int v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* b, int off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Units (1/1536 whole) to 1/256 beat, rounded: the program turns v back into ticks as
// (v x 96 + 128) >> 8, which gives the exact tick for every rounded value.
int ToBeat256(const NtMeasure& m, int units) { return (units * m.denominator + 3) / 6; }
int ToTicks(const NtMeasure& m, int units) { return (units * m.denominator + 8) / 16; }

// The alteration the key signature gives a step (0 C .. 6 B): a grace note shows an
// accidental where it differs.
int KeySignatureAlter(int keyCode, int step) {
  int code = keyCode >= 22 ? keyCode - 18 : keyCode;
  int fifths = code < 6 || code > 20 ? 0 : 13 - code;  // unset or out of range: C major
  static const int sharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
  static const int flatOrder[7] = {6, 2, 5, 1, 4, 0, 3};
  for (int i = 0; i < 7; ++i) {
    if (fifths > i && sharpOrder[i] == step) return 1;
    if (-fifths > i && flatOrder[i] == step) return -1;
  }
  return 0;
}

// Appends the records of one voice part.
void WriteRecords(const NtMeasure& m, int voiceStaff, OutList& out) {
  size_t firstNote = out.notes.size();
  for (const NtPiece& p : m.pieces) {
    const NtSpan& s = m.spans[p.span];
    if (s.rest && m.quietRests) continue;
    NtChordRecord chord{};
    uint8_t* c = chord.bytes;
    Put16(c, 0, ToBeat256(m, p.start));
    Put16(c, 2, ToBeat256(m, p.end - p.start));
    Put16(c, 6, static_cast<int>(out.notes.size()));
    c[5] = s.rest ? 1 : 0;
    c[8] = static_cast<uint8_t>(static_cast<int8_t>(p.stemDir));
    c[10] = static_cast<uint8_t>(p.beamLeft & 15);
    c[11] = static_cast<uint8_t>(p.beamRight & 15);
    int chordIndex = static_cast<int>(out.chords.size());
    (void)chordIndex;
    // Notes in stem order: from the head at the stem's root to the one at its end.
    std::vector<int> order;
    if (s.rest) {
      order.push_back(-1);
    } else {
      for (size_t k = 0; k < s.notes.size(); ++k) order.push_back(static_cast<int>(k));
      if (p.stemDir < 0) std::reverse(order.begin(), order.end());
    }
    for (size_t k = 0; k < order.size(); ++k) {
      NtNoteRecord rec{};
      uint8_t* b = rec.bytes;
      Put16(b, kNtNotatedStart, ToBeat256(m, p.start));
      Put16(b, kNtNotatedLength, ToBeat256(m, p.end - p.start));
      Put16(b, kNtStartTick, ToTicks(m, p.start));
      b[kNtWrittenValue] = static_cast<uint8_t>(p.value);
      b[kNtPacked03] = static_cast<uint8_t>(p.value & 15);
      b[kNtDots] = static_cast<uint8_t>(p.dots);
      if (k == 0) Put32(b, kNtChordStart, 1);
      b[kNtTuplet] = static_cast<uint8_t>(p.group >= 0 ? m.groups[p.group].actual : 0);
      b[kNtTupletPlace] = static_cast<uint8_t>(p.group >= 0 ? std::min(p.groupIndex, 15) : 0);
      if (s.rest) {
        b[kNtIsRest] = 1;
        // Whole and measure rests hang from the fourth line, the others sit on the middle.
        Put16(b, kNtVertical, (p.value == 0 || p.measureRest ? -10 : -20) + m.restShift);
        Put16(b, kNtRestTicks, ToTicks(m, p.end - p.start));
        b[kNtStemKind] = 0x01;
        Put16(b, kNtAccidental, 15);
      } else {
        int ni = s.notes[order[k]];
        const NtNote& n = m.notes[ni];
        Put16(b, kNtStemDirection, p.stemDir);
        Put16(b, kNtVertical, n.vertical);
        Put16(b, kNtAccidental, p.accidental[order[k]]);
        b[kNtPitch] = static_cast<uint8_t>(n.pitch);
        b[kNtStemBits] = p.stemDir > 0 ? 0x02 : p.stemDir < 0 ? 0x04 : 0;
        uint8_t ev = 0;
        if (n.eventBits & 1) ev |= 0x01;
        // Flag bit 2: a piece in a triplet; the note's own (handed in) bit goes to its first piece
        // only, which carries it back: pieces made here would otherwise take on what notation
        // wrote into the note last time.
        if ((p.first && (n.eventBits & 2)) || (p.group >= 0 && m.groups[p.group].actual == 3))
          ev |= 0x10;
        b[kNtEventBits] = ev;
        if (p.first) Put32(b, kNtSource, static_cast<uint32_t>(n.source));
        uint8_t ties = 0;
        if (!p.first || n.tieFrom) ties |= kNtTieFromBits;
        if (!p.last || n.tieTo) ties |= kNtTieToBits;
        if (ties & kNtTieToBits) ++out.ties;
        b[kNtTies] = ties;
        uint8_t stem = 0;
        if (p.stemDir == 0) stem |= 0x01;
        if (p.stemDir < 0) stem |= 0x04;  // a down stem hangs left of the head
        if (p.flags > 0) stem |= p.beamed ? 0x10 : 0x08;
        b[kNtStemKind] = stem;
        if (p.stemDir != 0 && k + 1 < order.size()) b[kNtSharedStem] = 1;
        if (p.value <= 1) b[kNtHeadKind] = 1;
      }
      out.notes.push_back(rec);
    }
    c[4] = static_cast<uint8_t>(order.size());
    out.chords.push_back(chord);
  }
  // Grace notes: an eighth with its own stem up, before the note at whose onset it stands;
  // it takes no time.
  for (const NtNote& n : m.notes) {
    if (!n.grace) continue;
    int at = std::min(n.onset, m.length);
    NtChordRecord chord{};
    Put16(chord.bytes, 0, ToBeat256(m, at));
    Put16(chord.bytes, 6, static_cast<int>(out.notes.size()));
    chord.bytes[4] = 1;
    chord.bytes[10] = 1;  // one flag
    NtNoteRecord rec{};
    uint8_t* b = rec.bytes;
    Put32(b, kNtChordStart, 1);
    Put16(b, kNtVertical, n.vertical);
    Put16(b, kNtNotatedStart, ToBeat256(m, at));
    Put16(b, kNtNotatedLength, 0);
    Put16(b, kNtStartTick, ToTicks(m, at));
    Put16(b, kNtAccidental, n.alter != KeySignatureAlter(m.keyCode, n.step) ? n.alter + 2 : 15);
    b[kNtWrittenValue] = 3;
    b[kNtPacked03] = 3;
    b[kNtPitch] = static_cast<uint8_t>(n.pitch);
    b[kNtEventBits] = static_cast<uint8_t>(0x20 | ((n.eventBits & 1) ? 0x01 : 0));
    Put32(b, kNtSource, static_cast<uint32_t>(n.source));
    Put16(b, kNtStemDirection, 1);
    b[kNtStemBits] = 0x02;
    b[kNtStemKind] = 0x08;  // its own flag
    out.notes.push_back(rec);
    out.chords.push_back(chord);
  }
  // Hidden notes (moved to the next measure, or the tail of a late release): one record
  // each, at the bar line.
  for (const NtNote& n : m.notes) {
    if (!n.hidden) continue;
    // The tail of a late release stays at the downbeat where it sounds; a note moved to the
    // next measure stands at the bar line.
    int at = n.tieFrom ? 0 : m.length;
    NtChordRecord chord{};
    Put16(chord.bytes, 0, ToBeat256(m, at));
    Put16(chord.bytes, 6, static_cast<int>(out.notes.size()));
    chord.bytes[4] = 1;
    NtNoteRecord rec{};
    uint8_t* b = rec.bytes;
    Put32(b, kNtChordStart, 1);
    Put16(b, kNtVertical, n.vertical);
    Put16(b, kNtNotatedStart, ToBeat256(m, at));
    Put16(b, kNtNotatedLength, 0);
    Put16(b, kNtStartTick, ToTicks(m, at));
    Put16(b, kNtAccidental, 15);
    b[kNtPitch] = static_cast<uint8_t>(n.pitch);
    b[kNtEventBits] = static_cast<uint8_t>(0x02 | ((n.eventBits & 1) ? 0x01 : 0));
    Put32(b, kNtSource, static_cast<uint32_t>(n.source));
    b[kNtStemKind] = 0x01;
    // A note moved to the next measure goes on there; the tail of a late release ends here,
    // still the continuation of its note (so it is read as one again, not as a new note).
    b[kNtTies] = n.tieFrom ? kNtTieFromBits : kNtTieToBits;
    out.notes.push_back(rec);
    out.chords.push_back(chord);
  }
  for (size_t k = firstNote; k < out.notes.size(); ++k)
    out.notes[k].bytes[kNtVoiceStaff] = static_cast<uint8_t>(voiceStaff);
}

}  // namespace

void NotateMeasure(NtMeasure& m) {
  BuildSpans(m);
  FindTripletGroups(m);
  SplitSpans(m);
  SpellNotes(m);
  BeamAndStem(m);
}

}  // namespace hobrin

using hobrin::TheEngine;

extern "C" {

int16_t NT_InitPageMetrics(const NtPageMetrics* metrics) {
  if (!metrics) return 1;
  TheEngine().metrics = *metrics;
  return 0;
}

int16_t NT_StartMeasure(const NtMeasureParams* params, uint32_t) {
  auto& e = TheEngine();
  e.started = e.haveNotes = e.notated = false;
  if (!params) return 1;
  NtMeasureParams p;
  std::memcpy(&p, params, sizeof p);
  int num = p.numerator, den = p.denominator;
  if (num < 1 || num > 16 || !(den == 1 || den == 2 || den == 4 || den == 8 || den == 16))
    return 1;
  e.measure = hobrin::NtMeasure{};
  e.measure.numerator = num;
  e.measure.denominator = den;
  e.measure.length = num * prenta::kUnitsPerWhole / den;
  e.measure.keyCode = p.keyCode;
  e.measure.clef = p.clefCode;
  e.measure.keyChange = p.keyChange != 0;
  e.measure.songFlag = p.songFlag;
  e.started = true;
  return 0;
}

int16_t NT_PutNoteList(const TcNoteRecord* notes, uint32_t count, uint32_t ticksPerDivision) {
  auto& e = TheEngine();
  if (!e.started || (count > 0 && !notes) || count > 4096) return 1;
  e.measure.ticksPerDivision = static_cast<int>(ticksPerDivision);
  e.measure.notes.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const TcNoteRecord& r = notes[i];
    hobrin::NtNote n;
    n.onset = prenta::RecU16(r, prenta::kTcOnset);
    n.length = prenta::RecU16(r, prenta::kTcLength);
    n.pitch = std::min<int>(r.bytes[prenta::kTcPitch], 127);
    n.source = prenta::RecU16(r, prenta::kTcSource);
    uint8_t f = r.bytes[prenta::kTcFlags];
    n.tieFrom = f & TcFlagTieFrom;
    n.tieTo = f & TcFlagTieTo;
    n.hidden = f & TcFlagHidden;
    n.grace = (f & TcFlagGrace) && !n.hidden;
    // Records from elsewhere may be damaged: keep every note inside the measure.
    if (n.onset > e.measure.length) n.onset = e.measure.length;
    if (n.onset >= e.measure.length && !n.hidden) n.hidden = true;
    if (n.onset + n.length > e.measure.length) n.length = e.measure.length - n.onset;
    n.packed47 = r.bytes[prenta::kTcPacked47] & 15;
    n.packed1215 = r.bytes[prenta::kTcPacked47] >> 4;
    n.packed03 = r.bytes[prenta::kTcPacked03] & 15;
    n.packed811 = r.bytes[prenta::kTcPacked03] >> 4;
    n.eventBits = r.bytes[prenta::kTcEventBits];
    n.voiceStaff = r.bytes[prenta::kTcVoiceStaff] & 7;
    e.measure.notes.push_back(n);
  }
  e.haveNotes = true;
  return 0;
}

int16_t NT_NotateMeasure(void) {
  auto& e = TheEngine();
  if (!e.started) return 1;
  if (!e.haveNotes) e.measure.notes.clear();
  e.out = hobrin::OutList{};
  std::vector<hobrin::NtVoicePart> parts = hobrin::SplitVoices(e.measure);
  if (parts.size() == 1 && parts[0].voiceStaff == 0) {
    hobrin::NotateMeasure(e.measure);
    hobrin::WriteRecords(e.measure, 0, e.out);
  } else {
    for (hobrin::NtVoicePart& part : parts) {
      hobrin::NotateMeasure(part.measure);
      hobrin::WriteRecords(part.measure, part.voiceStaff, e.out);
    }
  }
  e.notated = true;
  return 0;
}

int16_t NT_QueryChordNoteAndTieCount(uint16_t* chordCount, uint16_t* noteCount,
                                     uint16_t* tieCount) {
  auto& e = TheEngine();
  if (!e.notated || !chordCount || !noteCount || !tieCount) return 1;
  *chordCount = static_cast<uint16_t>(e.out.chords.size());
  *noteCount = static_cast<uint16_t>(e.out.notes.size());
  *tieCount = static_cast<uint16_t>(e.out.ties);
  return 0;
}

int16_t NT_GetNotatedChordList(NtChordRecord* chords, NtNoteRecord* notes, uint32_t noteCapacity,
                               uint32_t chordCapacity, uint16_t* chordCount, uint16_t* noteCount) {
  auto& e = TheEngine();
  if (!e.notated || !chordCount || !noteCount) return 1;
  *chordCount = 0;
  *noteCount = 0;
  if (noteCapacity < e.out.notes.size() || chordCapacity < e.out.chords.size()) return 1;
  if ((!chords && !e.out.chords.empty()) || (!notes && !e.out.notes.empty())) return 1;
  if (!e.out.chords.empty())
    std::memcpy(chords, e.out.chords.data(), e.out.chords.size() * sizeof(NtChordRecord));
  if (!e.out.notes.empty())
    std::memcpy(notes, e.out.notes.data(), e.out.notes.size() * sizeof(NtNoteRecord));
  *chordCount = static_cast<uint16_t>(e.out.chords.size());
  *noteCount = static_cast<uint16_t>(e.out.notes.size());
  return 0;
}

}  // extern "C"
