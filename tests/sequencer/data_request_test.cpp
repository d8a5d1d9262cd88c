// DM_MidiDataRequest as the engine and the file writer use it: modes, guard, status, memory,
// and replies that join up when a song is fed in pieces.
#include <gtest/gtest.h>

#include <algorithm>

#include "feed_fixture.h"

namespace nv {
namespace {

using DataRequest = FeedTest;

// Eight notes and a controller per bar and track; notes of `duration` ticks every 48 ticks
// (60: each overlaps the next, and the last reaches past the bar line).
void FillSong(int bars, int tracks, int duration = 60) {
  for (int t = 0; t < tracks; ++t)
    for (int b = 0; b < bars; ++b) {
      uint16_t m = 0;
      MeasureByVoiceBar(t, b, &m);
      for (int k = 0; k < 8; ++k) {
        NoteEvent n;
        MakeNote(&n, 60 + t + k, t, static_cast<uint16_t>(k * 48), static_cast<uint16_t>(duration),
                 90, 64);
        InsertEvent(m, static_cast<uint16_t>(k * 48), reinterpret_cast<uint8_t*>(&n), false,
                    kLayerOrdinary);
      }
      MakeController(m, 24, t, 10, b);
    }
}

TEST_F(DataRequest, DeferredRequestPostsOnceUntilCollected) {
  MakeSong(2, 1);
  Note(0, 0, 0, 96, 60);
  uint16_t size = 4000, bytes = 99;
  int32_t time = 0;
  uint32_t buffer = 99;
  EXPECT_EQ(DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataDeferred), 0);
  EXPECT_EQ(DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataDeferred), 0);
  ASSERT_EQ(platform.machine.notices.size(), 1u);  // the second call posts nothing
  EXPECT_EQ(platform.machine.notices[0].message, kSqNoticeDataRequest);
  EXPECT_EQ(platform.machine.notices[0].wParam, 4000u);
  EXPECT_EQ(platform.machine.notices[0].lParam, 0);
  EXPECT_TRUE(FeedDeferredOutstanding());

  // The notice's handler prefetches; the engine collects what mode 3 would have given.
  Reply direct = Request(kDataAsManyAsFit, 0, 4000);
  EXPECT_EQ(DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataPrefetch), 0);
  EXPECT_EQ(buffer, 0u);
  SetFeedRequestStatus(kSqStatusBusy);
  int32_t result = DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataCollect);
  Reply collected = Read(result, bytes, buffer, time, true);
  EXPECT_EQ(collected.result, direct.result);
  ASSERT_EQ(collected.owned.bytes(), direct.owned.bytes());
  EXPECT_EQ(std::memcmp(collected.owned.data(), direct.owned.data(), direct.owned.bytes()), 0);
  EXPECT_FALSE(FeedDeferredOutstanding());
  EXPECT_EQ(FeedRequestStatus(), kRequestStatusIdle);

  EXPECT_EQ(DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataDeferred), 0);
  EXPECT_EQ(platform.machine.notices.size(), 2u);
}

TEST_F(DataRequest, PrefetchPastTheEndSavesSongEndAndAnUncollectedPrefetchIsFreed) {
  MakeSong(1, 1);
  Note(0, 0, 0, 96, 60);
  uint16_t size = 4000, bytes = 0;
  int32_t time = 0;
  uint32_t buffer = 0;
  DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataPrefetch);
  DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataPrefetch);  // replaces the first
  time = 384;
  DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataPrefetch);
  EXPECT_EQ(DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataCollect), kFeedSongEnd);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(buffer, 0u);
}

// Meter and tempo alone at the end of a song: the bars of rests are played out in the direct
// modes (mode 3 ends with them); only a prefetch turns such a reply into the song's end.
TEST_F(DataRequest, MeterAndTempoOnlyAtTheEndEndTheSongOnlyInPrefetch) {
  MakeSong(3, 1);  // ends at 1152; bars 2 and 3 hold rests only
  Note(0, 0, 0, 96, 60);
  struct Case {
    uint16_t mode;
    int32_t result;
    bool data;
  } cases[] = {{kDataElevenMeasures, 1152, true},
               {kDataAsManyAsFit, kFeedSongEnd, true},
               {kDataPrefetch, kFeedSongEnd, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    uint16_t size = 4000, bytes = 0;
    int32_t time = 384;
    uint32_t buffer = 0;
    int32_t result = DM_MidiDataRequest(&size, &time, &bytes, &buffer, c.mode);
    if (c.mode == kDataPrefetch) {
      EXPECT_EQ(result, 0);
      result = DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataCollect);
    }
    Reply r = Read(result, bytes, buffer, time, true);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.owned.buffer() != 0, c.data);
    EXPECT_TRUE(Channel(r).empty());
  }
  // One bar at a time: the walk stops at each bar's end, and the last reply names the song's.
  EXPECT_EQ(Request(kDataOneMeasure, 384).result, 768);
  EXPECT_EQ(Request(kDataOneMeasure, 768).result, 1152);
  EXPECT_EQ(Request(kDataOneMeasure, 1152).result, kFeedSongEnd);
}

// A bar that cannot be split and does not fit: the direct modes fail, a prefetch that
// delivers no bytes saves the song's end.
TEST_F(DataRequest, APrefetchOfNoBytesSavesTheSongsEnd) {
  MakeSong(2, 1);
  for (int k = 0; k < 20; ++k) Note(0, 0, 0, 96, 40 + k);  // 40 entries at one tick
  EXPECT_EQ(Request(kDataElevenMeasures, 0, 400).result, kFeedFailed);
  uint16_t size = 400, bytes = 0;
  int32_t time = 0;
  uint32_t buffer = 0;
  EXPECT_EQ(DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataPrefetch), 0);
  EXPECT_EQ(DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataCollect), kFeedSongEnd);
  EXPECT_EQ(buffer, 0u);
}

TEST_F(DataRequest, CancellationDeliversNothing) {
  MakeSong(2, 1);
  Note(0, 0, 0, 96, 60);
  SetFeedRequestStatus(kSqStatusCancelled);
  uint32_t live = MovLiveCount();
  Reply r = Request(kDataElevenMeasures, 0);
  EXPECT_EQ(r.result, kFeedFailed);
  EXPECT_EQ(r.owned.buffer(), 0u);
  EXPECT_EQ(MovLiveCount(), live);
  EXPECT_EQ(FeedRequestStatus(), kSqStatusCancelled);
}

TEST_F(DataRequest, TheSharedStateCarriesTheStatus) {
  MakeSong(2, 1);
  SequencerSharedState shared{};
  SetFeedSharedState(&shared);
  shared.dataRequestStatus = kSqStatusCancelled;
  EXPECT_EQ(Request(kDataOneMeasure, 0).result, kFeedFailed);
  shared.dataRequestStatus = 0;
  EXPECT_EQ(Request(kDataOneMeasure, 0).result, 384);
  SetFeedSharedState(nullptr);
}

// A machine whose memory figure is asked while a request is being built: it re-enters.
class ReenteringMachine : public FakeMachine {
 public:
  std::vector<int32_t> results;
  std::vector<uint8_t> statuses;
  int reentries = 0;
  uint32_t AvailableMemory() override {
    while (reentries > 0) {
      --reentries;
      uint16_t size = 4000, bytes = 0;
      int32_t time = 0;
      uint32_t buffer = 0;
      results.push_back(DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataOneMeasure));
      statuses.push_back(FeedRequestStatus());
    }
    return memory;
  }
};

TEST_F(DataRequest, ReentryIsRefusedWithStatusBusyThenFailure) {
  MakeSong(2, 1);
  Note(0, 0, 0, 96, 60);
  Note(0, 1, 0, 96, 62);
  ReenteringMachine machine;
  SetMachineHooks(&machine);
  machine.reentries = 2;
  Request(kDataOneMeasure, 0);
  machine.reentries = 0;
  EXPECT_EQ(machine.results, (std::vector<int32_t>{0, kFeedFailed}));
  EXPECT_EQ(machine.statuses, (std::vector<uint8_t>{kSqStatusBusy, kSqStatusBusy}));
  // Busy: the walk stops after its first measure even in mode 3 (entries beyond the map exist).
  Reply r = Request(kDataAsManyAsFit, 0);
  EXPECT_EQ(r.result, 384);
  SetMachineHooks(&platform.machine);
}

TEST_F(DataRequest, TooLittleMemoryFailsWithOutOfMemory) {
  MakeSong(2, 1);
  Note(0, 0, 0, 96, 60);
  platform.machine.memory = 4000 + 1703;  // one byte short of buffer + head-room
  EXPECT_EQ(Request(kDataOneMeasure, 0, 4000).result, kFeedFailed);
  platform.machine.memory = 64u << 20;
  EXPECT_EQ(Request(kDataOneMeasure, 0, 100).result, kFeedFailed);  // room for under 10 entries
  EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{kSqErrOutOfMemory, kSqErrOutOfMemory}));
  EXPECT_EQ(Request(kDataOneMeasure, 0, 4000).result, 384);
}

// Feeds the whole song from tick 0, again and again from the time each reply names.
std::vector<FeedRecord> WalkAll(uint16_t mode, uint16_t size, int* replies) {
  std::vector<FeedRecord> out;
  int32_t time = 0;
  *replies = 0;
  for (int guard = 0; guard < 10000; ++guard) {
    uint16_t bytes = 0;
    uint32_t buffer = 0;
    int32_t start = time;
    int32_t next = DM_MidiDataRequest(&size, &time, &bytes, &buffer, mode);
    OwnedFeedReply reply(buffer, bytes, true);
    if (buffer) ++*replies;
    FeedReader reader = reply.Reader(start);
    FeedRecord r;
    while (reader.Next(&r))
      if (r.status < 0xF0) out.push_back(r);
    EXPECT_TRUE(reader.ok());
    if (next < 0) {
      EXPECT_EQ(next, kFeedSongEnd);
      break;
    }
    EXPECT_GT(next, time);
    time = next;
  }
  // A note-off reaching past a reply's last bar comes with that reply, before records of the
  // next reply that sound earlier: the engine queues by time, and so does this.
  std::stable_sort(out.begin(), out.end(),
                   [](const FeedRecord& a, const FeedRecord& b) { return a.time < b.time; });
  return out;
}

TEST_F(DataRequest, ASongFedInPiecesEqualsItFedWhole) {
  MakeSong(12, 3);
  FillSong(12, 3);
  int wholeReplies = 0;
  std::vector<FeedRecord> whole = WalkAll(kDataAsManyAsFit, 60000, &wholeReplies);
  EXPECT_EQ(wholeReplies, 1);
  ASSERT_EQ(whole.size(), 12u * 3 * 17);
  struct Case {
    uint16_t mode;
    uint16_t size;
  } cases[] = {
      {kDataOneMeasure, 8000},     {kDataElevenMeasures, 8000},
      {kDataElevenMeasures, 1400}, {kDataAsManyAsFit, 1900},
      {kDataElevenMeasures, 700},  {kDataOneMeasure, 500}};  // a bar does not fit: in parts
  for (const Case& c : cases) {
    int replies = 0;
    std::vector<FeedRecord> pieces = WalkAll(c.mode, c.size, &replies);
    EXPECT_GT(replies, 1) << "mode " << c.mode << " size " << c.size;
    ASSERT_EQ(pieces.size(), whole.size()) << "mode " << c.mode << " size " << c.size;
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(pieces[i].time, whole[i].time) << i;
      EXPECT_EQ(pieces[i].track, whole[i].track) << i;
      EXPECT_EQ(pieces[i].status, whole[i].status) << i;
      EXPECT_EQ(pieces[i].data[0], whole[i].data[0]) << i;
      EXPECT_EQ(pieces[i].ref, whole[i].ref) << i;
    }
  }
}

TEST_F(DataRequest, ABarTooBigForTheBufferComesInPartsInOrder) {
  MakeSong(1, 1);
  uint16_t m = 0;
  MeasureByVoiceBar(0, 0, &m);
  for (int k = 0; k < 24; ++k) {  // a program change before the note at every 16th tick
    NoteEvent n;
    MakeNote(&n, 40 + k, 0, static_cast<uint16_t>(k * 16), 8, 90, 64);
    InsertEvent(m, static_cast<uint16_t>(k * 16), reinterpret_cast<uint8_t*>(&n), false,
                kLayerOrdinary);
    MakeProgramChange(m, static_cast<uint16_t>(k * 16), 0, k);
  }
  int replies = 0;
  std::vector<FeedRecord> got = WalkAll(kDataElevenMeasures, 600, &replies);
  EXPECT_GT(replies, 2);
  ASSERT_EQ(got.size(), 72u);
  for (int k = 0; k < 24; ++k) {
    EXPECT_EQ(got[3 * k].status, 0xC0) << k;
    EXPECT_EQ(got[3 * k].data[0], k) << k;
    EXPECT_EQ(got[3 * k + 1].status, 0x90) << k;
    EXPECT_EQ(got[3 * k + 2].status, 0x80) << k;
  }
}

TEST_F(DataRequest, FileRepliesJoinWithoutAGap) {
  MakeSong(6, 2);
  AppendBar(HeaderB().rulerHeader, 3, 8);  // a bar of another time base at the end
  FillSong(6, 2, 44);  // file replies join at bar lines: no note may reach past one
  Note(1, 6, 0, 96, 70);
  auto walk = [](uint16_t size, int* replies) {
    std::vector<std::pair<int64_t, uint8_t>> out;
    FeedFileSelection sel;
    sel.track = 1;
    int32_t time = 0;
    int64_t fileTime = 0;
    *replies = 0;
    for (int guard = 0; guard < 1000; ++guard) {
      uint16_t bytes = 0;
      uint32_t buffer = 0;
      int32_t next = FeedFileModeRequest(sel, size, time, &bytes, &buffer);
      OwnedFeedReply reply(buffer, bytes, false);
      if (buffer) ++*replies;
      FeedReader reader = reply.Reader(0);
      FeedRecord r;
      int32_t last = 0;
      while (reader.Next(&r)) {
        out.push_back({fileTime + r.time, r.data[0]});
        last = r.time;
      }
      fileTime += last;
      if (next < 0) break;
      time = next;
    }
    return out;
  };
  int n1 = 0, n2 = 0;
  auto whole = walk(60000, &n1);
  auto pieces = walk(700, &n2);
  EXPECT_EQ(n1, 1);
  EXPECT_GT(n2, 3);
  EXPECT_EQ(pieces, whole);
  ASSERT_FALSE(whole.empty());
  // The last note starts on the 3/8 bar, after 6 bars of 1536 file ticks, and lasts a
  // quarter of 3/8: 96 x 16 / 8 file ticks.
  ASSERT_GE(whole.size(), 2u);
  EXPECT_EQ(whole[whole.size() - 2], (std::pair<int64_t, uint8_t>{6 * 1536, 70}));
  EXPECT_EQ(whole.back(), (std::pair<int64_t, uint8_t>{6 * 1536 + 192, 70}));
}

}  // namespace
}  // namespace nv
