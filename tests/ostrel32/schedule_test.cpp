// Playback from a point of the song (WaveLibrary::SetSongTime): every wave starts on its own
// frame, one that began before the start sounds from the right place in its file, one that
// ended before stays silent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "ostrel32/capture_output.h"
#include "wave_fixtures.h"

namespace ostrel {
namespace {

using namespace test;

void Place(WaveLibrary& lib, Wave* w, uint32_t ms) {
  WaveTime t{};
  t.field[0] = ms;
  t.field[1] = 12345;  // the clock has no say in a scheduled run
  lib.WaveSetStartTime(w, &t);
}

TEST(ScheduleTest, WavesStartOnTheirOwnFrame) {
  LibraryFixture fx(true);
  WaveLibrary& lib = fx.lib;
  lib.Initialize(LibraryFixture::kHost);
  const WaveFormat f = PcmFormat(1, 22050, 16);
  fx.AddFile("late.wav", f, 22050);   // 1 s
  fx.AddFile("under.wav", f, 11025);  // 0.5 s, under way at the start
  fx.AddFile("gone.wav", f, 2205);    // 0.1 s, over before the start
  Place(lib, lib.TrackAddWave(0, "late.wav"), 1000);
  Place(lib, lib.TrackAddWave(1, "under.wav"), 0);
  Place(lib, lib.TrackAddWave(0, "gone.wav"), 100);
  lib.SetSongTime(0, 250);
  ASSERT_EQ(lib.Play(), 1);
  ASSERT_EQ(lib.Resume(), 1);
  ASSERT_TRUE(fx.platform.WaitForPost(WVM_PLAYDONE, 0, 5000));
  const std::vector<int16_t> out = As16(fx.platform.LastOut()->Played());
  // Samples of the files count 1, 2, 3 ... from their first frame (modulo 1000).
  auto sample = [](int frame) { return int16_t(1 + frame % 1000); };
  // under.wav from 250 ms on: its frame 5512 first, its last (11024) at output frame 5512.
  ASSERT_GT(out.size(), 16537u + 22050);
  EXPECT_EQ(out[0], sample(5512));
  EXPECT_EQ(out[5512], sample(11024));
  EXPECT_EQ(out[5513], 0);
  // late.wav at 1000 ms: 750 ms = 16537.5 frames after the start, truncated (as the offline
  // mix places starts).
  EXPECT_EQ(out[16536], 0);
  EXPECT_EQ(out[16537], sample(0));
  EXPECT_EQ(out[16537 + 22049], sample(22049));

  // SetTime returns to the clock's rule: a wave whose start tick has passed starts at once,
  // from its beginning.
  fx.platform.ClearPosts();
  lib.SetTime(20000);
  ASSERT_EQ(lib.Play(), 1);
  ASSERT_EQ(lib.Resume(), 1);
  ASSERT_TRUE(fx.platform.WaitForPost(WVM_PLAYDONE, 0, 5000));
  const std::vector<int16_t> again = As16(fx.platform.LastOut()->Played());
  ASSERT_GT(again.size(), out.size());
  // Track 0's later wave (gone.wav) silences late.wav at once; under.wav plays beside it.
  EXPECT_EQ(again[out.size()], int16_t(sample(0) * 2));
}

// A notify target that keeps what the device posts.
struct Posts : NotifyTarget {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uintptr_t>> got;
  void PostNotify(uint32_t message, uintptr_t, uintptr_t param) override {
    std::lock_guard<std::mutex> lock(mutex);
    got.push_back({message, param});
  }
  size_t Count(uint32_t message) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& g : got) n += g.first == message;
    return n;
  }
};

TEST(CaptureOutputTest, WritesWhatItPlaysInRealTime) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("capture_test_" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".wav"))
          .string();
  Posts posts;
  {
    CaptureWaveOut dev(path);
    WaveOutCaps caps;
    ASSERT_TRUE(dev.ReadCaps(kWaveMapper, &caps));
    dev.SetNotifyTarget(&posts, 0);
    const WaveFormat f = PcmFormat(2, 8000, 8);
    ASSERT_TRUE(dev.SetFormat(&f));
    ASSERT_TRUE(dev.Open());
    EXPECT_EQ(posts.Count(kMsgOutOpen), 1u);
    // Held paused, two buffers of 50 ms wait; nothing sounds yet.
    ASSERT_TRUE(dev.Pause());
    std::vector<uint8_t> a(400 * 2, 128 + 10), b(400 * 2, 128 - 20);
    WaveHeader ha{}, hb{};
    ha.data = a.data();
    ha.bufferLength = uint32_t(a.size());
    hb.data = b.data();
    hb.bufferLength = uint32_t(b.size());
    ASSERT_TRUE(dev.Prepare(&ha) && dev.Prepare(&hb));
    ASSERT_TRUE(dev.Write(&ha) && dev.Write(&hb));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(dev.CapturedFrames(), 0u);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(dev.Restart());
    for (int i = 0; i < 500 && posts.Count(kMsgOutDone) < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(posts.Count(kMsgOutDone), 2u);
    // Not faster than a device would play them.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(95));
    EXPECT_EQ(dev.CapturedFrames(), 800u);
    ASSERT_TRUE(dev.Reset());
    ASSERT_TRUE(dev.Close());
    EXPECT_EQ(posts.Count(kMsgOutClose), 1u);
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> bytes(5000);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  std::filesystem::remove(path);
  ASSERT_EQ(bytes.size(), 44u + 800 * 2 * 2);
  EXPECT_EQ(GetU32(bytes, 4), 36u + 3200);
  EXPECT_EQ(GetU32(bytes, 24), 8000u);   // rate
  EXPECT_EQ(bytes[34], 16);              // 16 bits
  EXPECT_EQ(bytes[22], 2);               // channels
  EXPECT_EQ(GetU32(bytes, 40), 3200u);
  const std::vector<int16_t> s = As16(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()));
  EXPECT_EQ(s[0], 10 * 256);
  EXPECT_EQ(s[399 * 2 + 1], 10 * 256);
  EXPECT_EQ(s[400 * 2], -20 * 256);
  EXPECT_EQ(s[799 * 2 + 1], -20 * 256);
}

}  // namespace
}  // namespace ostrel
