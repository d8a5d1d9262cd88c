// The capture input: a wave file converted to the record format, the inputs it refuses, and
// a whole recording through the library in real time that holds the file from its start.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ostrel32/capture_input.h"
#include "wave_fixtures.h"

namespace ostrel {
namespace {

using namespace test;

// Four stereo 16-bit frames at 22050 Hz: (100,-100) (200,-200) (300,-300) (400,-400).
std::vector<uint8_t> StereoInput() {
  return MakeWav(PcmFormat(2, 22050, 16),
                 Samples16({100, -100, 200, -200, 300, -300, 400, -400}));
}

std::vector<uint8_t> Produce(MemoryFiles& files, const WaveFormat& out, uint32_t frames) {
  CaptureSource src;
  EXPECT_TRUE(src.Open("in.wav", &files));
  std::vector<uint8_t> bytes(size_t(frames) * out.blockAlign, 0xEE);
  src.Produce(out, bytes.data(), frames);
  return bytes;
}

TEST(CaptureInputTest, ConvertsTheFileToTheRecordFormat) {
  MemoryFiles files;
  files.Put("in.wav", StereoInput());
  struct Case {
    WaveFormat out;
    uint32_t frames;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      // Same format: the samples, then silence after the file's end.
      {PcmFormat(2, 22050, 16), 5,
       Samples16({100, -100, 200, -200, 300, -300, 400, -400, 0, 0})},
      // Mono: the average of left and right.
      {PcmFormat(1, 22050, 16), 4, Samples16({0, 0, 0, 0})},
      // Twice the rate: each frame twice.
      {PcmFormat(2, 44100, 16), 4, Samples16({100, -100, 100, -100, 200, -200, 200, -200})},
      // Half the rate: every other frame.
      {PcmFormat(2, 11025, 16), 2, Samples16({100, -100, 300, -300})},
      // 8 bits: the high byte, offset by 128 (100 >> 8 = 0, -100 >> 8 = -1).
      {PcmFormat(2, 22050, 8), 2, {128, 127, 128, 127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.out.channels << " ch " << c.out.samplesPerSec
                                      << " Hz " << c.out.bitsPerSample << " bit");
    EXPECT_EQ(Produce(files, c.out, c.frames), c.want);
  }
  // An 8-bit mono file into 16-bit stereo: (u - 128) x 256 on both sides.
  files.Put("in.wav", MakeWav(PcmFormat(1, 8000, 8), {0, 128, 255}));
  EXPECT_EQ(Produce(files, PcmFormat(2, 8000, 16), 3),
            Samples16({-32768, -32768, 0, 0, 32512, 32512}));
}

TEST(CaptureInputTest, RefusesFilesItCannotPlayAndSurvivesDamagedOnes) {
  MemoryFiles files;
  WaveFormat floatFormat = PcmFormat(2, 44100, 16);
  floatFormat.formatTag = 3;
  WaveFormat wide = PcmFormat(2, 44100, 16);
  wide.bitsPerSample = 24;
  wide.blockAlign = 6;
  WaveFormat skewed = PcmFormat(2, 44100, 16);
  skewed.blockAlign = 3;  // not channels x bytes
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } refused[] = {
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0}},
      {"float samples", MakeWav(floatFormat, Samples16({1, 2}))},
      {"24 bits", MakeWav(wide, std::vector<uint8_t>(12, 1))},
      {"odd block", MakeWav(skewed, std::vector<uint8_t>(12, 1))},
      {"empty", {}},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    files.Put("bad.wav", r.bytes);
    CaptureSource src;
    EXPECT_FALSE(src.Open("bad.wav", &files));
  }
  CaptureSource none;
  EXPECT_FALSE(none.Open("missing.wav", &files));

  // A data chunk that claims more than the file holds, ending in half a frame: the frames
  // that are there, then silence.
  std::vector<uint8_t> cut = StereoInput();
  cut.erase(cut.end() - 3, cut.end());
  files.Put("in.wav", cut);
  EXPECT_EQ(Produce(files, PcmFormat(2, 22050, 16), 4),
            Samples16({100, -100, 200, -200, 300, -300, 0, 0}));
}

// The library with the capture input as its input device.
struct CapturePlatform : PortablePlatform {
  std::unique_ptr<WaveInDevice> NewInDevice() override {
    return std::make_unique<CaptureWaveIn>("in.wav", memoryFiles);
  }
};

TEST(CaptureInputTest, RecordingHoldsTheInputFromItsStart) {
  MemoryFiles files;
  CapturePlatform platform;
  platform.memoryFiles = &files;
  platform.fixedFreeBytes = int64_t(1) << 30;
  // Two seconds of a counting 16-bit mono signal at 11025 Hz.
  std::vector<int16_t> input(22050);
  for (size_t i = 0; i < input.size(); ++i) input[i] = int16_t(i * 7 % 20000 - 10000);
  files.Put("in.wav", MakeWav(PcmFormat(1, 11025, 16), Samples16(input)));

  WaveLibrary lib(&platform);
  lib.Initialize(0x1234);
  EXPECT_EQ(lib.GetProperties(), 4);  // an input device, no output
  const WaveFormat format = PcmFormat(1, 11025, 16);
  ASSERT_EQ(lib.SetRecordFormat(&format), 1);
  lib.SetRecordFilename("rec.wav");
  ASSERT_EQ(lib.Record(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // armed: nothing written
  ASSERT_EQ(lib.Resume(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  lib.Stop();
  ASSERT_TRUE(platform.WaitForPost(WVM_RECORDSTATUS, 2, 5000));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(files.Get("rec.wav", &bytes));
  ASSERT_GT(bytes.size(), 46u);
  const std::vector<int16_t> got = As16({bytes.begin() + 46, bytes.end()});
  // Whole 250 ms buffers of the time that passed (at least two, less than the file).
  ASSERT_GE(got.size(), 2u * 2756);
  ASSERT_LT(got.size(), input.size());
  EXPECT_EQ(got.size() % 2756, 0u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), input.begin()));
  lib.Terminate();
}

}  // namespace
}  // namespace ostrel
