// Offline mixing (norvane-cli mix): argument parsing, frame-exact starts, gain and pan,
// damaged headers, refusals.
#include <gtest/gtest.h>

#include "ostrel32/offline_mix.h"
#include "wave_fixtures.h"

namespace ostrel {
namespace {

using namespace test;

// A single function-local static store is shared by every test in this file, so MemoryIo can reach
// it without capturing anything; files put by one test remain there for the tests after it.
MemoryFiles& Files() {
  static MemoryFiles files;
  return files;
}
// MixWaveFiles takes this factory and calls it to get chunk readers and writers over the in-memory
// files.
std::unique_ptr<ChunkIo> MemoryIo() { return std::make_unique<RiffChunkIo>(&Files()); }

// Each argument is a path, an optional @ with a start in milliseconds, and then optional :gain and
// :pan; the drive-letter colon in the Windows path case must stay part of the path.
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
    // On a refusal, only a non-empty error message is checked; the fields of in are left
    // unchecked.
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
  // The output header is 46 bytes: the 12-byte RIFF header, an 18-byte format chunk with its
  // 8-byte header, and the 8-byte data chunk header.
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
  // The second copy starts at 2000 ms, which is frame 2000 at 1000 Hz, and holds 10 frames, so the
  // mix runs to 2010 frames with silence in the gap.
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
    // An input given only a path, as in the cases below, keeps the default start, gain and pan.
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
  // No case writes an output file, not even the ones where only the second input is refused.
  EXPECT_FALSE(Files().Has("never.wav"));
}

// A 16-bit stereo 8000 Hz file whose fmt chunk is chunkBytes long with the given cbSize,
// holding present data bytes while its data chunk declares declared bytes.
std::vector<uint8_t> OddFile(size_t chunkBytes, uint16_t cbSize, uint32_t present,
                             uint32_t declared) {
  WaveFormat f = PcmFormat(2, 8000, 16);
  f.cbSize = cbSize;
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", FormatBytes(f, chunkBytes));
  std::vector<uint8_t> samples(present);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i);
  PutChunk(chunks, "data", samples);
  std::vector<uint8_t> bytes = Riff(chunks);
  // The data size field sits after the 12-byte RIFF header, the 8-byte fmt chunk header,
  // chunkBytes bytes and a pad byte when chunkBytes is odd, and then the 4-byte data chunk id: for
  // 16 bytes, that is offset 40.
  const size_t sizeAt = 12 + 8 + chunkBytes + (chunkBytes & 1) + 4;
  for (int i = 0; i < 4; ++i) bytes[sizeAt + i] = uint8_t(declared >> (8 * i));
  return bytes;
}

TEST(OfflineMixTest, WritesPlainPcmAndOnlyWhatTheFilesHold) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t frames;
  } cases[] = {
      {"40-byte fmt, cbSize 22", OddFile(40, 22, 400, 400), 100},
      {"65536-byte fmt, cbSize 65518", OddFile(65536, 65518, 400, 400), 100},
      {"data declares 10000 bytes, holds 400", OddFile(16, 0, 400, 10000), 100},
      {"data declares 2 GiB, holds 100", OddFile(16, 0, 100, 0x7FFFFFF0), 25},
  };
  for (const Case& c : cases) {
    Files().Put("odd.wav", c.bytes);
    const MixReport r = MixWaveFiles({{"odd.wav"}}, "odd-out.wav", MemoryIo);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_EQ(r.frames, c.frames) << c.what;
    std::vector<uint8_t> out;
    ASSERT_TRUE(Files().Get("odd-out.wav", &out)) << c.what;
    ASSERT_EQ(out.size(), 46 + c.frames * 4) << c.what;
    EXPECT_EQ(GetU32(out, 16), 18u) << c.what;  // an 18-byte fmt chunk, cbSize 0
    EXPECT_EQ(out[36] | out[37] << 8, 0) << c.what;
    EXPECT_EQ(GetU32(out, 42), c.frames * 4) << c.what;
    // Unity gain, centre: the samples come through unchanged.
    const size_t dataAt = c.bytes.size() - (c.frames * 4 + (c.frames * 4 & 1));
    EXPECT_TRUE(std::equal(out.begin() + 46, out.end(), c.bytes.begin() + dataAt)) << c.what;
  }
}

TEST(OfflineMixTest, RefusesDamagedFormats) {
  std::vector<uint8_t> fmt14;
  PutChunk(fmt14, "fmt ", FormatBytes(PcmFormat(2, 8000, 16), 14));
  PutChunk(fmt14, "data", std::vector<uint8_t>(400, 1));
  WaveFormat misaligned = PcmFormat(2, 8000, 16);
  misaligned.blockAlign = 1;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* words;
  } cases[] = {
      {"14-byte fmt", Riff(fmt14), "can be read"},
      {"rate 0xFFFFFFFF", MakeWav(PcmFormat(1, 0xFFFFFFFF, 8), std::vector<uint8_t>(100, 0x90)),
       "rates from 1000 to 384000 Hz"},
      {"rate 500", MakeWav(PcmFormat(1, 500, 8), std::vector<uint8_t>(100, 0x90)), "500 Hz"},
      {"block align 1 for 16-bit stereo", MakeWav(misaligned, std::vector<uint8_t>(400)),
       "damaged format"},
  };
  for (const Case& c : cases) {
    Files().Put("bad.wav", c.bytes);
    const MixReport r = MixWaveFiles({{"bad.wav"}}, "bad-out.wav", MemoryIo);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.error.find(c.words), std::string::npos) << c.what << ": " << r.error;
    EXPECT_FALSE(Files().Has("bad-out.wav")) << c.what;
  }
}

}  // namespace
}  // namespace ostrel
