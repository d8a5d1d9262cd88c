// The playback tree driven buffer by buffer (no streams): activation by the clock, one
// sounding wave per track, muted tracks keeping time, and the end of a run.
#include <gtest/gtest.h>

#include "wave_fixtures.h"

namespace ostrel {
namespace {

using namespace test;

const WaveFormat kMono = PcmFormat(1, 8000, 16);  // 2000 frames per buffer
constexpr uint32_t kFrames = 2000;

std::vector<uint8_t> Constant(int16_t value, uint32_t frames) {
  return Samples16(std::vector<int16_t>(frames, value));
}

struct MixFixture : ::testing::Test {
  LibraryFixture fx;
  std::vector<uint8_t> out = std::vector<uint8_t>(kFrames * 2);

  void SetUp() override { fx.lib.Initialize(0); }
  Wave* Add(int track, const char* name, int16_t value, uint32_t frames, uint32_t at) {
    fx.files.Put(name, MakeWav(kMono, Constant(value, frames)));
    Wave* w = fx.lib.TrackAddWave(track, name);
    WaveTime t{{0, at, 0, 0, 0, 0}};
    fx.lib.WaveSetStartTime(w, &t);
    return w;
  }
  void Start() {
    const WaveFormat* f = nullptr;
    ASSERT_EQ(fx.lib.GetMixer()->Start(&f), 1);
    ASSERT_NE(f, nullptr);
  }
  // Mixes one buffer; returns its first and last sample.
  std::pair<int16_t, int16_t> Mix() {
    DataRecord rec{nullptr, {out.data(), uint32_t(out.size()), 0}, 0};
    EXPECT_EQ(fx.lib.GetMixer()->Process(&rec), 1);
    EXPECT_EQ(rec.buffer.used, rec.buffer.size);
    const auto s = As16(out);
    return {s.front(), s.back()};
  }
  void TearDown() override { fx.lib.GetMixer()->Stop(); }
};

TEST_F(MixFixture, LaterWaveTakesOverItsTrackWhenTheClockReachesIt) {
  Wave* a = Add(0, "a.wav", 100, 10 * kFrames, 0);
  Wave* b = Add(0, "b.wav", 200, 10 * kFrames, 1000);
  Start();
  struct Step {
    uint32_t clock;
    int16_t sample;
    Wave* active;
  } steps[] = {
      {0, 100, a}, {999, 100, a}, {1000, 200, b}, {1001, 200, b},
  };
  for (const Step& s : steps) {
    fx.lib.SetTime(s.clock);
    EXPECT_EQ(Mix().first, s.sample) << s.clock;
    EXPECT_EQ(fx.lib.GetActiveWave(0), s.active) << s.clock;
  }
  // The earlier wave stays silent for the rest of the run, even with the clock set back.
  fx.lib.SetTime(0);
  EXPECT_EQ(Mix().first, 200);
  EXPECT_EQ(fx.lib.GetTrack(0)->Activations(), 2u);
}

TEST_F(MixFixture, ClockComparesUnsigned) {
  Add(0, "a.wav", 100, 10 * kFrames, 0x80000000u);
  Start();
  fx.lib.SetTime(5);  // a signed compare would start the wave here
  EXPECT_EQ(Mix().first, 0);
  fx.lib.SetTime(0x80000000u);
  EXPECT_EQ(Mix().first, 100);
}

TEST_F(MixFixture, TracksAddAndTheRunEndsWithTheLongestWave) {
  Add(0, "a.wav", 1000, kFrames + 10, 0);
  Add(1, "b.wav", 30000, 3 * kFrames, 0);
  fx.lib.TrackSetGain(1, 2.0f);  // 60000: clipped
  Start();
  EXPECT_EQ(Mix(), std::make_pair(int16_t(32767), int16_t(32767)));
  // Track 0 ends ten frames into the second buffer; the first writer silenced the rest
  // before track 1 added to it.
  const auto second = Mix();
  EXPECT_EQ(second.first, 32767);
  EXPECT_EQ(As16(out)[10], 32767);
  EXPECT_EQ(Mix().first, 32767);
  EXPECT_EQ(fx.lib.GetMixer()->GetRunningState(), kRunning);
  // Track 1 ended exactly at a buffer's end: the next read finds nothing (silence), and the
  // one after reports it finished.
  EXPECT_EQ(Mix().first, 0);
  EXPECT_EQ(fx.lib.GetMixer()->GetRunningState(), kRunning);
  Mix();
  EXPECT_EQ(fx.lib.GetMixer()->GetRunningState(), kFinished);
}

TEST_F(MixFixture, MutedTrackKeepsTimeAndDoesNotHoldTheRunOpen) {
  Wave* a = Add(0, "a.wav", 100, 2 * kFrames, 0);
  Add(1, "b.wav", 50, 4 * kFrames, 0);
  fx.lib.TrackSetMute(0, 1);
  Start();
  EXPECT_EQ(Mix().first, 50);
  fx.lib.TrackSetMute(0, 0);
  // The muted track's file moved on with time: its second buffer sounds now.
  EXPECT_EQ(Mix().first, 150);
  EXPECT_EQ(a->File()->GetFile()->GetPosition() - a->File()->GetFile()->DataStart(),
            2 * kFrames * 2);
  fx.lib.TrackSetMute(0, 1);
  fx.lib.TrackSetMute(1, 1);
  for (int i = 0; i < 4; ++i) Mix();  // b: two buffers, the empty read, the end
  EXPECT_EQ(fx.lib.GetMixer()->GetRunningState(), kFinished);
}

TEST_F(MixFixture, UnplayableWavesStaySilentWhileOthersPlay) {
  Add(0, "a.wav", 100, 4 * kFrames, 0);
  fx.files.Put("odd.wav", MakeWav(PcmFormat(1, 8000, 24), std::vector<uint8_t>(3 * kFrames)));
  Wave* odd = fx.lib.TrackAddWave(1, "odd.wav");  // PCM at the rate, but no converter
  EXPECT_EQ(fx.lib.WaveGetEnabled(odd), 1);
  fx.lib.TrackAddWave(1, "missing.wav");
  Start();
  EXPECT_EQ(Mix().first, 100);
}

TEST_F(MixFixture, TriggerRewindsAndActivatesAtOnce) {
  Wave* a = Add(0, "a.wav", 100, 10 * kFrames, 0);
  Wave* b = Add(0, "b.wav", 200, 10 * kFrames, 5000);
  Start();
  Mix();
  EXPECT_EQ(fx.lib.TrackTriggerWave(b), 1);
  EXPECT_EQ(fx.lib.GetActiveWave(0), b);
  EXPECT_EQ(a->GetEnabledState(), kDisabled);
  EXPECT_EQ(Mix().first, 200);
}

}  // namespace
}  // namespace ostrel
