// MIDI file export: file structure, the tracks written, initial settings at delta 0, scaled
// values, long names, and a failed export leaving an existing file alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/midi_dump.h"
#include "files/midi_export.h"
#include "files/midi_file_io.h"
#include "files/midi_import.h"
#include "midi/midi_test_util.h"
#include "song/song_header.h"

namespace nv {
namespace {

using namespace miditest;

class MidiExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ASSERT_EQ(NewSong(2), 0);
  }
  void TearDown() override {
    CloseSong();
    BLK_ResetShared();
  }
  // The bytes of track n (0 = the tempo track) of a written file.
  static Bytes TrackData(const Bytes& f, int n) {
    size_t pos = 14;
    for (int i = 0;; ++i) {
      uint32_t len = static_cast<uint32_t>(f[pos + 4] << 24 | f[pos + 5] << 16 | f[pos + 6] << 8 | f[pos + 7]);
      if (i == n) return Bytes(f.begin() + pos + 8, f.begin() + pos + 8 + len);
      pos += 8 + len;
    }
  }
  ScopedFakePlatform platform;
};

TEST_F(MidiExport, HeadAndTrackLengths) {
  Bytes f;
  ASSERT_EQ(BuildMidiFile(&f), 0);
  ASSERT_GE(f.size(), 14u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 14),
            (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0x80}));  // format 1, 2 tracks, 384
  MidiDump d = ReadMidiDump(f.data(), f.size());
  EXPECT_EQ(d.result, kMidiOk);
  EXPECT_EQ(d.chunks, 2);
  EXPECT_TRUE(d.badEnds.empty());  // every track ends with FF 2F, lengths patched right
  Bytes last = TrackData(f, 1);
  EXPECT_EQ(Bytes(last.end() - 4, last.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
}

TEST_F(MidiExport, EmptyUnnamedVoiceIsLeftOut) {
  ASSERT_NE(AddVoice(HeaderB().rulerHeader), 0);
  VoiceByIndex(1, nullptr)->playState = 4;
  Bytes f;
  ASSERT_EQ(BuildMidiFile(&f), 0);
  EXPECT_EQ(f[11], 2);  // the tempo track and voice 0
  VoiceByIndex(0, nullptr)->playState = 4;  // empty but named: written
  uint16_t name = BLK_Alloc(4);
  std::memcpy(BLK_Ptr(name), "Abc", 4);
  VoiceByIndex(0, nullptr)->nameText = name;
  ASSERT_EQ(BuildMidiFile(&f), 0);
  EXPECT_EQ(f[11], 2);
  Bytes t = TrackData(f, 1);
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 7), (Bytes{0x00, 0xFF, 0x03, 0x03, 'A', 'b', 'c'}));
}

TEST_F(MidiExport, InitialSettingsAtDeltaZero) {
  VoiceBlock* v = VoiceByIndex(0, nullptr);
  v->program = 5;
  v->bank = 0;
  v->flags &= static_cast<uint8_t>(~0x08);
  v->channel = 3;
  v->volume = kNotSetI8;
  Bytes f;
  ASSERT_EQ(BuildMidiFile(&f), 0);
  Bytes t = TrackData(f, 1);
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 11),
            (Bytes{0x00, 0xB2, 0x20, 0x00, 0x00, 0xB2, 0x00, 0x00, 0x00, 0xC2, 0x05}));

  v = VoiceByIndex(0, nullptr);
  v->flags |= 0x08;  // bank as controller 0 alone
  v->bank = 0x85;
  v->volume = 100;
  v->pan = 64;
  v->reverb = 100;
  v->chorus = 10;
  HeaderA().volumeScale = 150;
  HeaderA().reverbScale = 50;
  HeaderA().chorusScale = 200;
  ASSERT_EQ(BuildMidiFile(&f), 0);
  t = TrackData(f, 1);
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 23),
            (Bytes{0x00, 0xB2, 0x00, 0x05, 0x00, 0xC2, 0x05,
                   0x00, 0xB2, 0x07, 127,   // 100 x 150 % is written as 127
                   0x00, 0xB2, 0x0A, 64, 0x00, 0xB2, 0x5B, 50, 0x00, 0xB2, 0x5D, 20}));
}

TEST_F(MidiExport, LongNameHasAVariableLengthLength) {
  std::string name(200, 'n');
  uint16_t block = BLK_Alloc(201);
  std::memcpy(BLK_Ptr(block), name.c_str(), 201);
  VoiceByIndex(0, nullptr)->nameText = block;
  Bytes f;
  ASSERT_EQ(BuildMidiFile(&f), 0);
  Bytes t = TrackData(f, 1);
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 5), (Bytes{0x00, 0xFF, 0x03, 0x81, 0x48}));  // 200
  MidiDump d = ReadMidiDump(f.data(), f.size());
  ASSERT_FALSE(d.events.empty());
  bool found = false;
  for (const MidiDumpEvent& e : d.events)
    if (e.track == 1 && e.status == 0xFF && e.data[0] == 0x03) found = e.data.size() == 201;
  EXPECT_TRUE(found);
}

TEST_F(MidiExport, AFailedExportLeavesTheOldFile) {
  std::string path = ::testing::TempDir() + "nv_export_old.mid";
  ASSERT_TRUE(ReplaceFileAtomically(path.c_str(), Bytes{'o', 'l', 'd'}));
  platform.machine.memory = 1000;  // the feed cannot get its buffer
  EXPECT_EQ(ExportMidiFile(path.c_str()), kMidiExportFailed);
  Bytes kept;
  ASSERT_TRUE(ReadWholeFile(path.c_str(), &kept));
  EXPECT_EQ(kept, (Bytes{'o', 'l', 'd'}));
  platform.machine.memory = 64u << 20;
  HeaderA().modified = 1;
  EXPECT_EQ(ExportMidiFile(path.c_str()), 0);
  ASSERT_TRUE(ReadWholeFile(path.c_str(), &kept));
  EXPECT_EQ(Bytes(kept.begin(), kept.begin() + 4), (Bytes{'M', 'T', 'h', 'd'}));
  EXPECT_EQ(+HeaderA().modified, 0u);
  std::remove(path.c_str());
}

// Key codes of every voice's bars.
std::vector<std::vector<int>> KeysOfSong() {
  std::vector<std::vector<int>> keys(static_cast<size_t>(VoiceCount()));
  for (int v = 0; v < VoiceCount(); ++v)
    for (uint32_t bar = 0; bar < Voices().barCount; ++bar) {
      uint16_t id = 0;
      keys[static_cast<size_t>(v)].push_back(
          MeasureByVoiceBar(v, static_cast<int>(bar), &id) ? BLK_As<MeasureHeader>(id)->key : -1);
    }
  return keys;
}

// Key changes kept on any track come back from an export: the first track's stand in the
// tempo track, a track that differs from them carries its own. Where all tracks agree, the
// tracks of music hold no key signature (as before).
TEST_F(MidiExport, EveryTracksKeyChangesComeBackThroughAFile) {
  Track conductor;
  conductor.Meta(0, 0x59, {2, 0}).Meta(384, 0x59, {0xFD, 0});  // D major, E flat major at bar 2
  auto music = [](uint8_t channel, int g_major_at) {
    Track t;
    t.At(0, {static_cast<uint8_t>(0x90 | channel), 60, 90});
    if (g_major_at >= 0) t.Meta(static_cast<uint32_t>(g_major_at), 0x59, {1, 0});
    t.At(1500, {static_cast<uint8_t>(0x80 | channel), 60, 0});
    return t;
  };
  const struct {
    const char* name;
    int firstOwn, secondOwn;  // tick of the track's own G major, -1 none
    bool voiceTracksHoldKeys;
  } cases[] = {
      {"the second track has keys of its own", -1, 768, true},
      {"the first track has keys of its own", 384, -1, true},
      {"every track follows the conductor", -1, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Smf(1, 96, {conductor, music(0, c.firstOwn), music(1, c.secondOwn)});
    ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), MidiImportOptions{false, false}), kMidiOk);
    ASSERT_EQ(VoiceCount(), 2);
    const std::vector<std::vector<int>> before = KeysOfSong();
    EXPECT_EQ(before[0] != before[1], c.voiceTracksHoldKeys) << "the tracks' keys differ";
    Bytes exported;
    ASSERT_EQ(BuildMidiFile(&exported), 0);
    ASSERT_EQ(ImportMidiBytes(exported.data(), exported.size(), MidiImportOptions{false, false}),
              kMidiOk);
    EXPECT_EQ(KeysOfSong(), before);
    bool keysInVoiceTracks = false;
    MidiDump d = ReadMidiDump(exported.data(), exported.size());
    for (const MidiDumpEvent& e : d.events)
      keysInVoiceTracks |= e.track > 0 && e.status == 0xFF && e.data[0] == 0x59;
    EXPECT_EQ(keysInVoiceTracks, c.voiceTracksHoldKeys);
  }
}

}  // namespace
}  // namespace nv
