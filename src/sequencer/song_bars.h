// The song's bars as the transport counts them: start tick and beats of every bar of the
// first track's ruler, read fresh from the song store.
//
//   SongBars::Read      the bars of the open song (none when the song is empty or damaged)
//   BarOf, BarStart     the bar holding a tick, and where a bar starts
//   Counter             measure and beat (both from 0) of a position
//   SongEnd             the tick after the last bar
#pragma once

#include <cstdint>
#include <vector>

namespace nv {

struct BarInfo {
  int32_t start = 0;
  int beats = 4;  // numerator
};

struct CounterValue {
  int measure = 0;  // from 0
  int beat = 0;     // from 0
};

class SongBars {
 public:
  static SongBars Read();
  // Tests: bars given directly.
  explicit SongBars(std::vector<BarInfo> bars = {}) : bars_(std::move(bars)) {}

  int Count() const { return static_cast<int>(bars_.size()); }
  const std::vector<BarInfo>& Bars() const { return bars_; }
  // The last bar whose start is not after tick (0 for an empty song).
  int BarOf(int32_t tick) const;
  // A bar's start; bars past the end continue in the last bar's meter.
  int32_t BarStart(int bar) const;
  int BeatsIn(int bar) const;
  CounterValue Counter(int32_t position) const;
  int32_t SongEnd() const;

 private:
  std::vector<BarInfo> bars_;
};

}  // namespace nv
