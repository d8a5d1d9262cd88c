// The feed's replies as movable global memory: the block is size + 4 bytes, a sysex copy is
// a global block of its own, and both are freed by the receiver with GlobalFree.
#include "sequencer/win/global_transfer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/platform.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

TEST(GlobalTransfer, RepliesAndCopiesAreGlobalBlocks) {
  ScopedFakePlatform platform;
  ResetSongGlobals();
  ASSERT_EQ(NewSong(1), 0);
  uint16_t m = 0;
  MeasureByVoiceBar(0, 0, &m);
  const uint8_t sysex[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  ASSERT_EQ(MakeSysex(m, 0, sysex, 5), 0);
  InstallGlobalTransferMemory();
  uint16_t size = 4000, bytes = 0;
  int32_t time = 0;
  SqHandle buffer = 0;
  EXPECT_EQ(DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataAsManyAsFit), kFeedSongEnd);
  ASSERT_NE(buffer, 0u);
  HGLOBAL h = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(buffer));
  EXPECT_EQ(GlobalSize(h), 4004u);
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  FeedReader reader(p, bytes, true, 0);
  FeedRecord r{};
  uint32_t copy = 0;
  while (reader.Next(&r))
    if (r.status == 0xF0) copy = CopyHandleOf(r);
  GlobalUnlock(h);
  ASSERT_NE(copy, 0u);
  HGLOBAL c = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(copy));
  ASSERT_EQ(GlobalSize(c), 6u);
  const uint8_t* cp = static_cast<const uint8_t*>(GlobalLock(c));
  EXPECT_EQ(cp[0], 0xF0);
  EXPECT_EQ(cp[5], 0xF7);
  GlobalUnlock(c);
  ReleaseFeedReply(buffer, bytes, true);
  EXPECT_EQ(GlobalFlags(c), GMEM_INVALID_HANDLE);
  SetTransferMemory(nullptr);
  ResetSongGlobals();
}

}  // namespace
}  // namespace nv
