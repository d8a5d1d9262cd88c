// Properties of transcription over real songs (a sample of the shared corpus) and generated
// ones: it never changes what the song sounds, a second pass changes nothing, and a measure's
// notation does not depend on the order in which measures were transcribed. Also the hooks a
// note inserted over a bar line passes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/platform.h"
#include "files/midi_import.h"
#include "prenta/prenta.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "sequencer/feed_collect.h"
#include "song/event_records.h"
#include "song/integrity.h"
#include "song/song_structure.h"

namespace nv {
namespace {

using Sound = std::vector<std::tuple<int32_t, int, int, int, int>>;  // time, track, status, d1, d2

// What the playback feed sends for the whole song: channel messages only, in a fixed order
// (references to measures and notes are not sound).
Sound FeedSound() {
  std::vector<FeedEntry> entries(1 << 18);
  FeedWalkSettings s;
  s.sizeLimit = 1u << 30;
  FeedWalkResult r = CollectFeedEntries(s, entries.data(), static_cast<int>(entries.size()), nullptr);
  EXPECT_FALSE(r.arrayFull);
  Sound out;
  for (int i = 0; i < r.count; ++i) {
    const FeedEntry& e = entries[i];
    if (e.status >= 0x80 && e.status < 0xF0) out.emplace_back(e.time, e.track, e.status, e.data1, e.data2);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Measure {
  int track;
  uint16_t id;
};

std::vector<Measure> AllMeasures() {
  std::vector<Measure> out;
  for (int t = 0; t < VoiceCount(); ++t) {
    if (SelectVoiceByIndex(t) != 0) continue;
    ForEachMeasure(HeaderA().voice, [&](uint16_t id) {
      out.push_back({t, id});
      return true;
    });
  }
  return out;
}

// Every measure's bytes, header and events.
std::vector<std::vector<uint8_t>> Snapshot() {
  std::vector<std::vector<uint8_t>> out;
  for (const Measure& m : AllMeasures()) {
    const uint8_t* p = BLK_Ptr(m.id);
    out.emplace_back(p, p + BLK_As<MeasureHeader>(m.id)->bytesUsed);
  }
  return out;
}

// Transcribes single measures in the given order, as editing does.
void TranscribeInOrder(std::vector<Measure> order) {
  for (const Measure& m : order) {
    ASSERT_EQ(SelectVoiceByIndex(m.track), 0);
    MeasureHeader* h = BLK_As<MeasureHeader>(m.id);
    if (h->kind != kKindMeasure) continue;
    h->flags |= 0x80 | kMeasRetranscribe2;
    TranscribeMeasure(m.id);
    h = BLK_As<MeasureHeader>(m.id);
    h->flags &= static_cast<uint8_t>(~0x80);
  }
}

class TranscriptionProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetTranscription();
    TC_InitHeap();
    InstallTranscriptionHooks();
  }
  void TearDown() override {
    SetEventHooks(EventHooks{});
    SetCloseSongHook(nullptr);
    ResetTranscription();
    ResetSongGlobals();
  }
  // The song as it stands (not yet transcribed): transcribe it twice, then measure by measure
  // in a shuffled order, and hold every result to the first.
  void CheckSong(const std::string& name, unsigned seed) {
    SCOPED_TRACE(name);
    Sound played = FeedSound();
    ASSERT_FALSE(played.empty());
    ApplyTranscriptionSettings();
    ASSERT_EQ(RenotateSong(), 0);
    EXPECT_EQ(FeedSound(), played) << "transcription changed the sound";
    EXPECT_EQ(CheckDataIntegrity(), "");
    auto first = Snapshot();
    ASSERT_EQ(RenotateSong(), 0);
    auto second = Snapshot();
    ASSERT_EQ(second.size(), first.size());
    int changed = 0;
    for (size_t k = 0; k < first.size(); ++k) changed += first[k] != second[k];
    EXPECT_EQ(changed, 0) << "measures changed by a second pass";
    std::vector<Measure> order = AllMeasures();
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    TranscribeInOrder(order);
    auto shuffled = Snapshot();
    changed = 0;
    for (size_t k = 0; k < first.size(); ++k) changed += first[k] != shuffled[k];
    EXPECT_EQ(changed, 0) << "measures that depend on the order of transcription";
    EXPECT_EQ(FeedSound(), played);
  }
  ScopedFakePlatform platform;
};

TEST_F(TranscriptionProperties, CorpusSongs) {
  std::filesystem::path dir = NV_TEST_DATA "/../../../shared/corpus";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".mid") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  // A spread sample, humanised and exact files alike: the run stays short.
  int checked = 0;
  for (size_t k = 0; k < files.size(); k += 10) {
    MidiImportOptions options;
    options.transcribe = false;
    if (ImportMidiFile(files[k].string().c_str(), options) != 0) continue;
    CheckSong(files[k].filename().string(), static_cast<unsigned>(k));
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(TranscriptionProperties, GeneratedSongs) {
  // Played melodies and chords with loose timing, notes over bar lines (entered through the
  // event store as editing enters them), a few meters.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    ASSERT_EQ(NewSong(8), 0);
    HeaderA().rulerResolution = static_cast<uint8_t>(seed % 2 ? 16 : 48);
    for (int bar = 0; bar < 8; ++bar) {
      uint16_t id = 0;
      MeasureByVoiceBar(0, bar, &id);
      int t = static_cast<int>(rng() % 24);
      while (t < 384) {
        int len = 24 + static_cast<int>(rng() % 300);
        int pitch = 55 + static_cast<int>(rng() % 20);
        int chord = rng() % 4 == 0 ? 2 : 1;
        for (int c = 0; c < chord; ++c) {
          NoteEvent n;
          MakeNote(&n, pitch + 4 * c, 0, static_cast<uint16_t>(t), static_cast<uint16_t>(len), 80, 64);
          ASSERT_NE(InsertEvent(id, static_cast<uint16_t>(t), reinterpret_cast<uint8_t*>(&n), false,
                                kLayerOrdinary),
                    kInsertFailed);
        }
        t += 40 + static_cast<int>(rng() % 150);
      }
    }
    CheckSong("generated " + std::to_string(seed), seed);
  }
}

TEST_F(TranscriptionProperties, NoteOverTheBarLineKeepsItsNoteOff) {
  // Three bars, one G4 from beat 3 for three beats: its end lies in the second bar.
  ASSERT_EQ(NewSong(3), 0);
  uint16_t bar0 = 0, bar1 = 0;
  MeasureByVoiceBar(0, 0, &bar0);
  MeasureByVoiceBar(0, 1, &bar1);
  NoteEvent n;
  MakeNote(&n, 67, 0, 192, 288, 90, 64);
  ASSERT_EQ(InsertEvent(bar0, 192, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertOk);
  const Sound expected = {{192, 0, 0x90, 67, 90}, {480, 0, 0x80, 67, 64}};
  EXPECT_EQ(FeedSound(), expected);
  // The note ties out; its second bar begins with the rest of it.
  uint16_t piece = FindEvent(bar1, kFirstEventOffset, kEvNote, 67, 0);
  ASSERT_NE(piece, 0);
  auto* p = reinterpret_cast<NoteEvent*>(BLK_Ptr(bar1) + piece);
  EXPECT_TRUE(NoteHasAttr(p, kAttrTiedIn));
  EXPECT_EQ(p->duration, 96);
  ApplyTranscriptionSettings();
  ASSERT_EQ(RenotateSong(), 0);
  EXPECT_EQ(FeedSound(), expected);
  EXPECT_EQ(CheckDataIntegrity(), "");
  // A note longer than the next bar goes on through it.
  ASSERT_EQ(NewSong(3), 0);
  MeasureByVoiceBar(0, 0, &bar0);
  MakeNote(&n, 60, 0, 288, 600, 90, 64);  // to tick 888 of the song: into the third bar
  ASSERT_EQ(InsertEvent(bar0, 288, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertOk);
  const Sound longNote = {{288, 0, 0x90, 60, 90}, {888, 0, 0x80, 60, 64}};
  EXPECT_EQ(FeedSound(), longNote);
  ASSERT_EQ(RenotateSong(), 0);
  EXPECT_EQ(FeedSound(), longNote);
  // In the last measure there is nothing to tie into: the note stays whole.
  ASSERT_EQ(NewSong(2), 0);
  uint16_t last = 0;
  MeasureByVoiceBar(0, 1, &last);
  MakeNote(&n, 64, 0, 300, 200, 90, 64);
  ASSERT_EQ(InsertEvent(last, 300, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertOk);
  uint16_t first = 0;
  MeasureByVoiceBar(0, 0, &first);
  EXPECT_EQ(FindEvent(first, kFirstEventOffset, kEvNote, 64, -1), 0);
  const Sound whole = {{684, 0, 0x90, 64, 90}, {884, 0, 0x80, 64, 64}};
  EXPECT_EQ(FeedSound(), whole);
}

// A key struck again at the bar line while a note of it is held over: notation ties the held
// note to its piece only, the new note keeps its own head, and the sound stays, also when the
// held note was played just before the bar line and is written behind it.
TEST_F(TranscriptionProperties, AKeyStruckAgainAtTheBarLineKeepsItsHead) {
  for (int start : {288, 378}) {
    SCOPED_TRACE(start);
    ASSERT_EQ(NewSong(3), 0);
    uint16_t bar0 = 0, bar1 = 0;
    MeasureByVoiceBar(0, 0, &bar0);
    MeasureByVoiceBar(0, 1, &bar1);
    NoteEvent n;
    MakeNote(&n, 63, 0, static_cast<uint16_t>(start), static_cast<uint16_t>(491 - start), 80, 64);
    ASSERT_EQ(InsertEvent(bar0, n.h.time, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertOk);
    MakeNote(&n, 63, 0, 0, 96, 90, 64);
    uint16_t again = 0;
    ASSERT_EQ(InsertEvent(bar1, 0, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary, &again), kInsertOk);
    const Sound expected = {{start, 0, 0x90, 63, 80}, {384, 0, 0x90, 63, 90}, {480, 0, 0x80, 63, 64}, {491, 0, 0x80, 63, 64}};
    EXPECT_EQ(FeedSound(), expected);
    ApplyTranscriptionSettings();
    ASSERT_EQ(RenotateSong(), 0);
    EXPECT_EQ(FeedSound(), expected);
    uint16_t head = FindEvent(bar1, kFirstEventOffset, kEvNote, 63, 0);
    int tiedIn = 0, notes = 0;
    for (; head; head = FindEvent(bar1, NextEventOffset(bar1, head), kEvNote, 63, 0)) {
      ++notes;
      tiedIn += NoteHasAttr(reinterpret_cast<NoteEvent*>(BLK_Ptr(bar1) + head), kAttrTiedIn);
    }
    EXPECT_EQ(notes, 2);
    EXPECT_LE(tiedIn, 1);
  }
}

TEST_F(TranscriptionProperties, EditingAMeasureMarksTheOneBefore) {
  ASSERT_EQ(NewSong(3), 0);
  uint16_t bars[3] = {};
  for (int b = 0; b < 3; ++b) MeasureByVoiceBar(0, b, &bars[b]);
  ApplyTranscriptionSettings();
  ASSERT_EQ(RenotateSong(), 0);
  for (uint16_t id : bars) ASSERT_FALSE(BLK_As<MeasureHeader>(id)->flags & kMeasRetranscribe2);
  NoteEvent n;
  MakeNote(&n, 60, 0, 96, 96, 90, 64);
  ASSERT_EQ(InsertEvent(bars[1], 96, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertOk);
  EXPECT_TRUE(BLK_As<MeasureHeader>(bars[0])->flags & kMeasRetranscribe2);
  EXPECT_FALSE(BLK_As<MeasureHeader>(bars[2])->flags & kMeasRetranscribe2);
  // The first measure of a voice has no measure before it (the chain does not wrap round).
  MakeNote(&n, 62, 0, 0, 96, 90, 64);
  ASSERT_EQ(InsertEvent(bars[0], 0, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary), kInsertOk);
  EXPECT_FALSE(BLK_As<MeasureHeader>(bars[2])->flags & kMeasRetranscribe2);
}

}  // namespace
}  // namespace nv
