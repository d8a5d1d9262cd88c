// Playback and recording through the worker threads with fake devices: a run that ends by
// itself, pause and resume, the disk budget, a resume that discards buffered input, and stop
// and terminate meeting a run that ends by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "stop_window.h"
#include "wave_fixtures.h"

namespace ostrel {
namespace {

using namespace test;

template <class F>
bool WaitUntil(F done, int ms = 5000) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

size_t CountPosts(const PortablePlatform& p, uint32_t message, intptr_t lParam) {
  size_t n = 0;
  for (const auto& post : p.Posts()) n += post.message == message && post.lParam == lParam;
  return n;
}

TEST(StreamingTest, PlaybackRunsToItsEndAndPostsDone) {
  LibraryFixture fx(true);
  const WaveFormat f = PcmFormat(2, 22050, 16);  // 5512 frames per buffer
  const uint32_t frames = 13230;                  // 0.6 s: two full buffers and a part
  std::vector<int16_t> samples(frames * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i % 30000 - 15000);
  fx.files.Put("take.wav", MakeWav(f, Samples16(samples)));
  auto& lib = fx.lib;
  lib.Initialize(LibraryFixture::kHost);
  lib.TrackAddWave(0, "take.wav");

  ASSERT_EQ(lib.Play(), 1);
  EXPECT_EQ(lib.GetState(), WVS_PLAYING | WVS_ARMED);
  FakeWaveOut* out = fx.platform.LastOut();
  // Pre-filled and held paused: three buffers carry the wave, the fourth would be past it.
  EXPECT_TRUE(out->Paused());
  EXPECT_EQ(out->Written(), 3);
  EXPECT_TRUE(out->Played().empty());

  EXPECT_EQ(lib.Pause(), 1);
  EXPECT_EQ(lib.GetState(), WVS_PLAYING | WVS_ARMED | WVS_PAUSED);
  EXPECT_EQ(lib.Pause(), 0);  // already paused
  EXPECT_EQ(lib.Resume(), 1);
  EXPECT_EQ(lib.Resume(), 0);  // neither paused nor armed any more

  ASSERT_TRUE(fx.platform.WaitForPost(WVM_PLAYDONE, 0, 5000));
  ASSERT_TRUE(WaitUntil([&] { return lib.Output()->StreamState() == kStreamClosed; }));
  EXPECT_EQ(lib.GetState(), 0u);
  EXPECT_EQ(lib.GetActiveWave(0), nullptr);
  const auto played = As16(out->Played());
  ASSERT_EQ(played.size(), 3u * 5512 * 2);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), played.begin()));
  EXPECT_TRUE(std::all_of(played.begin() + samples.size(), played.end(),
                          [](int16_t s) { return s == 0; }));
  // Each track reported a level per buffer; the idle track 1 reported 0.
  EXPECT_GE(CountPosts(fx.platform, WVM_LEVEL, 0), 3u);
  for (const auto& p : fx.platform.Posts()) EXPECT_EQ(p.window, LibraryFixture::kHost);

  // It plays again, and a stop ends it early.
  fx.platform.ClearPosts();
  ASSERT_EQ(lib.Play(), 1);
  EXPECT_EQ(lib.Stop(), 1);
  EXPECT_TRUE(fx.platform.WaitForPost(WVM_PLAYDONE, 0, 5000));
  EXPECT_EQ(lib.GetState(), 0u);
}

TEST(StreamingTest, PlaybackFailsWhenTheDeviceDoesNotOpen) {
  LibraryFixture fx(true);
  fx.platform.outConfig.failOpen = true;
  fx.AddFile("a.wav", PcmFormat(1, 11025, 8), 100);
  fx.lib.Initialize(LibraryFixture::kHost);
  fx.lib.TrackAddWave(0, "a.wav");
  EXPECT_EQ(fx.lib.Play(), 0);
  EXPECT_EQ(fx.lib.GetLastError(), WVERR_PLAY);
  EXPECT_EQ(fx.lib.GetState(), 0u);
  // The wave's file was closed again: it opens for verification.
  EXPECT_EQ(fx.lib.VerifyWave(fx.lib.GetWave(0, 0)), 1);
}

struct RecordFixture : ::testing::Test {
  LibraryFixture fx{true};
  WaveLibrary& lib = fx.lib;
  const WaveFormat format = PcmFormat(1, 11025, 8);  // 2756 bytes per buffer
  static constexpr uint32_t kBuffer = 2756;

  void SetUp() override {
    lib.Initialize(LibraryFixture::kHost);
    ASSERT_EQ(lib.SetRecordFormat(&format), 1);
    lib.SetRecordFilename("rec.wav");  // kept in memory
  }
  FakeWaveIn* In() { return fx.platform.LastIn(); }
  // Fills n buffers with the byte and waits until the library has seen them.
  void Deliver(uint8_t fill, int n) {
    const size_t before = CountPosts(fx.platform, WVM_LEVEL, -1);
    ASSERT_EQ(In()->Capture(fill, n), n);
    In()->ReturnFilled();
    ASSERT_TRUE(WaitUntil([&] { return CountPosts(fx.platform, WVM_LEVEL, -1) == before + n; }));
  }
  std::vector<uint8_t> Recorded() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(fx.files.Get("rec.wav", &bytes));
    return bytes;
  }
};

TEST_F(RecordFixture, BudgetRunsOutButInputKeepsRunningUntilStopped) {
  fx.platform.fixedFreeBytes = kDiskReserve + kBuffer + 100;  // budget: one buffer and a bit
  ASSERT_EQ(lib.Record(), 1);
  EXPECT_EQ(lib.GetState(), WVS_RECORDING | WVS_ARMED);
  EXPECT_EQ(lib.Budget(), kBuffer + 100);
  Deliver(0x10, 1);  // armed: captured, not written
  ASSERT_EQ(lib.Resume(), 1);
  ASSERT_TRUE(WaitUntil([&] { return In()->Started(); }));
  Deliver(0xC0, 1);  // written
  EXPECT_EQ(lib.Budget(), 100);
  Deliver(0xC1, 1);  // exceeds the budget: not written, writing stops
  ASSERT_TRUE(fx.platform.WaitForPost(WVM_RECORDSTATUS, 1, 5000));
  EXPECT_EQ(lib.Budget(), 0);
  EXPECT_EQ(lib.RecordNode()->GetEnabledState(), kMuted);
  Deliver(0xC2, 3);  // the input keeps running
  EXPECT_EQ(lib.Input()->StreamState(), kStreamRunning);
  EXPECT_EQ(lib.GetState(), WVS_RECORDING);
  // The level of a buffer of 0xC2: 0xC2 - 128 = 66.
  EXPECT_EQ(fx.platform.Posts().back().wParam, 66u);

  lib.Stop();
  ASSERT_TRUE(fx.platform.WaitForPost(WVM_RECORDSTATUS, 2, 5000));
  EXPECT_EQ(fx.platform.Posts().back().lParam, 0);  // the remaining budget
  EXPECT_EQ(lib.GetState(), 0u);
  const auto bytes = Recorded();
  ASSERT_EQ(bytes.size(), 46u + kBuffer);
  EXPECT_EQ(GetU32(bytes, 4), 38u + kBuffer);
  EXPECT_EQ(GetU32(bytes, 42), kBuffer);
  EXPECT_TRUE(std::all_of(bytes.begin() + 46, bytes.end(), [](uint8_t b) { return b == 0xC0; }));
}

TEST_F(RecordFixture, ResumeDiscardsInputCapturedBeforeIt) {
  fx.platform.fixedFreeBytes = int64_t(1) << 30;
  ASSERT_EQ(lib.Record(), 1);
  ASSERT_TRUE(WaitUntil([&] { return In()->Started() && In()->Queued() == 4; }));
  ASSERT_EQ(In()->Capture(0xAA, 2), 2);  // held by the device, not yet returned
  ASSERT_EQ(lib.Resume(), 1);
  ASSERT_TRUE(WaitUntil([&] { return In()->Started() && In()->Queued() == 4; }));
  Deliver(0x55, 2);
  EXPECT_EQ(lib.Pause(), 1);  // writing stops, the input runs on
  Deliver(0x66, 1);
  EXPECT_EQ(lib.Pause(), 0);
  lib.Stop();
  ASSERT_TRUE(fx.platform.WaitForPost(WVM_RECORDSTATUS, 2, 5000));
  const auto bytes = Recorded();
  ASSERT_EQ(GetU32(bytes, 42), 2 * kBuffer);
  EXPECT_TRUE(std::all_of(bytes.begin() + 46, bytes.end(), [](uint8_t b) { return b == 0x55; }));
}

TEST_F(RecordFixture, NothingRecordedPostsNoStatus) {
  ASSERT_EQ(lib.Record(), 1);
  lib.Stop();
  EXPECT_EQ(lib.GetState(), 0u);
  EXPECT_FALSE(fx.platform.WaitForPost(WVM_RECORDSTATUS, 2, 100));
  // Recording without a format fails with error 4.
  lib.SetRecordFormat(nullptr);
  EXPECT_EQ(lib.Record(), 0);
  EXPECT_EQ(lib.GetLastError(), WVERR_RECORD);
}

TEST(StreamingTest, TerminateWhileRunningEndsEverything) {
  LibraryFixture fx(true);
  fx.AddFile("a.wav", PcmFormat(2, 44100, 16), 44100 * 3);
  fx.lib.Initialize(LibraryFixture::kHost);
  fx.lib.TrackAddWave(0, "a.wav");
  fx.lib.TrackAddWave(1, "a.wav");
  ASSERT_EQ(fx.lib.Play(), 1);
  fx.lib.Resume();
  fx.lib.TrackSetGain(0, 0.25f);  // while the worker mixes
  fx.lib.TrackSetMute(1, 1);
  fx.lib.Terminate();
  EXPECT_EQ(fx.lib.GetMixer(), nullptr);
}

// The host's handling of the playback-done message takes a while, as a real host's may: the
// close report of a run that ends by itself is still under way when the state reads idle.
struct SlowHostPlatform : PortablePlatform {
  void PostToHost(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WVM_PLAYDONE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PortablePlatform::PostToHost(window, message, wParam, lParam);
  }
};

// Plays a 100-frame wave to its end and returns once the library state reads idle.
void PlayUntilIdle(WaveLibrary& lib) {
  ASSERT_EQ(lib.Play(), 1);
  ASSERT_EQ(lib.Resume(), 1);
  ASSERT_TRUE(WaitUntil([&] { return lib.GetState() == 0; }));
}

TEST(StreamingTest, StopAndTerminateWaitForARunThatEndsByItself) {
  MemoryFiles files;
  SlowHostPlatform platform;
  platform.memoryFiles = &files;
  platform.outConfig.count = 1;
  files.Put("short.wav", MakeWav(PcmFormat(1, 8000, 16), std::vector<uint8_t>(200, 1)));
  WaveLibrary lib(&platform);
  lib.Initialize(LibraryFixture::kHost);
  lib.TrackAddWave(0, "short.wav");

  // The stop returns only when the close has been reported to the host.
  PlayUntilIdle(lib);
  EXPECT_EQ(lib.Stop(), 1);
  EXPECT_TRUE(platform.WaitForPost(WVM_PLAYDONE, 0, 0));
  // Terminate at the same moment: the controller may go only after the worker is done with
  // it (a use after free for the sanitizers otherwise).
  platform.ClearPosts();
  PlayUntilIdle(lib);
  lib.Terminate();
  EXPECT_TRUE(platform.WaitForPost(WVM_PLAYDONE, 0, 0));
  EXPECT_EQ(lib.GetMixer(), nullptr);
}

TEST(StreamingTest, TerminateAsARunEndsByItselfRepeatedly) {
  for (int i = 0; i < 1000; ++i) {
    LibraryFixture fx(true);
    fx.AddFile("short.wav", PcmFormat(1, 8000, 16), 100);
    fx.lib.Initialize(LibraryFixture::kHost);
    fx.lib.TrackAddWave(0, "short.wav");
    PlayUntilIdle(fx.lib);
    fx.lib.Terminate();
    ASSERT_EQ(fx.lib.GetMixer(), nullptr) << "iteration " << i;
  }
}

TEST(StreamingTest, StopMeetingACloseJustReportedDoesNotWaitForAnother) {
  PortablePlatform platform;
  CheckStopMeetingAJustReportedClose(platform);
}

}  // namespace
}  // namespace ostrel
