// RIFF WAVE reading and writing through WaveFile: layouts that open, layouts that must not,
// reads bounded by the data chunk, seeking, and the sizes a finished recording carries.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "ostrel32/wave_file.h"
#include "wave_fixtures.h"

namespace ostrel {
namespace {

using namespace test;

struct FileFixture : ::testing::Test {
  MemoryFiles files;
  std::unique_ptr<WaveFile> Reader(const std::string& name, const std::vector<uint8_t>& bytes) {
    files.Put(name, bytes);
    auto f = std::make_unique<WaveFile>(std::make_unique<RiffChunkIo>(&files), kModeRead);
    f->SetFileName(name.c_str());
    return f;
  }
};

const WaveFormat kStereo22 = PcmFormat(2, 22050, 16);

TEST_F(FileFixture, SixteenByteFormatChunkReadsAsEighteen) {
  auto f = Reader("a.wav", MakeWav(kStereo22, std::vector<uint8_t>(400, 1), 16));
  ASSERT_TRUE(f->Open());
  uint32_t size = 0;
  const WaveFormat* fmt = f->GetFormat(&size);
  ASSERT_NE(fmt, nullptr);
  EXPECT_EQ(size, 18u);
  EXPECT_EQ(fmt->cbSize, 0);
  EXPECT_EQ(fmt->samplesPerSec, 22050u);
  EXPECT_EQ(f->GetDataSize(), 400u);
  // Automatic I/O buffer: a quarter of the bytes per second.
  EXPECT_EQ(f->GetIoBufferSize(), 88200u / 4);
}

TEST_F(FileFixture, ChunksBeforeAndAfterDataAreSkipped) {
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", FormatBytes(kStereo22, 16));
  PutChunk(chunks, "LIST", std::vector<uint8_t>(33, 'x'));  // odd: padded
  PutChunk(chunks, "data", std::vector<uint8_t>(10, 7));
  PutChunk(chunks, "junk", std::vector<uint8_t>(64, 9));
  auto f = Reader("list.wav", Riff(chunks));
  ASSERT_TRUE(f->Open());
  EXPECT_EQ(f->GetDataSize(), 10u);
  // Reading near the end of data returns only what is left, never the chunk behind it.
  std::vector<uint8_t> buf(100, 0);
  const SeekOffset six{kSeekBytes, 6};
  f->Seek(&six, 0);
  EXPECT_EQ(f->Read(buf.data(), 100), 4u);
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(f->Read(buf.data(), 100), 0u);
}

TEST_F(FileFixture, FormatLaterThanDataIsFound) {
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "data", std::vector<uint8_t>(8, 3));
  PutChunk(chunks, "fmt ", FormatBytes(kStereo22, 18));
  auto f = Reader("late.wav", Riff(chunks));
  ASSERT_TRUE(f->Open());
  EXPECT_EQ(f->GetDataSize(), 8u);
}

TEST_F(FileFixture, DamagedLayoutsDoNotOpen) {
  std::vector<uint8_t> noData, noFmt, shortFmt, cdxa, hugeFmt, fmt14;
  PutChunk(noData, "fmt ", FormatBytes(kStereo22, 16));
  PutChunk(noFmt, "data", std::vector<uint8_t>(8));
  PutChunk(shortFmt, "fmt ", FormatBytes(kStereo22, 16));
  shortFmt.resize(8 + 10);  // the chunk claims 16 bytes, the file holds 10
  PutChunk(hugeFmt, "fmt ", FormatBytes(kStereo22, 16));
  hugeFmt[4] = 0xFF, hugeFmt[5] = 0xFF, hugeFmt[6] = 0xFF, hugeFmt[7] = 0x7F;
  PutChunk(fmt14, "fmt ", FormatBytes(kStereo22, 14));  // no bits per sample
  PutChunk(fmt14, "data", std::vector<uint8_t>(8));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"no RIFF", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"not WAVE", Riff(noFmt, "AVI ")},
      {"no data", Riff(noData)},
      {"no fmt", Riff(noFmt)},
      {"short fmt", Riff(shortFmt)},
      {"huge fmt", Riff(hugeFmt)},
      {"14-byte fmt", Riff(fmt14)},
      {"truncated header", {'R', 'I', 'F', 'F', 4, 0}},
  };
  for (const Case& c : cases) {
    auto f = Reader("bad.wav", c.bytes);
    EXPECT_FALSE(f->Open()) << c.what;
    EXPECT_EQ(f->GetOpenState(), 0) << c.what;
  }
  auto missing = std::make_unique<WaveFile>(std::make_unique<RiffChunkIo>(&files), kModeRead);
  EXPECT_FALSE(missing->SetFileName("/no/such/dir/missing.wav"));
  EXPECT_FALSE(missing->Open());
}

TEST_F(FileFixture, DataDeclaredBeyondTheFileEndsWhereTheFileDoes) {
  // A data chunk followed by another chunk inside the file keeps its declared size.
  std::vector<uint8_t> withTail;
  PutChunk(withTail, "fmt ", FormatBytes(kStereo22, 16));
  PutChunk(withTail, "data", std::vector<uint8_t>(400, 1));
  PutChunk(withTail, "junk", std::vector<uint8_t>(20, 9));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t declared, present;
  } cases[] = {
      {"10000 declared", MakeWav(kStereo22, std::vector<uint8_t>(400, 1)), 10000, 400},
      {"2 GiB declared", MakeWav(kStereo22, std::vector<uint8_t>(100, 1)), 0x7FFFFFF0, 100},
      {"one byte cut", MakeWav(kStereo22, std::vector<uint8_t>(8, 1)), 9, 8},
      {"exact, more chunks behind", Riff(withTail), 400, 400},
  };
  for (Case& c : cases) {
    // The data chunk's size field: bytes 40 to 43, in front of the data at 44.
    for (int i = 0; i < 4; ++i) c.bytes[40 + i] = uint8_t(c.declared >> (8 * i));
    auto f = Reader("long.wav", c.bytes);
    ASSERT_TRUE(f->Open()) << c.what;
    EXPECT_EQ(f->GetDataSize(), c.present) << c.what;
    std::vector<uint8_t> buf(1000);
    uint32_t total = 0;
    for (uint32_t n; (n = f->Read(buf.data(), 64)) > 0;) total += n;
    EXPECT_EQ(total, c.present) << c.what;
    const SeekOffset far{kSeekBytes, 100000};
    EXPECT_EQ(f->Seek(&far, 0), f->DataStart() + c.present) << c.what;
  }
}

TEST_F(FileFixture, ExtraBytesCannotClaimMoreThanTheChunk) {
  WaveFormat f = kStereo22;
  f.cbSize = 5000;  // the chunk holds 18 bytes only
  auto file = Reader("cb.wav", MakeWav(f, std::vector<uint8_t>(4), 18));
  ASSERT_TRUE(file->Open());
  uint32_t size = 0;
  EXPECT_EQ(file->GetFormat(&size)->cbSize, 0);
  EXPECT_EQ(size, 18u);
}

TEST_F(FileFixture, SeekingInMillisecondsFramesAndBytes) {
  auto f = Reader("seek.wav", MakeWav(kStereo22, std::vector<uint8_t>(200000)));
  ASSERT_TRUE(f->Open());
  const uint32_t start = f->DataStart();
  const SeekOffset second{kSeekMs, 1000}, frames{kSeekFrames, 10}, back{kSeekBytes, -4};
  EXPECT_EQ(f->Seek(&second, 0), start + 88200);
  EXPECT_EQ(f->Seek(&frames, 1), start + 88200 + 40);
  EXPECT_EQ(f->Seek(&back, 2), start + 200000 - 4);
  EXPECT_EQ(f->Seek(nullptr, 0), start);
  // Milliseconds divide before the block align: 1 ms at 22050 Hz is 22 frames.
  const SeekOffset oneMs{kSeekMs, 1};
  EXPECT_EQ(f->Seek(&oneMs, 0), start + 22 * 4);
  // Positions stay inside the sample data.
  const SeekOffset far{kSeekBytes, 1 << 30};
  EXPECT_EQ(f->Seek(&far, 0), start + 200000);
  f->Close();
  EXPECT_EQ(f->Seek(&second, 0), 0u);

  // The most distant seeks in a file of the widest frames at the highest rate stay exact
  // arithmetic (no overflow) and end at the edges of the data.
  WaveFormat wide = PcmFormat(2, 384000, 16);
  wide.blockAlign = 65535;
  auto w = Reader("wide.wav", MakeWav(wide, std::vector<uint8_t>(1000)));
  ASSERT_TRUE(w->Open());
  const SeekOffset before{kSeekMs, INT32_MIN}, after{kSeekMs, INT32_MAX};
  EXPECT_EQ(w->Seek(&before, 2), w->DataStart());
  EXPECT_EQ(w->Seek(&after, 0), w->DataStart() + 1000);
}

TEST_F(FileFixture, ModeAndFormatAreFixedWhileOpen) {
  auto f = Reader("m.wav", MakeWav(kStereo22, std::vector<uint8_t>(16)));
  ASSERT_TRUE(f->Open());
  EXPECT_FALSE(f->Open());  // already open
  EXPECT_FALSE(f->SetMode(kModeWrite));
  EXPECT_FALSE(f->SetFormat(&kStereo22));
  EXPECT_FALSE(f->SetIoBufferSize(4096));
  EXPECT_TRUE(f->Close());
  EXPECT_TRUE(f->Close());  // closing a closed file succeeds
  EXPECT_TRUE(f->SetMode(kModeThird));
  EXPECT_FALSE(f->Open());  // the third mode never opens
}

TEST(WaveFileWriteTest, RecordedFileHasCorrectSizesAfterClose) {
  const auto path = std::filesystem::temp_directory_path() / "ostrel32_record_test.wav";
  {
    WaveFile w(std::make_unique<RiffChunkIo>(), kModeWrite);
    w.SetFileName(path.string().c_str());
    const WaveFormat f = PcmFormat(1, 11025, 8);
    ASSERT_TRUE(w.SetFormat(&f));
    ASSERT_TRUE(w.Open());
    std::vector<uint8_t> a(1000, 1), b(333, 2);
    EXPECT_EQ(w.Write(a.data(), 1000), 1000u);
    EXPECT_EQ(w.Write(b.data(), 333), 333u);
    EXPECT_EQ(w.Seek(nullptr, 0), w.GetPosition());  // write mode: no move
    EXPECT_EQ(w.GetDataSize(), 1333u);
    ASSERT_TRUE(w.Close());
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::filesystem::remove(path);
  // RIFF(4) size(4) WAVE(4) fmt(4) 18(4) format(18) data(4) size(4) samples(1333) pad(1)
  ASSERT_EQ(bytes.size(), 12u + 8 + 18 + 8 + 1333 + 1);
  EXPECT_EQ(GetU32(bytes, 4), uint32_t(bytes.size() - 8));
  EXPECT_EQ(GetU32(bytes, 12), FourCC('f', 'm', 't', ' '));
  EXPECT_EQ(GetU32(bytes, 16), 18u);
  EXPECT_EQ(GetU32(bytes, 38), FourCC('d', 'a', 't', 'a'));
  EXPECT_EQ(GetU32(bytes, 42), 1333u);
  EXPECT_EQ(bytes[46], 1);
  EXPECT_EQ(bytes[46 + 1332], 2);

  // And it reads back.
  MemoryFiles files;
  files.Put("r.wav", bytes);
  WaveFile r(std::make_unique<RiffChunkIo>(&files), kModeRead);
  EXPECT_TRUE(r.SetFileName("r.wav"));
  ASSERT_TRUE(r.Open());
  EXPECT_EQ(r.GetDataSize(), 1333u);
  EXPECT_EQ(r.GetFormat()->samplesPerSec, 11025u);
}

}  // namespace
}  // namespace ostrel
