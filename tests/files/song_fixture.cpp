/*
 * Supplies the song file tests with raw file bytes, little-endian 16-bit access, a big-endian
 * version field, and the offset of a block's record in a saved file. It also builds an in-memory
 * song through the song API and provides a fixture that resets song state around each test.
 * BlockRecordAt walks records laid out as id, length and payload after the fixed heads, and
 * WithoutBlock cuts one of them out. BuildSong writes into the global song state that SetUp
 * resets, and Blocks and Questions read that state and the fake platform's message log afterwards.
 */
#include "song_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv::test {

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Little-endian with no bounds check: v = 0x1234 gives b[at] = 0x34 and b[at+1] = 0x12, so at + 1
// must be inside b.
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Big-endian into bytes 4 to 7: byte 4 gets the top byte (shift 24) and byte 7 the lowest (shift
// 0), so b needs at least 8 bytes.
void PutVersion(Bytes& b, uint32_t version) {
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(version >> (24 - 8 * i));
}

size_t BlockRecordAt(const Bytes& file, uint16_t id) {
  // Block records start after the file head, two chunk heads each followed by a file header, one
  // more chunk head and the voice area.
  size_t at = kFileHeadSize + 2 * (kChunkHeadSize + kFileHeaderSize) + kChunkHeadSize + kVoiceAreaSize;
  // Needs 2 bytes for the id; a length running past the end pushes at beyond the size and ends the
  // scan.
  while (at + 2 <= file.size()) {
    uint16_t rid = Get16(file, at);
    if (rid == kEndMark) return 0;
    if (rid == id) return at;
    // Each record is a 4-byte id and length followed by that many bytes: a record at 100 with
    // length 10 puts the next one at 114.
    at += 4 + Get16(file, at + 2);
  }
  return 0;
}

Bytes WithoutBlock(const Bytes& file, uint16_t id) {
  size_t at = BlockRecordAt(file, id);
  // EXPECT only records the failure, so an absent block returns an unchanged copy.
  EXPECT_NE(at, 0u) << "no block " << id;
  Bytes out = file;
  if (at) out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + 4 + Get16(file, at + 2)));
  return out;
}

// Every voice gets channel index % 16 + 1 and program index, and each of its measures gets four
// notes, a volume controller, text on even bars and sysex on the second bar.
void BuildSong(int voices, int bars, bool gaps) {
  ASSERT_EQ(NewSong(bars), 0);
  for (int v = 1; v < voices; ++v) ASSERT_NE(AddVoice(HeaderB().rulerHeader), 0);
  // Invalidated after AddVoice so that ForEachVoice sees the added voices.
  InvalidateVoiceCache();
  int index = 0;
  ForEachVoice([&](uint16_t vid) {
    VoiceBlock* v = BLK_As<VoiceBlock>(vid);
    v->channel = static_cast<uint8_t>(index % 16 + 1);
    v->program = static_cast<uint8_t>(index);
    int bar = 0;
    std::vector<uint16_t> measures;
    // Measures are collected first, so events are inserted outside the ForEachMeasure callback.
    ForEachMeasure(vid, [&](uint16_t m) {
      measures.push_back(m);
      return true;
    });
    for (uint16_t m : measures) {
      for (int k = 0; k < 4; ++k) {
        NoteEvent n;
        // Times 0, 96, 192 and 288 with pitch 60 + k + index, so voice 1 gets pitches 61 to 64.
        MakeNote(&n, 60 + k + index, index % 16, static_cast<uint16_t>(k * 96), 90, 100, 64);
        InsertEvent(m, n.h.time, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary);
      }
      // Controller 7 falls by one per bar: bar 0 gives 100 and bar 3 gives 97.
      MakeController(m, 0, index % 16, 7, 100 - bar);
      if (bar % 2 == 0) MakeText(m, 96, "la", 1);
      if (bar == 1) {
        const uint8_t sysex[] = {0x41, 0x10, 0x42, 0xF7};
        MakeSysex(m, 10, sysex, 4);
      }
      ++bar;
    }
    ++index;
    return true;
  });
  if (gaps) {
    // Live blocks with freed ids between them.
    uint16_t ids[10];
    // Ten blocks of sizes 6 to 15, each filled with its own byte, 0x30 + i; freeing the even ones
    // leaves ids[1], [3], [5], [7] and [9] live with freed ids between them.
    for (int i = 0; i < 10; ++i) {
      ids[i] = BLK_Alloc(6 + i);
      std::memset(BLK_Ptr(ids[i]), 0x30 + i, BLK_Size(ids[i]));
    }
    for (int i = 0; i < 10; i += 2) BLK_Free(ids[i]);
  }
  HeaderA().modified = 1;
}

void SongFileTest::SetUp() {
  ResetSongGlobals();
  ResetSongFileHooks();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // One folder per suite and test, cleared first so that leftovers from an earlier run cannot leak
  // in.
  dir_ = std::filesystem::path(::testing::TempDir()) /
         (std::string("nv_song_file_") + info->test_suite_name() + "_" + info->name());
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

void SongFileTest::TearDown() {
  ResetSongFileHooks();
  ResetSongGlobals();
  std::filesystem::remove_all(dir_);
}

std::vector<std::pair<uint16_t, Bytes>> SongFileTest::Blocks() const {
  std::vector<std::pair<uint16_t, Bytes>> out;
  // Walks BLK_First and BLK_Next until kEndMark, copying BLK_Size bytes of each block.
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id))
    out.emplace_back(id, Bytes(BLK_Ptr(id), BLK_Ptr(id) + BLK_Size(id)));
  return out;
}

int SongFileTest::Questions(uint16_t id) const {
  int n = 0;
  for (const auto& e : platform.messages.entries)
    n += e.kind == RecordingMessages::Entry::Question && e.value == id;
  return n;
}

}  // namespace nv::test
