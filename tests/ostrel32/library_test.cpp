// The library's state and its rules for waves, tracks, formats and recording settings,
// without streams running.
#include <gtest/gtest.h>

#include <filesystem>

#include "wave_fixtures.h"

namespace ostrel {
namespace {

using namespace test;

const WaveFormat kMono22 = PcmFormat(1, 22050, 16);
const WaveFormat kStereo22 = PcmFormat(2, 22050, 16);
const WaveFormat kMono8at22 = PcmFormat(1, 22050, 8);
const WaveFormat kMono44 = PcmFormat(1, 44100, 16);

TEST(LibraryTest, PropertiesAndDefaults) {
  LibraryFixture none;
  EXPECT_EQ(none.lib.GetProperties(), -1);
  EXPECT_EQ(none.lib.Initialize(LibraryFixture::kHost), 1);
  EXPECT_EQ(none.lib.GetProperties(), 0);  // no devices on this machine
  EXPECT_EQ(none.lib.GetOutputCaps(), nullptr);
  EXPECT_EQ(none.lib.GetTrackCount(), 2);
  EXPECT_EQ(none.lib.GetBufferLengthMsec(), 750u);
  EXPECT_STREQ(none.lib.GetRecordFilename(), "D:\\Wave\\Record.wav");
  EXPECT_EQ(none.lib.GetState(), 0u);

  LibraryFixture both(true);
  both.lib.Initialize(LibraryFixture::kHost);
  EXPECT_EQ(both.lib.GetProperties(), 7);
  ASSERT_NE(both.lib.GetInputCaps(), nullptr);
  EXPECT_STREQ(both.lib.GetInputCaps()->name, "Fake Wave In");

  // The mapper's capabilities cannot be read: the first device that answers is used.
  LibraryFixture noMapper(true);
  noMapper.platform.outConfig.mapperCapsReadable = false;
  noMapper.platform.inConfig.capsReadable = false;
  noMapper.lib.Initialize(LibraryFixture::kHost);
  EXPECT_EQ(noMapper.lib.GetProperties(), 3);
  EXPECT_EQ(noMapper.lib.Output()->Device()->SelectedDevice(), 0);
}

TEST(LibraryTest, PlayFormatComesFromTheFirstPcmWave) {
  LibraryFixture fx;
  fx.AddFile("a.wav", kStereo22, 100);
  fx.AddFile("b.wav", kMono44, 100);
  fx.AddFile("c.wav", kMono8at22, 100);
  WaveFormat adpcm = kMono22;
  adpcm.formatTag = 2;
  fx.files.Put("d.wav", MakeWav(adpcm, std::vector<uint8_t>(8)));
  auto& lib = fx.lib;
  lib.Initialize(0);
  EXPECT_EQ(lib.GetPlayFormat(), nullptr);

  Wave* a = lib.TrackAddWave(0, "a.wav");
  ASSERT_NE(lib.GetPlayFormat(), nullptr);
  EXPECT_EQ(lib.GetPlayFormat()->channels, 2);
  EXPECT_EQ(lib.WaveGetEnabled(a), 1);

  struct Case {
    const char* file;
    int32_t enabled, error;
  } cases[] = {
      {"b.wav", 0, WVERR_RATE},        // other rate: added but disabled
      {"c.wav", 1, WVERR_RATE},        // same rate, 8-bit mono: mixed by conversion
      {"d.wav", 0, WVERR_FORMAT},      // not PCM
      {"missing.wav", 0, WVERR_FORMAT},  // cannot be read
  };
  for (const Case& c : cases) {
    Wave* w = lib.TrackAddWave(9, c.file);  // clamped to the last track
    ASSERT_NE(w, nullptr) << c.file;
    EXPECT_EQ(lib.WaveGetTrack(w), 1) << c.file;
    EXPECT_EQ(lib.WaveGetEnabled(w), c.enabled) << c.file;
    EXPECT_EQ(lib.GetLastError(), c.error) << c.file;
  }
  EXPECT_EQ(lib.GetWaveCount(-1), 5);
  EXPECT_EQ(lib.GetWaveCount(1), 4);
  EXPECT_EQ(lib.VerifyWaves(0), 0);  // b and d differ in rate from the play format
}

TEST(LibraryTest, RemovalRederivesThePlayFormat) {
  LibraryFixture fx;
  fx.AddFile("a.wav", kStereo22, 100);
  fx.AddFile("b.wav", kMono44, 100);
  fx.AddFile("c.wav", kMono44, 100);
  auto& lib = fx.lib;
  lib.Initialize(0);
  Wave* a = lib.TrackAddWave(0, "a.wav");
  Wave* b = lib.TrackAddWave(1, "b.wav");
  Wave* c = lib.TrackAddWave(1, "c.wav");
  EXPECT_EQ(lib.WaveGetEnabled(b), 0);

  EXPECT_EQ(lib.TrackRemoveWave(a), 1);  // two remain: the format stays
  EXPECT_EQ(lib.GetPlayFormat()->samplesPerSec, 22050u);
  EXPECT_EQ(lib.TrackRemoveWave(a), 0);  // no longer on its track
  EXPECT_EQ(lib.TrackRemoveWave(b), 1);  // one remains: derived from it, and it plays
  ASSERT_NE(lib.GetPlayFormat(), nullptr);
  EXPECT_EQ(lib.GetPlayFormat()->samplesPerSec, 44100u);
  EXPECT_EQ(lib.WaveGetEnabled(c), 1);
  EXPECT_EQ(lib.TrackRemoveWave(c), 1);
  EXPECT_EQ(lib.GetPlayFormat(), nullptr);
  EXPECT_EQ(lib.GetWaveCount(-1), 0);
  for (Wave* w : {a, b, c}) lib.TrackDestroyWave(w);
  EXPECT_EQ(lib.WaveGetTrack(a), -1);  // a destroyed handle is no wave
}

TEST(LibraryTest, TrackCountAndClear) {
  LibraryFixture fx;
  fx.AddFile("a.wav", kMono22, 10);
  auto& lib = fx.lib;
  lib.Initialize(0);
  EXPECT_EQ(lib.SetTrackCount(4), 4);
  EXPECT_EQ(lib.GetTrack(3)->GetId(), 3);
  lib.TrackAddWave(3, "a.wav");
  lib.TrackAddWave(3, "a.wav");
  lib.TrackAddWave(0, "a.wav");
  EXPECT_EQ(lib.SetTrackCount(2), 2);  // track 3 goes with its waves
  EXPECT_EQ(lib.GetTrack(3), nullptr);
  EXPECT_EQ(lib.GetWaveCount(-1), 3);  // the total is not reduced by that
  EXPECT_EQ(lib.TrackAddWave(-5, "a.wav")->GetTrackIndex(), 0);

  lib.TrackSetGain(0, 0.5f);
  lib.TrackSetPan(0, 7.0f);
  lib.TrackSetMute(1, 1);
  EXPECT_EQ(lib.TrackGetMute(1), 1);
  EXPECT_FLOAT_EQ(lib.TrackGetPan(0), 1.0f);  // clamped
  EXPECT_EQ(lib.GetTrack(0)->Gains().left, 0);
  EXPECT_EQ(lib.GetTrack(0)->Gains().right, 2048);
  lib.Clear();
  EXPECT_EQ(lib.GetWaveCount(-1), 0);
  EXPECT_EQ(lib.GetWaveCount(0), 0);
  EXPECT_EQ(lib.TrackGetMute(1), 0);
  EXPECT_EQ(lib.GetPlayFormat(), nullptr);
  EXPECT_FLOAT_EQ(lib.TrackGetGain(0), 0.5f);  // gains and pans stay
  EXPECT_EQ(lib.TrackSetMute(7, 1), 0);        // out of range
  lib.SetTrackCount(0);
  EXPECT_EQ(lib.TrackAddWave(0, "a.wav"), nullptr);
}

TEST(LibraryTest, StopTimeFollowsFromTheFileLength) {
  LibraryFixture fx;
  fx.AddFile("one.wav", kMono22, 22050);  // one second, 44100 bytes per second
  auto& lib = fx.lib;
  lib.Initialize(0);
  Wave* w = lib.TrackAddWave(0, "one.wav");
  WaveTime start{{2000, 77, 1, 2, 3, 4}}, stop{};
  lib.WaveSetStartTime(w, &start);
  lib.WaveGetStopTime(w, &stop);
  EXPECT_EQ(stop.field[0], 3000u);
  EXPECT_EQ(stop.field[1], 77u);
  EXPECT_EQ(stop.field[5], 4u);
  start.field[0] = 0xFFFFFF00u;  // unsigned, and held at the top
  lib.WaveSetStartTime(w, &start);
  lib.WaveGetStopTime(w, &stop);
  EXPECT_EQ(stop.field[0], 0xFFFFFFFFu);
}

TEST(LibraryTest, TransportWithoutStreams) {
  LibraryFixture fx;
  auto& lib = fx.lib;
  lib.Initialize(0);
  lib.TrackAddWave(0, "missing.wav");  // sets error 2
  lib.TrackRemoveWave(lib.GetWave(0, 0));
  EXPECT_EQ(lib.Play(), 0);  // no waves: nothing, and the error stays
  EXPECT_EQ(lib.GetLastError(), WVERR_FORMAT);
  EXPECT_EQ(lib.Pause(), 0);   // neither playing nor recording
  EXPECT_EQ(lib.Resume(), 0);  // neither paused nor armed
  EXPECT_EQ(lib.Mix(), 0);
  EXPECT_EQ(lib.SetTime(0x80000000u), 0x80000000u);
  EXPECT_EQ(lib.GetTime(), 0x80000000u);
  EXPECT_EQ(lib.Stop(), 1);

  // A wave that cannot start: playback fails with error 3.
  fx.AddFile("a.wav", kMono22, 10);
  lib.TrackAddWave(0, "a.wav");
  EXPECT_EQ(lib.Play(), 0);  // no output device
  EXPECT_EQ(lib.GetLastError(), WVERR_PLAY);
  WaveFormat f = kMono22;
  EXPECT_EQ(lib.SetRecordFormat(&f), 0);  // no input device accepts it
  EXPECT_EQ(lib.Record(), 0);
  EXPECT_EQ(lib.GetLastError(), WVERR_RECORD);
  EXPECT_EQ(lib.GetState(), 0u);
}

TEST(LibraryTest, FreeDiskSpaceKeepsTwoMegabytesBack) {
  LibraryFixture fx;
  struct Case {
    int64_t free;
    uint32_t result;
  } cases[] = {
      {0, 0}, {0x1FFFFF, 0}, {0x200000, 0}, {0x200001, 1}, {0x300000, 0x100000},
      {int64_t(8) << 30, 0x7FFFFFFF},  // beyond 2 GiB: held at the largest signed figure
  };
  for (const Case& c : cases) {
    fx.platform.fixedFreeBytes = c.free;
    EXPECT_EQ(fx.lib.GetFreeDiskSpace("C:\\rec.wav"), c.result) << c.free;
  }
  EXPECT_EQ(fx.lib.GetFreeDiskSpace(nullptr), 0u);
  EXPECT_EQ(fx.lib.GetFreeDiskSpace(""), 0u);
}

TEST(LibraryTest, RecordFileNameAndFormat) {
  LibraryFixture fx(true);
  fx.platform.inConfig.acceptChannels = 1;
  auto& lib = fx.lib;
  lib.Initialize(0);
  EXPECT_EQ(lib.SetRecordFilename(nullptr), 1);
  const std::filesystem::path temp = lib.GetRecordFilename();
  EXPECT_TRUE(std::filesystem::exists(temp));  // the empty file was made
  EXPECT_EQ(temp.filename().string().rfind("WAV", 0), 0u);
  std::filesystem::remove(temp);
  lib.SetRecordFilename("E:\\take.wav");
  EXPECT_STREQ(lib.GetRecordFilename(), "E:\\take.wav");

  EXPECT_EQ(lib.SetRecordFormat(&kStereo22), 0);  // the device refuses stereo
  EXPECT_EQ(lib.GetRecordFormat(), nullptr);
  EXPECT_EQ(lib.SetRecordFormat(&kMono22), 1);
  EXPECT_EQ(lib.GetRecordFormat()->channels, 1);
  EXPECT_EQ(lib.SetRecordFormat(nullptr), 1);
  EXPECT_EQ(lib.GetRecordFormat(), nullptr);

  WaveTime t{{1, 2, 3, 4, 5, 6}}, back{};
  lib.SetRecordStartTime(&t);
  lib.GetRecordStartTime(&back);
  EXPECT_EQ(back.field[5], 6u);
}

TEST(LibraryTest, FormatsNoDeviceCanPlayAreRefused) {
  // A 14-byte format chunk has no bits per sample.
  std::vector<uint8_t> fmt14;
  PutChunk(fmt14, "fmt ", FormatBytes(kStereo22, 14));
  PutChunk(fmt14, "data", std::vector<uint8_t>(400, 1));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool plays;
  } cases[] = {
      {"rate 0", MakeWav(PcmFormat(1, 0, 8), std::vector<uint8_t>(100, 0x90)), false},
      {"rate 999", MakeWav(PcmFormat(1, 999, 8), std::vector<uint8_t>(100, 0x90)), false},
      {"rate 1000", MakeWav(PcmFormat(1, 1000, 8), std::vector<uint8_t>(100, 0x90)), true},
      {"rate 384000", MakeWav(PcmFormat(2, 384000, 16), std::vector<uint8_t>(100)), true},
      {"rate 384001", MakeWav(PcmFormat(2, 384001, 16), std::vector<uint8_t>(100)), false},
      {"rate 0xFFFFFFFF", MakeWav(PcmFormat(1, 0xFFFFFFFF, 8), std::vector<uint8_t>(100, 0x90)),
       false},
      {"14-byte fmt", Riff(fmt14), false},
  };
  for (const Case& c : cases) {
    LibraryFixture fx;
    fx.files.Put("x.wav", c.bytes);
    fx.lib.Initialize(0);
    Wave* w = fx.lib.TrackAddWave(0, "x.wav");
    ASSERT_NE(w, nullptr) << c.what;
    EXPECT_EQ(fx.lib.VerifyWave(w), int32_t(c.plays)) << c.what;
    EXPECT_EQ(fx.lib.WaveGetEnabled(w), int32_t(c.plays)) << c.what;
    EXPECT_EQ(fx.lib.GetPlayFormat() != nullptr, c.plays) << c.what;
    EXPECT_EQ(fx.lib.VerifyWaves(1), 1) << c.what;  // nothing to derive from a refused one
    EXPECT_EQ(fx.lib.GetPlayFormat() != nullptr, c.plays) << c.what;
    if (!c.plays) {
      EXPECT_EQ(fx.lib.GetLastError(), WVERR_FORMAT) << c.what;
    }
  }

  // A good wave plays beside one at an unplayable rate that was enabled by hand: the bad
  // one cannot start (no buffer is sized from its rate) and stays silent.
  LibraryFixture fx(true);
  fx.AddFile("good.wav", PcmFormat(1, 8000, 8), 100);
  fx.files.Put("huge.wav", cases[5].bytes);
  fx.lib.Initialize(LibraryFixture::kHost);
  fx.lib.TrackAddWave(0, "good.wav");
  Wave* huge = fx.lib.TrackAddWave(1, "huge.wav");
  fx.lib.WaveSetEnabled(huge, 1);
  ASSERT_EQ(fx.lib.Play(), 1);
  EXPECT_EQ(fx.lib.Stop(), 1);

  // Nor is a record format at such a rate taken.
  const WaveFormat slow = PcmFormat(1, 500, 8), fast = PcmFormat(1, 400000, 16);
  EXPECT_EQ(fx.lib.SetRecordFormat(&slow), 0);
  EXPECT_EQ(fx.lib.SetRecordFormat(&fast), 0);
  EXPECT_EQ(fx.lib.GetRecordFormat(), nullptr);
}

}  // namespace
}  // namespace ostrel
