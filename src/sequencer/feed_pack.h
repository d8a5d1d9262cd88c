// Ordering and packing of the feed's working array.
//
//   SortFeedEntries    stable sort by time (equal times keep their collection order)
//   NextFeedTime       T of the last entry, or T + 1 unless the last tick holds only note-offs
//   VarLenSize, WriteVarLen   variable-length quantities (7 bits a byte, high group first)
//   FileBars           song ticks to file ticks (384 a quarter), bar by bar
//   PackedSizeBound    bytes a record can take at most, known before the sort
//   PackFeedEntries    write the records, making the copies the receiver frees
#pragma once

#include <cstdint>
#include <vector>

#include "sequencer/feed_entry.h"

namespace nv {

// scratch: room for n entries.
void SortFeedEntries(FeedEntry* entries, int n, FeedEntry* scratch);
int32_t NextFeedTime(const FeedEntry* entries, int n);

constexpr uint32_t kMaxVarLen = 0x0FFFFFFF;  // four bytes; larger deltas are cut to this
int VarLenSize(uint32_t v);
int WriteVarLen(uint8_t* out, uint32_t v);

// Song ticks to file ticks: ticks x 16 / denominator within each bar, bars added up. Times
// before the first bar or past the last count in the nearest bar's denominator.
class FileBars {
 public:
  void Clear() { bars_.clear(); }
  void Add(int32_t start, int denominator);
  int64_t ToFile(int32_t tick) const;
  bool empty() const { return bars_.empty(); }

 private:
  struct Bar {
    int32_t start;
    int64_t fileStart;
    int den;
  };
  std::vector<Bar> bars_;
};

// Largest packed size of e when deltas count from a time not after base (file form: deltas
// scaled by at most 16, plus carry file ticks).
uint32_t PackedSizeBound(const FeedEntry& e, int32_t base, bool fileForm, int64_t carry);

struct PackResult {
  bool ok;  // false: a copy could not be allocated (out holds `bytes` whole records)
  uint32_t bytes;
  int32_t lastTime;  // time of the last record written
};
// Packs sorted entries into out (capacity bytes; the caller sized the entries to fit).
// base: the time the first delta counts from. File form: bars convert times, and carry file
// ticks (from the previous reply's last record to base) are added to the first delta.
PackResult PackFeedEntries(const FeedEntry* entries, int n, uint8_t* out, uint32_t capacity,
                           int32_t base, bool fileForm, const FileBars* bars, int64_t carry);

}  // namespace nv
