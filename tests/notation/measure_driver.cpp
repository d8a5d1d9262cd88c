/*
 * Runs one measure through the two engine stages: setup values and played notes go into the
 * time-correction engine, its corrected records go into the notation engine, and the notated
 * records are decoded into NotatedItem values in measure ticks. Render turns items into the
 * compact text the tests compare against, and Parse builds deadpan PlayedNote lists from that same
 * text. Each engine is initialised and its measure started before anything is put into it, and
 * results are only queried after the compute or notate call.
 */
#include "measure_driver.h"

#include <sstream>

#include "hobrin/hobrin.h"
#include "prenta/prenta.h"

namespace nvtest {

bool NotateMeasure(const MeasureSetup& setup, const std::vector<PlayedNote>& notes,
                   std::vector<NotatedItem>* out) {
  out->clear();
  // The ruler is a count per whole note turned into ticks per grid step: 16 gives 384/16 = 24
  // ticks; a ruler divisible by 3 (such as 48 or 96) asks for a triplet grid.
  if (TC_InitRulerResolution(384 / setup.ruler, setup.ruler % 3 == 0) != 0) return false;
  // Note position and rest removal are percentages scaled to 0..96 (16 gives 15, 25 gives 24);
  // note duration is passed unscaled.
  TC_InitTuningVariables(setup.notePosition * 96 / 100, setup.restRemoval * 96 / 100,
                         setup.noteDuration, 0, 0);
  TC_InitVoiceOptions((setup.twoVoices ? static_cast<uint32_t>(TcVoicesPerStaff) : 0u) | TcGrandStaff);
  TcMeterParams meter{static_cast<uint16_t>(setup.numerator),
                      static_cast<uint16_t>(setup.denominator), 5, 1};
  if (TC_StartMeasure(&meter, 0, 0, 0) != 0) return false;
  if (TC_PutStaffLayout(setup.grandStaff ? 1 : 0) != 0) return false;
  // Tempo and articulation are only sent when nonzero, since 0 means "not told".
  if (setup.tempo10 && TC_PutTempo(static_cast<uint32_t>(setup.tempo10)) != 0) return false;
  if (setup.articulation && TC_PutArticulation(static_cast<uint32_t>(setup.articulation)) != 0)
    return false;
  for (const auto& p : setup.pedal)
    if (TC_PutPedal(static_cast<uint32_t>(p.first), static_cast<uint32_t>(p.second)) != 0)
      return false;
  for (size_t i = 0; i < notes.size(); ++i) {
    const PlayedNote& n = notes[i];
    // Without an explicit offset, notes get 32, 62, 92, ... by position, which is what the
    // source-offset tests expect back.
    int offset = n.offset ? n.offset : 32 + 30 * static_cast<int>(i);
    if (TC_PutNote(n.start, n.duration, n.pitch, static_cast<uint32_t>(n.writtenBefore),
                   n.tieFrom, offset, 0, 0, 0, 0,
                   n.partnerHidden, 0, 0, 0) != 0)
      return false;
  }
  for (const MeasureSetup::ContextOnset& c : setup.context)
    if (TC_PutContextOnset(c.barStart, static_cast<uint32_t>(c.tick),
                           static_cast<uint32_t>(c.denominator)) != 0)
      return false;
  if (setup.nextOnset >= 0 && TC_PutNextOnset(static_cast<uint32_t>(setup.nextOnset)) != 0)
    return false;
  uint16_t count = 0, ties = 0;
  if (TC_ComputeTimeCorrections() != 0 || TC_QueryNoteAndTieCount(&count, &ties) != 0)
    return false;
  std::vector<TcNoteRecord> tc(count);
  // Any short read is a failure; with no notes the call is skipped entirely.
  if (count && TC_GetTimeCorrectedNotes(count, tc.data()) != count) return false;
  NtMeasureParams p = hobrin::MakeMeasureParams(setup.keyCode, setup.numerator,
                                                setup.denominator, setup.clef, false, 0);
  uint16_t nc = 0, nn = 0, nt = 0;
  NtSpellingContext context{};
  // At most 12 pitch-class weights and 8 following pitches fit the spelling context; extra entries
  // are dropped.
  for (size_t pc = 0; pc < 12 && pc < setup.pitchClassWeight.size(); ++pc)
    context.pitchClassWeight[pc] = setup.pitchClassWeight[pc];
  for (int pitch : setup.nextPitches)
    if (context.nextCount < 8) context.nextPitches[context.nextCount++] = static_cast<uint8_t>(pitch);
  // The last argument is the grid step in this engine's ticks, for example 4 * 96 / 16 = 24. The
  // spelling context is only put when the setup asks for it.
  if (NT_StartMeasure(&p, 0) != 0 ||
      NT_PutNoteList(tc.data(), count, setup.denominator * 96 / setup.ruler) != 0 ||
      (setup.spellingContext && NT_PutSpellingContext(&context) != 0) ||
      NT_NotateMeasure() != 0 || NT_QueryChordNoteAndTieCount(&nc, &nn, &nt) != 0)
    return false;
  // Buffers are one larger than the queried counts, and the counts returned must equal the queried
  // ones, or the call counts as failed.
  std::vector<NtChordRecord> chords(nc + 1u);
  std::vector<NtNoteRecord> recs(nn + 1u);
  uint16_t gotC = 0, gotN = 0;
  if (NT_GetNotatedChordList(chords.data(), recs.data(), nn + 1u, nc + 1u, &gotC, &gotN) != 0 ||
      gotC != nc || gotN != nn)
    return false;
  using namespace hobrin;
  int chord = -1;
  for (int k = 0; k < gotN; ++k) {
    const NtNoteRecord& r = recs[k];
    // A nonzero chord-start field marks the first note of a new chord, so chord indexes the chord
    // record that later notes share.
    if (r.bytes[kNtChordStart] | r.bytes[kNtChordStart + 1] | r.bytes[kNtChordStart + 2] |
        r.bytes[kNtChordStart + 3])
      ++chord;
    NotatedItem it;
    // Converts 256 units per beat to 96 ticks per beat, rounded to nearest: 128 gives (12288 +
    // 128) >> 8 = 48.
    it.start = (NtU16(r, kNtNotatedStart) * 96 + 128) >> 8;
    it.length = (NtU16(r, kNtNotatedLength) * 96 + 128) >> 8;
    it.rest = r.bytes[kNtIsRest] & 1;
    it.hidden = r.bytes[kNtEventBits] & 2;
    it.pitch = r.bytes[kNtPitch];
    it.value = r.bytes[kNtPacked03] & 15;
    it.dots = r.bytes[kNtDots];
    it.triplet = (r.bytes[kNtTuplet] & 15) == 3;
    it.duplet = (r.bytes[kNtTuplet] & 15) == 2;
    it.tieFrom = r.bytes[kNtTies] & kNtTieFromBits;
    it.tieTo = r.bytes[kNtTies] & kNtTieToBits;
    it.vertical = NtI16(r, kNtVertical);
    it.accidental = NtU16(r, kNtAccidental) & 15;
    it.stem = NtI16(r, kNtStemDirection);
    it.source = NtU16(r, kNtSource);
    it.noStem = r.bytes[kNtStemKind] & 1;
    it.flags = r.bytes[kNtStemKind] & 8;
    it.beamed = r.bytes[kNtStemKind] & 16;
    it.sharedStem = r.bytes[kNtSharedStem] & 1;
    it.hollow = r.bytes[kNtHeadKind] & 1;
    it.voice = (r.bytes[kNtVoiceStaff] & 1) ? 2 : 1;
    it.staff = (r.bytes[kNtVoiceStaff] & 2) ? 2 : 1;
    it.grand = (r.bytes[kNtVoiceStaff] & 4) != 0;
    it.grace = (r.bytes[kNtEventBits] & 0x20) != 0;
    // Beam counts come from the current chord; notes before any chord start keep 0.
    if (chord >= 0) {
      it.beamLeft = chords[chord].bytes[10] & 15;
      it.beamRight = chords[chord].bytes[11] & 15;
    }
    out->push_back(it);
  }
  return true;
}

std::string Render(const std::vector<NotatedItem>& items) {
  static const char* names[] = {"1", "2", "4", "8", "16", "32", "64"};
  std::string s;
  int lastStart = -1;
  for (const NotatedItem& it : items) {
    if (it.hidden || it.grace) continue;
    // Rests are always written; a note starting where the last written token started is taken as a
    // chord member and skipped.
    if (!it.rest && it.start == lastStart) continue;  // further notes of a chord
    lastStart = it.start;
    if (!s.empty()) s += ' ';
    if (it.rest) s += 'r';
    // Value indexes 0..6 map to whole through 64th; anything else prints "?".
    s += it.value >= 0 && it.value <= 6 ? names[it.value] : "?";
    s.append(it.dots, '.');
    if (it.triplet) s += 't';
    if (it.duplet) s += 'd';
    if (it.tieTo) s += '~';
  }
  return s;
}

bool Parse(const std::string& text, int denominator, int pitch, std::vector<PlayedNote>* notes) {
  notes->clear();
  std::istringstream in(text);
  std::string tok;
  int t = 0;
  bool joining = false;
  while (in >> tok) {
    size_t i = 0;
    bool rest = tok[0] == 'r';
    if (rest) ++i;
    int v = 0;
    while (i < tok.size() && isdigit(static_cast<unsigned char>(tok[i]))) v = v * 10 + (tok[i++] - '0');
    // Values must divide 384, so "5" or "0" is refused.
    if (v <= 0 || 384 % v != 0) return false;
    int len = 384 / v;  // quarter-based ticks of 96 per quarter
    int add = len;
    while (i < tok.size() && tok[i] == '.') add /= 2, len += add, ++i;
    // Triplets take two thirds: "8t" is 48 * 2 / 3 = 32.
    if (i < tok.size() && tok[i] == 't') len = len * 2 / 3, ++i;
    bool tie = i < tok.size() && tok[i] == '~';
    if (tie) ++i;
    if (i != tok.size()) return false;
    // Lengths are quarter-based, so with denominator 8 a quarter becomes 96 * 8 / 4 = 192 ticks.
    int ticks = len * denominator / 4;  // measure ticks: 96 per beat of the denominator
    if (!rest) {
      if (joining) notes->back().duration += ticks;
      else notes->push_back(PlayedNote{t, ticks, pitch});
    }
    // A tie carries into the next token only from a note, so a following note token lengthens the
    // previous note instead of starting a new one.
    joining = tie && !rest;
    t += ticks;
  }
  return true;
}

std::string Render(const std::vector<NotatedItem>& items, int voice, int staff) {
  std::vector<NotatedItem> part;
  for (const NotatedItem& it : items)
    if (it.voice == voice && it.staff == staff) part.push_back(it);
  return Render(part);
}

}  // namespace nvtest
