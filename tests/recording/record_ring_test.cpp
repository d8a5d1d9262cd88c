// The engine's push of recorded input into the ring and the system-exclusive blocks.
#include "sequencer/record_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/platform.h"
#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

class RecordRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ring = std::make_unique<RecordRing>();
    shared = std::make_unique<SequencerSharedState>();
    std::memset(ring.get(), 0, sizeof(RecordRing));
    std::memset(shared.get(), 0, sizeof(SequencerSharedState));
    const uint16_t working = kRecordRingWorkingSize;
    std::memcpy(reinterpret_cast<uint8_t*>(shared.get()) + 6, &working, 2);
    SetRecordRing(ring.get(), shared.get());
  }
  void TearDown() override {
    FreeSysexBuffers();
    ResetRecordRing();
    ResetSongGlobals();
  }
  uint16_t At(int offset) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<uint8_t*>(shared.get()) + offset, 2);
    return v;
  }
  void SetIndices(uint16_t read, uint16_t write) {
    std::memcpy(reinterpret_cast<uint8_t*>(shared.get()) + 2, &read, 2);
    std::memcpy(reinterpret_cast<uint8_t*>(shared.get()) + 4, &write, 2);
  }
  ScopedFakePlatform platform;
  std::unique_ptr<RecordRing> ring;
  std::unique_ptr<SequencerSharedState> shared;
};

TEST_F(RecordRingTest, RecordsAreCopiedWholeAndNoticePostedOnce) {
  uint8_t noteOn[6] = {0x90, 0, 1, 5, 60, 100};  // note-on at tick 133, C4, velocity 100
  EXPECT_EQ(DM_MidiRecordEvent(6, noteOn), 1);
  EXPECT_EQ(DM_MidiRecordEvent(6, noteOn), 1);
  EXPECT_EQ(At(4), 12);
  EXPECT_EQ(std::memcmp(ring->bytes + 6, noteOn, 6), 0);
  ASSERT_EQ(platform.machine.notices.size(), 1u);  // 0x402 once until the drain clears +1
  EXPECT_EQ(platform.machine.notices[0].message, 0x402u);
}

TEST_F(RecordRingTest, WrapAtWorkingSizeAndDropWhenFull) {
  uint8_t rec[6] = {0xB0, 0, 0, 1, 7, 64};
  SetIndices(100, 570);  // 470 bytes in use; a record may run into the slack behind 572
  DM_MidiRecordEvent(6, rec);
  EXPECT_EQ(At(4), 0);  // 576 reached the working size: wrapped
  EXPECT_EQ(std::memcmp(ring->bytes + 570, rec, 6), 0);
  SetIndices(10, 4);  // 566 in use: the next record does not fit
  DM_MidiRecordEvent(6, rec);
  EXPECT_EQ(At(4), 4);  // dropped
}

TEST_F(RecordRingTest, SysexTakesAFilledSlotAndReportsProblems) {
  uint16_t block = 77;
  const uint8_t msg[4] = {0xF0, 0x43, 0x10, 0xF7};
  EXPECT_EQ(DM_MidiRecordSysexEvent(msg, 4, &block), 1);  // no buffers reserved
  EXPECT_EQ(block, 0);
  ASSERT_EQ(ReserveSysexBuffers(false), 0);
  EXPECT_EQ(SysexSlotCount(false), 14);
  EXPECT_EQ(DM_MidiRecordSysexEvent(msg, 4, &block), 0);
  ASSERT_NE(block, 0);
  // The engine's context fills a buffer; the block gets it when the drain takes it.
  ASSERT_EQ(TakeSysexBlock(block), block);
  EXPECT_EQ(TakeSysexBlock(block), 0) << "taken once";
  const uint8_t* p = BLK_Ptr(block);
  EXPECT_EQ(p[0], 4);  // length, then 1, 0
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(std::memcmp(p + 6, msg, 4), 0);
  std::vector<uint8_t> big(8192, 0);
  EXPECT_EQ(DM_MidiRecordSysexEvent(big.data(), 8192, &block), 1);  // too large
  EXPECT_TRUE(SysexTooLargeSeen());
  // The block a large message needs would overrun its 6-byte header: refused too.
  EXPECT_EQ(DM_MidiRecordSysexEvent(big.data(), 8190, &block), 1);
  int tooLarge = 0, refill = 0;
  for (auto& n : platform.machine.notices) {
    if (n.message == kNoticeSysexProblem && static_cast<int16_t>(n.wParam) == kSysexTooLarge)
      ++tooLarge;
    if (n.message == kNoticeSysexRefill) ++refill;
  }
  EXPECT_EQ(refill, 1);
  EXPECT_GE(tooLarge, 2);
  BLK_Free(block);  // the song owns a handed-over block
}

TEST_F(RecordRingTest, BuffersOfAClosedSongAreForgottenNotFreed) {
  ASSERT_EQ(ReserveSysexBuffers(false), 0);
  const uint8_t msg[4] = {0xF0, 0x43, 0x10, 0xF7};
  uint16_t handed = 0;
  ASSERT_EQ(DM_MidiRecordSysexEvent(msg, 4, &handed), 0);
  // A song is loaded: the store starts again and the song's blocks take the same ids.
  ASSERT_EQ(NewSong(4), 0);
  std::vector<uint16_t> songBlocks;
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id)) songBlocks.push_back(id);
  ASSERT_FALSE(songBlocks.empty());
  std::vector<std::vector<uint8_t>> before;
  for (uint16_t id : songBlocks) before.emplace_back(BLK_Ptr(id), BLK_Ptr(id) + BLK_Size(id));
  EXPECT_EQ(TakeSysexBlock(handed), 0) << "the message went with the old song";
  FreeSysexBuffers();  // as before a save
  for (size_t i = 0; i < songBlocks.size(); ++i) {
    ASSERT_NE(BLK_Ptr(songBlocks[i]), nullptr) << songBlocks[i];
    EXPECT_EQ(std::vector<uint8_t>(BLK_Ptr(songBlocks[i]),
                                   BLK_Ptr(songBlocks[i]) + BLK_Size(songBlocks[i])),
              before[i]);
  }
  ASSERT_EQ(ReserveSysexBuffers(false), 0);
  uint16_t fresh = 0;
  ASSERT_EQ(DM_MidiRecordSysexEvent(msg, 4, &fresh), 0);
  for (uint16_t id : songBlocks) EXPECT_NE(fresh, id);
  EXPECT_EQ(TakeSysexBlock(fresh), fresh);
  BLK_Free(fresh);
}

}  // namespace
}  // namespace nv
