/*
 * Keeps the score's note-entry settings in one shared EntryState and turns a note value with its
 * dot and triplet into a tick length and a ruler grid step. It also reads a pitch from a staff
 * step, clef and key, and places notes in a track's measures. EnterNote is the common path: it
 * checks the bar and loop measures, builds the note, and can join it to the note it continues
 * through TieToLastNote. It then inserts the note, flags the touched measures and renotates the
 * track. StepEntry drives EnterNote from a running tick position, keeping the last start so chord
 * notes share it.
 */
#include "score/note_entry.h"

#include <algorithm>
#include <cstring>

#include "base/platform.h"
#include "score/transcription.h"
#include "score/transcription_internal.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// The one state behind Entry(); ResetEntry restores its defaults.
EntryState g_entry;

// Whole note = 384 quarter-note ticks, halved for each shorter value.
int BaseLength(int value) {
  // Out-of-range values are clamped; kPalWhole + 2 gives 384 >> 2 = 96.
  value = std::clamp(value, static_cast<int>(kPalWhole), static_cast<int>(kPalThirtySecond));
  return 384 >> (value - kPalWhole);
}

void UpdateLengths(int rulerResolution) {
  g_entry.stepLength = StepLengthOf(g_entry.noteValue, g_entry.dot, g_entry.triplet);
  g_entry.gridStep = GridStepOf(g_entry.noteValue, g_entry.dot, g_entry.triplet, rulerResolution);
}

// Natural pitches of the seven staff steps from the top line down, by clef.
const int kTreble[7] = {77, 76, 74, 72, 71, 69, 67};
const int kBass[7] = {57, 55, 53, 52, 50, 48, 47};
const int kTreble8va[7] = {89, 88, 86, 84, 83, 81, 79};
const int kBass8vb[7] = {45, 43, 41, 40, 38, 36, 35};

// Letter (C D E F G A B = 0..6) of a natural pitch class; -1 for a black key.
int LetterOf(int pitch) {
  static const int kLetter[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
  // The double modulo keeps negative pitches in 0..11: -1 maps to 11, a B.
  return kLetter[((pitch % 12) + 12) % 12];
}

// Number of times the first n letters of the order (cycled past seven) name this letter.
int TimesInOrder(const int order[7], int n, int letter) {
  int count = 0;
  // Past seven the order repeats, so eight sharps count F twice.
  for (int i = 0; i < n; ++i) count += order[i % 7] == letter;
  return count;
}

uint8_t* EventAt(uint16_t measureId, uint16_t off) {
  return BLK_Ptr(measureId) + off;
}

int TrackChannel(int track) {
  VoiceBlock* v = VoiceByIndex(track, nullptr);
  int ch = v ? v->channel : kNotSetU8;
  // Stored channels 1..16 become 0..15; unset or other values become 0.
  return ch >= 1 && ch <= 16 ? ch - 1 : 0;
}

// The last note of this pitch and channel that starts before `start` and ends at it or in
// the gap of less than `slot` before it (a note shortened by the fill percent still joins),
// searched in this measure and the one before; tie pieces are skipped.
bool FindNoteBefore(uint16_t measureId, int start, int slot, int pitch, int channel,
                    uint16_t* measure, uint16_t* offset) {
  uint16_t ids[2] = {measureId, PreviousMeasure(measureId)};
  int shift[2] = {0, 0};
  // Times in the previous measure are moved back by its bar length, so both measures count from
  // the current measure's start.
  if (auto* p = BLK_As<MeasureHeader>(ids[1])) shift[1] = static_cast<int>(BarTicks(p->numerator));
  bool found = false;
  int bestEnd = 0;
  // The previous measure is searched only when the current one has no match.
  for (int k = 0; k < 2 && !found; ++k) {
    MeasureHeader* m = BLK_As<MeasureHeader>(ids[k]);
    if (!m || m->kind != kKindMeasure) continue;
    for (uint16_t off = kFirstEventOffset; off && off < m->bytesUsed;
         off = NextEventOffset(ids[k], off)) {
      auto* n = reinterpret_cast<NoteEvent*>(EventAt(ids[k], off));
      if (n->h.type != kEvNote || n->h.cb < 28 || NoteHasAttr(n, kAttrTiedIn)) continue;
      if (n->pitch != pitch || n->channel != channel) continue;
      int begin = static_cast<int>(n->h.time) - shift[k];
      int end = begin + n->duration;
      // Example: slot 96 and start 96, a note from 0 lasting 90 ends 6 ticks early and still
      // joins; among matches the latest end wins.
      if (begin < start && end <= start && start - end < slot && (!found || end > bestEnd)) {
        found = true;
        bestEnd = end;
        *measure = ids[k];
        *offset = off;
      }
    }
  }
  return found;
}

// Removes the tie pieces that carry the note at (measure, off) over its bar lines.
void RemovePieces(uint16_t measure, uint16_t off) {
  auto* n = reinterpret_cast<NoteEvent*>(EventAt(measure, off));
  int pitch = n->pitch, channel = n->channel;
  for (uint16_t next = NextMeasure(measure); next; next = NextMeasure(next)) {
    MeasureHeader* m = BLK_As<MeasureHeader>(next);
    uint16_t piece = 0;
    // Of the pieces at time 0 the last found is taken; a measure without one ends the walk, so
    // only the unbroken run after the note goes.
    for (uint16_t o = kFirstEventOffset; m && o && o < m->bytesUsed; o = NextEventOffset(next, o)) {
      auto* p = reinterpret_cast<NoteEvent*>(EventAt(next, o));
      if (p->h.type == kEvNote && p->h.cb >= 28 && p->h.time == 0 && p->pitch == pitch &&
          p->channel == channel && NoteHasAttr(p, kAttrTiedIn))
        piece = o;
    }
    if (!piece) return;
    DeleteEventAt(next, piece);
    MarkMeasureChanged(next);
  }
}

}  // namespace

EntryState& Entry() {
  return g_entry;
}
void ResetEntry() {
  g_entry = EntryState{};
}

int StepLengthOf(int value, bool dot, bool triplet) {
  int len = BaseLength(value);
  // Example: a quarter of 96 is 144 dotted, 64 as a triplet, 96 as both.
  if (dot) len = len * 3 / 2;
  if (triplet) len = len * 2 / 3;
  return len;
}

int GridStepOf(int value, bool dot, bool triplet, int rulerResolution) {
  // Example at res 16: a quarter gives 512 >> 2 = 128, four divisions; a dotted eighth gives 64 ×
  // 3 / 2 = 96, three.
  int res = rulerResolution > 0 ? rulerResolution : 16;
  // Ruler divisions per whole note, halved for each shorter value, kept as a fraction over 32
  // so that dots and triplets stay exact.
  int step32 = res * 32 >>
               (std::clamp(value, static_cast<int>(kPalWhole), static_cast<int>(kPalThirtySecond)) -
                kPalWhole);
  if (dot) step32 = step32 * 3 / 2;
  if (triplet) return std::max(1, step32 * 2 / 3 / 32);
  int step = step32 / 32;
  // A step under two divisions becomes 3 on a ruler divisible by three, else 1; triplets only keep
  // at least 1.
  if (step < 2) step = res % 3 == 0 ? 3 : 1;
  return step;
}

int SlotTicks(int stepLength, int denominator) {
  // A quarter (96) in a bar of denominator 8 gives 192.
  return stepLength * denominator / 4;
}

int FilledDuration(int slot, int percent) {
  int d = slot * percent / 100;
  // At 100 percent or more the note stops one tick short of the slot, and the result is never
  // below 1: slot 96 gives 86 at 90 percent and 95 at 100.
  if (percent >= 100) d = slot - 1;
  return std::max(d, 1);
}

int PressPalette(int button, int rulerResolution) {
  EntryState& e = g_entry;
  // Tool buttons reset the grid to single divisions; a note value keeps the dot and triplet and
  // switches to adding notes.
  if (button >= kPalSelect && button <= kPalWave) {
    e.tool = button;
    e.gridStep = 1;
  } else if (button == kPalLyric || button == kPalText) {
    e.tool = button == kPalLyric ? kToolLyric : kToolText;
    e.gridStep = 1;
  } else if (button >= kPalWhole && button <= kPalThirtySecond) {
    e.noteValue = button;
    UpdateLengths(rulerResolution);
    e.tool = kToolNoteAdd;
  } else if (button == kPalDot) {
    e.dot = !e.dot;
    UpdateLengths(rulerResolution);
  } else if (button == kPalTriplet) {
    // Only turning triplets on needs a ruler divisible by three; the refusal returns its message
    // id, every other press 0.
    if (!e.triplet && (rulerResolution <= 0 || rulerResolution % 3 != 0)) {
      ShowMessageId(kMsgNeedTripletRuler);
      return kMsgNeedTripletRuler;
    }
    e.triplet = !e.triplet;
    UpdateLengths(rulerResolution);
  } else if (button >= kPalSharp && button <= kPalNatural) {
    int want = button == kPalSharp ? kAccSharp : button == kPalFlat ? kAccFlat : kAccNatural;
    e.accidental = e.accidental == want ? kAccNone : want;
  } else if (button == kPalTie) {
    e.tieToLast = !e.tieToLast;
  }
  return 0;
}

int KeyAlteration(int naturalPitch, int keyCode) {
  static const int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
  static const int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
  int letter = LetterOf(naturalPitch);
  if (letter < 0) return 0;
  // Codes from 22 drop by 18. Below 13 count sharps and above count flats, up to 12 each: code 11
  // gives two sharps, so C (72) is raised by 1.
  if (keyCode >= 22) keyCode -= 18;  // a minor key as its relative major
  int sharps = 13 - keyCode, flats = keyCode - 13;
  if (sharps >= 1 && sharps <= 12) return TimesInOrder(kSharpOrder, sharps, letter);
  if (flats >= 1 && flats <= 12) return -TimesInOrder(kFlatOrder, flats, letter);
  return 0;
}

int PitchAtStep(int step, int clef, int keyCode) {
  const int* table = nullptr;
  switch (clef) {
    case 0:
    case 9:
      table = kTreble;
      break;
    case 1:
      table = kBass;
      break;
    case 6:
      table = kTreble8va;
      break;
    case 7:
      table = kBass8vb;
      break;
    default:
      // Other clef codes give 60 whatever the step.
      return 60;
  }
  // 700 is a multiple of 7, so s % 7 picks the table row and s / 7 - 100 the octaves down. In
  // treble, step 7 gives 77 - 12 = 65 and step -1 gives 67 + 12 = 79.
  int s = std::clamp(step, -600, 600) + 700;
  int natural = table[s % 7] - (s / 7 - 100) * 12;
  return std::clamp(natural + KeyAlteration(natural, keyCode), 0, 127);
}

bool BarOf(uint32_t bar, EntryBar* out) {
  RulermarkHeader* r = RulermarkByBar(static_cast<int>(bar), nullptr);
  // A missing rulermark or a bar past barCount fails; a zero numerator reads as 4.
  if (!r || bar >= Voices().barCount) return false;
  out->start = r->startTick;
  out->numerator = r->numerator ? r->numerator : 4;
  out->denominator = RulermarkDenominator(r);
  out->ticks = static_cast<int>(BarTicks(out->numerator));
  return true;
}

bool BarAtTick(uint32_t t, uint32_t* bar, EntryBar* out) {
  uint32_t lo = 0, hi = Voices().barCount;
  if (hi == 0) return false;
  // The last bar starting at or before t.
  while (hi - lo > 1) {
    uint32_t mid = lo + (hi - lo) / 2;
    EntryBar b;
    if (!BarOf(mid, &b)) return false;
    if (b.start <= t)
      lo = mid;
    else
      hi = mid;
  }
  if (!BarOf(lo, out) || t < out->start || t >= out->start + static_cast<uint32_t>(out->ticks))
    return false;
  *bar = lo;
  return true;
}

uint16_t EditableMeasure(int track, uint32_t bar, bool* loop) {
  uint16_t id = 0;
  MeasureHeader* m = MeasureByVoiceBar(track, static_cast<int>(bar), &id);
  *loop = m && m->kind != kKindMeasure;
  return m ? id : 0;
}

void MarkMeasureChanged(uint16_t measureId) {
  // The previous measure is flagged too; blocks that are not ordinary measures are skipped.
  for (uint16_t id : {measureId, PreviousMeasure(measureId)}) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    if (m && m->kind == kKindMeasure) m->flags |= kMeasTranscribed | kMeasRetranscribe2;
  }
}

// Returns 1 when nothing joins (no earlier note, or a length above 0x7FFF), -1 when the store
// fails, and 2 when the earlier note now lasts through the new one.
int TieToLastNote(uint16_t measureId, const uint8_t* note, int slot, uint16_t* measure,
                  uint16_t* offset) {
  const auto* n = reinterpret_cast<const NoteEvent*>(note);
  uint16_t prevMeasure = 0, prevOff = 0;
  if (!FindNoteBefore(measureId, n->h.time, slot, n->pitch, n->channel, &prevMeasure, &prevOff))
    return 1;
  auto* p = reinterpret_cast<NoteEvent*>(EventAt(prevMeasure, prevOff));
  int shift = prevMeasure == measureId
                  ? 0
                  : static_cast<int>(BarTicks(BLK_As<MeasureHeader>(prevMeasure)->numerator));
  // Example: an earlier note at 300 in a 384-tick bar and a new one at 0 lasting 90 give 0 + 384 -
  // 300 + 90 = 174.
  int total = static_cast<int>(n->h.time) + shift - static_cast<int>(p->h.time) + n->duration;
  if (total > 0x7FFF) return 1;
  // The joined note is put in again with its new length, so that the store's hook gives it
  // the tie pieces it now needs.
  uint8_t rec[64];
  int cb = std::min<int>(p->h.cb, sizeof rec);
  std::memcpy(rec, p, cb);
  auto* r = reinterpret_cast<NoteEvent*>(rec);
  r->duration = static_cast<uint16_t>(total);
  r->notatedDuration = static_cast<uint16_t>(total);
  // The pieces go first, while RemovePieces can still read the old note's pitch and channel at
  // prevOff.
  RemovePieces(prevMeasure, prevOff);
  if (DeleteEventAt(prevMeasure, prevOff) != 0) return -1;
  uint16_t placed = 0;
  if (InsertEvent(prevMeasure, r->h.time, rec, false, kLayerOrdinary, &placed) == kInsertFailed)
    return -1;
  *measure = prevMeasure;
  *offset = placed;
  return 2;
}

int EnterNote(const EntryPlace& place, int pitch, int onVelocity, int offVelocity,
              EntryResult* result) {
  bool loop = false;
  uint16_t id = EditableMeasure(place.track, place.bar, &loop);
  EntryBar bar;
  if (!id || !BarOf(place.bar, &bar)) return 1;
  if (loop) {
    ShowMessageId(kMsgEditLoopMeasure);
    return kMsgEditLoopMeasure;
  }
  const EntryState& e = g_entry;
  int slot = SlotTicks(e.stepLength, bar.denominator);
  int duration = FilledDuration(slot, e.fillPercent);
  // A note running past the bar's end is refused when the next bar is a loop measure.
  int tick = std::clamp(place.tick, 0, bar.ticks - 1);
  if (tick + duration > bar.ticks) {
    bool nextLoop = false;
    EditableMeasure(place.track, place.bar + 1, &nextLoop);
    if (nextLoop) {
      ShowMessageId(kMsgEditLoopMeasure);
      return kMsgEditLoopMeasure;
    }
  }
  NoteEvent n;
  MakeNote(&n, pitch, TrackChannel(place.track), static_cast<uint16_t>(tick),
           static_cast<uint16_t>(duration), onVelocity, offVelocity);
  n.flags21 = static_cast<uint8_t>((n.flags21 | 0x40) & ~0x02);
  if (e.triplet) {
    int res = HeaderA().rulerResolution ? HeaderA().rulerResolution : 16;
    int perDivision = std::max(1, bar.denominator * kTicksPerBeat / res);
    n.h.flags |= kEvfBit2;
    // Bits 12-13 hold the division index mod 3, so division 7 gives 0x1030; the song header's
    // ruler resolution is used here.
    n.notation = static_cast<uint16_t>(0x0030 | ((tick / perDivision) % 3) << 12);
  }
  uint16_t measure = id, offset = 0;
  int tie = 1;
  if (e.tieToLast) {
    tie = TieToLastNote(id, reinterpret_cast<uint8_t*>(&n), slot, &measure, &offset);
    if (tie < 0) return 1;
  }
  // A joined note's own record is not inserted; the result then points at the joined note.
  if (tie == 1 && InsertEvent(id, static_cast<uint16_t>(tick), reinterpret_cast<uint8_t*>(&n),
                              false, kLayerOrdinary, &offset) == kInsertFailed)
    return 1;
  if (tie != 0) {
    MarkMeasureChanged(measure);
    MarkMeasureChanged(id);
    RenotateTrack(place.track, true);
  }
  HeaderA().modified = 1;
  if (result) *result = {measure, offset, slot};
  return 0;
}

int StepEntry(int track, uint32_t* position, StepKind kind, int key, int onVelocity,
              int offVelocity) {
  // These persist between calls: the start and slot of the last note that began a chord.
  static uint32_t lastStart = 0;
  static int lastSlot = 0;
  static bool haveLast = false;
  uint32_t at = *position;
  // A chord note starts where that note did, or at the position when there is none.
  if (kind == StepKind::kChordNote && haveLast) at = lastStart;
  uint32_t barIndex = 0;
  EntryBar bar;
  if (!BarAtTick(at, &barIndex, &bar)) return 1;
  int slot = SlotTicks(g_entry.stepLength, bar.denominator);
  // A rest only advances and ends the chord.
  if (kind == StepKind::kRest) {
    *position = at + static_cast<uint32_t>(slot);
    haveLast = false;
    return 0;
  }
  const EntryState& e = g_entry;
  EntryPlace place{track, barIndex, static_cast<int>(at - bar.start)};
  EntryResult r;
  int rc = EnterNote(place, key, e.fromMidi ? onVelocity : e.onVelocity,
                     e.fromMidi ? offVelocity : e.offVelocity, &r);
  if (rc != 0) return rc;
  // A failed entry leaves the position as it was; after a chord note the position becomes the
  // first note's start plus its slot.
  if (kind != StepKind::kChordNote || !haveLast) {
    lastStart = at;
    lastSlot = slot;
    haveLast = true;
    *position = at + static_cast<uint32_t>(slot);
  } else {
    *position = lastStart + static_cast<uint32_t>(lastSlot);
  }
  return 0;
}

}  // namespace nv
