/*
 * Builds a bar table from the ruler marks of the song header's voice block and answers tick-to-bar
 * questions over it. Read walks the ruler once and stops at the Voices().barCount limit, at a
 * block that is not a ruler mark, or where starts run backwards. Every other query is a binary
 * search over that sorted table, or an extrapolation from it. Past the last bar, bars continue in
 * the last bar's meter; with no bars at all, 4-beat bars from tick 0 are assumed.
 */
#include "sequencer/song_bars.h"

#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {

SongBars SongBars::Read() {
  std::vector<BarInfo> bars;
  const VoiceBlock* v = BLK_As<VoiceBlock>(HeaderB().voice);
  if (!v) return SongBars();
  const uint32_t limit = Voices().barCount;
  ForEachRulermark(v->rulerHeader, [&](uint16_t id) {
    if (bars.size() >= limit) return false;
    const RulermarkHeader* m = BLK_As<RulermarkHeader>(id);
    if (!m || m->kind != kKindRulermark) return false;
    BarInfo b;
    b.start = static_cast<int32_t>(m->startTick);
    // A numerator outside 1..16 is read as 4 beats.
    b.beats = m->numerator >= 1 && m->numerator <= 16 ? m->numerator : 4;
    // A damaged ruler whose starts run backwards ends the table there.
    if (!bars.empty() && b.start < bars.back().start) return false;
    bars.push_back(b);
    return true;
  });
  return SongBars(std::move(bars));
}

int SongBars::BarOf(int32_t tick) const {
  // No bars: 4-beat bars from tick 0, so tick 9 x kTicksPerBeat gives bar 2; negative ticks give
  // 0.
  if (bars_.empty()) return tick > 0 ? tick / (4 * kTicksPerBeat) : 0;
  int lo = 0, hi = Count() - 1;
  while (lo < hi) {
    // Rounding the middle up makes lo advance on every step, so the loop ends. It finds the last
    // bar starting at or before tick, or bar 0 when tick precedes every start.
    const int mid = (lo + hi + 1) / 2;
    if (bars_[mid].start <= tick)
      lo = mid;
    else
      hi = mid - 1;
  }
  const BarInfo& last = bars_.back();
  // Beyond the last bar's end, further bars of its length are counted: with last bar 5 at S with 3
  // beats, tick S + 7 beats gives 5 + 2 = 7.
  if (lo == Count() - 1 && tick >= last.start + last.beats * kTicksPerBeat)
    return lo + (tick - last.start) / (last.beats * kTicksPerBeat);
  return lo;
}

int32_t SongBars::BarStart(int bar) const {
  if (bar <= 0) return bars_.empty() ? 0 : bars_[0].start;
  if (bars_.empty()) return bar * 4 * kTicksPerBeat;
  if (bar < Count()) return bars_[bar].start;
  const BarInfo& last = bars_.back();
  // Bars past the table extend from the last start: with last bar 5 at S and 3 beats, bar 7 starts
  // at S + 6 beats.
  return last.start + (bar - (Count() - 1)) * last.beats * kTicksPerBeat;
}

int SongBars::BeatsIn(int bar) const {
  if (bars_.empty()) return 4;
  // The bar index is clamped into the table, so bars past the end take the last bar's numerator.
  return bars_[bar < 0 ? 0 : bar < Count() ? bar : Count() - 1].beats;
}

CounterValue SongBars::Counter(int32_t position) const {
  CounterValue c;
  if (position < 0) position = 0;
  c.measure = BarOf(position);
  // Beats are counted from the bar's start and then clamped to 0..beats-1, so a position inside an
  // overlong bar still shows a beat the bar has.
  c.beat = (position - BarStart(c.measure)) / kTicksPerBeat;
  const int beats = BeatsIn(c.measure);
  if (c.beat >= beats) c.beat = beats - 1;
  if (c.beat < 0) c.beat = 0;
  return c;
}

int32_t SongBars::SongEnd() const {
  if (bars_.empty()) return 0;
  return bars_.back().start + bars_.back().beats * kTicksPerBeat;
}

}  // namespace nv
