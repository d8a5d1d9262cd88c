// TranscribeMeasure: gates, feeding the measure's notes to the engines, storing the notated
// items into the measure's events (update pass, insert pass, closing pass) and the whole-
// measure rest of a measure without notes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "hobrin/hobrin.h"
#include "prenta/prenta.h"
#include "score/grand_staff.h"
#include "score/notation_fields.h"
#include "score/pedal_spans.h"
#include "score/transcription.h"
#include "score/transcription_internal.h"
#include "song/bar_line_ties.h"
#include "song/event_records.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

TranscriptionEnv g_env;
bool g_running = false;

uint8_t* At(uint16_t measureId, int off) { return BLK_Ptr(measureId) + off; }
void Put16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
uint16_t RecU16(const NtNoteRecord& r, int off) { return static_cast<uint16_t>(r.bytes[off] | r.bytes[off + 1] << 8); }
uint32_t RecU32(const NtNoteRecord& r, int off) {
  return r.bytes[off] | r.bytes[off + 1] << 8 | r.bytes[off + 2] << 16 | static_cast<uint32_t>(r.bytes[off + 3]) << 24;
}

// 1/256 beat to ticks; 65535 (none) becomes -1.
uint16_t BeatToTicks(uint16_t v) { return v == 0xFFFF ? 0xFFFF : static_cast<uint16_t>((v * 96 + 128) >> 8); }

uint16_t RulermarkOf(uint16_t measureId) { return BarMarkOf(measureId); }

bool IsTiePiece(const NoteEvent* n) { return n->h.time == 0 && NoteHasAttr(n, kAttrTiedIn); }

// While one measure is fed, the notes carrying attribute 0 of the measures it reads (which
// do not change meanwhile: the measure itself and those before it) by pitch, in storage order:
// tie pieces look their partners up here, in logarithmic time however many notes a bar holds.
struct TiedOutIndex {
  uint16_t id = 0;
  std::vector<uint16_t> byPitch[256];
};
std::vector<TiedOutIndex> g_tiedOut;
uint16_t g_feeding = 0;  // the measure being fed, 0 when none

const TiedOutIndex& TiedOutOf(uint16_t id) {
  for (const TiedOutIndex& x : g_tiedOut)
    if (x.id == id) return x;
  g_tiedOut.emplace_back();
  TiedOutIndex& x = g_tiedOut.back();
  x.id = id;
  MeasureHeader* m = BLK_As<MeasureHeader>(id);
  for (uint16_t off = kFirstEventOffset; m && off && off < m->bytesUsed; off = NextEventOffset(id, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(At(id, off));
    if (n->h.type == kEvNote && n->h.cb >= 28 && NoteHasAttr(n, kAttrTiesOut))
      x.byPitch[n->pitch].push_back(off);
  }
  return x;
}

// Nearest note of the pitch carrying attribute 0 stored before `limit` in a measure; 0 when
// there is none.
uint16_t TiedOutBefore(uint16_t id, uint16_t limit, int pitch) {
  if (g_feeding) {
    const std::vector<uint16_t>& v = TiedOutOf(id).byPitch[pitch & 255];
    auto it = std::lower_bound(v.begin(), v.end(), limit);
    return it == v.begin() ? 0 : *(it - 1);
  }
  uint16_t found = 0;
  MeasureHeader* m = BLK_As<MeasureHeader>(id);
  for (uint16_t off = kFirstEventOffset; m && off && off < limit && off < m->bytesUsed;
       off = NextEventOffset(id, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(At(id, off));
    if (n->h.type == kEvNote && n->h.cb >= 28 && n->pitch == pitch && NoteHasAttr(n, kAttrTiesOut))
      found = off;
  }
  return found;
}

// The tie partner of a piece: the nearest earlier note of the pitch carrying attribute 0,
// backwards in this measure from before `before`, then once in the previous measure of the
// voice (none before the voice's first measure). *at receives its measure.
uint16_t TiePartner(uint16_t measureId, uint16_t before, int pitch, uint16_t* at) {
  *at = measureId;
  if (uint16_t off = TiedOutBefore(measureId, before, pitch)) return off;
  uint16_t prev = PreviousMeasure(measureId);
  *at = prev;
  return prev ? TiedOutBefore(prev, 0xFFFF, pitch) : 0;
}

// Ticks of a measure's bar and its denominator.
void BarOf(uint16_t measureId, int* ticks, int* den) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  *ticks = (m && m->numerator ? m->numerator : 4) * 96;
  *den = 4;
  if (auto* mark = BLK_As<RulermarkHeader>(BarMarkOf(measureId))) {
    *ticks = mark->numerator * 96;
    *den = RulermarkDenominator(mark);
  }
}

// The written length (1/1536 whole note) that the note continued by a piece at tick 0 of
// measureId had before the bar line, as the measure before stores it: from the written start
// of the note to the bar line, when its last tied piece there reaches the bar line; a note
// that itself began as such a piece adds what came before it (a few bars at most). 0 when not
// known.
int WrittenBefore(uint16_t measureId, uint16_t pieceOff, int pitch, int depth) {
  uint16_t prev = 0;
  uint16_t off = TiePartner(measureId, pieceOff, pitch, &prev);
  if (!off || prev == measureId || depth > 4) return 0;
  int ticks = 0, den = 4;
  BarOf(prev, &ticks, &den);
  auto* last = reinterpret_cast<NoteEvent*>(At(prev, off));
  if (NoteHasAttr(last, kAttrLate) || last->notatedStart == 0xFFFF ||
      last->notatedStart + last->notatedDuration != ticks)
    return 0;
  // Back along the pieces notation made inside the measure to the note that sounds.
  for (int guard = 0; guard < 64; ++guard) {
    auto* n = reinterpret_cast<NoteEvent*>(At(prev, off));
    if (!NoteHasAttr(n, kAttrTiedIn) || n->h.time == 0) break;
    uint16_t earlier = TiedOutBefore(prev, off, pitch);
    if (!earlier) break;
    off = earlier;
  }
  auto* head = reinterpret_cast<NoteEvent*>(At(prev, off));
  if (head->notatedStart == 0xFFFF || head->notatedStart > ticks) return 0;
  int units = (ticks - head->notatedStart) * 16 / den;
  if (IsTiePiece(head)) units += WrittenBefore(prev, off, pitch, depth + 1);
  return units;
}

// Where the first note after this measure's bar line was played, in this measure's ticks
// (the next measure's length when it has no sounding note); -1 when this is the voice's last
// measure.
int NextOnsetAfterBar(uint16_t measureId, int denominator) {
  uint16_t nextId = NextMeasure(measureId);
  MeasureHeader* next = BLK_As<MeasureHeader>(nextId);
  if (!next || next->kind != kKindMeasure) return -1;
  int nextDen = denominator;
  if (uint16_t markId = RulermarkOf(nextId))
    nextDen = RulermarkDenominator(BLK_As<RulermarkHeader>(markId));
  int first = (next->numerator ? next->numerator : 4) * 96;
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(nextId)->bytesUsed;
       off = NextEventOffset(nextId, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(At(nextId, off));
    // A continuation piece that does not sound (duration 0) is no onset.
    if (n->h.type == kEvNote && n->h.time < first && !(n->duration == 0 && NoteHasAttr(n, kAttrTiedIn)))
      first = n->h.time;
  }
  return first * denominator / nextDen;
}

// Hands the engine the performed onsets of the two measures before and the two after this one
// (notes struck there, not the pieces that continue a note over a bar line nor those notation
// made): how the player drifts against the click and how loosely the onsets fall show over
// more notes than one measure holds.
bool PutContextOnsets(uint16_t measureId, int numerator, int denominator) {
  constexpr int kReach = 2;
  // Length of a measure in units (1/1536 whole) and its denominator; false when unusable.
  auto shape = [](uint16_t id, int* units, int* den) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    if (!m || m->kind != kKindMeasure || m->bytesUsed > BLK_Size(id)) return false;
    int num = m->numerator ? m->numerator : 4;
    *den = 4;
    if (uint16_t markId = RulermarkOf(id)) {
      auto* mark = BLK_As<RulermarkHeader>(markId);
      num = mark->numerator;
      *den = RulermarkDenominator(mark);
    }
    if (*den != 1 && *den != 2 && *den != 4 && *den != 8 && *den != 16) return false;
    *units = num * 1536 / *den;
    return true;
  };
  auto feed = [](uint16_t id, int barStart, int den) {
    for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(id)->bytesUsed;
         off = NextEventOffset(id, off)) {
      auto* n = reinterpret_cast<NoteEvent*>(At(id, off));
      if (n->h.type != kEvNote || n->h.cb < 28 || n->duration == 0 || n->h.time > 16 * 96 ||
          NoteHasAttr(n, kAttrTiedIn))
        continue;
      if (TC_PutContextOnset(barStart, n->h.time, static_cast<uint32_t>(den)) != 0) return false;
    }
    return true;
  };
  int units = 0, den = 4;
  int at = 0;
  uint16_t id = measureId;
  for (int d = 1; d <= kReach && (id = PreviousMeasure(id)) != 0; ++d) {
    if (!shape(id, &units, &den)) break;
    at -= units;
    if (!feed(id, at, den)) return false;
  }
  at = numerator * 1536 / denominator;
  id = measureId;
  for (int d = 1; d <= kReach && (id = NextMeasure(id)) != 0; ++d) {
    if (!shape(id, &units, &den)) break;
    if (!feed(id, at, den)) return false;
    at += units;
  }
  return true;
}

// How short the player holds notes in the passage around the measure (six measures either
// side): the shortest share of the time to the next onset that a note of a legato line is
// held, in percent, 0 when too few notes tell or the passage is no single line. Each note
// struck there and let go before its bar line gives its held share of the time to the next
// onset; the lower edge of the bulk of those shares (lower quartile less half the spread of
// the middle half, the edge of an even spread of holds) is the player's shortest hold, so the
// few notes that a rest follows do not pull it down.
int ArticulationAround(uint16_t measureId) {
  constexpr int kReach = 6;
  constexpr int kMinNotes = 12;
  struct Struck {
    int start, length;  // units of 1/1536 whole from the first measure of the window
    int end;            // where it stops sounding (past its bar line when held over it)
  };
  // The measures of the window with their ruler marks, in time order, each mark looked up once
  // (the program transcribes one measure at a time on one thread: the lists are reused).
  static std::vector<Struck> notes;
  static std::vector<std::pair<uint16_t, uint16_t>> window;
  static std::vector<double> shares;
  notes.clear(), window.clear(), shares.clear();
  auto startOf = [](uint16_t markId) {
    auto* mark = BLK_As<RulermarkHeader>(markId);
    return mark ? static_cast<int64_t>(mark->startTick) : -1;
  };
  uint16_t mark = RulermarkOf(measureId);
  window.emplace_back(measureId, mark);
  for (int d = 0; d < kReach; ++d) {
    MeasureHeader* m = BLK_As<MeasureHeader>(window.front().first);
    uint16_t prev = m ? m->prev : 0, prevMark = prev ? RulermarkOf(prev) : 0;
    if (!prev || !prevMark || startOf(prevMark) >= startOf(window.front().second)) break;
    window.insert(window.begin(), {prev, prevMark});
  }
  for (int d = 0; d < kReach; ++d) {
    MeasureHeader* m = BLK_As<MeasureHeader>(window.back().first);
    uint16_t next = m ? m->next : 0, nextMark = next ? RulermarkOf(next) : 0;
    if (!next || !nextMark || startOf(nextMark) <= startOf(window.back().second)) break;
    window.emplace_back(next, nextMark);
  }
  int barStart = 0;
  for (const auto& [mid, markId] : window) {
    MeasureHeader* m = BLK_As<MeasureHeader>(mid);
    if (!m || m->kind != kKindMeasure || m->bytesUsed > BLK_Size(mid)) break;
    int num = m->numerator ? m->numerator : 4, den = 4;
    if (auto* rm = BLK_As<RulermarkHeader>(markId)) {
      num = rm->numerator;
      den = RulermarkDenominator(rm);
    }
    if (den != 1 && den != 2 && den != 4 && den != 8 && den != 16) break;
    int ticks = num * 96, unitsPerTick = 16 / den;
    for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(mid)->bytesUsed;
         off = NextEventOffset(mid, off)) {
      auto* n = reinterpret_cast<NoteEvent*>(At(mid, off));
      if (n->h.type != kEvNote || n->h.cb < 28 || n->duration == 0 || NoteHasAttr(n, kAttrTiedIn) ||
          n->h.time >= ticks)
        continue;
      Struck s{barStart + n->h.time * unitsPerTick, n->duration * unitsPerTick, 0};
      s.end = s.start + s.length;
      // A note held over the bar line goes on in the next measure: its hold is not known here.
      s.length = n->h.time + n->duration > ticks ? -1 : s.length;
      notes.push_back(s);
    }
    barStart += ticks * unitsPerTick;
  }
  // Measures keep their events in time order; only a damaged one needs sorting.
  auto earlier = [](const Struck& a, const Struck& b) { return a.start < b.start; };
  if (!std::is_sorted(notes.begin(), notes.end(), earlier)) std::sort(notes.begin(), notes.end(), earlier);
  // The touch of one line: where notes are struck while others still sound (chords, a held
  // note under moving ones: the staff holds voices), the time to the next onset tells nothing
  // of how long a note is meant, and the setting decides alone. Held on into the next note
  // by less than a 16th is a legato line still.
  constexpr int kOverlap = 96;
  int overlapping = 0, soundingUntil = -1;
  for (const Struck& n : notes) {
    if (n.start < soundingUntil - kOverlap) ++overlapping;
    soundingUntil = std::max(soundingUntil, n.end);
  }
  if (overlapping * 10 > static_cast<int>(notes.size())) return 0;
  // Notes struck within a 32nd of each other start together (a chord or a spread one).
  constexpr int kTogether = 48;
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].length < 0) continue;
    size_t j = i + 1;
    while (j < notes.size() && notes[j].start - notes[i].start < kTogether) ++j;
    if (j == notes.size()) continue;
    int gap = notes[j].start - notes[i].start;
    shares.push_back(std::min(1.0, static_cast<double>(notes[i].length) / gap));
  }
  if (static_cast<int>(shares.size()) < kMinNotes) return 0;
  auto quantile = [&](size_t k) {
    std::nth_element(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(k), shares.end());
    return shares[k];
  };
  double q1 = quantile(shares.size() / 4), q3 = quantile(shares.size() * 3 / 4);
  double shortest = q1 - (q3 - q1) / 2;
  return std::clamp(static_cast<int>(shortest * 100 + 0.5), 10, 100);
}

}  // namespace

TranscriptionEnv& Transcription() { return g_env; }
void ResetTranscription() {
  g_env = TranscriptionEnv{};
  g_running = false;
  ResetPassState();
}
bool TranscriptionRunning() { return g_running; }

int DeleteEventAt(uint16_t measureId, uint16_t off) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (!m || m->bytesUsed > BLK_Size(measureId) || off < kFirstEventOffset || off >= m->bytesUsed)
    return 1;
  uint8_t* base = BLK_Ptr(measureId);
  int cb = base[off];
  if (cb < 6 || off + cb > m->bytesUsed) return 1;
  std::memmove(base + off, base + off + cb, m->bytesUsed - off - cb);
  m->bytesUsed = static_cast<uint16_t>(m->bytesUsed - cb);
  m->eventCount = static_cast<uint16_t>(m->eventCount - 1);
  return 0;
}

int AddNoteAttr(uint16_t measureId, uint16_t off, uint8_t code, int* grew) {
  *grew = 0;
  auto* n = reinterpret_cast<NoteEvent*>(At(measureId, off));
  if (NoteHasAttr(n, code)) return 0;
  int count = NoteAttrCount(n);
  if (count >= 7) return 1;
  if (n->h.cb <= 28 + count) {
    // No spare byte: the event grows by one and the block with it.
    MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
    int used = m->bytesUsed;
    if (used + 1 > 65535 || EnsureRoom(measureId, used + 1, 0) != 0) return 1;
    uint8_t* base = BLK_Ptr(measureId);
    int end = off + base[off];
    std::memmove(base + end + 1, base + end, used - end);
    base[off] = static_cast<uint8_t>(base[off] + 1);
    m = BLK_As<MeasureHeader>(measureId);
    m->bytesUsed = static_cast<uint16_t>(used + 1);
    *grew = 1;
    n = reinterpret_cast<NoteEvent*>(At(measureId, off));
  }
  uint8_t* codes = reinterpret_cast<uint8_t*>(n) + 28;
  codes[count] = code;
  n->attrBits = static_cast<uint16_t>((n->attrBits & 0x1FFF) | (count + 1) << 13);
  return 0;
}

void RemoveNoteAttr(uint16_t measureId, uint16_t off, uint8_t code) {
  // The event keeps its size; the spare byte takes the next attribute added.
  auto* n = reinterpret_cast<NoteEvent*>(At(measureId, off));
  int count = NoteAttrCount(n);
  uint8_t* codes = reinterpret_cast<uint8_t*>(n) + 28;
  for (int i = 0; i < count; ++i) {
    if (codes[i] != code) continue;
    std::memmove(codes + i, codes + i + 1, count - i - 1);
    n->attrBits = static_cast<uint16_t>((n->attrBits & 0x1FFF) | (count - 1) << 13);
    return;
  }
}

namespace {

struct Lists {
  std::vector<NtChordRecord> chords;
  std::vector<NtNoteRecord> notes;
};

int StemFor(const Lists& l, size_t k, int chord) {
  const NtNoteRecord& r = l.notes[k];
  if (r.bytes[hobrin::kNtStemKind] & 1) return 0;
  int a = chord >= 0 ? l.chords[chord].bytes[10] & 15 : 0;
  int b = chord >= 0 ? l.chords[chord].bytes[11] & 15 : 0;
  int len = DefaultStemLength(a, b);
  if (r.bytes[hobrin::kNtSharedStem] & 1) {
    for (size_t j = k + 1; j < l.notes.size(); ++j) {
      const NtNoteRecord& q = l.notes[j];
      if ((q.bytes[hobrin::kNtStemKind] & 1) || (q.bytes[hobrin::kNtEventBits] & 2)) continue;
      int d = static_cast<int16_t>(RecU16(r, hobrin::kNtVertical)) -
              static_cast<int16_t>(RecU16(q, hobrin::kNtVertical));
      if (d > 127) d = 127;
      if (!(r.bytes[hobrin::kNtStemKind] & 2)) len = d;
      break;
    }
  }
  bool up = r.bytes[hobrin::kNtStemBits] & 2, down = r.bytes[hobrin::kNtStemBits] & 4;
  if (!((up && len > 0) || (down && len < 0))) len = -len;
  return len;
}

// Writes the notation fields of a record into a note event at off (update and insert pass).
// Returns 1 when an attribute could not be added; *growth is set to the bytes the event grew.
int StoreNote(uint16_t measureId, uint16_t off, const Lists& l, size_t k, int chord,
              int measureTicks, bool lastMeasure, int* growth) {
  const NtNoteRecord& r = l.notes[k];
  *growth = 0;
  auto* n = reinterpret_cast<NoteEvent*>(At(measureId, off));
  uint8_t* e = reinterpret_cast<uint8_t*>(n);
  uint16_t display = static_cast<uint16_t>(n->attrBits & ~kDwOldMark);
  n->notation = static_cast<uint16_t>((r.bytes[10] & 15) | (r.bytes[33] & 15) << 4 |
                                      (RecU16(r, 13) & 15) << 8 | (r.bytes[34] & 15) << 12);
  n->notatedStart = BeatToTicks(RecU16(r, hobrin::kNtNotatedStart));
  n->notatedDuration = BeatToTicks(RecU16(r, hobrin::kNtNotatedLength));
  int dots = r.bytes[hobrin::kNtDots];
  display &= static_cast<uint16_t>(~(kDwDot | kDwDoubleDot));
  if (dots == 1 || dots == 2) {
    display |= dots == 1 ? kDwDot : kDwDoubleDot;
    display = static_cast<uint16_t>((display & ~kDwDotKind) | ((r.bytes[35] & 8) ? kDwDotKind : 0));
  }
  uint8_t flags = e[kFldFlags];
  flags = static_cast<uint8_t>((flags & ~0x45) | ((r.bytes[47] & 1) ? 0x01 : 0) |
                               ((r.bytes[35] & 0x10) ? 0x04 : 0) | ((r.bytes[35] & 1) ? 0x40 : 0));
  if (n->notatedStart != 0xFFFF && n->notatedStart >= measureTicks) n->notatedDuration = 0;
  Put16(e + kFldVertical, RecU16(r, hobrin::kNtVertical));
  n->attrBits = static_cast<uint16_t>((n->attrBits & 0xE000) | (display & 0x1FFF));
  e[kFldFlags] = flags;
  // Attributes: tied from, tied to, late.
  struct Want {
    uint8_t code;
    bool on;
  } wants[3] = {{kAttrTiedIn, (r.bytes[hobrin::kNtTies] & 0x06) != 0},
                {kAttrTiesOut, (r.bytes[hobrin::kNtTies] & 0x18) != 0},
                {kAttrLate, (r.bytes[hobrin::kNtEventBits] & 2) != 0}};
  // The voice's last measure has nothing to tie into: a note written to its bar line ends
  // there, and a note sounding past it takes no tie out at all, not even to a piece of its own
  // inside the measure (playback would leave out its note-off).
  if (lastMeasure && ((n->notatedStart != 0xFFFF && n->notatedStart + n->notatedDuration >= measureTicks) ||
                      n->h.time + n->duration > measureTicks))
    wants[1].on = false;
  for (const Want& w : wants) {
    n = reinterpret_cast<NoteEvent*>(At(measureId, off));
    bool keepTie = w.code == kAttrTiesOut && n->h.time + n->duration >= measureTicks;
    if (w.on) {
      int grew = 0;
      if (AddNoteAttr(measureId, off, w.code, &grew) != 0) return 1;
      *growth += grew;
    } else if (!keepTie) {
      RemoveNoteAttr(measureId, off, w.code);
    }
  }
  n = reinterpret_cast<NoteEvent*>(At(measureId, off));
  e = reinterpret_cast<uint8_t*>(n);
  int stem = StemFor(l, k, chord);
  int16_t dir = static_cast<int16_t>(RecU16(r, hobrin::kNtStemDirection));
  uint8_t f = e[kFldFlags] &
              static_cast<uint8_t>(~(kNfStemDown | kNfStemUp | kNfChordHead | kNfStemLeft | kNfGrace));
  if (r.bytes[hobrin::kNtEventBits] & 0x20) f |= kNfGrace;
  if (dir < 0) f |= kNfStemDown;
  if (dir > 0) f |= kNfStemUp;
  e[kFldAccidentalShift] = r.bytes[16];
  if (RecU32(r, hobrin::kNtChordStart) && (r.bytes[33] & 15)) f |= kNfChordHead;
  uint8_t kind = r.bytes[hobrin::kNtStemKind];
  uint16_t dw = n->attrBits;
  if (!(kind & 0x18)) {
    dw &= static_cast<uint16_t>(~0xFF);
  } else {
    int a = chord >= 0 ? l.chords[chord].bytes[10] & 15 : 0;
    int b = chord >= 0 ? l.chords[chord].bytes[11] & 15 : 0;
    dw = static_cast<uint16_t>((dw & ~0xFF) | a | b << 4);
    if (a >= 3 || b >= 3) {
      int least = (kind & 0x10) ? 50 : 40;
      if (a >= 4 || b >= 4) least += 10;
      int mag = stem < 0 ? -stem : stem;
      if (mag < least) stem = stem < 0 ? -least : least;
    }
    if (kind & 0x08) dw |= kDwOwnFlags;
    if (kind & 0x10) dw &= static_cast<uint16_t>(~kDwOwnFlags);
  }
  if (kind & 0x04) f |= kNfStemLeft;
  if (stem > 127) stem = 127;
  if (stem < -127) stem = -127;
  e[kFldStem] = static_cast<uint8_t>(static_cast<int8_t>(stem));
  e[kFldFlags] = f;
  n->attrBits = dw;
  SetEventVoiceStaff(e, r.bytes[hobrin::kNtVoiceStaff]);
  return 0;
}

void StoreRest(uint8_t* e, const NtNoteRecord& r, int measureTicks, int denominator) {
  auto* rest = reinterpret_cast<RestEvent*>(e);
  rest->duration10 = BeatToTicks(RecU16(r, hobrin::kNtNotatedStart));
  rest->duration12 = BeatToTicks(RecU16(r, hobrin::kNtNotatedLength));
  rest->duration = RecU16(r, hobrin::kNtRestTicks);
  e[kFldRestNibbles] = static_cast<uint8_t>((r.bytes[33] & 15) | (r.bytes[34] & 15) << 4);
  Put16(e + kFldVertical, RecU16(r, hobrin::kNtVertical));
  SetEventVoiceStaff(e, r.bytes[hobrin::kNtVoiceStaff]);
  if (rest->duration10 < measureTicks) {
    e[kFldRestSymbol] = RestSymbol(rest->duration12 * 4 / denominator);
  } else {
    rest->duration12 = 0;
  }
}

// One step of staff position (a line to the next space) in the units of the vertical field.
constexpr int kStaffStep = 5;
constexpr uint8_t kTextLyric = 1;

// Horizontal place of the note or rest written last at or before tick t (its written start),
// or of the first one when none is; false when the measure holds neither.
bool WrittenPlaceAt(uint16_t measureId, int t, int16_t* x) {
  int bestAt = -1, firstAt = 1 << 20;
  int16_t first = 0;
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    uint8_t* e = At(measureId, off);
    auto* h = reinterpret_cast<EventHead*>(e);
    if (!((h->type == kEvNote && h->cb >= 28) || h->type == kEvRest)) continue;
    int at = h->type == kEvNote ? reinterpret_cast<NoteEvent*>(e)->notatedStart : h->time;
    if (at <= t && at > bestAt) bestAt = at, *x = Get16(e + kFldHorizontal);
    if (at < firstAt) firstAt = at, first = Get16(e + kFldHorizontal);
  }
  if (bestAt < 0 && firstAt < (1 << 20)) *x = first;
  return bestAt >= 0 || firstAt < (1 << 20);
}

// Lyrics and wave starts follow the new notation. A lyric syllable belongs to the note stored
// before it (every lyric routine puts a syllable behind its note; one before any note belongs
// to the first): it takes that note's horizontal position and sits on the lyric line under the
// staff. A wave start takes the place of the note or rest written at or before its tick.
void PlaceLyricsAndWaves(uint16_t measureId) {
  int lyricLine = -(g_env.lyricStaffOffset + 12) * kStaffStep;
  auto headOf = [](const uint8_t* e) {
    auto* h = reinterpret_cast<const EventHead*>(e);
    return h->type == kEvNote && h->cb >= 28 &&
           !NoteHasAttr(reinterpret_cast<const NoteEvent*>(e), kAttrTiedIn);
  };
  // Where the first note head stands, for syllables stored before it.
  int16_t head = 0;
  bool anyHead = false;
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    if (headOf(At(measureId, off))) {
      head = Get16(At(measureId, off) + kFldHorizontal);
      anyHead = true;
      break;
    }
  }
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    uint8_t* e = At(measureId, off);
    auto* h = reinterpret_cast<EventHead*>(e);
    int16_t x = 0;
    if (headOf(e)) {
      head = Get16(e + kFldHorizontal);
    } else if (h->type == kEvText && h->cb >= sizeof(TextEvent) &&
               reinterpret_cast<TextEvent*>(e)->kind == kTextLyric && anyHead) {
      Set16(e + kFldVertical, static_cast<int16_t>(lyricLine));
      Set16(e + kFldHorizontal, head);
    } else if (h->type == kEvWave && h->cb >= sizeof(WaveEvent) &&
               WrittenPlaceAt(measureId, h->time, &x)) {
      Set16(e + kFldHorizontal, x);
    }
  }
}

// Stores the engine's lists into the measure. 0 on success.
int StoreResult(uint16_t measureId, const Lists& l, int numerator, int denominator) {
  int measureTicks = numerator * 96;
  MeasureHeader* next = BLK_As<MeasureHeader>(NextMeasure(measureId));
  bool lastMeasure = !next || next->kind != kKindMeasure;
  std::vector<uint16_t> source(l.notes.size());
  std::vector<int> chordOf(l.notes.size());
  int chord = -1;
  for (size_t k = 0; k < l.notes.size(); ++k) {
    if (RecU32(l.notes[k], hobrin::kNtChordStart)) ++chord;
    chordOf[k] = chord < static_cast<int>(l.chords.size()) ? chord : -1;
    source[k] = static_cast<uint16_t>(RecU32(l.notes[k], hobrin::kNtSource) & 0xFFFF);
  }
  // Where the events start, for checking the engine's offsets (kept in step as events grow).
  std::vector<uint16_t> starts;
  for (uint16_t w = kFirstEventOffset; w && w < BLK_As<MeasureHeader>(measureId)->bytesUsed;
       w = NextEventOffset(measureId, w))
    starts.push_back(w);
  // Update pass.
  for (size_t k = 0; k < l.notes.size(); ++k) {
    uint16_t off = source[k];
    MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
    if (off < kFirstEventOffset || off >= m->bytesUsed) continue;
    // The offset must name the start of an event.
    if (!std::binary_search(starts.begin(), starts.end(), off)) continue;
    auto* h = reinterpret_cast<EventHead*>(At(measureId, off));
    if (h->type == kEvRest) {
      StoreRest(At(measureId, off), l.notes[k], measureTicks, denominator);
    } else if (h->type == kEvNote) {
      int growth = 0;
      if (StoreNote(measureId, off, l, k, chordOf[k], measureTicks, lastMeasure, &growth) != 0)
        return 1;
      if (growth) {
        for (uint16_t& s : source)
          if (s > off) s = static_cast<uint16_t>(s + growth);
        for (auto it = std::upper_bound(starts.begin(), starts.end(), off); it != starts.end();
             ++it)
          *it = static_cast<uint16_t>(*it + growth);
      }
    }
  }
  // Insert pass.
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  int want = m->bytesUsed + 2 * m->eventCount;
  if (want > 65535 || EnsureRoom(measureId, want, 0) != 0) return 1;
  for (size_t k = 0; k < l.notes.size(); ++k) {
    if (RecU32(l.notes[k], hobrin::kNtSource) != 0) continue;
    const NtNoteRecord& r = l.notes[k];
    if (r.bytes[hobrin::kNtIsRest] & 1) {
      uint8_t rec[18] = {};
      auto* rest = reinterpret_cast<RestEvent*>(rec);
      rest->h.cb = 18;
      rest->h.flags = kEvfNew | kEvfBit1;
      rest->h.type = kEvRest;
      rest->h.time = RecU16(r, hobrin::kNtStartTick);
      StoreRest(rec, r, measureTicks, denominator);
      rest->duration = rest->duration12;
      uint16_t placed = 0;
      if (InsertEvent(measureId, rest->h.time, rec, true, kLayerOrdinary, &placed) == kInsertFailed)
        return 1;
      // Insertion gives every event the ordinary layer; a rest of another voice or staff
      // takes its own.
      SetEventVoiceStaff(At(measureId, placed), r.bytes[hobrin::kNtVoiceStaff]);
      if (g_env.placeRests) g_env.placeRests(measureId);
    } else {
      uint8_t rec[30] = {};
      auto* n = reinterpret_cast<NoteEvent*>(rec);
      n->h.cb = 30;
      n->h.flags = kEvfNew | kEvfBit1 | kEvfNoteOrWave;
      n->h.type = kEvNote;
      n->h.time = BeatToTicks(RecU16(r, hobrin::kNtNotatedStart));
      n->pitch = r.bytes[hobrin::kNtPitch];
      n->offVelocity = 64;
      n->channel = 1;
      uint16_t off = 0;
      if (InsertEvent(measureId, n->h.time, rec, true, kLayerOrdinary, &off) == kInsertFailed)
        return 1;
      int growth;
      if (StoreNote(measureId, off, l, k, chordOf[k], measureTicks, lastMeasure, &growth) != 0)
        return 1;
    }
  }
  // Closing pass: what still carries the old mark goes.
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;) {
    auto* h = reinterpret_cast<EventHead*>(At(measureId, off));
    bool old = (h->type == kEvNote && (reinterpret_cast<NoteEvent*>(h)->attrBits & kDwOldMark)) ||
               (h->type == kEvRest && (At(measureId, off)[kFldRestSymbol] & kRestOldMark));
    if (old) {
      if (DeleteEventAt(measureId, off) != 0) return 1;
      continue;
    }
    off = NextEventOffset(measureId, off);
  }
  m = BLK_As<MeasureHeader>(measureId);
  m->flags = static_cast<uint8_t>((m->flags & ~(kMeasRetranscribe2 | kMeasHasNote)) | kMeasTranscribed);
  PlaceLyricsAndWaves(measureId);
  return 0;
}

// The notes of a measure that sound on their own: every note but the pieces notation made
// inside it (a tie-in mark after the downbeat). What transcription writes never changes which
// these are, nor their times, lengths and pitches, so neither does anything read from them.
template <typename F>
void ForEachStruckNote(uint16_t measureId, F f) {
  const MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (!m || m->kind != kKindMeasure || m->bytesUsed > BLK_Size(measureId)) return;
  for (uint16_t off = kFirstEventOffset; off && off + 6u <= m->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    const auto* n = reinterpret_cast<const NoteEvent*>(At(measureId, off));
    if (n->h.cb < 6 || off + n->h.cb > m->bytesUsed) break;
    if (n->h.type != kEvNote || n->h.cb < 28 || (n->h.time != 0 && NoteHasAttr(n, kAttrTiedIn)))
      continue;
    f(*n);
  }
}

// What spelling reads around a measure: the sounding time of each pitch class in the two
// measures before it and the two after it, nearer ones counting more, within the stretch of
// the same key signature; and the pitches struck first in the next measure (measureTicks: this
// measure's length). It comes from the
// measures' played notes alone, so a measure is spelled the same whatever order the measures
// are transcribed in.
NtSpellingContext SpellingContext(uint16_t measureId, int measureTicks) {
  NtSpellingContext c{};
  const MeasureHeader* here = BLK_As<MeasureHeader>(measureId);
  if (!here) return c;
  const int key = here->key;
  auto add = [&](uint16_t id, uint32_t factor) {
    ForEachStruckNote(id, [&](const NoteEvent& n) {
      // A long note weighs no more than a half note: held chords do not swamp the line.
      uint32_t ticks = std::min<uint32_t>(n.duration, 192) + 12;
      c.pitchClassWeight[std::min<int>(n.pitch, 127) % 12] += ticks * factor;
    });
  };
  constexpr int kReach = 2;
  static const uint32_t kFactor[kReach + 1] = {3, 2, 1};
  add(measureId, kFactor[0]);
  uint16_t before = measureId, after = measureId;
  for (int k = 1; k <= kReach; ++k) {
    before = before ? PreviousMeasure(before) : 0;
    const MeasureHeader* b = BLK_As<MeasureHeader>(before);
    if (!b || b->key != key) before = 0;
    if (before) add(before, kFactor[k]);
    after = after ? NextMeasure(after) : 0;
    const MeasureHeader* a = BLK_As<MeasureHeader>(after);
    if (!a || a->key != key) after = 0;
    if (after) add(after, kFactor[k]);
  }
  // A note held over the bar line goes on in the next measure: where it goes is the next
  // note struck after it.
  bool held[128] = {};
  ForEachStruckNote(measureId, [&](const NoteEvent& n) {
    if (n.h.time + n.duration > measureTicks) held[std::min<int>(n.pitch, 127)] = true;
  });
  auto goesOn = [&](const NoteEvent& n) { return n.h.time == 0 && held[std::min<int>(n.pitch, 127)]; };
  int first = 1 << 30;
  uint16_t next = NextMeasure(measureId);
  ForEachStruckNote(next, [&](const NoteEvent& n) {
    if (!goesOn(n)) first = std::min<int>(first, n.h.time);
  });
  ForEachStruckNote(next, [&](const NoteEvent& n) {
    if (n.h.time == first && !goesOn(n) && c.nextCount < 8)
      c.nextPitches[c.nextCount++] = static_cast<uint8_t>(std::min<int>(n.pitch, 127));
  });
  return c;
}

// One measure through the engines. The calls, in order:
//   TC_StartMeasure(meter)
//   TC_PutNote(...) for every fed note: start, duration, pitch, for a tie piece the written
//     length of its note before the bar line (from the measure before, as stored), attribute
//     1, byte offset, flag bits 6 and 2, packed bits 4-7 and 12-15, partner carries attribute
//     21, flag bit 1, packed bits 0-3 and 8-11
//   TC_PutArticulation(how short the player holds notes in the passage); when enough tell
//   TC_PutNextOnset(where the next measure's first note was played); not for a voice's last
//     measure. This measure's notation thus reads the next measure's notes: whatever changes
//     them marks this measure as well (NoteInserted; the track pass and the single-measure
//     form take the measure before a marked one along)
//   TC_ComputeTimeCorrections, TC_QueryNoteAndTieCount, TC_GetTimeCorrectedNotes
//   NT_StartMeasure, NT_PutNoteList, NT_PutSpellingContext (SpellingContext), NT_NotateMeasure,
//   NT_QueryChordNoteAndTieCount, NT_GetNotatedChordList
// The engines carry nothing from one measure to the next: the same measure of the same song
// gives the same notation whatever was transcribed before it.
bool RunEngines(uint16_t measureId, int num, int den, Lists* out) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  TcMeterParams meter{static_cast<uint16_t>(num), static_cast<uint16_t>(den), 5, 1};
  if (TC_StartMeasure(&meter, 0, 0, 0) != 0) return false;
  if (TrackOnGrandStaff(HeaderA().voice) && TC_PutStaffLayout(1) != 0) return false;
  // The tempo at the bar's start and the sustain pedal: what a performance needs read.
  if (auto* mark = BLK_As<RulermarkHeader>(RulermarkOf(measureId)))
    if (mark->tempo > 0 && TC_PutTempo(static_cast<uint32_t>(mark->tempo)) != 0) return false;
  for (const auto& span : PedalSpans(measureId))
    if (TC_PutPedal(static_cast<uint32_t>(span.first), static_cast<uint32_t>(span.second)) != 0)
      return false;
  g_tiedOut.clear();
  g_feeding = measureId;
  struct EndFeeding {
    ~EndFeeding() {
      g_feeding = 0;
      g_tiedOut.clear();
    }
  } endFeeding;
  // Pitches are made valid before the lookups index them.
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(At(measureId, off));
    if (n->h.type == kEvNote && n->h.cb >= 28 && n->pitch > 127) n->pitch = 127;
  }
  // Which downbeat notes continue a note held over the bar line in front of the measure, as
  // playback pairs them: a tie-in mark, or a note whose tie-in mark notation took when it
  // moved the late note before the bar line here; it is fed as the piece it is, every time.
  // Any other downbeat note of a held key is struck anew and fed as a note of its own.
  static BarLineTies barLine;
  barLine.Read(PreviousMeasure(measureId), measureId);
  // Feeding, in storage order.
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(At(measureId, off));
    if (n->h.type != kEvNote) continue;
    bool tiedIn = NoteHasAttr(n, kAttrTiedIn);
    if (tiedIn && n->h.time != 0) continue;  // a piece notation made inside the measure
    bool partnerHidden = false, piece = tiedIn || (n->h.time == 0 && barLine.ContinuesAt(off));
    int before = 0;
    if (piece) {
      uint16_t at = 0, partner = TiePartner(measureId, off, n->pitch, &at);
      auto* p = partner ? reinterpret_cast<NoteEvent*>(At(at, partner)) : nullptr;
      partnerHidden = p && NoteHasAttr(p, kAttrLate);
      if (!partnerHidden) before = WrittenBefore(measureId, off, n->pitch, 0);
    }
    n = reinterpret_cast<NoteEvent*>(At(measureId, off));
    uint8_t f = reinterpret_cast<uint8_t*>(n)[kFldFlags];
    if (TC_PutNote(n->h.time, n->duration, n->pitch, static_cast<uint32_t>(before), piece, off,
                   (f >> 6) & 1, (f >> 2) & 1,
                   (n->notation >> 4) & 15, (n->notation >> 12) & 15, partnerHidden, (f >> 1) & 1,
                   n->notation & 15, (n->notation >> 8) & 15) != 0)
      return false;
  }
  if (!PutContextOnsets(measureId, num, den)) return false;
  int articulation = ArticulationAround(measureId);
  if (articulation && TC_PutArticulation(static_cast<uint32_t>(articulation)) != 0) return false;
  int nextOnset = NextOnsetAfterBar(measureId, den);
  if (nextOnset >= 0 && TC_PutNextOnset(static_cast<uint32_t>(nextOnset)) != 0) return false;
  uint16_t count = 0, ties = 0;
  if (TC_ComputeTimeCorrections() != 0 || TC_QueryNoteAndTieCount(&count, &ties) != 0) return false;
  std::vector<TcNoteRecord> tc(count);
  if (count && TC_GetTimeCorrectedNotes(count, tc.data()) < 0) return false;
  m = BLK_As<MeasureHeader>(measureId);
  NtMeasureParams params = hobrin::MakeMeasureParams(m->key, num, den, m->clef,
                                                     (m->flags & kMeasKeyChange) != 0,
                                                     HeaderA().transcriptionFlags & 1);
  int resolution = HeaderA().rulerResolution ? HeaderA().rulerResolution : 16;
  uint16_t nc = 0, nn = 0, nt = 0;
  NtSpellingContext spelling = SpellingContext(measureId, num * 96);
  if (NT_StartMeasure(&params, 0) != 0 || NT_PutNoteList(tc.data(), count, den * 96 / resolution) != 0 ||
      NT_PutSpellingContext(&spelling) != 0 || NT_NotateMeasure() != 0 || NT_QueryChordNoteAndTieCount(&nc, &nn, &nt) != 0)
    return false;
  out->chords.assign(nc + 1u, NtChordRecord{});
  out->notes.assign(nn + 1u, NtNoteRecord{});
  uint16_t gotC = 0, gotN = 0;
  if (NT_GetNotatedChordList(out->chords.data(), out->notes.data(), nn + 1u, nc + 1u, &gotC, &gotN) != 0)
    return false;
  out->chords.resize(gotC);
  out->notes.resize(gotN);
  return true;
}

// A measure whose notes are all hidden (or that has none) shows one rest of the whole bar (on
// a grand staff one on each staff).
void ResetToWholeRest(uint16_t measureId, int numerator, bool grand) {
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;) {
    auto* h = reinterpret_cast<EventHead*>(At(measureId, off));
    if (h->type == kEvRest) {
      if (DeleteEventAt(measureId, off) != 0) return;
      continue;
    }
    off = NextEventOffset(measureId, off);
  }
  uint8_t rec[18] = {};
  auto* rest = reinterpret_cast<RestEvent*>(rec);
  rest->h.cb = 18;
  rest->h.flags = kEvfNew | kEvfBit1;
  rest->h.type = kEvRest;
  rest->duration10 = 0;
  rest->duration12 = static_cast<uint16_t>(numerator * 96);
  rest->duration = static_cast<uint16_t>(numerator * 96);
  rec[kFldRestSymbol] = 0xC0;  // kind 3: the whole-measure rest
  Put16(rec + kFldVertical, static_cast<uint16_t>(-10));
  for (int staff = 0; staff < (grand ? 2 : 1); ++staff) {
    uint16_t placed = 0;
    rest->h.flags = kEvfNew | kEvfBit1;
    if (InsertEvent(measureId, 0, rec, false, kLayerOrdinary, &placed) == kInsertFailed) break;
    if (grand) SetEventVoiceStaff(At(measureId, placed), staff ? 6 : 4);
  }
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (m) m->flags = static_cast<uint8_t>(m->flags & ~kMeasRetranscribe2);
}

bool NeedsWholeRest(uint16_t measureId) {
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(At(measureId, off));
    if (n->h.type == kEvNote && !NoteHasAttr(n, kAttrLate)) return false;
  }
  return true;
}

}  // namespace

int TranscribeMeasure(uint16_t measureId) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (!m) return 1;
  HeaderA().measure = measureId;
  if (m->kind == kKindLoopMeasure) return 0;
  bool gate = g_env.printing ||
              ((m->flags & kMeasRetranscribe2) && (m->flags & 0x80) && !g_running);
  if (!gate) return 0;
  // A damaged measure (its events claim more than its block holds, or hold records its event
  // count leaves out) is left as it is.
  if (m->bytesUsed < kFirstEventOffset || m->bytesUsed > BLK_Size(measureId) ||
      !RecordsAddUp(measureId))
    return 1;
  g_running = true;
  SongHeader& a = HeaderA();
  uint16_t savedVoice = a.voice, savedMeasure = a.measure, savedMark = a.rulermark;
  m->flags |= kMeasTranscribed;
  bool stored = false;
  uint16_t markId = RulermarkOf(measureId);
  int numerator = m->numerator ? m->numerator : 4;
  if (markId) {
    auto* mark = BLK_As<RulermarkHeader>(markId);
    int num = mark->numerator, den = RulermarkDenominator(mark);
    Lists lists;
    if (RunEngines(measureId, num, den, &lists)) {
      m = BLK_As<MeasureHeader>(measureId);
      if (m->kind == kKindMeasure) {
        for (uint16_t off = kFirstEventOffset; off && off < m->bytesUsed; off = NextEventOffset(measureId, off)) {
          uint8_t* e = At(measureId, off);
          auto* h = reinterpret_cast<EventHead*>(e);
          if (h->type == kEvNote) reinterpret_cast<NoteEvent*>(e)->attrBits |= kDwOldMark;
          if (h->type == kEvRest) e[kFldRestSymbol] |= kRestOldMark;
          h->flags &= static_cast<uint8_t>(~kEvfNew);
        }
      }
      stored = StoreResult(measureId, lists, num, den) == 0;
      numerator = num;
    }
  }
  a.voice = savedVoice, a.measure = savedMeasure, a.rulermark = savedMark;
  if (CurrentVoiceIndex() >= static_cast<uint16_t>(WaveTrackCount()) &&
      CurrentVoiceIndex() < kBrokenVoiceList && NeedsWholeRest(measureId))
    ResetToWholeRest(measureId, numerator, TrackOnGrandStaff(a.voice));
  if (stored) {
    if (g_env.recording && !g_env.playing) BeamPass(measureId);
    else if (!PassRunning() && g_env.redrawMeasure) g_env.redrawMeasure(measureId);
  }
  g_running = false;
  return stored ? 0 : 1;
}

}  // namespace nv
