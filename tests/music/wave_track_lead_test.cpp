// Songs that lack their wave tracks: which songs a wave device finds without them, and how
// they get them (empty tracks in front, the music kept on MIDI tracks, the song sound).
#include <string>
#include <vector>

#include "corbit/sequencer_interface.h"
#include "song/wave_track_count.h"
#include "tests/music/music_fixture.h"

namespace nv {
namespace {

class WaveTrackLead : public musictest::MusicSong {
 protected:
  void TearDown() override {
    SetWaveTrackCount(0);
    MusicSong::TearDown();
  }
  void Wave(int track, int bar) { ASSERT_EQ(MakeWave(Measure(track, bar), 0, "C:\\A.WAV"), 0); }
  void Controller(int track, int bar) {
    ChannelEvent c{};
    c.h = EventHead{static_cast<uint8_t>(EventRecordSize(kEvController)), kEvfNew, kEvController, 0};
    c.channel = 1, c.data1 = 7, c.data2 = 90;
    ASSERT_NE(InsertEvent(Measure(track, bar), 0, reinterpret_cast<uint8_t*>(&c), false, kLayerOrdinary),
              kInsertFailed);
  }
};

TEST_F(WaveTrackLead, WhichSongsLackTheirWaveTracks) {
  struct Fill {
    const char* what;
    int waveTracks, tracks;
    std::vector<std::pair<char, int>> content;  // 'n' note, 'c' controller, 'w' wave: track
    bool lacks;
  } cases[] = {
      {"no wave device", 0, 1, {{'n', 0}}, false},
      {"a new song of one track", 2, 1, {}, true},
      {"a song made without a device: notes on track 0", 2, 3, {{'n', 0}, {'n', 2}}, true},
      {"a controller on track 1", 2, 3, {{'c', 1}}, true},
      {"music behind waves", 2, 3, {{'w', 0}, {'n', 2}}, false},
      {"empty tracks and a MIDI track behind them", 2, 3, {}, false},
      {"only waves", 2, 2, {{'w', 1}}, false},
      {"one track of waves", 2, 1, {{'w', 0}}, false},
  };
  for (const Fill& c : cases) {
    SCOPED_TRACE(c.what);
    CloseSong();
    Make(2, c.tracks);
    for (auto [kind, track] : c.content) {
      if (kind == 'n') Note(track, 1, 0, 96, 60);
      if (kind == 'c') Controller(track, 0);
      if (kind == 'w') Wave(track, 1);
    }
    SetWaveTrackCount(c.waveTracks);
    EXPECT_EQ(SongLacksWaveTracks(), c.lacks);
  }
}

TEST_F(WaveTrackLead, EmptyWaveTracksGoInFrontOfTheMusic) {
  Make(3, 2);
  Note(0, 0, 0, 96, 60);
  Note(1, 2, 96, 192, 64, 2);
  const std::vector<Seen> first = Notes(0), second = Notes(1);

  SetWaveTrackCount(0);
  EXPECT_EQ(LeadWithWaveTracks(), 0);
  EXPECT_EQ(VoiceCount(), 2);

  SetWaveTrackCount(2);
  SelectVoiceByIndex(1);
  EXPECT_EQ(LeadWithWaveTracks(), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"", "", "T1", "T2"}));
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(VoiceByIndex(t, nullptr)->playState, kPlayStateEmpty);
    EXPECT_FALSE(TrackHoldsMidiData(t));
  }
  EXPECT_EQ(Notes(2).size(), first.size());
  EXPECT_EQ(Notes(3).size(), second.size());
  EXPECT_EQ(Notes(3)[0].pitch, 64);
  EXPECT_EQ(CurrentVoiceIndex(), 2);  // the first MIDI track
  EXPECT_EQ(CheckDataIntegrity(), "");
  // Once led, the song has its wave tracks.
  EXPECT_EQ(LeadWithWaveTracks(), 0);
  EXPECT_EQ(VoiceCount(), 4);
}

TEST_F(WaveTrackLead, ANewSongGetsAMidiTrackBehindTheWaveTracks) {
  SetWaveTrackCount(2);
  ASSERT_EQ(NewSong(4), 0);
  EXPECT_EQ(LeadWithWaveTracks(), 2);
  EXPECT_EQ(VoiceCount(), 3);
  EXPECT_EQ(CurrentVoiceIndex(), 2);
  const uint32_t bars = Voices().barCount;  // a packed field: copied before comparing
  EXPECT_EQ(bars, 4u);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

}  // namespace
}  // namespace nv
