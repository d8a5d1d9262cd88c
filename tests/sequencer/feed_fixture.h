// Songs built in memory and replies read back, for the feed's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/platform.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/event_records.h"
#include "song/movable_memory.h"
#include "song/song_structure.h"

namespace nv {

struct Reply {
  int32_t result = 0;
  OwnedFeedReply owned;
  std::vector<FeedRecord> records;
  bool parsed = true;
};

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetFeed();
    SetFeedSharedState(nullptr);
    SetFeedRequestStatus(0);
    SetFeedLoopExtension(false);
  }
  // Every reply and every copy named in one must have been freed: the movable table is empty
  // once the song is gone.
  void TearDown() override {
    ResetFeed();
    ResetSongGlobals();
    EXPECT_EQ(MovLiveCount(), 0u);
  }

  // A song of `bars` 4/4 bars and `tracks` tracks, each bar holding its whole rest.
  static void MakeSong(int bars, int tracks) {
    ASSERT_EQ(NewSong(bars), 0);
    for (int t = 1; t < tracks; ++t) ASSERT_NE(AddVoice(HeaderB().rulerHeader), 0);
  }
  static uint16_t Measure(int track, int bar) {
    uint16_t id = 0;
    MeasureByVoiceBar(track, bar, &id);
    EXPECT_NE(id, 0) << "track " << track << " bar " << bar;
    return id;
  }
  static VoiceBlock* Voice(int track) {
    uint16_t id = 0;
    return VoiceByIndex(track, &id);
  }
  // A note; attr and attr2: -1 none, else an attribute code.
  static void Note(int track, int bar, int start, int duration, int pitch, int velocity = 100,
                   int channel = 0, int attr = -1, int attr2 = -1) {
    NoteEvent n;
    MakeNote(&n, pitch, channel, static_cast<uint16_t>(start), static_cast<uint16_t>(duration),
             velocity, 64);
    int count = 0;
    for (int a : {attr, attr2})
      if (a >= 0) n.attrs[count++] = static_cast<uint8_t>(a);
    n.attrBits = static_cast<uint16_t>((n.attrBits & 0x1FFF) | count << 13);
    ASSERT_NE(InsertEvent(Measure(track, bar), static_cast<uint16_t>(start),
                          reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary),
              kInsertFailed);
  }

  static Reply Read(int32_t result, uint16_t bytes, uint32_t buffer, int32_t start, bool engine) {
    Reply r;
    r.result = result;
    r.owned = OwnedFeedReply(buffer, bytes, engine);
    if (!buffer) return r;
    FeedReader reader = r.owned.Reader(start);
    FeedRecord rec;
    while (reader.Next(&rec)) r.records.push_back(rec);
    r.parsed = reader.ok();
    return r;
  }
  static Reply Request(uint16_t mode, int32_t time, uint16_t size = 8000) {
    uint16_t bytes = 0;
    uint32_t buffer = 0;
    int32_t result = DM_MidiDataRequest(&size, &time, &bytes, &buffer, mode);
    return Read(result, bytes, buffer, time, true);
  }
  static Reply FileRequest(const FeedFileSelection& sel, int32_t time, uint16_t size = 60000) {
    uint16_t bytes = 0;
    uint32_t buffer = 0;
    int32_t result = FeedFileModeRequest(sel, size, time, &bytes, &buffer);
    return Read(result, bytes, buffer, time, false);
  }
  // Only channel messages (status below 0xF0).
  static std::vector<FeedRecord> Channel(const Reply& r) {
    std::vector<FeedRecord> out;
    for (const FeedRecord& rec : r.records)
      if (rec.status < 0xF0) out.push_back(rec);
    return out;
  }

  ScopedFakePlatform platform;
};

}  // namespace nv
