/*
 * Turns played notes into notated items by running each bar through two engines: the TC_ calls,
 * whose records are read with prenta helpers, and then the NT_ calls, read with hobrin helpers.
 * First each note is cut at bar lines into per-measure events, with tied pieces linked to their
 * partner piece in the previous measure. Each event gets an offset by start order, and that offset
 * is the key that maps engine records back to events. Bars must be processed in order, because
 * each bar leaves its written length across the bar line and its hidden flags for the pieces in
 * the next bar. TieChains then merges tied visible heads for scoring.
 */
#include "track_notation.h"

#include <algorithm>
#include <map>

#include "hobrin/hobrin.h"
#include "prenta/prenta.h"

namespace nvbench {
namespace {

struct MeasureEvent {
  int start = 0, duration = 0, pitch = 60;
  bool tieFrom = false;
  int partner = -1;  // index of the partner event in the previous measure
  int offset = 0;    // byte offset it would have in the measure block
};

// File ticks to measure units, where one beat of the bar's denominator is 96 units. Example: 240
// ticks in 6/8 at division 480 gives 8*240*96/480/4 = 96.
int64_t ToInternal(const BarInfo& bar, int64_t fileTicksIntoBar, int division) {
  return ((bar.den * fileTicksIntoBar * 96) / division) / 4;
}

}  // namespace

bool NotateTrack(const std::vector<BarInfo>& bars, const std::vector<PlayedNote>& notes,
                 int division, const Tuning& tuning, std::vector<NotatedItem>* out) {
  out->clear();
  if (bars.empty()) return true;
  std::vector<std::vector<MeasureEvent>> measures(bars.size());
  // Where each note's piece went: (bar, index) of its last piece, to link the next one.
  for (const PlayedNote& n : notes) {
    // upper_bound finds the first bar that starts after the onset; the bar before it holds the
    // note. Onsets before the first bar are dropped.
    auto it = std::upper_bound(bars.begin(), bars.end(), n.start,
                               [](int64_t t, const BarInfo& b) { return t < b.t; });
    if (it == bars.begin()) continue;
    size_t b = static_cast<size_t>(it - bars.begin()) - 1;
    if (n.start >= bars[b].t + bars[b].d) continue;  // past the last bar
    int prevIndex = -1;
    bool first = true;
    for (; b < bars.size(); ++b) {
      const BarInfo& bar = bars[b];
      int barTicks = bar.num * 96;
      MeasureEvent e;
      e.pitch = n.pitch;
      // Pieces after the first start at 0, are marked tieFrom and point at the previous piece.
      e.start = first ? static_cast<int>(ToInternal(bar, n.start - bar.t, division)) : 0;
      e.tieFrom = !first;
      e.partner = prevIndex;
      bool endsHere = n.end <= bar.t + bar.d;
      // A piece that carries on past the bar line runs to barTicks+1. Example: in 4/4 a piece
      // starting at 288 gets 97 units.
      int end = endsHere ? static_cast<int>(ToInternal(bar, n.end - bar.t, division)) : barTicks + 1;
      e.duration = std::max(0, end - e.start);
      measures[b].push_back(e);
      prevIndex = static_cast<int>(measures[b].size()) - 1;
      first = false;
      if (endsHere) break;
    }
  }
  // Storage order: by start time (stable), then byte offsets.
  std::vector<std::vector<int>> order(bars.size());
  for (size_t b = 0; b < bars.size(); ++b) {
    std::vector<int>& o = order[b];
    for (int i = 0; i < static_cast<int>(measures[b].size()); ++i) o.push_back(i);
    std::stable_sort(o.begin(), o.end(), [&](int x, int y) {
      return measures[b][x].start < measures[b][y].start;
    });
    // Offsets are distinct within a bar and ordered by start; the engine echoes them back as the
    // source of its records.
    for (size_t k = 0; k < o.size(); ++k) measures[b][o[k]].offset = 32 + 30 * static_cast<int>(k);
  }

  // Example: ruler 16 gives 24, and the flag is set for rulers such as 12 or 24.
  TC_InitRulerResolution(384 / tuning.ruler, tuning.ruler % 3 == 0);
  // Percentages are scaled to 0..96: 50 gives 48.
  TC_InitTuningVariables(tuning.notePosition * 96 / 100, tuning.restRemoval * 96 / 100,
                         tuning.noteDuration, 0, 0);
  std::vector<std::vector<bool>> hidden(bars.size());
  // Written length (units) of each note up to the end of its measure when it is tied over the
  // bar line, 0 otherwise: what its piece in the next measure hands to the engine.
  std::vector<std::vector<int>> writtenThrough(bars.size());
  bool ok = true;
  std::vector<TcNoteRecord> tc;
  std::vector<NtChordRecord> chords;
  std::vector<NtNoteRecord> nts;
  for (size_t b = 0; b < bars.size(); ++b) {
    const BarInfo& bar = bars[b];
    hidden[b].assign(measures[b].size(), false);
    writtenThrough[b].assign(measures[b].size(), 0);
    auto writtenBefore = [&](const MeasureEvent& e) {
      // The written length of the partner piece up to the previous bar line; 0 for a first piece
      // or in bar 0.
      return e.tieFrom && e.partner >= 0 && b > 0 ? writtenThrough[b - 1][e.partner] : 0;
    };
    TcMeterParams meter{static_cast<uint16_t>(bar.num), static_cast<uint16_t>(bar.den), 5, 1};
    // A failed bar clears ok but the loop goes on. This bar's hidden and writtenThrough stay false
    // and 0.
    if (TC_StartMeasure(&meter, 0, 0, 0) != 0) { ok = false; continue; }
    for (int i : order[b]) {
      const MeasureEvent& e = measures[b][i];
      bool partnerHidden = e.tieFrom && e.partner >= 0 && b > 0 && hidden[b - 1][e.partner];
      TC_PutNote(e.start, e.duration, e.pitch, static_cast<uint32_t>(writtenBefore(e)), e.tieFrom,
                 e.offset, 0, 0, 0, 0, partnerHidden, 0, 0, 0);
    }
    // Like the program: the onsets of the two measures before and the two after (notes struck
    // there, not pieces), with where their bar lines lie from this one's.
    auto units = [&](size_t k) { return bars[k].num * 1536 / bars[k].den; };
    int at = 0;
    // Covers bars b-1 and b-2, with at falling by each length. Example: b=5 puts bar 4 at
    // -units(4) and bar 3 at -(units(4)+units(3)); bar 0 gets none.
    for (size_t k = b; k > 0 && k + 2 > b; --k) {
      at -= units(k - 1);
      for (const MeasureEvent& e : measures[k - 1])
        if (!e.tieFrom && e.duration > 0) TC_PutContextOnset(at, e.start, bars[k - 1].den);
    }
    at = units(b);
    for (size_t k = b + 1; k < bars.size() && k <= b + 2; ++k) {
      for (const MeasureEvent& e : measures[k])
        if (!e.tieFrom && e.duration > 0) TC_PutContextOnset(at, e.start, bars[k].den);
      at += units(k);
    }
    if (b + 1 < bars.size()) {
      // Like the program: the first played onset of the next measure (its length when it has
      // none), in this measure's ticks; a piece that does not sound is no onset.
      const BarInfo& after = bars[b + 1];
      int first = after.num * 96;
      for (const MeasureEvent& e : measures[b + 1])
        if (!(e.tieFrom && e.duration == 0)) first = std::min(first, e.start);
      TC_PutNextOnset(static_cast<uint32_t>(first * bar.den / after.den));
    }
    uint16_t count = 0, ties = 0;
    if (TC_ComputeTimeCorrections() != 0 || TC_QueryNoteAndTieCount(&count, &ties) != 0) {
      ok = false;
      continue;
    }
    tc.assign(count, TcNoteRecord{});
    if (count && TC_GetTimeCorrectedNotes(count, tc.data()) < 0) { ok = false; continue; }
    {
      std::map<int, int> bySource;
      for (int i = 0; i < static_cast<int>(measures[b].size()); ++i) bySource[measures[b][i].offset] = i;
      // For a record that ties onward, stores its written length plus any length carried in.
      // Example: 96 carried plus 192 gives 288 for the next bar's piece.
      for (const TcNoteRecord& r : tc) {
        auto f = bySource.find(prenta::RecU16(r, prenta::kTcSource));
        if (f == bySource.end() || !(r.bytes[prenta::kTcFlags] & TcFlagTieTo)) continue;
        int before = (r.bytes[prenta::kTcFlags] & TcFlagTieFrom) ? writtenBefore(measures[b][f->second]) : 0;
        writtenThrough[b][f->second] = prenta::RecU16(r, prenta::kTcLength) + before;
      }
    }
    NtMeasureParams params = hobrin::MakeMeasureParams((bar.minor ? 31 : 13) - bar.keyFifths,
                                                       bar.num, bar.den, bar.clef, false, 0);
    // Like the program: what sounds in the two bars either side within the same key, nearer
    // ones counting more, and the pitches struck first in the next bar.
    NtSpellingContext spelling{};
    static const uint32_t kFactor[3] = {3, 2, 1};
    for (int k = -2; k <= 2; ++k) {
      long w = static_cast<long>(b) + k;
      if (w < 0 || w >= static_cast<long>(bars.size())) continue;
      if (bars[w].keyFifths != bar.keyFifths || bars[w].minor != bar.minor) continue;
      for (const MeasureEvent& e : measures[w])
        spelling.pitchClassWeight[e.pitch % 12] += (std::min(e.duration, 192) + 12) * kFactor[k < 0 ? -k : k];
    }
    if (b + 1 < bars.size()) {
      int first = 1 << 30;
      // Unlike the next-onset step, tied pieces at 0 count here; at most 8 pitches are kept.
      for (const MeasureEvent& e : measures[b + 1]) first = std::min(first, e.start);
      for (const MeasureEvent& e : measures[b + 1])
        if (e.start == first && spelling.nextCount < 8)
          spelling.nextPitches[spelling.nextCount++] = static_cast<uint8_t>(e.pitch);
    }
    uint16_t nchords = 0, nnotes = 0, nties = 0;
    // Example: den 4 and ruler 16 give 24.
    if (NT_StartMeasure(&params, 0) != 0 ||
        NT_PutNoteList(tc.data(), count, bar.den * 96 / tuning.ruler) != 0 ||
        NT_PutSpellingContext(&spelling) != 0 || NT_NotateMeasure() != 0 || NT_QueryChordNoteAndTieCount(&nchords, &nnotes, &nties) != 0) {
      ok = false;
      continue;
    }
    chords.assign(nchords + 1u, NtChordRecord{});
    nts.assign(nnotes + 1u, NtNoteRecord{});
    uint16_t gotChords = 0, gotNotes = 0;
    if (NT_GetNotatedChordList(chords.data(), nts.data(), nnotes + 1u, nchords + 1u, &gotChords,
                               &gotNotes) != 0) {
      ok = false;
      continue;
    }
    std::map<int, int> byOffset;
    for (int i = 0; i < static_cast<int>(measures[b].size()); ++i) byOffset[measures[b][i].offset] = i;
    int chord = -1;
    for (int k = 0; k < gotNotes; ++k) {
      const NtNoteRecord& r = nts[k];
      using namespace hobrin;
      // A chord-start field or the byte after it being nonzero opens the next chord, which indexes
      // the beam bytes.
      if (NtU16(r, kNtChordStart) || r.bytes[kNtChordStart + 2]) ++chord;
      NotatedItem it;
      it.bar = static_cast<int>(b);
      // Engine positions to measure units with rounding: 512 gives (512*96+128)>>8 = 192.
      int startTicks = (NtU16(r, kNtNotatedStart) * 96 + 128) >> 8;
      int lenTicks = (NtU16(r, kNtNotatedLength) * 96 + 128) >> 8;
      // Measure ticks to file ticks: x division x 4 / (96 x den).
      it.t = bar.t + static_cast<int64_t>(startTicks) * division * 4 / (96 * bar.den);
      it.d = static_cast<int64_t>(lenTicks) * division * 4 / (96 * bar.den);
      it.rest = r.bytes[kNtIsRest] & 1;
      it.hidden = r.bytes[kNtEventBits] & 0x02;
      it.pitch = r.bytes[kNtPitch];
      it.value = r.bytes[kNtPacked03] & 15;
      it.dots = r.bytes[kNtDots];
      it.triplet = (r.bytes[kNtTuplet] & 15) == 3;
      it.duplet = (r.bytes[kNtTuplet] & 15) == 2;
      it.tieFrom = r.bytes[kNtTies] & kNtTieFromBits;
      it.tieTo = r.bytes[kNtTies] & kNtTieToBits;
      it.vertical = NtI16(r, kNtVertical);
      it.accidental = NtU16(r, kNtAccidental) & 15;
      it.stemDir = NtI16(r, kNtStemDirection);
      if (chord >= 0 && chord < gotChords) {
        it.beamLeft = chords[chord].bytes[10] & 15;
        it.beamRight = chords[chord].bytes[11] & 15;
      }
      // Marks the source event hidden, so the next bar's tied piece is passed partnerHidden.
      if (it.hidden) {
        auto f = byOffset.find(static_cast<int>(NtU16(r, kNtSource)));
        if (f != byOffset.end()) hidden[b][f->second] = true;
      }
      out->push_back(it);
    }
  }
  return ok;
}

// Keeps non-rest, non-hidden items in time order and allows one open chain per pitch. A tieFrom
// note extends that chain only when it starts exactly where the chain ends; otherwise it starts a
// new chain. Chains come out sorted by onset, then pitch.
std::vector<ChainNote> TieChains(const std::vector<NotatedItem>& items) {
  std::vector<const NotatedItem*> notes;
  for (const NotatedItem& it : items)
    if (!it.rest && !it.hidden) notes.push_back(&it);
  std::stable_sort(notes.begin(), notes.end(),
                   [](const NotatedItem* a, const NotatedItem* b) { return a->t < b->t; });
  std::vector<ChainNote> chains;
  std::map<int, size_t> open;  // pitch -> chain waiting for its continuation
  for (const NotatedItem* n : notes) {
    auto it = open.find(n->pitch);
    if (n->tieFrom && it != open.end() && chains[it->second].t + chains[it->second].d == n->t) {
      chains[it->second].d += n->d;
      if (!n->tieTo) open.erase(it);
      continue;
    }
    chains.push_back(ChainNote{n->t, n->d, n->pitch});
    // A note that does not tie onward closes any chain still waiting on its pitch.
    if (n->tieTo) open[n->pitch] = chains.size() - 1; else if (it != open.end()) open.erase(it);
  }
  std::sort(chains.begin(), chains.end(), [](const ChainNote& a, const ChainNote& b) {
    return a.t != b.t ? a.t < b.t : a.pitch < b.pitch;
  });
  return chains;
}

}  // namespace nvbench
