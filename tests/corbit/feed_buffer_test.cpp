// Decoding the feed's packed buffers: every record kind, and damaged buffers of any bytes.
#include <random>

#include "corbit/feed_buffer.h"
#include "corbit_fixture.h"

namespace corbit_test {
namespace {

TEST(FeedBuffer, DecodesEveryRecordKind) {
  FakeMemory memory;
  SqHandle sysex = memory.Alloc({0x41, 0x10, 0x42});  // a copy without its framing bytes
  SqHandle noodle = memory.Alloc({1, 2, 3, 4, 5, 6});
  std::vector<uint8_t> packed = {
      3, 0, 0x00, 0, 0xC2, 7,                                // track 3: program change
      0, 1, 0x81, 0x00, 0, 0x90, 60, 100, 5, 0, 9, 0,        // track 256, +128: note-on, ref
      0, 0, 0x00, 0, 0xF0, 3, 0, uint8_t(sysex), 0, 0, 0,    // system exclusive copy
      0, 0, 0x00, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,        // tempo 500000
      0, 0, 0x00, 0, 0xFF, 0x58, 4, 6, 3, 96, 8,             // meter 6/8
      0, 0, 0x00, 0, 0xFF, 12, 4, uint8_t(noodle), 0, 0, 0,  // noodle: freed
      0, 0, 0x10, 0, 0xE0, 0, 64};                           // +16: pitch bend
  std::vector<PlayEvent> out;
  ASSERT_TRUE(DecodeFeedBuffer(packed.data(), static_cast<uint32_t>(packed.size()), 1000,
                               &memory, &out));
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0].tick, 1000);
  EXPECT_EQ(out[0].track, 3);
  EXPECT_EQ(out[0].count, 2);
  EXPECT_EQ(out[1].tick, 1128);
  EXPECT_EQ(out[1].track, 256);
  EXPECT_TRUE(out[1].hasReference);
  EXPECT_EQ(out[1].reference, (9u << 16) | 5u);
  EXPECT_EQ(out[2].kind, PlayEvent::kSysex);
  EXPECT_EQ(out[2].sysex, (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x42, 0xF7}));
  EXPECT_EQ(out[3].usPerBeat, 500000u);
  EXPECT_EQ(out[4].numerator, 6);
  EXPECT_EQ(out[5].kind, PlayEvent::kOther);
  EXPECT_EQ(out[6].tick, 1144);
  EXPECT_EQ(out[6].count, 3);
  EXPECT_EQ(memory.Live(), 0u) << "both copies are freed";
}

TEST(FeedBuffer, DamagedBuffersStopSafely) {
  std::vector<uint8_t> good = {0, 0, 0, 0, 0x90, 60, 100, 1, 0, 0, 0,
                               0, 0, 0x60, 0, 0x80, 60, 0, 1, 0, 0, 0};
  std::vector<PlayEvent> out;
  // Every truncation keeps the whole records before the cut and reports the damage.
  for (size_t len = 0; len < good.size(); ++len) {
    out.clear();
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(len));
    bool ok = DecodeFeedBuffer(cut.data(), static_cast<uint32_t>(len), 0, nullptr, &out);
    EXPECT_EQ(ok, len == 0 || len == 11) << len;
    EXPECT_EQ(out.size(), len >= 11 ? 1u : 0u) << len;
  }
  struct Case { const char* name; std::vector<uint8_t> bytes; };
  for (const Case& c : {Case{"separator not zero", {0, 0, 0, 1, 0x90, 1, 2, 0, 0, 0, 0}},
                        Case{"data byte as status", {0, 0, 0, 0, 0x40, 1}},
                        Case{"system common status", {0, 0, 0, 0, 0xF3, 1}},
                        Case{"endless delta", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0}},
                        Case{"meta longer than the buffer", {0, 0, 0, 0, 0xFF, 0x51, 200, 1}}}) {
    out.clear();
    EXPECT_FALSE(DecodeFeedBuffer(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 0,
                                  nullptr, &out))
        << c.name;
  }
  // Random bytes: whatever comes out, nothing is read outside the buffer (sanitizers watch).
  std::mt19937 rng(7);
  FakeMemory memory;
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> junk(rng() % 64);
    for (uint8_t& b : junk) b = static_cast<uint8_t>(rng());
    out.clear();
    DecodeFeedBuffer(junk.data(), static_cast<uint32_t>(junk.size()), 0, &memory, &out);
  }
}

}  // namespace
}  // namespace corbit_test
