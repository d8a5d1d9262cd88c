// The TC_ entry points: argument checks, the engine's state, and packing of TcNoteRecord.
#include "prenta/prenta.h"

#include <algorithm>

#include "prenta/tc_model.h"

namespace {

using prenta::TcMeasure;
using prenta::TcNote;
using prenta::TcSettings;

// A measure holds at most this many notes (an event takes at least 30 bytes of a 64 KB block).
constexpr size_t kMaxNotes = 2200;
// Once this many context onsets are stored, TC_PutContextOnset still returns success but drops
// further onsets.
constexpr size_t kMaxContextOnsets = 512;

// One engine serves every caller: settings persist across measures, while measureOpen and computed
// track the call order. TC_StartMeasure opens a measure, every put clears computed, and the
// queries need computed, so any change after TC_ComputeTimeCorrections requires running it again.
struct Engine {
  TcSettings settings;
  TcMeasure measure;
  bool measureOpen = false;
  bool computed = false;
};

// A function-local static, so every TC_ entry point reads and writes this same instance.
Engine& TheEngine() {
  static Engine engine;
  return engine;
}

bool ValidDenominator(int d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16; }

}  // namespace

const prenta::TcSettings& prenta::EngineSettings() { return TheEngine().settings; }

extern "C" {

int16_t TC_InitHeap(void) {
  // Replaces the settings as well as the measure with defaults, and closes any open measure.
  TheEngine() = Engine{};
  return 0;
}

// Example: a 16th triplet grid with eighths has resolution 24, so ticksPerDivision is 16, unit is
// 64 and dupleUnit is 192. A triplet grid needs a resolution divisible by 3.
int16_t TC_InitRulerResolution(uint32_t ticksPerDivision, uint32_t tripletGrid) {
  // ticksPerDivision = 384 / ruler resolution (quarter-note ticks per division). The grid must
  // divide the whole note evenly and be no finer than a 32nd triplet.
  if (ticksPerDivision < 4 || ticksPerDivision > 384 || 384 % ticksPerDivision != 0) return 1;
  uint32_t resolution = 384 / ticksPerDivision;
  if (tripletGrid && resolution % 3 != 0) return 1;
  TcSettings& s = TheEngine().settings;
  // Without a triplet grid, ticksPerDivision 24 gives resolution 16 and a duple unit of 96, a 16th
  // when a quarter is 384 units.
  int unit = static_cast<int>(ticksPerDivision) * 4;  // 4 units per quarter-note tick
  if (tripletGrid) {
    s.tripletUnit = unit;
    s.dupleUnit = unit * 3;  // "16th triplets and 8th notes": the duple grid is 3 divisions
  } else {
    s.tripletUnit = 0;
    s.dupleUnit = unit;
  }
  return 0;
}

// Out-of-range values are clamped or masked rather than rejected, so this always returns 0.
int16_t TC_InitTuningVariables(uint32_t notePosition, uint32_t restRemoval,
                               uint32_t noteDuration, uint32_t fourth, uint32_t songFlag) {
  TcSettings& s = TheEngine().settings;
  // Stored values: position and removal 0..192 (percent x 96 / 100), duration 25..100.
  s.notePosition = static_cast<int>(notePosition > 192 ? 192 : notePosition);
  s.restRemoval = static_cast<int>(restRemoval > 192 ? 192 : restRemoval);
  s.noteDuration = static_cast<int>(noteDuration < 25 ? 25 : noteDuration > 100 ? 100 : noteDuration);
  s.fourth = static_cast<int>(fourth & 0xFF);
  s.songFlag = static_cast<int>(songFlag & 1);
  return 0;
}

// The measure is closed before the checks, so a rejected meter leaves no measure open and later
// puts fail. The three unnamed arguments are ignored.
int16_t TC_StartMeasure(const TcMeterParams* meter, uint32_t, uint32_t, uint32_t) {
  Engine& e = TheEngine();
  e.measureOpen = false;
  e.computed = false;
  if (!meter) return 1;
  int num = meter->numerator, den = meter->denominator;
  if (num < 1 || num > 16 || !ValidDenominator(den)) return 1;
  // A fresh TcMeasure drops the previous measure's notes, pedal, context, tempo and articulation.
  e.measure = TcMeasure{};
  e.measure.numerator = num;
  e.measure.denominator = den;
  // Example: 6/8 gives 6 * 1536 / 8 = 1152 units when kUnitsPerWhole is 1536.
  e.measure.length = num * prenta::kUnitsPerWhole / den;
  e.measureOpen = true;
  return 0;
}

int16_t TC_PutNote(uint32_t startTick, uint32_t duration, uint32_t pitch, uint32_t writtenBefore,
                   uint32_t hasTieFrom, uint32_t eventOffset, uint32_t flagBit6, uint32_t flagBit2,
                   uint32_t packed4to7, uint32_t packed12to15, uint32_t partnerHidden,
                   uint32_t flagBit1, uint32_t packed0to3, uint32_t packed8to11) {
  Engine& e = TheEngine();
  // Notes beyond kMaxNotes are refused with an error, not truncated.
  if (!e.measureOpen || e.measure.notes.size() >= kMaxNotes) return 1;
  // Ticks count 96 per denominator beat, so a 3/4 bar spans 288 ticks.
  int measureTicks = e.measure.numerator * 96;
  TcNote n;
  // Event times are 16-bit; a start past the bar is clamped onto it.
  n.startTick = static_cast<int>(startTick & 0xFFFF);
  if (n.startTick > measureTicks) n.startTick = measureTicks;
  n.durationTick = static_cast<int>(duration & 0xFFFF);
  n.pitch = static_cast<int>(pitch > 127 ? 127 : pitch);
  n.sourceOffset = static_cast<int>(eventOffset & 0xFFFF);
  // Only a piece at the bar line continues a note; the program feeds no other pieces.
  n.tieFromPiece = hasTieFrom != 0 && n.startTick == 0;
  n.partnerHidden = n.tieFromPiece && partnerHidden != 0;
  // What the piece's note was written as before the bar line (units, at most a few bars).
  n.chainBefore = n.tieFromPiece && !n.partnerHidden
                      ? static_cast<int>(writtenBefore > 0xFFFF ? 0xFFFF : writtenBefore)
                      : 0;
  n.packed47 = packed4to7 & 15;
  n.packed1215 = packed12to15 & 15;
  n.packed03 = packed0to3 & 15;
  n.packed811 = packed8to11 & 15;
  // Three flags are folded into bits 0, 1 and 2, and returned unchanged in the record's event-bits
  // byte.
  n.eventBits = static_cast<uint8_t>((flagBit6 ? 1 : 0) | (flagBit2 ? 2 : 0) | (flagBit1 ? 4 : 0));
  e.measure.notes.push_back(n);
  e.computed = false;
  return 0;
}

int16_t TC_PutNextOnset(uint32_t ticksAfterBarLine) {
  Engine& e = TheEngine();
  if (!e.measureOpen) return 1;
  // The all-ones value means no next onset is known, stored as -1.
  if (ticksAfterBarLine == 0xFFFFFFFFu) {
    e.measure.nextOnset = -1;
  } else {
    // Ticks of this measure to units; anything past four whole notes is simply "much later".
    uint32_t t = ticksAfterBarLine > 0xFFFF ? 0xFFFF : ticksAfterBarLine;
    // Example: in 4/4, 96 ticks * 16 / 4 = 384 units, one quarter. The cap is four whole notes.
    int units = static_cast<int>(t) * 16 / e.measure.denominator;
    e.measure.nextOnset = units > 4 * prenta::kUnitsPerWhole ? 4 * prenta::kUnitsPerWhole : units;
  }
  e.computed = false;
  return 0;
}

int16_t TC_InitVoiceOptions(uint32_t options) {
  // Only the voices-per-staff and grand-staff bits are kept.
  TheEngine().settings.voiceOptions = static_cast<int>(options & (TcVoicesPerStaff | TcGrandStaff));
  return 0;
}

int16_t TC_PutStaffLayout(uint32_t grandStaff) {
  Engine& e = TheEngine();
  if (!e.measureOpen) return 1;
  e.measure.grandStaff = grandStaff != 0;
  e.computed = false;
  return 0;
}

int16_t TC_PutTempo(uint32_t tempo10) {
  Engine& e = TheEngine();
  if (!e.measureOpen) return 1;
  // 1 to 1000 beats a minute; anything else is not known.
  e.measure.tempo10 = tempo10 >= 10 && tempo10 <= 10000 ? static_cast<int>(tempo10) : 0;
  e.computed = false;
  return 0;
}

int16_t TC_PutArticulation(uint32_t shortestPercent) {
  Engine& e = TheEngine();
  if (!e.measureOpen) return 1;
  // 0 means no estimate, and ShortestHeldShare then uses Note Duration alone.
  e.measure.articulation =
      shortestPercent >= 10 && shortestPercent <= 100 ? static_cast<int>(shortestPercent) : 0;
  e.computed = false;
  return 0;
}

int16_t TC_PutPedal(uint32_t downTick, uint32_t upTick) {
  Engine& e = TheEngine();
  // Example: unitsPerTick is 1536 / (4 * 96) = 4 in 4/4 and 1 in x/16. Ticks are capped at 0xFFFF
  // before scaling.
  if (!e.measureOpen || upTick < downTick || e.measure.pedal.size() >= kMaxNotes) return 1;
  int unitsPerTick = prenta::kUnitsPerWhole / (e.measure.denominator * 96);
  auto units = [&](uint32_t t) {
    return static_cast<int>(std::min<uint32_t>(t, 0xFFFF)) * unitsPerTick;
  };
  e.measure.pedal.push_back({units(downTick), units(upTick)});
  e.computed = false;
  return 0;
}

int16_t TC_PutContextOnset(int32_t barStart, uint32_t startTick, uint32_t denominator) {
  Engine& e = TheEngine();
  // A denominator above 16 becomes 0, which ValidDenominator rejects.
  int den = static_cast<int>(denominator > 16 ? 0 : denominator);
  if (!e.measureOpen || !ValidDenominator(den) || startTick > 16 * 96) return 1;
  // Far-away measures tell nothing of this one's drift.
  constexpr int32_t kFar = 8 * prenta::kUnitsPerWhole;
  // A bar far from this one, or a full context list, is ignored with success rather than an error.
  if (barStart < -kFar || barStart > kFar) return 0;
  if (e.measure.context.size() >= kMaxContextOnsets) return 0;
  // The same tick-to-unit scale as TC_PutNextOnset, taken at the onset's own denominator.
  e.measure.context.push_back({static_cast<int>(barStart), static_cast<int>(startTick) * 16 / den});
  e.computed = false;
  return 0;
}

int16_t TC_ComputeTimeCorrections(void) {
  Engine& e = TheEngine();
  if (!e.measureOpen) return 1;
  // Works on the stored measure in place; its onsets, lengths and flags are what the queries read.
  prenta::CorrectMeasure(e.settings, e.measure);
  e.computed = true;
  return 0;
}

int16_t TC_QueryNoteAndTieCount(uint16_t* noteCount, uint16_t* tieCount) {
  Engine& e = TheEngine();
  // The tie count uses the same test as the TieTo flag in TC_GetTimeCorrectedNotes: visible, tying
  // over and ending at the bar line.
  if (!e.computed || !noteCount || !tieCount) return 1;
  uint16_t ties = 0;
  for (const TcNote& n : e.measure.notes)
    if (n.tiesOver && !n.hidden && n.onset + n.length == e.measure.length) ++ties;
  *noteCount = static_cast<uint16_t>(e.measure.notes.size());
  *tieCount = ties;
  return 0;
}

int16_t TC_GetTimeCorrectedNotes(uint32_t count, TcNoteRecord* out) {
  Engine& e = TheEngine();
  // Failure returns -1 here, unlike the other entry points, because success returns the number of
  // records written.
  if (!e.computed || (!out && count > 0)) return -1;
  const TcMeasure& m = e.measure;
  uint32_t n = static_cast<uint32_t>(m.notes.size());
  // At most count records are written, in the measure's note order.
  if (count < n) n = count;
  for (uint32_t i = 0; i < n; ++i) {
    const TcNote& src = m.notes[i];
    TcNoteRecord& r = out[i];
    // Zeroing first leaves every field not set below at 0.
    std::memset(r.bytes, 0, sizeof r.bytes);
    prenta::SetRecU16(r, prenta::kTcOnset, static_cast<uint16_t>(src.onset));
    prenta::SetRecU16(r, prenta::kTcLength, static_cast<uint16_t>(src.length));
    r.bytes[prenta::kTcPitch] = static_cast<uint8_t>(src.pitch);
    prenta::SetRecU16(r, prenta::kTcSource, static_cast<uint16_t>(src.sourceOffset));
    uint8_t flags = 0;
    if (src.tieFrom) flags |= TcFlagTieFrom;
    if (src.tiesOver && !src.hidden && src.onset + src.length == m.length) flags |= TcFlagTieTo;
    if (src.hidden) flags |= TcFlagHidden;
    if (src.partnerHidden) flags |= TcFlagPartnerHidden;
    if (src.grace) flags |= TcFlagGrace;
    r.bytes[prenta::kTcFlags] = flags;
    // Two 4-bit fields share a byte, with packed47 in the low nibble.
    r.bytes[prenta::kTcPacked47] = static_cast<uint8_t>(src.packed47 | (src.packed1215 << 4));
    r.bytes[prenta::kTcPacked03] = static_cast<uint8_t>(src.packed03 | (src.packed811 << 4));
    prenta::SetRecU16(r, prenta::kTcPlayedStart, static_cast<uint16_t>(src.startTick));
    prenta::SetRecU16(r, prenta::kTcPlayedLength, static_cast<uint16_t>(src.durationTick));
    r.bytes[prenta::kTcEventBits] = src.eventBits;
    // The bit layout matches what SplitVoices reads: bits 0 and 1 are the voice and staff code,
    // and bit 2 is set only when both the measure and the voice options ask for a grand staff.
    r.bytes[prenta::kTcVoiceStaff] =
        static_cast<uint8_t>((src.voice == 2 ? 1 : 0) | (src.staff == 2 ? 2 : 0) |
                             (m.grandStaff && (e.settings.voiceOptions & TcGrandStaff) ? 4 : 0));
  }
  // The count is at most kMaxNotes, which fits in int16_t.
  return static_cast<int16_t>(n);
}

}  // extern "C"
