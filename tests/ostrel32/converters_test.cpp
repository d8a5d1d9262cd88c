// Mixing arithmetic: the documented cases, and every fast converter held to its plain
// reference over many random buffers.
#include <gtest/gtest.h>

#include <random>

#include "ostrel32/converters.h"
#include "wave_fixtures.h"

namespace ostrel {
namespace {

using test::As16;
using test::Samples16;

// Wraps a byte vector as a record of format f whose buffer spans the whole vector with used bytes
// filled; the record points into f and bytes, so both must outlive it.
DataRecord Rec(const WaveFormat& f, std::vector<uint8_t>& bytes, uint32_t used) {
  return DataRecord{&f, {bytes.data(), uint32_t(bytes.size()), used}, 0};
}

TEST(ConvertersTest, DocumentedCases) {
  const WaveFormat s16 = PcmFormat(2, 44100, 16), m16 = PcmFormat(1, 44100, 16);
  const WaveFormat m8 = PcmFormat(1, 11025, 8);

  // Unity gain, centre pan, first writer: a 16-bit stereo copy.
  {
    auto src = Samples16({100, -200, 32767, -32768, 5, 6});
    std::vector<uint8_t> dst(src.size(), 0xEE);
    auto s = Rec(s16, src, uint32_t(src.size())), d = Rec(s16, dst, 0);
    // ChooseConverter takes the destination format first and the source second; gains of 4096, the
    // unit the gain tests use, leave samples unchanged, and first set to true overwrites the 0xEE
    // fill rather than adding to it.
    ASSERT_EQ(ChooseConverter(s16, s16)(s, d, 4096, 4096, true), 1);
    EXPECT_EQ(dst, src);
  }
  // Two full-scale tracks: the sum clips at 32767 (and -32768).
  {
    auto src = Samples16({32000, -32000});
    std::vector<uint8_t> dst(4);
    auto s = Rec(s16, src, 4), d = Rec(s16, dst, 0);
    Converter c = ChooseConverter(s16, s16);
    // The first call writes 32000 and -32000; the second adds the same again, so 64000 clips to
    // 32767 and -64000 to -32768.
    c(s, d, 4096, 4096, true);
    c(s, d, 4096, 4096, false);
    EXPECT_EQ(As16(dst), (std::vector<int16_t>{32767, -32768}));
  }
  // 8-bit silence (128) into 8-bit at unity, first writer: 127 (+127 offset).
  {
    std::vector<uint8_t> src(6, 128), dst(6, 0);
    auto s = Rec(m8, src, 6), d = Rec(m8, dst, 0);
    ChooseConverter(m8, m8)(s, d, 4096, 4096, true);
    EXPECT_EQ(dst, std::vector<uint8_t>(6, 127));
  }
  // Mono 16-bit into stereo at pan -1.0: left the sample, right 0.
  {
    // Pan -1.0 at unit 4096 keeps the left gain at 4096 and sets the right to 0, as in the pan
    // cases further down.
    const IntGains g = TrackGains(1.0f, 1.0f, -1.0f, 4096);
    auto src = Samples16({1000, -1000});
    std::vector<uint8_t> dst(8);
    auto s = Rec(m16, src, 4), d = Rec(s16, dst, 0);
    ChooseConverter(s16, m16)(s, d, g.left, g.right, true);
    EXPECT_EQ(As16(dst), (std::vector<int16_t>{1000, 0, -1000, 0}));
  }
  // 8-bit widened into 16-bit: u * 257 - 32768.
  {
    std::vector<uint8_t> src{0, 128, 255}, dst(6);
    auto s = Rec(m8, src, 3), d = Rec(m16, dst, 0);
    // Worked: 0 x 257 - 32768 = -32768, 128 x 257 - 32768 = 128, and 255 x 257 - 32768 = 32767, so
    // both ends of the 8-bit range reach full scale.
    ChooseConverter(m16, m8)(s, d, 4096, 4096, true);
    EXPECT_EQ(As16(dst), (std::vector<int16_t>{-32768, 128, 32767}));
  }
  // 16-bit into 8-bit: ((t * 255 + 32895) >> 16) + 127, so full scale is 254 and 0; stereo
  // into mono takes the left sample.
  {
    // Worked: 32767 x 255 + 32895 = 8388480, shifted right by 16 gives 127, plus 127 is 254;
    // -32768 gives -8322945, which the arithmetic shift floors to -127, so the result is 0; 0
    // gives 0 + 127. The right-hand 1s are never read.
    auto src = Samples16({32767, 1, -32768, 1, 0, 1});
    std::vector<uint8_t> dst(3);
    auto s = Rec(s16, src, 12), d = Rec(m8, dst, 0);
    ChooseConverter(m8, s16)(s, d, 4096, 4096, true);
    EXPECT_EQ(dst, (std::vector<uint8_t>{254, 0, 127}));
  }
  // The first writer silences what the source did not fill; a part frame converts nothing.
  {
    auto src = Samples16({7, 8, 9});
    std::vector<uint8_t> dst(12, 0xAA);
    // Six used bytes are one and a half 4-byte frames: only the whole frame (7, 8) is converted,
    // and the first writer zeroes the rest of the destination, including the bytes under the half
    // frame.
    auto s = Rec(s16, src, 6), d = Rec(s16, dst, 0);
    ChooseConverter(s16, s16)(s, d, 4096, 4096, true);
    EXPECT_EQ(As16(dst), (std::vector<int16_t>{7, 8, 0, 0, 0, 0}));
    auto tiny = Rec(s16, src, 3);
    // Three used bytes are less than one frame, so the converter reports 0.
    EXPECT_EQ(ChooseConverter(s16, s16)(tiny, d, 4096, 4096, true), 0);
  }
}

TEST(ConvertersTest, ChoiceCoversOnlyEightAndSixteenBitMonoAndStereo) {
  const WaveFormat ok = PcmFormat(2, 44100, 16);
  for (const WaveFormat& bad : {PcmFormat(2, 44100, 24), PcmFormat(3, 44100, 16),
                                PcmFormat(0, 44100, 8)}) {
    // The test checks both argument orders, so a 24-bit, 3-channel or 0-channel format is refused
    // whether it is the source or the destination.
    EXPECT_EQ(ChooseConverter(ok, bad), nullptr);
    EXPECT_EQ(ChooseConverter(bad, ok), nullptr);
  }
}

TEST(ConvertersTest, FastMatchesReferenceOnRandomBuffers) {
  // A fixed seed makes every round repeat exactly, so a failing case can be reproduced from the
  // message.
  std::mt19937 rng(12345);
  const WaveFormat kinds[] = {PcmFormat(2, 22050, 16), PcmFormat(1, 22050, 16),
                              PcmFormat(2, 22050, 8), PcmFormat(1, 22050, 8)};
  // The list holds values TrackGains is shown to produce (0, 2048, 4096, 65535) alongside others
  // such as 1, 8191, 12345 and -4096, so the fast and reference converters must agree on these as
  // well.
  const int32_t gainChoices[] = {0, 1, 4096, 2048, 8191, 65535, -4096, 12345};
  for (const WaveFormat& dstF : kinds) {
    for (const WaveFormat& srcF : kinds) {
      Converter fast = ChooseConverter(dstF, srcF);
      Converter ref = ChooseReferenceConverter(dstF, srcF);
      ASSERT_TRUE(fast && ref);
      // Round modulo 3 picks whether the used count is cut, and round modulo 2 picks first writer
      // or add, so each six rounds cover every pairing of the two.
      for (int round = 0; round < 60; ++round) {
        const uint32_t frames = 1 + rng() % 300;
        std::vector<uint8_t> src(frames * srcF.blockAlign);
        for (auto& b : src) b = uint8_t(rng());
        // The destination starts with random bytes, so add mode and the silencing of unfilled
        // bytes are both checked against arbitrary contents; both copies start equal.
        std::vector<uint8_t> start(frames * dstF.blockAlign);
        for (auto& b : start) b = uint8_t(rng());
        // Used bytes: whole buffer, a part with a broken last frame, or less than a frame.
        uint32_t used = uint32_t(src.size());
        // A random count below the size can fall inside a frame or be 0, which exercises both the
        // broken last frame and the nothing-converted return.
        if (round % 3 == 1) used = uint32_t(rng() % src.size());
        const int32_t gl = gainChoices[rng() % 8], gr = gainChoices[rng() % 8];
        const bool first = round % 2 == 0;
        auto a = start, b = start;
        DataRecord s{&srcF, {src.data(), uint32_t(src.size()), used}, 0};
        DataRecord da{&dstF, {a.data(), uint32_t(a.size()), 0}, 0};
        DataRecord db{&dstF, {b.data(), uint32_t(b.size()), 0}, 0};
        // Both the return values and the resulting bytes must match.
        const int ra = fast(s, da, gl, gr, first), rb = ref(s, db, gl, gr, first);
        ASSERT_EQ(ra, rb);
        ASSERT_EQ(a, b) << "dst " << dstF.channels << "ch " << dstF.bitsPerSample << "bit, src "
                        << srcF.channels << "ch " << srcF.bitsPerSample << "bit, gains " << gl
                        << "/" << gr << (first ? " first" : " add") << ", used " << used;
      }
    }
  }
}

// Worked: pan 0.5 scales the left side by 1 - 0.5, giving 4096 x 0.5 = 2048; pan -0.25 gives a
// right of 4096 x 0.75 = 3072; gain 0.5 at unit 256 gives 128; gain 1000 is held at 65535.
TEST(ConvertersTest, GainsFromGainAndPan) {
  struct Case {
    float gain, pan;
    int32_t unit, left, right;
  } cases[] = {
      {1.0f, 0.0f, 4096, 4096, 4096},  {1.0f, -1.0f, 4096, 4096, 0},
      {1.0f, 1.0f, 4096, 0, 4096},     {1.0f, 0.5f, 4096, 2048, 4096},
      {1.0f, -0.25f, 4096, 4096, 3072}, {2.0f, 0.0f, 4096, 8192, 8192},
      {0.5f, 0.0f, 256, 128, 128},     {1000.0f, 0.0f, 4096, 65535, 65535},
  };
  for (const Case& c : cases) {
    const IntGains g = TrackGains(c.gain, c.gain, c.pan, c.unit);
    EXPECT_EQ(g.left, c.left) << c.gain << " " << c.pan;
    EXPECT_EQ(g.right, c.right) << c.gain << " " << c.pan;
  }
}

TEST(ConvertersTest, GainStageScalesOrSilences) {
  const WaveFormat m16 = PcmFormat(1, 8000, 16), s8 = PcmFormat(2, 8000, 8);
  auto b16 = Samples16({1000, -1000, 32767});
  DataRecord r16{&m16, {b16.data(), 6, 6}, 0};
  // At unit 256, a gain of 512 doubles each sample: 1000 becomes 2000, and 32767 stays clipped at
  // full scale.
  ApplyGainStage(r16, false, 512, 128);  // mono: the larger gain, 2.0
  EXPECT_EQ(As16(b16), (std::vector<int16_t>{2000, -2000, 32767}));
  // With the silence flag set, the gains are ignored and every 16-bit sample becomes 0.
  ApplyGainStage(r16, true, 256, 256);
  EXPECT_EQ(As16(b16), (std::vector<int16_t>{0, 0, 0}));

  std::vector<uint8_t> b8{228, 228, 0, 255};
  DataRecord r8{&s8, {b8.data(), 4, 4}, 0};
  // The expected bytes follow (u - 128) x gain / 256 + 127, clipped to 0..255: 228 at unity gives
  // 227, 228 at half gives 50 + 127 = 177, 0 gives -1, clipped to 0, and 255 at half gives 63 +
  // 127 = 190.
  ApplyGainStage(r8, false, 256, 128);  // left unity, right half
  EXPECT_EQ(b8, (std::vector<uint8_t>{227, 177, 0, 190}));
  ApplyGainStage(r8, true, 256, 256);
  // For 8-bit samples, silence is 128.
  EXPECT_EQ(b8, std::vector<uint8_t>(4, 128));
}

TEST(ConvertersTest, PeakLevels) {
  const WaveFormat f16 = PcmFormat(1, 8000, 16), f8 = PcmFormat(1, 8000, 8);
  const WaveFormat f24 = PcmFormat(1, 8000, 24);
  auto loud = Samples16({-32768, 32767}), half = Samples16({-30000, 16384}),
       neg = Samples16({-5, -6});
  std::vector<uint8_t> b8{100, 255, 128}, low8{0, 127};
  EXPECT_EQ(PeakLevel(f16, loud.data(), 4), 127);
  EXPECT_EQ(PeakLevel(f16, half.data(), 4), 63);  // only positive excursions count
  EXPECT_EQ(PeakLevel(f16, neg.data(), 4), 0);
  // For 8-bit, 255 gives 127 and 127 gives 0, so the level is counted only above 128.
  EXPECT_EQ(PeakLevel(f8, b8.data(), 3), 127);
  EXPECT_EQ(PeakLevel(f8, low8.data(), 2), 0);
  // A 24-bit format yields 0 whatever the bytes hold.
  EXPECT_EQ(PeakLevel(f24, loud.data(), 4), 0);
}

TEST(ConvertersTest, BufferSizesAreAQuarterSecond) {
  // Frames are the rate divided by four, rounded down: 22050 / 4 = 5512.5 gives 5512, and 11025 /
  // 4 = 2756.25 gives 2756.
  EXPECT_EQ(BufferFrames(44100), 11025u);
  EXPECT_EQ(BufferFrames(22050), 5512u);
  EXPECT_EQ(BufferFrames(11025), 2756u);
  // Bytes are the frame count times the block alignment, here 4 for 16-bit stereo.
  EXPECT_EQ(BufferBytes(PcmFormat(2, 22050, 16)), 5512u * 4);
}

}  // namespace
}  // namespace ostrel
