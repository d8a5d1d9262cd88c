// Sorting, next-time rule and packing of feed entries.
#include "sequencer/feed_pack.h"

#include <cstring>

#include "sequencer/feed_buffer.h"
#include "song/block_store.h"
#include "song/event_records.h"

namespace nv {

namespace {
constexpr int kRunLength = 24;

void InsertionSort(FeedEntry* a, int n) {
  for (int i = 1; i < n; ++i) {
    if (a[i - 1].time <= a[i].time) continue;
    FeedEntry x = a[i];
    int j = i;
    while (j > 0 && a[j - 1].time > x.time) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = x;
  }
}

void Merge(const FeedEntry* src, int lo, int mid, int hi, FeedEntry* dst) {
  int i = lo, j = mid, k = lo;
  while (i < mid && j < hi) dst[k++] = src[j].time < src[i].time ? src[j++] : src[i++];
  while (i < mid) dst[k++] = src[i++];
  while (j < hi) dst[k++] = src[j++];
}

// Insertion sort of short runs, then bottom-up merges; both keep equal times in order.
void MergeSort(FeedEntry* a, int n, FeedEntry* scratch) {
  for (int lo = 0; lo < n; lo += kRunLength)
    InsertionSort(a + lo, n - lo < kRunLength ? n - lo : kRunLength);
  FeedEntry* src = a;
  FeedEntry* dst = scratch;
  for (int width = kRunLength; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      int mid = lo + width < n ? lo + width : n;
      int hi = lo + 2 * width < n ? lo + 2 * width : n;
      if (mid >= hi || src[mid - 1].time <= src[mid].time) {
        std::memcpy(dst + lo, src + lo, sizeof(FeedEntry) * (hi - lo));
      } else {
        Merge(src, lo, mid, hi, dst);
      }
    }
    FeedEntry* t = src;
    src = dst;
    dst = t;
  }
  if (src != a) std::memcpy(a, src, sizeof(FeedEntry) * n);
}
}  // namespace

// A reply spans few ticks (a handful of bars): a counting sort over the ticks places every
// entry once and keeps equal times in collection order. Wide spans (very long notes) take the
// merge sort instead, which keeps the order as well.
void SortFeedEntries(FeedEntry* a, int n, FeedEntry* scratch) {
  if (n < 2) return;
  int32_t lo = a[0].time, hi = a[0].time;
  for (int i = 1; i < n; ++i) {
    lo = a[i].time < lo ? a[i].time : lo;
    hi = a[i].time > hi ? a[i].time : hi;
  }
  int64_t span = static_cast<int64_t>(hi) - lo + 1;
  if (n < 64 || span > 4 * static_cast<int64_t>(n) + 4096) {
    MergeSort(a, n, scratch);
    return;
  }
  // Kept between requests, like the working array.
  static thread_local std::vector<uint32_t> starts;
  if (starts.size() < static_cast<size_t>(span) + 1) starts.resize(static_cast<size_t>(span) + 1);
  std::memset(starts.data(), 0, sizeof(uint32_t) * (static_cast<size_t>(span) + 1));
  for (int i = 0; i < n; ++i) ++starts[static_cast<size_t>(a[i].time - lo) + 1];
  for (int64_t t = 1; t <= span; ++t) starts[t] += starts[t - 1];
  for (int i = 0; i < n; ++i) scratch[starts[static_cast<size_t>(a[i].time - lo)]++] = a[i];
  std::memcpy(a, scratch, sizeof(FeedEntry) * n);
}

int32_t NextFeedTime(const FeedEntry* a, int n) {
  if (n <= 0) return -1;
  int32_t t = a[n - 1].time;
  for (int i = n - 1; i >= 0 && a[i].time == t; --i)
    if (!IsNoteOff(a[i]) || !IsNoteMessage(a[i])) return t + 1;
  return t;
}

int VarLenSize(uint32_t v) {
  if (v > kMaxVarLen) v = kMaxVarLen;
  int n = 1;
  while (v >>= 7) ++n;
  return n;
}

int WriteVarLen(uint8_t* out, uint32_t v) {
  if (v > kMaxVarLen) v = kMaxVarLen;
  int n = VarLenSize(v);
  for (int i = n - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>((v & 0x7F) | (i == n - 1 ? 0 : 0x80));
    v >>= 7;
  }
  return n;
}

void FileBars::Add(int32_t start, int denominator) {
  if (denominator < 1) denominator = 1;
  int64_t fileStart = 0;
  if (!bars_.empty()) {
    const Bar& b = bars_.back();
    fileStart = b.fileStart + static_cast<int64_t>(start - b.start) * 16 / b.den;
  }
  bars_.push_back({start, fileStart, denominator});
}

int64_t FileBars::ToFile(int32_t tick) const {
  if (bars_.empty()) return tick;
  // Bars are few per request and times mostly rise: a binary search keeps it cheap anyway.
  size_t lo = 0, hi = bars_.size();
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (bars_[mid].start <= tick)
      lo = mid;
    else
      hi = mid;
  }
  const Bar& b = bars_[lo];
  return b.fileStart + static_cast<int64_t>(tick - b.start) * 16 / b.den;
}

uint32_t PackedSizeBound(const FeedEntry& e, int32_t base, bool fileForm, int64_t carry) {
  int64_t d = static_cast<int64_t>(e.time) - base;
  if (d < 0) d = 0;
  if (fileForm) d = d * 16 + (carry > 0 ? carry : 0);
  uint32_t delta = d > kMaxVarLen ? kMaxVarLen : static_cast<uint32_t>(d);
  uint32_t n = static_cast<uint32_t>(VarLenSize(delta)) + 1 + e.count;
  if (!fileForm) n += 2 + 1 + (e.hasReference ? 4 : 0);
  return n;
}

namespace {
// Makes the copy an entry hands over; 0 when it cannot (the caller treats it as out of memory
// only when the source was there: a vanished source gives a record with handle 0).
bool MakeCopy(const FeedEntry& e, uint32_t* handle) {
  *handle = 0;
  switch (e.source) {
    case kSourceSysexBlock: {
      uint16_t id = static_cast<uint16_t>(e.value);
      const uint8_t* b = BLK_Ptr(id);
      uint32_t len = static_cast<uint32_t>(e.data1 | e.data2 << 8);
      if (!b || BLK_Size(id) < 6 + len) return true;
      uint32_t h = TransferAlloc(len);
      if (!h) return false;
      std::memcpy(TransferPtr(h), b + 6, len);
      *handle = h;
      return true;
    }
    case kSourceNoodleEvent: {
      const uint8_t* m = BLK_Ptr(static_cast<uint16_t>(e.value >> 16));
      if (!m) return true;
      uint32_t h = TransferAlloc(6);
      if (!h) return false;
      std::memcpy(TransferPtr(h), m + (e.value & 0xFFFF) + 10, 6);
      *handle = h;
      return true;
    }
    default:
      return true;
  }
}
}  // namespace

PackResult PackFeedEntries(const FeedEntry* a, int n, uint8_t* out, uint32_t capacity, int32_t base,
                           bool fileForm, const FileBars* bars, int64_t carry) {
  PackResult r{true, 0, base};
  int32_t prev = base;
  int64_t prevFile = (fileForm && bars ? bars->ToFile(base) : base) - carry;
  for (int i = 0; i < n; ++i) {
    const FeedEntry& e = a[i];
    uint8_t rec[32];
    uint32_t k = 0;
    if (!fileForm) {
      rec[k++] = static_cast<uint8_t>(e.track);
      rec[k++] = static_cast<uint8_t>(e.track >> 8);
    }
    int64_t d;
    if (fileForm) {
      int64_t ft = bars ? bars->ToFile(e.time) : e.time;
      d = ft - prevFile;
      if (d >= 0) prevFile = ft;
    } else {
      d = static_cast<int64_t>(e.time) - prev;
    }
    if (d < 0) d = 0;  // a note-off reaching past the previous reply's end
    k += WriteVarLen(rec + k, d > kMaxVarLen ? kMaxVarLen : static_cast<uint32_t>(d));
    if (!fileForm) rec[k++] = 0;
    rec[k++] = e.status;
    uint32_t value = e.value;
    if (e.source != kSourceBytes) {
      if (!MakeCopy(e, &value)) {
        r.ok = false;
        return r;
      }
    }
    uint8_t data[6] = {e.data1,
                       e.data2,
                       static_cast<uint8_t>(value),
                       static_cast<uint8_t>(value >> 8),
                       static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 24)};
    uint32_t count = e.count > 6 ? 6 : e.count;
    std::memcpy(rec + k, data, count);
    k += count;
    if (!fileForm && e.hasReference) {
      std::memcpy(rec + k, &e.value, 4);
      k += 4;
    }
    if (r.bytes + k > capacity) {  // never happens when the entries were sized by the bound
      TransferFree(value != e.value ? value : 0);
      r.ok = false;
      return r;
    }
    std::memcpy(out + r.bytes, rec, k);
    r.bytes += k;
    if (e.time > prev) prev = e.time;
    r.lastTime = prev;
  }
  return r;
}

}  // namespace nv
