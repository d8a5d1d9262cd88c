// Offline mixing (norvane-cli mix): argument parsing, frame-exact starts, gain and pan,
// refusals.
#include <gtest/gtest.h>

#include "ostrel32/offline_mix.h"
#include "wave_fixtures.h"

namespace ostrel {
namespace {

using namespace test;

MemoryFiles& Files() {
  static MemoryFiles files;
  return files;
}
std::unique_ptr<ChunkIo> MemoryIo() { return std::make_unique<RiffChunkIo>(&Files()); }

TEST(OfflineMixTest, ParsesInputArguments) {
  struct Case {
    const char* arg;
    bool ok;
    const char* path;
    uint32_t start;
    float gain, pan;
  } cases[] = {
      {"a.wav", true, "a.wav", 0, 1.0f, 0.0f},
      {"a.wav@250", true, "a.wav", 250, 1.0f, 0.0f},
      {"a.wav@250:0.5", true, "a.wav", 250, 0.5f, 0.0f},
      {"a.wav:2:-1", true, "a.wav", 0, 2.0f, -1.0f},
      {"C:\\w\\a.wav@10:0.5:0.25", true, "C:\\w\\a.wav", 10, 0.5f, 0.25f},
      {"a.wav@x", false, "", 0, 0, 0},
      {"a.wav@-5", false, "", 0, 0, 0},
      {"@100", false, "", 0, 0, 0},
      {"a.wav:1:3", false, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    MixInput in;
    std::string error;
    ASSERT_EQ(ParseMixInput(c.arg, &in, &error), c.ok) << c.arg;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(in.path, c.path);
    EXPECT_EQ(in.startMs, c.start);
    EXPECT_FLOAT_EQ(in.gain, c.gain);
    EXPECT_FLOAT_EQ(in.pan, c.pan);
  }
}

TEST(OfflineMixTest, StartsAreExactToTheFrame) {
  const WaveFormat stereo = PcmFormat(2, 8000, 16), mono8 = PcmFormat(1, 8000, 8);
  Files().Put("a.wav", MakeWav(stereo, Samples16(std::vector<int16_t>(2 * 3000, 100))));
  Files().Put("b.wav", MakeWav(mono8, std::vector<uint8_t>(100, 228)));
  // b starts 333 ms in: frame 2664, inside the first 2000-frame buffer's successor.
  const MixReport r = MixWaveFiles({{"a.wav", 0, 1.0f, 0.0f}, {"b.wav", 333, 0.5f, -1.0f}},
                                   "out.wav", MemoryIo);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.frames, 3000u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Files().Get("out.wav", &bytes));
  const auto s = As16(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()));
  ASSERT_EQ(s.size(), 6000u);
  // 228 widens to 25828, at gain 0.5 12914; pan -1 leaves the right side alone.
  EXPECT_EQ(s[2 * 2663], 100);
  EXPECT_EQ(s[2 * 2664], 100 + 12914);
  EXPECT_EQ(s[2 * 2664 + 1], 100);
  EXPECT_EQ(s[2 * 2763], 100 + 12914);
  EXPECT_EQ(s[2 * 2764], 100);
}

TEST(OfflineMixTest, LateStartLengthensTheMix) {
  const WaveFormat mono = PcmFormat(1, 1000, 16);
  Files().Put("c.wav", MakeWav(mono, Samples16(std::vector<int16_t>(10, 7))));
  const MixReport r = MixWaveFiles({{"c.wav", 0, 1, 0}, {"c.wav", 2000, 1, 0}}, "o2.wav", MemoryIo);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.frames, 2010u);
  std::vector<uint8_t> bytes;
  Files().Get("o2.wav", &bytes);
  const auto s = As16(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()));
  EXPECT_EQ(s[9], 7);
  EXPECT_EQ(s[10], 0);
  EXPECT_EQ(s[1999], 0);
  EXPECT_EQ(s[2000], 7);
}

TEST(OfflineMixTest, RefusesWhatCannotBeMixed) {
  Files().Put("r1.wav", MakeWav(PcmFormat(1, 8000, 16), std::vector<uint8_t>(8)));
  Files().Put("r2.wav", MakeWav(PcmFormat(1, 11025, 16), std::vector<uint8_t>(8)));
  Files().Put("r3.wav", MakeWav(PcmFormat(1, 8000, 24), std::vector<uint8_t>(9)));
  struct Case {
    std::vector<MixInput> inputs;
    const char* words;
  } cases[] = {
      {{}, "no input"},
      {{{"missing.wav"}}, "can be read"},
      {{{"r1.wav"}, {"r2.wav"}}, "different sampling rate"},
      {{{"r3.wav"}}, "8- or 16-bit"},
      {{{"r1.wav"}, {"r3.wav"}}, "8- or 16-bit"},
  };
  for (const Case& c : cases) {
    const MixReport r = MixWaveFiles(c.inputs, "never.wav", MemoryIo);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.words), std::string::npos) << r.error;
  }
  EXPECT_FALSE(Files().Has("never.wav"));
}

}  // namespace
}  // namespace ostrel
