#include "song/block_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/platform.h"
#include "song/movable_memory.h"
#include "song/song_header.h"

namespace nv {
namespace {

class BlockStore : public ::testing::Test {
 protected:
  void SetUp() override { ResetSongGlobals(); }
  void TearDown() override {
    ResetSongGlobals();
    EXPECT_EQ(MovLiveCount(), 0u) << "memory left behind";
  }
  ScopedFakePlatform platform;

  // Fills a block with a pattern derived from its id.
  static void Fill(uint16_t id) {
    uint8_t* p = BLK_Ptr(id);
    for (int i = 0; i < BLK_Size(id); ++i) p[i] = static_cast<uint8_t>(id * 7 + i);
  }
  static bool Holds(uint16_t id, int bytes) {
    const uint8_t* p = BLK_Ptr(id);
    if (!p) return false;
    for (int i = 0; i < bytes; ++i)
      if (p[i] != static_cast<uint8_t>(id * 7 + i)) return false;
    return true;
  }
};

TEST_F(BlockStore, SizesRoundToSixWithLimit) {
  struct Case {
    int32_t request;
    uint16_t size;  // 0: refused
  } cases[] = {{-5, 6}, {0, 6}, {1, 6}, {6, 6}, {7, 12}, {49, 54}, {58111, 58116},
               {58116, 58116}, {58117, 0}, {1 << 30, 0}, {INT32_MAX, 0}};
  for (const Case& c : cases) {
    uint16_t id = BLK_Alloc(c.request);
    if (c.size == 0) {
      EXPECT_EQ(id, 0) << c.request;
    } else {
      ASSERT_NE(id, 0) << c.request;
      EXPECT_EQ(BLK_Size(id), c.size) << c.request;
    }
  }
}

TEST_F(BlockStore, FirstAllocInitialisesStore) {
  BlockStoreStats s = BLK_Stats();
  EXPECT_EQ(s.capacity, 0);
  EXPECT_EQ(BLK_First(), kEndMark);
  EXPECT_EQ(BLK_Ptr(1), nullptr);
  uint16_t id = BLK_Alloc(10);
  EXPECT_EQ(id, 1);
  s = BLK_Stats();
  EXPECT_EQ(s.capacity, 500);
  EXPECT_EQ(s.nextUnused, 2);
  EXPECT_EQ(s.pageCount, 1);
  EXPECT_TRUE(s.reserveHeld);
  PageInfo pi;
  ASSERT_TRUE(BLK_PageInfo(0, &pi));
  EXPECT_EQ(pi.bytes, 65000u);
  EXPECT_EQ(pi.slotCount, 65000 / 64);
  EXPECT_EQ(pi.slotsUsed, 1);
  EXPECT_EQ(pi.nextFree, 8 + 4 * 1015 + 18);
  EXPECT_EQ(pi.freeBytes, 65000 - (8 + 4 * 1015) - 100 - 18);
  // Header A holds the live store state at its documented offsets.
  EXPECT_EQ(HdrU16(HeaderA(), 120), 500);
  EXPECT_EQ(HdrU16(HeaderA(), 124), 2);
  EXPECT_EQ(HdrU16(HeaderA(), 232), 1);
  EXPECT_EQ(HdrU16(HeaderA(), 226), pi.freeBytes);
}

TEST_F(BlockStore, FreeListReusesMostRecentAndDoubleFreeIsHarmless) {
  uint16_t a = BLK_Alloc(6), b = BLK_Alloc(6), c = BLK_Alloc(6);
  BLK_Free(a);
  BLK_Free(c);
  BLK_Free(c);  // already free
  BLK_Free(0);
  BLK_Free(60000);  // beyond capacity
  EXPECT_EQ(BLK_Ptr(a), nullptr);
  EXPECT_EQ(BLK_Alloc(6), c);
  EXPECT_EQ(BLK_Alloc(6), a);
  EXPECT_EQ(BLK_Alloc(6), 4);
  EXPECT_NE(BLK_Ptr(b), nullptr);
}

TEST_F(BlockStore, IterationVisitsLiveIdsInOrder) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(BLK_Alloc(i));
  BLK_Free(ids[0]);
  BLK_Free(ids[4]);
  BLK_Free(ids[9]);
  std::vector<uint16_t> seen;
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id)) seen.push_back(id);
  EXPECT_EQ(seen, (std::vector<uint16_t>{2, 3, 4, 6, 7, 8, 9}));
  EXPECT_EQ(BLK_Next(9), kEndMark);
}

TEST_F(BlockStore, IdTableGrowsInStepsOf500) {
  for (int i = 0; i < 500; ++i) ASSERT_NE(BLK_Alloc(1), 0);
  EXPECT_EQ(BLK_Stats().capacity, 1000);  // id 500 needed the second step
  EXPECT_EQ(BLK_Stats().nextUnused, 501);
}

TEST_F(BlockStore, IdsStopBelowTheSixteenBitLimit) {
  // Keep blocks live so the free list stays empty; ids must never wrap.
  uint16_t last = 0;
  for (;;) {
    uint16_t id = BLK_Alloc(1);
    if (!id) break;
    ASSERT_EQ(id, last + 1);
    last = id;
  }
  EXPECT_EQ(BLK_Stats().capacity, 65500);
  EXPECT_EQ(last, 65499);
  EXPECT_EQ(BLK_AllocAt(65500, 6), 1);  // not below capacity and cannot grow
  BLK_Free(17);
  EXPECT_EQ(BLK_Alloc(6), 17);  // freed ids remain usable
  EXPECT_TRUE(platform.messages.entries.empty());  // a refusal, not an out-of-memory case
}

TEST_F(BlockStore, EmptiedPageIsReleasedButKeepsItsEntry) {
  std::vector<uint16_t> first;
  while (BLK_Stats().pageCount < 2) first.push_back(BLK_Alloc(58116 / 4));
  uint16_t onSecond = first.back();
  first.pop_back();
  ASSERT_EQ(BLK_PageOf(first[0]), 0);
  ASSERT_EQ(BLK_PageOf(onSecond), 1);
  for (uint16_t id : first) BLK_Free(id);
  PageInfo pi;
  ASSERT_TRUE(BLK_PageInfo(0, &pi));
  EXPECT_TRUE(pi.released);
  EXPECT_EQ(BLK_Stats().pageCount, 2);
  // The current page is never released, even when emptied.
  BLK_Free(onSecond);
  ASSERT_TRUE(BLK_PageInfo(1, &pi));
  EXPECT_FALSE(pi.released);
  EXPECT_EQ(BLK_Compact(), 0);  // skips the released page
  uint16_t again = BLK_Alloc(30);
  EXPECT_EQ(BLK_PageOf(again), 1);
}

TEST_F(BlockStore, GarbageCountsDeadBlocksOfPagesWithLiveOnes) {
  uint16_t a = BLK_Alloc(60), b = BLK_Alloc(12);
  BLK_Free(a);
  PageInfo pi;
  BLK_PageInfo(0, &pi);
  EXPECT_EQ(pi.garbage, 66);
  EXPECT_EQ(pi.liveCount, 1);
  EXPECT_NE(BLK_Ptr(b), nullptr);
}

TEST_F(BlockStore, ResizeGrowsInPlaceAtThePageEnd) {
  uint16_t a = BLK_Alloc(6);
  uint16_t b = BLK_Alloc(12);
  Fill(b);
  uint8_t* before = BLK_Ptr(b);
  ASSERT_EQ(BLK_Resize(b, 100), 0);
  EXPECT_EQ(BLK_Ptr(b), before);
  EXPECT_EQ(BLK_Size(b), 102);
  EXPECT_EQ(BLK_Stats().currentFree, 65000 - (8 + 4 * 1015) - 100 - 12 - 108);
  // Not the last block: moved, id kept, old data kept.
  Fill(a);
  ASSERT_EQ(BLK_Resize(a, 40), 0);
  EXPECT_NE(BLK_Ptr(a), nullptr);
  EXPECT_EQ(BLK_Size(a), 42);
  EXPECT_TRUE(Holds(a, 6));
  PageInfo pi;
  BLK_PageInfo(0, &pi);
  EXPECT_EQ(pi.liveCount, 2);
  EXPECT_EQ(pi.garbage, 12);
  EXPECT_EQ(BLK_Resize(a, 58117), 1);
  EXPECT_EQ(BLK_Size(a), 42);
  EXPECT_EQ(BLK_Resize(999, 6), 1);  // not a live id
}

TEST_F(BlockStore, ResizeMovingTheLastBlockOutReleasesItsPage) {
  uint16_t x = BLK_Alloc(30000), y = BLK_Alloc(30000);
  uint16_t z = BLK_Alloc(1000);  // does not fit: page 1 becomes current
  ASSERT_EQ(BLK_PageOf(z), 1);
  Fill(x);
  BLK_Free(y);
  ASSERT_EQ(BLK_Resize(x, 31000), 0);
  EXPECT_EQ(BLK_PageOf(x), 1);
  EXPECT_TRUE(Holds(x, 30000));
  PageInfo pi;
  BLK_PageInfo(0, &pi);
  EXPECT_TRUE(pi.released);
  // The id table still names x; iteration sees both live blocks.
  EXPECT_EQ(BLK_First(), x);
  EXPECT_EQ(BLK_Next(x), z);
}

TEST_F(BlockStore, ResizeShrinkLeavesDeadTailForCompaction) {
  uint16_t a = BLK_Alloc(60);
  uint16_t b = BLK_Alloc(6);
  Fill(a);
  ASSERT_EQ(BLK_Resize(a, 54), 0);  // by exactly 6: nothing changes
  EXPECT_EQ(BLK_Size(a), 60);
  ASSERT_EQ(BLK_Resize(a, 20), 0);
  EXPECT_EQ(BLK_Size(a), 24);
  EXPECT_TRUE(Holds(a, 24));
  const uint8_t* dead = BLK_Ptr(a) + 24;
  EXPECT_EQ(dead[0] | dead[1] << 8, 30);      // 60 - 24 - 6
  EXPECT_EQ(dead[2] | dead[3] << 8, 0xFFFF);  // no slot
  EXPECT_EQ(dead[4] | dead[5] << 8, 0);
  EXPECT_NE(BLK_Ptr(b), nullptr);
}

TEST_F(BlockStore, CompactionMovesBlocksAndKeepsIds) {
  // Fill the first page with a mix, then free and shrink some blocks in it.
  std::vector<uint16_t> ids;
  while (BLK_Stats().pageCount < 2) {
    uint16_t id = BLK_Alloc(100 + static_cast<int32_t>(ids.size() % 7) * 6);
    ASSERT_NE(id, 0);
    Fill(id);
    ids.push_back(id);
  }
  uint16_t onCurrent = ids.back();
  uint8_t* currentAddr = BLK_Ptr(onCurrent);
  std::vector<uint16_t> kept;
  for (size_t i = 0; i + 1 < ids.size(); ++i) {
    if (i % 3 == 0) BLK_Free(ids[i]);
    else kept.push_back(ids[i]);
  }
  BLK_Resize(kept[0], 12);
  std::vector<int> sizes;
  for (uint16_t id : kept) sizes.push_back(BLK_Size(id));
  PageInfo pi;
  BLK_PageInfo(0, &pi);
  uint32_t bytesBefore = pi.bytes;

  EXPECT_EQ(BLK_Compact(), 0);

  BLK_PageInfo(0, &pi);
  EXPECT_EQ(pi.garbage, 0);
  EXPECT_EQ(pi.freeBytes, 0);
  EXPECT_EQ(pi.slotCount, pi.slotsUsed);
  uint32_t expected = 8 + 4u * pi.slotsUsed;
  for (int s : sizes) expected += static_cast<uint32_t>(s) + 6;
  EXPECT_EQ(pi.bytes, expected);
  EXPECT_EQ(pi.nextFree, expected);
  EXPECT_LT(pi.bytes, bytesBefore);
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(BLK_Size(kept[i]), sizes[i]);
    EXPECT_TRUE(Holds(kept[i], sizes[i])) << kept[i];
  }
  EXPECT_EQ(BLK_Ptr(onCurrent), currentAddr);  // the current page is untouched
  EXPECT_TRUE(Holds(onCurrent, BLK_Size(onCurrent)));
}

TEST_F(BlockStore, AllocAtLeavesGapsFreeAndReusesThemMostRecentFirst) {
  ASSERT_EQ(BLK_AllocAt(5, 10), 0);
  EXPECT_EQ(BLK_Stats().nextUnused, 6);
  for (uint16_t id = 1; id < 5; ++id) EXPECT_EQ(BLK_Ptr(id), nullptr);
  EXPECT_EQ(BLK_AllocAt(5, 10), 1);  // live
  EXPECT_EQ(BLK_AllocAt(2, 10), 0);  // from the middle of the free list
  EXPECT_EQ(BLK_AllocAt(0, 10), 1);
  EXPECT_EQ(BLK_AllocAt(kEndMark, 10), 1);
  EXPECT_EQ(BLK_Alloc(6), 4);
  EXPECT_EQ(BLK_Alloc(6), 3);
  EXPECT_EQ(BLK_Alloc(6), 1);
  EXPECT_EQ(BLK_Alloc(6), 6);
  // Far above the table: the table grows to hold it.
  ASSERT_EQ(BLK_AllocAt(1700, 6), 0);
  EXPECT_EQ(BLK_Stats().capacity, 2000);
  EXPECT_EQ(BLK_Alloc(6), 1699);
}

// Placing blocks under chosen ids in any order, freeing some and allocating again hands out
// the ids a plain free list does (most recently freed first), also when another song
// context works on its own store in between.
TEST_F(BlockStore, AllocAtInAnyOrderKeepsTheFreeListsOrder) {
  // The free list as a vector whose back is the head: the next id BLK_Alloc hands out.
  struct Model {
    std::vector<uint16_t> list;
    uint16_t next = 1;
    void AllocAt(uint16_t id) {
      if (id >= next) {
        for (uint16_t k = next; k < id; ++k) list.push_back(k);
        next = static_cast<uint16_t>(id + 1);
      } else {
        list.erase(std::find(list.begin(), list.end(), id));
      }
    }
    uint16_t Alloc() {
      if (list.empty()) return next++;
      const uint16_t id = list.back();
      list.pop_back();
      return id;
    }
  } model;
  uint32_t seed = 12345;
  auto random = [&](uint32_t n) { return ((seed = seed * 1103515245u + 12345u) >> 8) % n; };
  std::vector<uint16_t> live;
  // Downward with gaps, as a song file whose ids run downward loads.
  for (uint16_t id = 3000; id >= 1000; id = static_cast<uint16_t>(id - 2 - id % 3)) {
    ASSERT_EQ(BLK_AllocAt(id, 6), 0) << id;
    model.AllocAt(id);
    live.push_back(id);
  }
  for (int round = 0; round < 4000; ++round) {
    const uint32_t what = random(10);
    if (what < 3 && !live.empty()) {  // free one
      const size_t k = random(static_cast<uint32_t>(live.size()));
      BLK_Free(live[k]);
      model.list.push_back(live[k]);
      live.erase(live.begin() + static_cast<long>(k));
    } else if (what < 7 && !model.list.empty()) {  // place under a free id
      const uint16_t id = model.list[random(static_cast<uint32_t>(model.list.size()))];
      ASSERT_EQ(BLK_AllocAt(id, 6), 0) << id;
      model.AllocAt(id);
      live.push_back(id);
    } else if (what < 9) {
      const uint16_t id = BLK_Alloc(6);
      ASSERT_EQ(id, model.Alloc());
      live.push_back(id);
    } else {  // the clipboard's store in between
      ScopedSongContext clipboard(1);
      const uint16_t a = BLK_Alloc(6), b = BLK_Alloc(6);
      BLK_Free(a);
      BLK_Free(b);
      ASSERT_EQ(BLK_AllocAt(a, 6), 0);  // from behind the head of that store's list
    }
  }
  for (uint16_t id : live) EXPECT_NE(BLK_Ptr(id), nullptr);
  while (!model.list.empty()) ASSERT_EQ(BLK_Alloc(6), model.Alloc());
  {
    ScopedSongContext clipboard(1);
    BLK_Reset();
  }
}

TEST_F(BlockStore, LowMemoryRunsOutOfMemoryRoutineOnce) {
  ASSERT_NE(BLK_Alloc(6), 0);
  platform.machine.memory = 500;  // below any new page
  std::vector<uint16_t> ids;
  for (;;) {
    uint16_t id = BLK_Alloc(6000);
    if (!id) break;
    ids.push_back(id);
  }
  EXPECT_EQ(BLK_Alloc(6000), 0);
  int oom = 0;
  for (auto& e : platform.messages.entries) oom += e.kind == RecordingMessages::Entry::OutOfMemory;
  EXPECT_EQ(oom, 1);
  EXPECT_FALSE(BLK_Stats().reserveHeld);
  // The store stays usable for what still fits; compaction takes the reserve again.
  EXPECT_NE(BLK_Alloc(6), 0);
  platform.machine.memory = 1u << 20;
  BLK_Compact();
  EXPECT_TRUE(BLK_Stats().reserveHeld);
  EXPECT_NE(BLK_Alloc(6000), 0);
}

TEST_F(BlockStore, IdTableGrowthNeedsHeadroomAndCompactsOnlyWhenAllowed) {
  for (int i = 0; i < 499; ++i) ASSERT_NE(BLK_Alloc(120), 0);  // fills one page and starts another
  ASSERT_EQ(BLK_Stats().pageCount, 2);
  platform.machine.memory = 1000 * 10 + 1200 - 1;  // one byte short for 1000 entries
  EXPECT_EQ(BLK_Alloc(1), 0);
  EXPECT_EQ(BLK_Stats().capacity, 500);
  PageInfo pi;
  BLK_PageInfo(0, &pi);
  EXPECT_EQ(pi.bytes, 65000u);  // no compaction without the flag
  EXPECT_EQ(platform.messages.entries.size(), 1u);
  EXPECT_EQ(BLK_AllocCompacting(1), 0);
  BLK_PageInfo(0, &pi);
  EXPECT_LT(pi.bytes, 65000u);  // compacted once, then failed again
  EXPECT_EQ(platform.messages.entries.size(), 2u);  // the compaction took the reserve again
  platform.machine.memory = 1000 * 10 + 1200;
  EXPECT_EQ(BLK_Alloc(1), 500);
  EXPECT_EQ(BLK_Stats().capacity, 1000);
}

TEST_F(BlockStore, ResetReleasesEverything) {
  for (int i = 0; i < 3000; ++i) BLK_Alloc(200);
  EXPECT_GT(BLK_Stats().pageCount, 5);
  BLK_Reset();
  BlockStoreStats s = BLK_Stats();
  EXPECT_EQ(s.capacity, 0);
  EXPECT_EQ(s.pageCount, 0);
  EXPECT_EQ(s.nextUnused, 1);
  EXPECT_EQ(BLK_First(), kEndMark);
  EXPECT_EQ(MovLiveCount(), 1u);  // only the shared emergency reserve
  EXPECT_EQ(BLK_Alloc(1), 1);
}

TEST_F(BlockStore, ContextsHaveStoresOfTheirOwn) {
  uint16_t a = BLK_Alloc(12);
  std::memcpy(BLK_Ptr(a), "hello world", 12);
  SelectSongContext(1);
  EXPECT_EQ(HeaderA().secondaryContext, 1);
  EXPECT_EQ(HeaderB().secondaryContext, 1);
  EXPECT_EQ(BLK_First(), kEndMark);
  BLK_Alloc(30);
  BLK_Alloc(30);
  uint16_t copy = BLK_CopyToContext(1, 0, a);
  EXPECT_EQ(CurrentSongContext(), 1);
  EXPECT_EQ(copy, 3);
  EXPECT_EQ(BLK_Size(copy), 12);
  EXPECT_STREQ(reinterpret_cast<char*>(BLK_Ptr(copy)), "hello world");
  EXPECT_EQ(BLK_CopyToContext(1, 0, 77), 0);  // not live in context 0
  SelectSongContext(0);
  EXPECT_EQ(HeaderA().secondaryContext, 0);
  EXPECT_EQ(BLK_Stats().nextUnused, 2);
  EXPECT_STREQ(reinterpret_cast<char*>(BLK_Ptr(a)), "hello world");
}

}  // namespace
}  // namespace nv
