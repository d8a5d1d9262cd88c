// Wave events of the song against the wave library on fake devices and in-memory files:
// attaching with its two warnings, loading, placing in time, coverage, edits, removal, and
// the library driven with the transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "base/res_strings.h"
#include "listview/list_edit.h"
#include "ostrel32/library.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"
#include "tests/ostrel32/wave_fixtures.h"
#include "wave/library_wave_api.h"
#include "wave/wave_tracks.h"
#include "wave/wave_transport.h"

namespace nv {
namespace {

using ostrel::PcmFormat;

class WaveTracksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetWaveWarnings();
    SetWaveRecordingActive(false);
    lib.lib.Initialize(ostrel::test::LibraryFixture::kHost);
    SetWaveApi(&api);
    InstallWaveTrackHooks();
    WaveTrackHooks h;
    h.fileExists = [this](const std::string& p) { return lib.files.Has(p); };
    h.tempoPercent = [this] { return percent; };
    SetWaveTrackHooks(h);
    ASSERT_EQ(NewSong(8), 0);
    // Three tracks: the two wave tracks and a MIDI track.
    const uint16_t ruler = BLK_As<VoiceBlock>(HeaderB().voice)->rulerHeader;
    ASSERT_NE(AddVoice(ruler), 0);
    ASSERT_NE(AddVoice(ruler), 0);
    SetTempo(0, 1200);
  }
  void TearDown() override {
    WaveTransportStop();
    CloseSong();
    BLK_ResetShared();
    SetEventHooks({});
    SetWaveTrackHooks({});
    SetWaveApi(nullptr);
  }
  // A file of seconds at rate, 16-bit mono unless told.
  std::string File(const std::string& name, uint32_t rate, double seconds, uint16_t ch = 1,
                   uint16_t bits = 16) {
    lib.AddFile(name, PcmFormat(ch, rate, bits), uint32_t(rate * seconds));
    return name;
  }
  void SetTempo(int bar, int tempo) {
    uint16_t id = 0;
    RulermarkHeader* m = RulermarkByBar(bar, &id);
    ASSERT_NE(m, nullptr);
    m->tempo = static_cast<int16_t>(tempo);
    if (bar > 0) m->sigBits |= kMarkTempoAtStart;
  }
  uint16_t M(int track, int bar) {
    uint16_t id = 0;
    return MeasureByVoiceBar(track, bar, &id) ? id : 0;
  }
  uint16_t WaveIn(int track, int bar) {
    return FindEvent(M(track, bar), kFirstEventOffset, kEvWave, -1, -1);
  }
  WaveTime Start(int track, int bar) {
    WaveTime t{};
    api.WaveGetStartTime(WaveEventHandle(M(track, bar), WaveIn(track, bar)), &t);
    return t;
  }
  WaveTime Stop(int track, int bar) {
    WaveTime t{};
    api.WaveGetStopTime(WaveEventHandle(M(track, bar), WaveIn(track, bar)), &t);
    return t;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const auto& e : platform.messages.entries)
      out.push_back(e.kind == RecordingMessages::Entry::MessageId ? ResourceText(uint16_t(e.value))
                                                                   : e.source);
    return out;
  }

  ScopedFakePlatform platform;
  ostrel::test::LibraryFixture lib{true};
  LibraryWaveApi api{lib.lib};
  uint16_t percent = 100;
};

TEST_F(WaveTracksTest, InsertAttachesAndPlacesThroughTheTempoMap) {
  File("a.wav", 22050, 1.0);
  // Bar 3 (index 2), beat 2 at 120 beats a minute: 2 x 2000 + 500 ms.
  ASSERT_TRUE(InsertWaveEvent(0, 2, 96, "a.wav", true));
  EXPECT_EQ(lib.lib.GetWaveCount(0), 1);
  const WaveTime s = Start(0, 2);
  EXPECT_EQ(s.field[0], 4500u);
  EXPECT_EQ(s.field[1], 2u * 384 + 96);
  EXPECT_EQ(s.field[3], 2u);
  EXPECT_EQ(s.field[4], 1u);
  EXPECT_EQ(s.field[5], 0u);
  // One second later: beat 4 of the same bar.
  const WaveTime e = Stop(0, 2);
  EXPECT_EQ(e.field[0], 5500u);
  EXPECT_EQ(e.field[1], 2u * 384 + 288);
  EXPECT_EQ(e.field[3], 2u);
  EXPECT_EQ(e.field[4], 3u);
  EXPECT_EQ(e.field[5], 0u);
  EXPECT_EQ(HeaderA().modified, 1u);
  EXPECT_TRUE(platform.messages.entries.empty());
}

TEST_F(WaveTracksTest, TempoChangesAndTempoPercentMovePositions) {
  File("a.wav", 22050, 1.0);
  ASSERT_TRUE(InsertWaveEvent(1, 3, 0, "a.wav", true));
  EXPECT_EQ(Start(1, 3).field[0], 6000u);
  // Bar 2 at 60 beats a minute: bars 2 and 3 last 4 s each.
  SetTempo(1, 600);
  SyncWaveEvents();
  EXPECT_EQ(Start(1, 3).field[0], 2000u + 4000 + 4000);
  // Twice as fast: half the milliseconds. The file's second then spans two seconds of the
  // song's own time: two beats at 60.
  percent = 200;
  SyncWaveEvents();
  EXPECT_EQ(Start(1, 3).field[0], 5000u);
  const WaveTime e = Stop(1, 3);
  EXPECT_EQ(e.field[0], 6000u);
  EXPECT_EQ(e.field[1], 3u * 384 + 192);
  EXPECT_EQ(e.field[4], 2u);
  // Back to the song's own tempo.
  SetTempo(1, 1200);
  percent = 100;
  SyncWaveEvents();
  EXPECT_EQ(Start(1, 3).field[0], 6000u);
}

TEST_F(WaveTracksTest, WarningsAskOnceUntilAnsweredNo) {
  File("a.wav", 22050, 0.5);
  File("b.wav", 11025, 0.5);
  File("c.wav", 11025, 0.5);
  ASSERT_TRUE(InsertWaveEvent(0, 0, 0, "a.wav", true));
  // Another rate: asked with the path and the play rate; No silences the next one.
  platform.messages.answers = {kAnswerNo};
  ASSERT_TRUE(InsertWaveEvent(0, 1, 0, "b.wav", true));
  ASSERT_TRUE(InsertWaveEvent(0, 2, 0, "c.wav", true));
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_NE(Texts()[0].find("b.wav has a different sampling rate"), std::string::npos);
  EXPECT_NE(Texts()[0].find("(22050 Hz)"), std::string::npos);
  // Missing files: Yes keeps asking, No stops it; the events stay, unattached.
  platform.messages.Clear();
  platform.messages.answers = {kAnswerYes, kAnswerNo};
  for (int bar : {3, 4, 5}) ASSERT_TRUE(InsertWaveEvent(1, bar, 0, "gone.wav", true));
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_EQ(Texts()[0].rfind("The file, gone.wav, could not be found.", 0), 0u);
  EXPECT_EQ(lib.lib.GetWaveCount(1), 0);
  EXPECT_NE(WaveIn(1, 5), 0);
  EXPECT_EQ(WaveEventHandle(M(1, 5), WaveIn(1, 5)), nullptr);
  // Not PCM: told, not asked; without the warnings nothing is shown.
  platform.messages.Clear();
  ostrel::WaveFormat adpcm = PcmFormat(1, 22050, 16);
  adpcm.formatTag = 2;
  lib.files.Put("d.wav", ostrel::test::MakeWav(adpcm, std::vector<uint8_t>(400)));
  ASSERT_TRUE(InsertWaveEvent(0, 6, 0, "d.wav", true));
  ASSERT_TRUE(InsertWaveEvent(0, 7, 0, "d.wav", false));
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], "d.wav has an unsupported wave format and cannot be opened.");
  // An event without a path.
  platform.messages.Clear();
  EXPECT_FALSE(InsertWaveEvent(0, 0, 0, "", true));
}

TEST_F(WaveTracksTest, LoadingVerifiesRatesOnce) {
  struct Case {
    std::vector<uint32_t> rates;
    size_t messages;
  };
  for (const Case& c : {Case{{22050, 22050, 22050}, 0}, Case{{22050, 44100, 22050}, 1}}) {
    SCOPED_TRACE(c.rates[1]);
    ClearWaveTracks();
    // As a song file brings them: events in the store, nothing told to the library.
    SetEventHooks({});
    for (size_t i = 0; i < c.rates.size(); ++i) {
      const std::string name = "w" + std::to_string(i) + "_" + std::to_string(c.rates[i]);
      File(name, c.rates[i], 0.25);
      ASSERT_EQ(MakeWave(M(int(i % 2), int(i)), 0, name.c_str()), 0);
      // A reference kept from an earlier session means nothing now.
      uint8_t* ref = BLK_Ptr(M(int(i % 2), int(i))) + WaveIn(int(i % 2), int(i)) + 14;
      ref[0] = uint8_t(1 + i);
    }
    InstallWaveTrackHooks();
    platform.messages.Clear();
    AttachSongWaves();
    EXPECT_EQ(platform.messages.entries.size(), c.messages);
    if (c.messages) {
      EXPECT_EQ(platform.messages.Shown(), std::vector<int>{kMsgWaveMixedRates});
    }
    EXPECT_EQ(lib.lib.GetWaveCount(-1), 3);
    for (size_t i = 0; i < c.rates.size(); ++i) {
      const uint16_t m = M(int(i % 2), int(i));
      const uint16_t off = FindEvent(m, kFirstEventOffset, kEvWave, -1, -1);
      ASSERT_NE(WaveEventHandle(m, off), nullptr);
      EXPECT_EQ(lib.lib.WaveGetEnabled(static_cast<ostrel::Wave*>(WaveEventHandle(m, off))),
                c.rates[i] == 22050 ? 1 : 0);
      ASSERT_EQ(DeleteEvent(EventRef{int(i % 2), int(i), m, off}), 0);
    }
    SyncWaveEvents();
    EXPECT_EQ(lib.lib.GetWaveCount(-1), 0);
  }
}

TEST_F(WaveTracksTest, CoverageFlagsFollowTheWaves) {
  // Bars last 2 s at 120. A 5 s wave from bar 1 covers bars 1, 2 and ends in bar 3.
  File("long.wav", 11025, 5.0);
  File("short.wav", 11025, 1.0);
  ASSERT_TRUE(InsertWaveEvent(0, 1, 0, "long.wav", true));
  const std::vector<uint8_t> want = {0, kWaveStartsHere | kWaveEventHere, kWaveContinues,
                                     kWaveEndsHere, 0};
  for (int bar = 0; bar < 5; ++bar) EXPECT_EQ(WaveCoverage(0, bar), want[bar]) << bar;
  // A later wave inside the stretch ends the earlier one there.
  ASSERT_TRUE(InsertWaveEvent(0, 2, 192, "short.wav", true));
  const std::vector<uint8_t> cut = {0, kWaveStartsHere | kWaveEventHere,
                                    kWaveStartsHere | kWaveEventHere | kWaveEndsHere,
                                    0, 0};
  for (int bar = 0; bar < 5; ++bar) EXPECT_EQ(WaveCoverage(0, bar), cut[bar]) << bar;
  const std::vector<WaveSpan> spans = WaveSpans(0);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].endTick, 2 * 384 + 192);
  EXPECT_EQ(spans[1].endTick, 2 * 384 + 192 + 192);
  // Another track is untouched; removing the short wave gives the long one back its end.
  EXPECT_EQ(WaveCoverage(1, 1), 0);
  RemoveWaveEvent(M(0, 2), WaveIn(0, 2));
  EXPECT_EQ(lib.lib.GetWaveCount(0), 1);
  EXPECT_EQ(WaveCoverage(0, 3), want[3]);
}

TEST_F(WaveTracksTest, EditsReachTheLibrary) {
  File("a.wav", 22050, 0.5);
  // Inserted through the store (as the Insert Wave dialog does): attached on a wave track
  // only.
  ASSERT_EQ(MakeWave(M(1, 0), 0, "a.wav"), 0);
  ASSERT_EQ(MakeWave(M(2, 0), 0, "a.wav"), 0);
  EXPECT_EQ(lib.lib.GetWaveCount(1), 1);
  EXPECT_EQ(lib.lib.GetWaveCount(-1), 1);
  // A copy of an event (its reference too, as a paste brings it) gets a wave of its own.
  std::vector<uint8_t> copy(BLK_Ptr(M(1, 0)) + WaveIn(1, 0),
                            BLK_Ptr(M(1, 0)) + WaveIn(1, 0) + sizeof(WaveEvent));
  ASSERT_EQ(InsertEvent(M(1, 1), 0, copy.data(), false, kLayerOrdinary), kInsertOk);
  EXPECT_EQ(lib.lib.GetWaveCount(1), 2);
  EXPECT_NE(WaveEventHandle(M(1, 1), WaveIn(1, 1)), nullptr);
  EXPECT_NE(WaveEventHandle(M(1, 0), WaveIn(1, 0)), WaveEventHandle(M(1, 1), WaveIn(1, 1)));
  // Deleted in the list: the library lets it go at the next sync.
  ASSERT_EQ(MakeWave(M(1, 2), 0, "a.wav"), 0);
  EXPECT_EQ(lib.lib.GetWaveCount(-1), 3);
  ASSERT_EQ(DeleteEvent(EventRef{1, 2, M(1, 2), WaveIn(1, 2)}), 0);
  SyncWaveEvents();
  EXPECT_EQ(lib.lib.GetWaveCount(-1), 2);
  // Missing measures are made for a wave placed behind the song's end.
  ASSERT_TRUE(InsertWaveEvent(0, 11, 0, "a.wav", false));
  EXPECT_EQ(uint32_t{Voices().barCount}, 12u);
  EXPECT_EQ(Start(0, 11).field[0], 22000u);
  // A new song: the library forgets every wave.
  CloseSong();
  EXPECT_EQ(lib.lib.GetWaveCount(-1), 0);
  EXPECT_EQ(lib.lib.GetWaveCount(0), 0);
}

TEST_F(WaveTracksTest, TransportPlaysOrRecords) {
  File("a.wav", 11025, 2.0);
  ASSERT_TRUE(InsertWaveEvent(0, 0, 0, "a.wav", true));
  // From beat 3 (1000 ms), one second into the wave.
  ASSERT_EQ(WaveTransportPrepare(192, false), 0);
  EXPECT_EQ(lib.lib.GetTime(), 192u);
  EXPECT_EQ(lib.lib.GetState(), uint32_t(ostrel::WVS_PLAYING | ostrel::WVS_ARMED));
  WaveTransportStart(true);
  EXPECT_FALSE(lib.lib.IsState(ostrel::WVS_ARMED));
  WaveTransportStop();
  EXPECT_EQ(lib.lib.GetState(), 0u);
  // The engine refused: the library does not go on alone.
  ASSERT_EQ(WaveTransportPrepare(0, false), 0);
  WaveTransportStart(false);
  EXPECT_EQ(lib.lib.GetState(), 0u);
  // Prepared for wave recording: the start records, and Stop clears the note.
  const ostrel::WaveFormat rec = PcmFormat(1, 11025, 8);
  ASSERT_EQ(lib.lib.SetRecordFormat(&rec), 1);
  lib.lib.SetRecordFilename("rec.wav");
  SetWaveRecordingActive(true);
  ASSERT_EQ(WaveTransportPrepare(0, true), 0);
  WaveTransportStart(true);
  EXPECT_EQ(lib.lib.GetState(), uint32_t(ostrel::WVS_RECORDING));
  WaveTransportStop();
  EXPECT_FALSE(WaveRecordingActive());
  EXPECT_EQ(lib.lib.GetState(), 0u);
}

TEST_F(WaveTracksTest, ActivationChecksTheWavesAgainWhenIdle) {
  EXPECT_EQ(WaveTrackCount(), 2);  // the library's tracks, a wave device being there
  EXPECT_FALSE(WaveCheckOnActivation(true, false));  // no waves in the song: nothing to check
  File("a.wav", 22050, 0.5);
  ASSERT_TRUE(InsertWaveEvent(1, 1, 0, "a.wav", true));
  EXPECT_FALSE(WaveCheckOnActivation(true, false));  // attached, its file there: nothing new
  // a.wav went while another program was active.
  bool gone = true;
  WaveTrackHooks h;
  h.fileExists = [&gone](const std::string& p) { return !(gone && p == "a.wav"); };
  SetWaveTrackHooks(h);
  struct Case {
    bool active, busy, check;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}, {false, true, false}};
  for (const Case& c : cases)
    EXPECT_EQ(WaveCheckOnActivation(c.active, c.busy), c.check) << c.active << c.busy;
  SetWaveTrackCount(0);  // no wave device: no track is a wave track
  EXPECT_FALSE(WaveCheckOnActivation(true, false));
  SetWaveTrackCount(2);
  ASSERT_NE(WaveEventHandle(M(1, 1), WaveIn(1, 1)), nullptr);

  // The check reports it as Recheck Waves does and the event stays in the song, unattached.
  platform.messages.Clear();
  platform.messages.answers = {kAnswerYes};
  ASSERT_TRUE(WaveCheckOnActivation(true, false));
  AttachSongWaves();
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0].rfind("The file, a.wav, could not be found.", 0), 0u);
  EXPECT_EQ(WaveEventHandle(M(1, 1), WaveIn(1, 1)), nullptr);
  ASSERT_EQ(WaveSpans(1).size(), 1u);
  EXPECT_FALSE(WaveSpans(1)[0].attached);
  EXPECT_EQ(lib.lib.GetWaveCount(-1), 0);
  EXPECT_FALSE(WaveCheckOnActivation(true, false));  // told once
  gone = false;  // back again: the next activation attaches it
  ASSERT_TRUE(WaveCheckOnActivation(true, false));
  AttachSongWaves();
  EXPECT_EQ(lib.lib.GetWaveCount(-1), 1);
}

}  // namespace
}  // namespace nv
