// Saving and loading song files: layout, round trips, versions, damaged files, repair,
// failed saves, and the questions and messages on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "files/song_file.h"
#include "song/block_store.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"
#include "song_fixture.h"

namespace nv::test {
namespace {

// Offsets in a saved file: the file head, then chunks A and B (each a chunk head and a header
// body), then the voices chunk (chunk head and voice area), then the block records.
constexpr size_t kChunkA = kFileHeadSize;
constexpr size_t kChunkB = kChunkA + kChunkHeadSize + kFileHeaderSize;
constexpr size_t kChunkVoices = kChunkB + kChunkHeadSize + kFileHeaderSize;
constexpr size_t kFirstBlock = kChunkVoices + kChunkHeadSize + kVoiceAreaSize;

using Entry = RecordingMessages::Entry;

// With nothing in the store, the file holds only the head, the three chunks and the end mark.
TEST_F(SongFileTest, EmptyStoreSavesAsHeadChunksAndEndMark) {
  ASSERT_EQ(SaveSong(Path("empty.sng").c_str()), 0);
  Bytes f = ReadBytes(Path("empty.sng"));
  ASSERT_EQ(f.size(), kEmptySongFileSize);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0x04, 0x10}));  // 1040 big-endian
  // Both header chunks begin with a zero word followed by 316. Their body carries the format mark
  // 99 at byte 6.
  for (size_t at : {kChunkA, kChunkB}) {
    EXPECT_EQ(Get16(f, at), 0);
    EXPECT_EQ(Get16(f, at + 2), 316);
    EXPECT_EQ(Get16(f, at + 4 + 6), 99) << "format mark at file offset 6";
  }
  // The voices chunk begins with a zero word followed by 230.
  EXPECT_EQ(Get16(f, kChunkVoices), 0);
  EXPECT_EQ(Get16(f, kChunkVoices + 2), 230);
  // No blocks are stored, so the first block record position holds 0xFFFF, the end mark.
  EXPECT_EQ(Get16(f, kFirstBlock), 0xFFFF);
}

TEST_F(SongFileTest, HeaderFieldsLandAtTheirFileOffsets) {
  SongHeader h{};
  // Each entry gives a record offset, a file offset, a width and a value. For example, 4 bytes at
  // record offset 34 must reach file offset 30. The record and file layouts differ, so most file
  // offsets lie below their record offsets.
  struct Field { int record, file, width; uint32_t value; } fields[] = {
      {10, 6, 2, 99}, {16, 12, 2, 0x1111}, {18, 14, 2, 0x2222}, {20, 16, 2, 0x3333},
      {22, 18, 2, 0x4444}, {25, 21, 2, 0x5555}, {33, 29, 1, 16}, {34, 30, 4, 0xA1B2C3D4},
      {108, 96, 2, 1}, {160, 140, 2, 0x0102}, {162, 142, 2, 0x0304}, {164, 144, 2, 0x0506},
      {166, 146, 1, 7}, {167, 147, 2, 100}, {215, 191, 1, 80}, {216, 192, 1, 81}, {217, 193, 1, 82}};
  for (const Field& fd : fields) std::memcpy(HdrBytes(h) + fd.record, &fd.value, fd.width);
  uint8_t file[kFileHeaderSize];
  HeaderToFile(HdrBytes(h), file);
  for (const Field& fd : fields) {
    uint32_t got = 0;
    std::memcpy(&got, file + fd.file, fd.width);
    EXPECT_EQ(got, fd.value) << "record offset " << fd.record;
  }
}

TEST_F(SongFileTest, HeaderNarrowingWideningAndReservedPlaces) {
  SongHeader h;
  // Every byte starts as 0xEE. Any byte that a conversion does not write keeps that value and
  // stands out.
  std::memset(&h, 0xEE, sizeof h);
  SetHdrU32(h, 72, static_cast<uint32_t>(-5));      // signed, narrowed
  SetHdrU32(h, 189, 0x00012345);                      // signed, loses its high half
  SetHdrU32(h, 112, 0xFFFF8001);                      // unsigned: widened with zeros
  SetHdrU32(h, 240, 0xFFFFFFFF);                      // flags: bits 0..4 only
  SetHdrU8(h, 24, 0xFF);                              // bit 0 only
  uint8_t file[kFileHeaderSize];
  HeaderToFile(HdrBytes(h), file);
  // The reserved file bytes are written as 0 whatever the record holds around them.
  for (int off : {27, 34, 57, 159, 162, 183, 186}) EXPECT_EQ(file[off], 0) << "reserved " << off;
  // Record byte 24 becomes file byte 20, and only bit 0 of 0xFF survives, which gives 1.
  EXPECT_EQ(file[20], 1);
  SongHeader back;
  HeaderFromFile(file, HdrBytes(back));
  // Narrowed signed values come back sign-extended: −5 comes back as −5, while 0x00012345 keeps
  // only 0x2345. The unsigned 0xFFFF8001 is widened with zeros to 0x8001, and the flags keep bits
  // 0..4, which gives 0x1F.
  EXPECT_EQ(static_cast<int32_t>(HdrU32(back, 72)), -5);
  EXPECT_EQ(HdrU32(back, 189), 0x2345u);
  EXPECT_EQ(HdrU32(back, 112), 0x8001u);
  EXPECT_EQ(HdrU32(back, 240), 0x1Fu);
  EXPECT_EQ(HdrU8(back, 24), 1);
  for (int off : {31, 38, 61, 179, 182, 207, 210}) EXPECT_EQ(HdrU8(back, off), 0) << off;
  // HeaderFromFile leaves these record bytes alone, so they still hold the 0xEE fill from before
  // the conversion.
  EXPECT_EQ(HdrU8(back, 345), 0xEE);
  EXPECT_EQ(HdrU16(back, 238), 0xEEEE);  // behind the narrowed fields, bytes stay in place
}

TEST_F(SongFileTest, SaveLoadSaveIsByteIdenticalWithIdGaps) {
  // This song is built with gaps in its block ids. The round trip must keep every id where it was,
  // not pack them together.
  BuildSong(3, 6, true);
  auto before = Blocks();
  ASSERT_EQ(SaveSong(Path("a.sng").c_str()), 0);
  // A successful save clears the modified mark.
  EXPECT_EQ(+HeaderA().modified, 0u);
  ResetSongGlobals();
  ASSERT_EQ(LoadSong(Path("a.sng").c_str()), 0);
  EXPECT_EQ(Blocks(), before);  // same ids, same bytes
  EXPECT_EQ(CheckDataIntegrity(), "");
  EXPECT_EQ(Voices().voiceCount, 3);
  ASSERT_EQ(SaveSong(Path("b.sng").c_str()), 0);
  EXPECT_EQ(ReadBytes(Path("a.sng")), ReadBytes(Path("b.sng")));
  // The gaps are free ids again, handed out by the next allocation.
  BlockStoreStats s = BLK_Stats();
  EXPECT_NE(s.freeHead, 0);
  uint16_t reused = BLK_Alloc(6);
  EXPECT_LT(reused, s.nextUnused);
}

TEST_F(SongFileTest, LargeBlocksCrossTheReadBuffer) {
  BuildSong(1, 1, false);
  // One block of the largest size and one of 29999 bytes are too big to fit the read buffer in one
  // piece. The varying pattern in the first block makes any misplaced piece show up in the
  // comparison.
  uint16_t big = BLK_Alloc(kMaxBlockSize), big2 = BLK_Alloc(29999);
  for (int i = 0; i < kMaxBlockSize; ++i) BLK_Ptr(big)[i] = static_cast<uint8_t>(i * 7);
  std::memset(BLK_Ptr(big2), 0x5A, BLK_Size(big2));
  auto before = Blocks();
  ASSERT_EQ(SaveSong(Path("big.sng").c_str()), 0);
  ResetSongGlobals();
  ASSERT_EQ(LoadSong(Path("big.sng").c_str()), 0);
  EXPECT_EQ(Blocks(), before);
}

class VersionTest : public SongFileTest {
 protected:
  // Saved builds a song of 2 voices with 3 bars, saves it and empties the store, then returns the
  // file bytes for a test to alter.
  Bytes Saved() {
    BuildSong(2, 3, false);
    EXPECT_EQ(SaveSong(Path("v.sng").c_str()), 0);
    ResetSongGlobals();
    return ReadBytes(Path("v.sng"));
  }
};

TEST_F(VersionTest, VersionsFrom1000To1040LoadOthersAreRefused) {
  Bytes f = Saved();
  struct Case { uint32_t version; int result; } cases[] = {
      {1000, 0}, {1019, 0}, {1020, 0}, {1029, 0}, {1030, 0}, {1039, 0}, {1040, 0},
      {1041, kFileNotSong}, {0xFFFFFFFF, kFileNotSong},
      {999, kFileNotSong},  // the legacy converter: this is no legacy file
      {0, kFileNotSong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ResetSongGlobals();
    platform.messages.Clear();
    PutVersion(f, c.version);
    WriteBytes(Path("v.sng"), f);
    EXPECT_EQ(LoadSong(Path("v.sng").c_str()), c.result);
    // LastLoadedVersion equals the written version only when the load succeeded.
    EXPECT_EQ(LastLoadedVersion() == c.version, c.result == 0);
    if (c.result == 0) {
      EXPECT_EQ(Voices().voiceCount, 2);
      EXPECT_EQ(CheckDataIntegrity(), "");
    } else {
      EXPECT_EQ(platform.messages.Shown(), std::vector<int>{kFileNotSong});  // string 65489
    }
  }
}

TEST_F(VersionTest, RefusedBeforeClosingKeepsTheOpenSong) {
  Bytes f = Saved();
  BuildSong(1, 2, false);
  HeaderA().modified = 0;
  auto before = Blocks();
  // Version 1041 is one above the highest accepted version, so it is refused before the open song
  // is closed. A missing file likewise leaves the song in place, and each failure shows its own
  // message, in order.
  PutVersion(f, 1041);
  WriteBytes(Path("v.sng"), f);
  EXPECT_EQ(LoadSong(Path("v.sng").c_str()), kFileNotSong);
  EXPECT_EQ(Blocks(), before);
  EXPECT_EQ(LoadSong(Path("missing.sng").c_str()), kFileNotFound);
  EXPECT_EQ(Blocks(), before);
  EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{kFileNotSong, kFileNotFound}));
}

TEST_F(VersionTest, Upgrades) {
  Bytes f = Saved();
  // Below 1040: quarter-note bars at resolution 16; below 1030: rulermark field 16 cleared.
  PutVersion(f, 1025);
  WriteBytes(Path("v.sng"), f);
  // The tuning position comes from the defaults (77 here), not from the file.
  HeaderDefaults().tuningPosition = 77;
  bool transcribe = false;
  SongFileHooks hooks;
  // The hook's second argument reports whether everything is to be transcribed, which the upgrade
  // asks for.
  hooks.afterLoad = [&](uint32_t, bool all) { transcribe = all; };
  SetSongFileHooks(hooks);
  ASSERT_EQ(LoadSong(Path("v.sng").c_str()), 0);
  EXPECT_TRUE(transcribe);
  EXPECT_EQ(HeaderA().rulerResolution, 16);
  EXPECT_EQ(+HeaderA().portSignature, 0xFFFFFFFFu);
  EXPECT_EQ(HeaderA().tuningPosition, 77);
  EXPECT_EQ(HdrU8(HeaderA(), 29), 50);
  EXPECT_EQ(HdrU16(HeaderA(), 169), 3);
  int marks = 0;
  ForEachRulermark(HeaderB().rulerHeader, [&](uint16_t id) {
    const RulermarkHeader* r = BLK_As<RulermarkHeader>(id);
    EXPECT_EQ(RulermarkDenominator(r), 4);
    EXPECT_EQ(r->divisionsPerBeat, 4);
    // Every rulermark is resized to the 4/4 size for its own number of tempo changes. There are 3
    // marks, one for each bar.
    EXPECT_EQ(BLK_Size(id), BlkRoundSize(RulermarkSize(4, 4, r->tempoChanges)));
    EXPECT_EQ(+r->field16, 0u);
    EXPECT_EQ(BLK_As<TimeSigRecord>(r->timeSig)->denominator, 4);
    ++marks;
    return true;
  });
  EXPECT_EQ(marks, 3);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(VersionTest, Below1020VoicesGrowTo49Bytes) {
  // A song whose voices were saved in 30 bytes, as before version 1020.
  BuildSong(2, 2, false);
  std::vector<uint16_t> voices;
  ForEachVoice([&](uint16_t id) {
    voices.push_back(id);
    return true;
  });
  // Shrinking the voices to 30 bytes and stamping version 1010 imitates a file from before 1020.
  for (uint16_t id : voices) ASSERT_EQ(BLK_Resize(id, 30), 0);
  ASSERT_EQ(SaveSong(Path("old.sng").c_str()), 0);
  Bytes f = ReadBytes(Path("old.sng"));
  PutVersion(f, 1010);
  WriteBytes(Path("old.sng"), f);
  ResetSongGlobals();
  ASSERT_EQ(LoadSong(Path("old.sng").c_str()), 0);
  // Each voice grows to at least a full VoiceBlock. The new part is filled with no loop, bank 0
  // and flag bits 0x0C set.
  for (uint16_t id : voices) {
    ASSERT_GE(BLK_Size(id), sizeof(VoiceBlock));
    const VoiceBlock* v = BLK_As<VoiceBlock>(id);
    EXPECT_EQ(v->loopByte, kNoLoop);
    EXPECT_EQ(+v->bank, 0);
    EXPECT_EQ(v->flags & 0x0C, 0x0C);
  }
  EXPECT_EQ(HeaderA().volumeScale, 100);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

// --- damaged files ---

class DamagedFileTest : public SongFileTest {
 protected:
  // Every damaged-file test starts from the saved bytes of a 3-voice, 4-bar song with an empty
  // store. `measure` is reached by stepping twice from voice 3's first measure, so it is bar 3 of
  // voice 3.
  void SetUp() override {
    SongFileTest::SetUp();
    BuildSong(3, 4, false);
    ForEachVoice([&](uint16_t id) {
      voices.push_back(id);
      return true;
    });
    measure = BLK_As<VoiceBlock>(voices[2])->firstMeasure;
    measure = BLK_As<MeasureHeader>(measure)->next;
    measure = BLK_As<MeasureHeader>(measure)->next;  // voice 3, bar 3
    ASSERT_EQ(SaveSong(Path("good.sng").c_str()), 0);
    good = ReadBytes(Path("good.sng"));
    ResetSongGlobals();
  }
  // The message log is cleared before each load, so Questions and Shown count only that load.
  int Load(const Bytes& f) {
    WriteBytes(Path("bad.sng"), f);
    platform.messages.entries.clear();
    return LoadSong(Path("bad.sng").c_str());
  }
  std::vector<uint16_t> voices;
  uint16_t measure = 0;
  Bytes good;
};

TEST_F(DamagedFileTest, CutShort) {
  // Below kChunkA the file is refused before the open song is closed. Only cuts that fall inside
  // the block records ask the repair question, and the queued Cancel turns that into kFileNotSong.
  // A cut inside the voices chunk gives kFileFailed instead.
  struct Case { size_t keep; int result; bool asksRepair; } cases[] = {
      {0, kFileNotSong, false},           {7, kFileNotSong, false},
      {kChunkA + 100, kFileNotSong, false}, {kChunkB + 3, kFileNotSong, false},
      {kChunkVoices + 50, kFileFailed, false}, {kFirstBlock, kFileNotSong, true},
      {good.size() - 1, kFileNotSong, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    platform.messages.answers = {kAnswerCancel};
    int r = Load(Bytes(good.begin(), good.begin() + static_cast<long>(c.keep)));
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(Questions(kStrRepairQuestion), c.asksRepair ? 1 : 0);
    if (c.keep >= kChunkA) {
      // The open song was closed: an empty song is left.
      EXPECT_EQ(Voices().voiceCount, 0);
      EXPECT_EQ(BLK_First(), kEndMark);
    }
  }
  // A damaged file is reported as one, never as memory running out.
  bool oom = false;
  for (const auto& e : platform.messages.entries) oom |= e.kind == Entry::OutOfMemory;
  EXPECT_FALSE(oom);
}

TEST_F(DamagedFileTest, MemoryRunningOutWhileReadingBlocksIsReportedAsSuch) {
  // With no memory the store cannot hold the blocks, so the load ends with kFileNoMemory and an
  // out-of-memory message.
  platform.machine.memory = 0;  // the store cannot make pages
  platform.messages.answers = {kAnswerCancel};
  EXPECT_EQ(Load(good), kFileNoMemory);
  bool oom = false;
  for (const auto& e : platform.messages.entries) oom |= e.kind == Entry::OutOfMemory;
  EXPECT_TRUE(oom);
}

TEST_F(DamagedFileTest, ChunkWhoseFirstWordIsNotZeroFails) {
  // A nonzero first word in any of the three chunks makes the load fail and leaves an empty song.
  for (size_t at : {kChunkA, kChunkB, kChunkVoices}) {
    Bytes f = good;
    Put16(f, at, 1);
    EXPECT_NE(Load(f), 0) << at;
    EXPECT_EQ(Voices().voiceCount, 0);
  }
}

TEST_F(DamagedFileTest, WrongFormatMark) {
  Bytes f = good;
  // The format mark lives at byte 6 of chunk A's body, and 98 is not accepted.
  Put16(f, kChunkA + 4 + 6, 98);
  EXPECT_EQ(Load(f), kFileNotSong);
  EXPECT_EQ(platform.messages.Shown(), std::vector<int>{kFileNotSong});
}

TEST_F(DamagedFileTest, BadBlockRecordsAskForRepair) {
  // A block record is an id and a size word (at +2), followed by the block's bytes. Both a zero
  // size and 58117 ask the repair question, and Cancel refuses the file.
  size_t at = BlockRecordAt(good, measure);
  struct Case { const char* what; uint16_t size; } cases[] = {{"size 0", 0}, {"size 58117", 58117}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = good;
    Put16(f, at + 2, c.size);
    platform.messages.answers = {kAnswerCancel};
    EXPECT_EQ(Load(f), kFileNotSong);
    EXPECT_EQ(Questions(kStrRepairQuestion), 1);
  }
  // The copy goes in just before the final two bytes, the end mark, so it is read as one more
  // record with an id already taken.
  Bytes dup = good;  // a block record twice: the second cannot take its id
  dup.insert(dup.end() - 2, good.begin() + static_cast<long>(at),
             good.begin() + static_cast<long>(at + 4 + Get16(good, at + 2)));
  platform.messages.answers = {kAnswerCancel};
  EXPECT_EQ(Load(dup), kFileNotSong);
}

TEST_F(DamagedFileTest, MissingMeasureIsRepairedByCuttingTheVoice) {
  // With the block gone but the end mark intact, the file reads without error. So nothing is
  // asked, and only the check notices that bar 3 of voice 3 is missing.
  Bytes f = WithoutBlock(good, measure);
  // Without a read error nothing is asked; the check finds the hole.
  EXPECT_EQ(Load(f), 0);
  EXPECT_EQ(CheckDataIntegrity(), kFaultVertical);
  // Cut short inside the block records, the repair question comes; OK repairs.
  Bytes cut = f;
  // Dropping one byte breaks the end mark, which is a read error. OK then cuts voice 3 down to the
  // 2 measures before the hole, and the repaired song is not marked modified.
  cut.resize(cut.size() - 1);
  platform.messages.answers = {kAnswerOk};
  EXPECT_EQ(Load(cut), 0);
  EXPECT_EQ(Questions(kStrRepairQuestion), 1);
  EXPECT_EQ(CheckDataIntegrity(), "");
  EXPECT_EQ(+BLK_As<VoiceBlock>(voices[2])->measureCount, 2u);
  EXPECT_EQ(+HeaderA().modified, 0u);
}

TEST_F(DamagedFileTest, MissingVoiceCutsTheListAndFailsTheRepair) {
  // Losing a voice as well as the end mark breaks the voice list. The repair cannot rebuild it, so
  // the song is closed and the load refused.
  Bytes f = WithoutBlock(good, voices[1]);
  f.resize(f.size() - 2);  // and no end mark: a read error
  platform.messages.answers = {kAnswerOk};
  EXPECT_EQ(Load(f), kFileNotSong);
  EXPECT_EQ(Voices().voiceCount, 0);  // the repair failed: an empty song
}

TEST_F(DamagedFileTest, MissingRulermarkIsMadeAgain) {
  // The good file is loaded first only to learn the ids of the first two rulermarks.
  ASSERT_EQ(LoadSong(Path("good.sng").c_str()), 0);
  uint16_t first = BLK_As<RulerHeader>(HeaderB().rulerHeader)->firstRulermark;
  uint16_t second = BLK_As<RulermarkHeader>(first)->next;
  ResetSongGlobals();
  Bytes f = WithoutBlock(good, second);
  f.resize(f.size() - 2);
  platform.messages.answers = {kAnswerOk};
  EXPECT_EQ(Load(f), 0);
  EXPECT_EQ(CheckDataIntegrity(), "");
  // The repair makes the missing mark again under its old id, so the first mark links to it and
  // the song keeps 4 bars.
  EXPECT_EQ(BLK_As<RulermarkHeader>(first)->next, second);
  EXPECT_EQ(+Voices().barCount, 4u);
}

TEST_F(DamagedFileTest, BrokenLinksLoadAndTheCheckNamesThem) {
  // The ring: bar 3's measure of voice 3 names itself below.
  Bytes ring = good;
  // +4 skips the id and size words. Writing the measure's own id at data byte 4 makes it link to
  // itself, and the check reports a vertical fault.
  Put16(ring, BlockRecordAt(good, measure) + 4 + 4, measure);
  EXPECT_EQ(Load(ring), 0);
  EXPECT_EQ(CheckDataIntegrity(), kFaultVertical);
  // The previous link of the same measure names the voice's first measure.
  Bytes prev = good;
  // Data byte 6 holds the previous link. Pointing it at id 1 instead of bar 2's measure is
  // reported as an invalid previous measure.
  Put16(prev, BlockRecordAt(good, measure) + 4 + 6, 1);
  EXPECT_EQ(Load(prev), 0);
  EXPECT_EQ(CheckDataIntegrity(), kFaultPrevMeasure);
}

// --- saving ---

TEST_F(SongFileTest, FailedSaveLeavesTheOldFile) {
  BuildSong(2, 3, false);
  ASSERT_EQ(SaveSong(Path("song.sng").c_str()), 0);
  Bytes old = ReadBytes(Path("song.sng"));
  BuildSong(3, 8, true);  // a bigger song, not yet saved
  // The hook fails every write that reaches past failAt, so the save breaks at the very start,
  // after 8 bytes, or partway through. Each time the old file must survive unchanged and the song
  // stay marked modified.
  for (size_t failAt : {size_t{0}, size_t{8}, size_t{2000}}) {
    SongFileHooks hooks;
    hooks.failWrite = [&](size_t at, size_t n) { return at + n > failAt; };
    SetSongFileHooks(hooks);
    EXPECT_EQ(SaveSong(Path("song.sng").c_str()), kFileFailed);
    EXPECT_EQ(ReadBytes(Path("song.sng")), old);
    EXPECT_NE(+HeaderA().modified, 0u);
  }
  // Nothing is left beside it.
  int files = 0;
  // Only song.sng may remain in the directory, with no partial or side file left next to it.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // A path that cannot be created.
  ResetSongFileHooks();
  EXPECT_EQ(SaveSong(Path("no/such/dir.sng").c_str()), kFileFailed);
}

TEST_F(SongFileTest, CorruptSongAsksBeforeSaving) {
  BuildSong(1, 2, false);
  uint16_t first = BLK_As<VoiceBlock>(HeaderB().voice)->firstMeasure;
  // A zero event count and a cleared previous link make the check fail. The save then asks first,
  // and the question text names the fault it found.
  BLK_As<MeasureHeader>(first)->eventCount = 0;  // records no longer add up...
  BLK_As<MeasureHeader>(BLK_As<MeasureHeader>(first)->next)->prev = 0;  // ...and a bad link
  // Cancel aborts the save before any file is created. OK writes the file anyway, with the corrupt
  // data as it is.
  platform.messages.answers = {kAnswerCancel};
  EXPECT_EQ(SaveSong(Path("c.sng").c_str()), kFileCancelled);
  EXPECT_FALSE(std::filesystem::exists(Path("c.sng")));
  const Entry& ask = platform.messages.entries.back();
  EXPECT_EQ(ask.kind, Entry::TextQuestion);
  EXPECT_EQ(ask.caption, "Warning -- Change File Name");
  EXPECT_EQ(ask.source.rfind("Music data corrupted:\n  Invalid Previous Measure\n\nTo fix data", 0), 0u);
  EXPECT_NE(ask.source.find("CANCEL to change filename."), std::string::npos);
  platform.messages.answers = {kAnswerOk};
  EXPECT_EQ(SaveSong(Path("c.sng").c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("c.sng")));
}

// --- the load around the file ---

TEST_F(SongFileTest, ModifiedSongIsOfferedForSavingFirst) {
  BuildSong(1, 1, false);
  ASSERT_EQ(SaveSong(Path("x.sng").c_str()), 0);
  // A modified song makes the load offer to save it first. Cancel ends the load at that point, and
  // Yes runs the save hook once before loading.
  HeaderA().modified = 1;
  platform.messages.answers = {kAnswerCancel};
  EXPECT_EQ(LoadSong(Path("x.sng").c_str()), kFileCancelled);
  EXPECT_EQ(Questions(kStrSaveChanges), 1);
  int saved = 0;
  SongFileHooks hooks;
  hooks.saveCurrentSong = [&] { return ++saved, 0; };
  SetSongFileHooks(hooks);
  platform.messages.answers = {kAnswerYes};
  EXPECT_EQ(LoadSong(Path("x.sng").c_str()), 0);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(+HeaderA().modified, 0u);
}

TEST_F(SongFileTest, MidiFilesGoToTheImport) {
  // A minimal format-0 MIDI file with one track at 96 ticks a quarter, holding one C4 quarter
  // note. The default import turns it into one voice.
  Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,  // format 0, 1 track, 96 tpq
                'M', 'T', 'r', 'k', 0, 0, 0, 12,
                0x00, 0x90, 0x3C, 0x64,   // note-on C4
                0x60, 0x80, 0x3C, 0x40,   // note-off a quarter later
                0x00, 0xFF, 0x2F, 0x00};  // end of track
  WriteBytes(Path("m.mid"), midi);
  EXPECT_EQ(LoadSong(Path("m.mid").c_str()), 0);
  EXPECT_EQ(Voices().voiceCount, 1);
  std::string imported;
  SongFileHooks hooks;
  // A replaced import hook receives the path, and its result, −4 here, is returned by LoadSong
  // unchanged.
  hooks.importMidi = [&](const char* p) { return imported = p, -4; };
  SetSongFileHooks(hooks);
  EXPECT_EQ(LoadSong(Path("m.mid").c_str()), -4);
  EXPECT_EQ(imported, Path("m.mid"));
}

TEST_F(SongFileTest, ChangedPortsAreMappedAndTheSongMarkedModified) {
  BuildSong(3, 1, false);
  int index = 0;
  ForEachVoice([&](uint16_t id) {
    // The voices are given ports 0, 2 and 4, and the file is saved under signature 0x1234.
    BLK_As<VoiceBlock>(id)->port = static_cast<uint8_t>(index++ * 2);  // ports 0, 2, 4
    return true;
  });
  SongFileHooks hooks;
  hooks.portSignature = [] { return 0x1234u; };
  SetSongFileHooks(hooks);
  ASSERT_EQ(SaveSong(Path("p.sng").c_str()), 0);
  ResetSongGlobals();
  // On load the signature differs and only 3 ports exist. Ports 0 and 2 are kept, port 4 is
  // cleared to kNotSetU8, one message is shown, the song is marked modified and it takes the new
  // signature.
  hooks.portSignature = [] { return 0x9999u; };
  hooks.portCount = [] { return 3; };
  hooks.portMapped = [] { return true; };
  SetSongFileHooks(hooks);
  platform.messages.Clear();
  ASSERT_EQ(LoadSong(Path("p.sng").c_str()), 0);
  std::vector<int> ports;
  ForEachVoice([&](uint16_t id) {
    ports.push_back(BLK_As<VoiceBlock>(id)->port);
    return true;
  });
  EXPECT_EQ(ports, (std::vector<int>{0, 2, kNotSetU8}));
  EXPECT_EQ(platform.messages.Shown(), std::vector<int>{kStrPortsChanged});
  EXPECT_NE(+HeaderA().modified, 0u);
  EXPECT_EQ(+HeaderA().portSignature, 0x9999u);
}

}  // namespace
}  // namespace nv::test
