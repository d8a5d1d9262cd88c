// The Mixer View's model: strip buttons and their play states, sliders on shared channels,
// wave gains, meters and their decay, the master meter, the window width.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/mixer_model.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

struct Redrawn {
  int track, control, value;
  bool operator==(const Redrawn& o) const {
    return track == o.track && control == o.control && value == o.value;
  }
};

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetMixer();
    ASSERT_EQ(NewSong(2), 0);
    for (int t = 1; t < 4; ++t) ASSERT_NE(AddVoice(HeaderB().rulerHeader), 0);
    MixerHooks h;
    h.send = [this](const SequencerRequest& r) {
      sent.push_back(r);
      return 0;
    };
    h.message = [this](uint16_t text, uint16_t caption) {
      messages.push_back(text);
      EXPECT_EQ(caption, kMsgWarningCaption);
    };
    h.redraw = [this](int t, int c, int v) { redrawn.push_back({t, c, v}); };
    h.transportRunning = [this] { return running; };
    h.waveCount = [this](int t) { return t < static_cast<int>(waves.size()) ? waves[t] : 0; };
    h.setWaveGain = [this](int t, double g) { gains.push_back({t, g}); };
    h.setWaveMute = [this](int t, bool m) { waveMutes.push_back({t, m}); };
    h.setWavePan = [this](int t, int p) { wavePans.push_back({t, p}); };
    SetMixerHooks(h);
  }
  void TearDown() override {
    SetWaveTrackCount(0);
    ResetMixer();
    ResetSongGlobals();
  }

  static VoiceBlock* V(int track) { return VoiceByIndex(track, nullptr); }
  // Engine requests of one command.
  std::vector<SequencerRequest> Sent(uint16_t command) const {
    std::vector<SequencerRequest> out;
    for (const SequencerRequest& r : sent)
      if (r.command == command) out.push_back(r);
    return out;
  }
  static uint16_t Measure(int track, int bar) {
    uint16_t id = 0;
    MeasureByVoiceBar(track, bar, &id);
    return id;
  }
  static void Note(int track, int bar, int start, int pitch, int velocity) {
    NoteEvent n;
    MakeNote(&n, pitch, 1, static_cast<uint16_t>(start), 96, velocity, 64);
    ASSERT_NE(InsertEvent(Measure(track, bar), static_cast<uint16_t>(start),
                          reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary),
              kInsertFailed);
  }

  std::vector<SequencerRequest> sent;
  std::vector<uint16_t> messages;
  std::vector<Redrawn> redrawn;
  std::vector<std::pair<int, double>> gains;
  std::vector<std::pair<int, bool>> waveMutes;
  std::vector<std::pair<int, int>> wavePans;
  std::vector<int> waves;
  bool running = false;
};

TEST(MixerArithmetic, MeterSegmentsAndNoteLevels) {
  struct Case {
    int level, segments;
  } segs[] = {{0, 0}, {1, 1}, {5, 1}, {17, 1}, {18, 2}, {64, 6}, {121, 10}, {122, 11}, {127, 11}, {300, 11}};
  for (const Case& c : segs) EXPECT_EQ(MeterSegments(c.level), c.segments) << c.level;

  struct Level {
    int velocity;
    uint8_t scale;
    int8_t volume;
    uint8_t master;
    int level;
  } levels[] = {
      {100, 255, -128, 100, 100},  // nothing set: the velocity itself
      {100, 50, -128, 100, 50},    // velocity scale
      {100, 200, -128, 100, 127},  // scaled up, capped
      {127, 255, 64, 100, 64},     // channel volume
      {100, 150, 127, 100, 127},   // capped before the volume applies
      {127, 255, -128, 150, 127},  // master volume never passes 127
      {127, 255, -128, 50, 63},
  };
  for (const Level& l : levels)
    EXPECT_EQ(NoteLevel(l.velocity, l.scale, l.volume, l.master), l.level)
        << l.velocity << " " << int(l.scale) << " " << int(l.volume) << " " << int(l.master);
}

TEST(MixerArithmetic, MasterMeterSplitsByPan) {
  struct Case {
    uint8_t pan;
    int left, right;
  } cases[] = {
      {0, 100, 0},     // hard left
      {127, 1, 100},   // hard right: the left side keeps level / 64
      {64, 100, 100},  // centre: both full
      {32, 100, 50},
      {96, 50, 100},
      {128, 100, 100},  // unset pan counts as centre
  };
  for (const Case& c : cases) {
    const MasterParts p = MasterSplit(100, c.pan);
    EXPECT_EQ(p.left, c.left) << int(c.pan);
    EXPECT_EQ(p.right, c.right) << int(c.pan);
  }
}

TEST(MixerArithmetic, WindowWidthKeepsWholeStrips) {
  struct Case {
    int screen, requested, width, strips;
  } cases[] = {
      {800, 0, 144, 1},  {640, 0, 128, 1},         {1024, 0, 152, 1},
      {1024, 152 + 71, 152, 1}, {1024, 152 + 72, 224, 2}, {1024, 152 + 3 * 72 + 40, 368, 4},
  };
  for (const Case& c : cases) {
    const int w = MixerWindowWidth(c.requested, c.screen, 4);
    EXPECT_EQ(w, c.width) << c.screen << " " << c.requested;
    EXPECT_EQ(StripsInWidth(w, c.screen, 4), c.strips);
  }
}

TEST_F(MixerTest, MuteAndSoloRefuseTracksWithoutData) {
  V(1)->playState = kPlayStateEmpty;
  V(2)->playState = kPlayStateRecordEnabled;  // a MIDI track armed while empty
  SetWaveTrackCount(1);  // track 0 is a wave track without waves
  EXPECT_EQ(MixerMute(1, true), 1);
  EXPECT_EQ(MixerSolo(2, true), 1);
  EXPECT_EQ(MixerMute(0, true), 1);
  EXPECT_EQ(messages, (std::vector<uint16_t>{kMsgCannotMute, kMsgCannotSolo, kMsgCannotMute}));
  EXPECT_EQ(V(1)->playState, kPlayStateEmpty);
  EXPECT_EQ(V(2)->playState, kPlayStateRecordEnabled);
  EXPECT_TRUE(Sent(kSqTrackSetup).empty());
  // A wave track that holds a wave can be muted, and the wave library hears of it.
  waves = {1};
  EXPECT_EQ(MixerMute(0, true), 0);
  EXPECT_EQ(V(0)->playState, kPlayStateMuted);
  ASSERT_FALSE(waveMutes.empty());
  EXPECT_EQ(waveMutes.back(), (std::pair<int, bool>{0, true}));
  // Muting and unmuting leave the gain alone: the track sounds as loud as before.
  EXPECT_EQ(MixerMute(0, false), 0);
  EXPECT_EQ(waveMutes.back(), (std::pair<int, bool>{0, false}));
  EXPECT_TRUE(gains.empty());
}

TEST_F(MixerTest, ButtonsSetPlayStatesAndTellTheEngine) {
  ASSERT_EQ(MixerMute(3, true), 0);
  std::vector<SequencerRequest> setups = Sent(kSqTrackSetup);
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_EQ(setups[0].setupTrack, 3);
  EXPECT_EQ(setups[0].setupPlayState, kPlayStateMuted);

  // Solo on another track: the flag is set; muting a third leaves it, since track 1 still
  // plays solo.
  ASSERT_EQ(MixerSolo(1, true), 0);
  EXPECT_EQ(V(1)->playState, kPlayStateSolo);
  EXPECT_TRUE(Mixer().soloFlag);
  ASSERT_EQ(MixerMute(2, true), 0);
  EXPECT_TRUE(Mixer().soloFlag);
  // Muting the solo track releases its solo button.
  ASSERT_EQ(MixerMute(1, true), 0);
  EXPECT_EQ(V(1)->playState, kPlayStateMuted);
  EXPECT_FALSE(Mixer().soloFlag);
  ASSERT_EQ(MixerMute(1, false), 0);
  EXPECT_EQ(V(1)->playState, kPlayStateNormal);
  EXPECT_EQ(Sent(kSqTrackSetup).back().setupPlayState, kPlayStateNormal);
  // The strip's three buttons are redrawn from the new state.
  EXPECT_EQ(redrawn.back(), (Redrawn{1, kCtlRecord, 0}));
}

TEST_F(MixerTest, RecordArmingFollowsTheWaveAndMidiRules) {
  running = true;
  EXPECT_EQ(MixerRecord(2, true), 1);
  EXPECT_EQ(messages, (std::vector<uint16_t>{kMsgIllegalDuringRecord}));
  running = false;

  struct Case {
    uint8_t before;
    bool down;
    uint8_t after;
  } midi[] = {
      {kPlayStateNormal, true, 5}, {kPlayStateEmpty, true, 1}, {5, false, 0},
      {1, false, kPlayStateEmpty}, {kPlayStateSolo, true, 5},
  };
  for (const Case& c : midi) {
    V(3)->playState = c.before;
    ASSERT_EQ(MixerRecord(3, c.down), 0);
    EXPECT_EQ(V(3)->playState, c.after) << int(c.before) << " " << c.down;
    EXPECT_EQ(Sent(kSqTrackSetup).back().setupPlayState, c.after);
  }
  EXPECT_FALSE(Mixer().soloFlag);

  // Two wave tracks: arming the second releases the first (empty: state 4; with waves: 0);
  // arming a MIDI track releases the armed wave track too.
  SetWaveTrackCount(2);
  waves = {0, 3};
  ASSERT_EQ(MixerRecord(0, true), 0);
  EXPECT_EQ(Mixer().armedWaveTrack, 0);
  ASSERT_EQ(MixerRecord(1, true), 0);
  EXPECT_EQ(V(0)->playState, kPlayStateEmpty);
  EXPECT_EQ(V(1)->playState, kPlayStateRecordEnabled);
  EXPECT_EQ(Mixer().armedWaveTrack, 1);
  V(2)->playState = kPlayStateNormal;
  ASSERT_EQ(MixerRecord(2, true), 0);
  EXPECT_EQ(V(1)->playState, kPlayStateNormal);
  EXPECT_EQ(Mixer().armedWaveTrack, -1);
  EXPECT_EQ(V(2)->playState, 5);
}

TEST_F(MixerTest, ChannelVolumeMovesEveryTrackOnThePortAndChannel) {
  for (int t : {0, 1, 2}) {
    V(t)->port = 0;
    V(t)->channel = 1;
  }
  V(2)->port = 1;  // same channel, other port
  V(3)->channel = kNotSetU8;
  Mixer().channelVolumeMode = true;
  ASSERT_EQ(MixerSlider(0, 90), 0);
  EXPECT_EQ(V(0)->volume, 90);
  EXPECT_EQ(V(1)->volume, 90);
  EXPECT_EQ(V(2)->volume, 100);
  EXPECT_EQ(redrawn, (std::vector<Redrawn>{{1, kCtlSlider, 90}}));
  const std::vector<SequencerRequest> cc = Sent(kSqSendMessage);
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(cc[0].message[0], 0xB0);
  EXPECT_EQ(cc[0].message[1], 7);
  EXPECT_EQ(cc[0].message[2], 90);
  EXPECT_EQ(cc[0].trackForMessage, 0);
  EXPECT_EQ(Sent(kSqTrackSetup).size(), 2u);
  EXPECT_EQ(HeaderA().modified, 1u);

  // Without a channel only the track itself changes, and no controller can go out.
  sent.clear();
  ASSERT_EQ(MixerSlider(3, 300), 0);
  EXPECT_EQ(V(3)->volume, 127);
  EXPECT_TRUE(Sent(kSqSendMessage).empty());
  ASSERT_EQ(Sent(kSqTrackSetup).size(), 1u);
  EXPECT_EQ(Sent(kSqTrackSetup)[0].trackVolume, 127);

  // Velocity mode: the slider is the track's velocity scale, 0..200.
  Mixer().channelVolumeMode = false;
  ASSERT_EQ(MixerSlider(1, 150), 0);
  EXPECT_EQ(V(1)->velocityScale, 150);
  EXPECT_EQ(V(0)->velocityScale, 255);
  EXPECT_EQ(SliderValue(1), 150);
  EXPECT_EQ(SliderValue(0), 100);
}

TEST_F(MixerTest, WaveTrackGainFollowsVolumeAndSongScale) {
  SetWaveTrackCount(1);
  waves = {1};
  struct Case {
    bool channelMode;
    int slider;
    uint8_t songScale;
    double gain;
  } cases[] = {
      {true, 127, 100, 2.0},
      {true, 127, 150, 2.0},  // combined volume stays 127
      {true, 127, 50, 63 * 2.0 / 127},
      {false, 200, 100, 2.0},  // velocity mode: 0..200 onto 0..127
      {false, 100, 100, 63 * 2.0 / 127},
  };
  for (const Case& c : cases) {
    Mixer().channelVolumeMode = c.channelMode;
    HeaderA().volumeScale = c.songScale;
    ASSERT_EQ(MixerSlider(0, c.slider), 0);
    ASSERT_FALSE(gains.empty());
    EXPECT_EQ(gains.back().first, 0);
    EXPECT_DOUBLE_EQ(gains.back().second, c.gain) << c.slider << " " << int(c.songScale);
  }
  EXPECT_TRUE(Sent(kSqTrackSetup).empty());  // wave tracks are not the engine's
  // A volume never set plays at the library's gain of 1.0 and its slider stands there, so a
  // click at the top (full volume, 2.0) is a change.
  V(0)->volume = kNotSetI8;
  HeaderA().volumeScale = 100;
  Mixer().channelVolumeMode = true;
  EXPECT_EQ(SliderValue(0), 64);
  Mixer().channelVolumeMode = false;
  EXPECT_EQ(SliderValue(0), 101);
  ASSERT_EQ(MixerSlider(0, 200), 0);
  EXPECT_EQ(V(0)->volume, 127);
  EXPECT_DOUBLE_EQ(gains.back().second, 2.0);
}

TEST_F(MixerTest, PanGoesToTheWaveLibraryForWaveTracksAndToTheChannelOtherwise) {
  SetWaveTrackCount(1);
  V(1)->channel = 3;
  ASSERT_EQ(MixerPan(0, 200), 0);  // clamped to 127
  ASSERT_EQ(MixerPan(1, 10), 0);
  EXPECT_EQ(wavePans, (std::vector<std::pair<int, int>>{{0, 127}}));
  const auto messages = Sent(kSqSendMessage);
  ASSERT_EQ(messages.size(), 1u) << "no controller for the wave track";
  EXPECT_EQ(messages[0].message[0], 0xB2);
  EXPECT_EQ(messages[0].message[1], 10);
  EXPECT_EQ(messages[0].message[2], 10);
}

TEST_F(MixerTest, PlayedNotesLightMetersThatDecay) {
  Note(2, 1, 0, 60, 20);
  Note(2, 1, 96, 64, 127);
  V(2)->pan = 0;
  EXPECT_EQ(MixerNotePlayed(Measure(2, 1), 2), 2);
  ASSERT_GE(Mixer().meters.size(), 3u);
  EXPECT_EQ(Mixer().meters[2].level, 9);  // velocity 127 at channel volume 100: level 100
  EXPECT_FALSE(Mixer().meters[2].decaying);
  EXPECT_TRUE(UpdateMasterMeter());
  EXPECT_EQ(Mixer().masterLeft, 100);
  EXPECT_EQ(Mixer().masterRight, 0);
  EXPECT_FALSE(UpdateMasterMeter());

  // The note-off starts the decay: two segments a tick until dark.
  EXPECT_EQ(MixerNotePlayed(Measure(2, 1), -2), 2);
  EXPECT_TRUE(Mixer().meters[2].decaying);
  std::vector<int> levels;
  while (MixerMeterTick()) levels.push_back(Mixer().meters[2].level);
  levels.push_back(Mixer().meters[2].level);
  EXPECT_EQ(levels, (std::vector<int>{7, 5, 3, 1, 0}));
  EXPECT_TRUE(UpdateMasterMeter());
  EXPECT_EQ(Mixer().masterLeft, 0);

  // A quiet note lights at least one segment; an unknown measure or ordinal lights nothing.
  EXPECT_EQ(MixerNotePlayed(Measure(2, 1), 1), 2);
  EXPECT_EQ(Mixer().meters[2].level, 1);
  EXPECT_EQ(MixerNotePlayed(Measure(2, 1), 3), -1);
  EXPECT_EQ(MixerNotePlayed(65000, 1), -1);
  EXPECT_EQ(MixerNotePlayed(0, 1), -1);

  // A track added after the table was made is found once the table is forgotten (each
  // run starts so).
  const uint16_t voice = AddVoice(HeaderB().rulerHeader);
  ASSERT_NE(voice, 0);
  Note(4, 0, 0, 72, 100);
  ForgetMeasureTracks();
  EXPECT_EQ(MixerNotePlayed(Measure(4, 0), 1), 4);
}

}  // namespace
}  // namespace nv
