// Sorting, the next-time rule and variable-length numbers of the feed.
#include "sequencer/feed_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace nv {
namespace {

// Builds an entry with two data bytes; the track field carries a tag (the input index in the sort
// test) so equal times can be told apart.
FeedEntry At(int32_t time, uint8_t status, uint8_t d2 = 64, uint16_t tag = 0) {
  FeedEntry e{};
  e.time = time;
  e.status = status;
  e.count = 2;
  e.data2 = d2;
  e.track = tag;
  return e;
}

TEST(FeedSort, StableForNarrowAndWideSpans) {
  // A fixed seed keeps the random times the same on every run.
  std::mt19937 rng(7);
  // Span 1 gives all-equal times, while 300000 spreads them widely; sizes fall on both sides of
  // 64.
  for (int span : {1, 50, 2000, 300000}) {
    for (int n : {2, 63, 64, 700, 5000}) {
      std::vector<FeedEntry> a(n);
      for (int i = 0; i < n; ++i)
        a[i] = At(static_cast<int32_t>(rng() % span) + 1000, 0x90, 64, static_cast<uint16_t>(i));
      // The reference order is std::stable_sort by time, so entries at one tick must keep their
      // input order, which the track tag checks.
      std::vector<FeedEntry> want = a;
      std::stable_sort(want.begin(), want.end(),
                       [](const FeedEntry& x, const FeedEntry& y) { return x.time < y.time; });
      std::vector<FeedEntry> scratch(n);
      SortFeedEntries(a.data(), n, scratch.data());
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(a[i].time, want[i].time) << "span " << span << " n " << n << " at " << i;
        ASSERT_EQ(a[i].track, want[i].track) << "span " << span << " n " << n << " at " << i;
      }
    }
  }
}

// NextFeedTime gives -1 when empty, the last tick T when every entry there ends a note (0x8n, or
// 0x9n with velocity 0), else T + 1.
TEST(FeedSort, NextTimeLooksAtEveryEntryOfTheLastTick) {
  struct Case {
    std::vector<FeedEntry> entries;
    int32_t want;
  } cases[] = {
      {{}, -1},
      {{At(10, 0x90), At(20, 0x80)}, 20},
      {{At(10, 0x90), At(20, 0x90, 0)}, 20},  // note-on of velocity 0 ends a note
      {{At(20, 0x80), At(20, 0x90)}, 21},
      {{At(20, 0xB0), At(20, 0x80)}, 21},     // a controller at T: T + 1
      {{At(20, 0xB0, 0), At(20, 0x80)}, 21},  // not a note, whatever its data
      {{At(10, 0x90, 0), At(20, 0x81), At(20, 0x8F)}, 20},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextFeedTime(c.entries.data(), static_cast<int>(c.entries.size())), c.want);
}

// Seven bits per byte, high bit set on every byte but the last: 0x80 becomes 0x81 0x00.
TEST(FeedVarLen, Encodings) {
  struct Case {
    uint32_t v;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x2000, {0xC0, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},  // cut to the largest four-byte value
  };
  for (const Case& c : cases) {
    uint8_t out[8] = {};
    int n = WriteVarLen(out, c.v);
    // The written count must agree with the size WriteVarLen's callers reserve via VarLenSize.
    EXPECT_EQ(n, VarLenSize(c.v));
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.v;
  }
}

}  // namespace
}  // namespace nv
