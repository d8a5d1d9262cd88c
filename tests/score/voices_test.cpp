// Voices and the grand staff in the song: where transcription stores them (the layer bits),
// that they change nothing the song sounds, exports or lists, that a track of one voice is
// stored exactly as without them, and how a grand staff is drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/midi_export.h"
#include "files/midi_import.h"
#include "listview/list_lines.h"
#include "prenta/prenta.h"
#include "score/grand_staff.h"
#include "score/notation_fields.h"
#include "score/score_layout.h"
#include "score/score_units.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "sequencer/feed_collect.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// Everything one transcription of a song shows to the rest of the program.
struct Outcome {
  std::vector<std::vector<uint8_t>> measures;
  std::vector<uint8_t> midi;
  std::vector<std::string> lines;
  std::vector<std::string> sound;
};

Outcome Transcribe(const std::string& file, bool voices) {
  Outcome out;
  ResetSongGlobals();
  ResetTranscription();
  TC_InitHeap();
  InstallTranscriptionHooks();
  MidiImportOptions options;
  // The song is imported without transcribing, so the single RenotateSong below is what writes the
  // notation under the voice and staff flags chosen here.
  options.transcribe = false;
  EXPECT_EQ(ImportMidiFile(file.c_str(), options), 0);
  Transcription().twoVoices = voices;
  Transcription().grandStaff = voices;
  // Both flags are set from the one `voices` argument and only then applied and renotated, so one
  // call yields the plain layout and the other the separated one.
  ApplyTranscriptionSettings();
  EXPECT_EQ(RenotateSong(), 0);
  for (int t = 0; t < VoiceCount(); ++t) {
    EXPECT_EQ(SelectVoiceByIndex(t), 0);
    // Each measure is copied only up to its bytesUsed, so bytes past the stored events never count
    // in the byte comparison of the test.
    ForEachMeasure(HeaderA().voice, [&](uint16_t id) {
      const uint8_t* p = BLK_Ptr(id);
      out.measures.emplace_back(p, p + BLK_As<MeasureHeader>(id)->bytesUsed);
      return true;
    });
    for (const ListLine& l : CollectTrackLines(ListOptions{}, t)) out.lines.push_back(l.text);
  }
  EXPECT_EQ(BuildMidiFile(&out.midi), 0);
  // A buffer of 1<<18 = 262144 feed entries; only the first r.count of them are read back.
  std::vector<FeedEntry> entries(1 << 18);
  FeedWalkSettings s;
  s.sizeLimit = 1u << 30;
  FeedWalkResult r = CollectFeedEntries(s, entries.data(), static_cast<int>(entries.size()), nullptr);
  // Each entry becomes one string "time track status data1 data2", so two sound lists compare as
  // plain vectors and a mismatch prints readably.
  for (int i = 0; i < r.count; ++i)
    out.sound.push_back(std::to_string(entries[i].time) + " " + std::to_string(entries[i].track) +
                        " " + std::to_string(entries[i].status) + " " +
                        std::to_string(entries[i].data1) + " " + std::to_string(entries[i].data2));
  // Hooks are cleared and globals reset so the second Transcribe of the same file starts from
  // nothing left by the first.
  SetEventHooks(EventHooks{});
  SetCloseSongHook(nullptr);
  ResetTranscription();
  ResetSongGlobals();
  return out;
}

// Whether a measure's bytes hold a note or rest of another voice or staff.
bool UsesVoices(const std::vector<uint8_t>& m) {
  // Events are walked by their own length byte. The loop stops once fewer than 6 bytes remain or a
  // length below 6 appears, and a length of 0 can never make it spin.
  for (size_t off = kFirstEventOffset; off + 6 <= m.size() && m[off] >= 6; off += m[off]) {
    // The event type is read little-endian from bytes 2 and 3; for example, bytes 0x05 0x00 give
    // type 5.
    int type = m[off + 2] | m[off + 3] << 8;
    VoiceStaff vs = EventVoiceStaff(&m[off]);
    // Only voice 1 on staff 1 outside a grand staff counts as plain; any other placement of a note
    // or rest means the measure uses voices.
    if ((type == kEvNote || type == kEvRest) && (vs.voice != 1 || vs.staff != 1 || vs.grand))
      return true;
  }
  return false;
}

TEST(VoicesInTheSong, ChangeNeitherSoundExportNorListAndLeaveOneVoiceAlone) {
  std::filesystem::path dir = NV_TEST_DATA "/../../../shared/corpus";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  ScopedFakePlatform platform;
  // A voice with piano (exact and played) and a voice line alone.
  for (const char* name : {"038_lc6061301.dead.mid", "038_lc6061301.human.mid",
                           "001_lc6451818.human.mid"}) {
    SCOPED_TRACE(name);
    std::string file = (dir / name).string();
    Outcome one = Transcribe(file, false);
    Outcome two = Transcribe(file, true);
    EXPECT_EQ(two.sound, one.sound);
    EXPECT_EQ(two.midi, one.midi);
    EXPECT_EQ(two.lines, one.lines);
    // Asserted rather than expected, so indexing both lists with the same k below stays in range.
    ASSERT_EQ(two.measures.size(), one.measures.size());
    int separated = 0, differing = 0;
    for (size_t k = 0; k < one.measures.size(); ++k) {
      EXPECT_FALSE(UsesVoices(one.measures[k]));
      if (UsesVoices(two.measures[k])) {
        ++separated;
      } else {
        // Measures that do use voices are allowed to differ. Every other measure must be
        // byte-identical; the bool comparison adds 0 or 1.
        differing += two.measures[k] != one.measures[k];
      }
    }
    EXPECT_EQ(differing, 0) << "measures of one voice stored differently";
    // The third character is '8' only for the two "038_" piano files, which must separate at least
    // one measure; the "001_" voice line must separate none.
    if (name[2] == '8') {
      EXPECT_GT(separated, 0);
    } else {
      EXPECT_EQ(separated, 0);
    }
  }
}

// A piano bar: a held C3 under chords of C5 and E5.
class GrandStaff : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetTranscription();
    ASSERT_EQ(NewSong(2), 0);
    HeaderA().rulerResolution = 16;
    TC_InitHeap();
    ApplyTranscriptionSettings();
    MeasureByVoiceBar(0, 0, &bar);
    // The C3 fills the whole 384-tick bar, while the four chord pairs start at 0, 96, 192 and 288
    // and each lasts 96, covering the same span.
    AddNote(48, 0, 384);
    // The comma operator inserts both notes of each chord in one iteration.
    for (int k = 0; k < 4; ++k) AddNote(72, 96 * k, 96), AddNote(76, 96 * k, 96);
  }
  void TearDown() override {
    ResetTranscription();
    ResetSongGlobals();
  }
  void AddNote(int pitch, int start, int duration) {
    // The zeroed 40-byte record is filled by MakeNote; start and duration are cast down to 16
    // bits.
    uint8_t rec[40] = {};
    MakeNote(reinterpret_cast<NoteEvent*>(rec), pitch, 0, static_cast<uint16_t>(start),
             static_cast<uint16_t>(duration), 80, 64);
    ASSERT_NE(InsertEvent(bar, static_cast<uint16_t>(start), rec, false, kLayerOrdinary),
              kInsertFailed);
  }
  // Staff of each sounding note by pitch, and the rests of staff 2.
  void Stored(int* staffOf48, int* staffOf72, int* restsOnStaff2) {
    *restsOnStaff2 = 0;
    // The walk ends when NextEventOffset returns 0 or the offset reaches bytesUsed. Pitches not
    // found leave their outputs untouched, so callers start them at 0.
    for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(bar)->bytesUsed;
         off = NextEventOffset(bar, off)) {
      const uint8_t* e = BLK_Ptr(bar) + off;
      auto* h = reinterpret_cast<const EventHead*>(e);
      if (h->type == kEvRest && EventVoiceStaff(e).staff == 2) ++*restsOnStaff2;
      if (h->type != kEvNote) continue;
      int pitch = reinterpret_cast<const NoteEvent*>(e)->pitch;
      if (pitch == 48) *staffOf48 = EventVoiceStaff(e).staff;
      if (pitch == 72) *staffOf72 = EventVoiceStaff(e).staff;
    }
  }
  DisplayList Draw(bool page) {
    ScoreLayoutOptions o;
    o.units = ScreenUnits(20, 20);
    o.pageView = page;
    // Page view gets a width of 2000; score view is given 0.
    o.width = page ? 2000 : 0;
    DisplayList list;
    EXPECT_EQ(BuildScore(o, &list), 0);
    return list;
  }
  uint16_t bar = 0;
};

TEST_F(GrandStaff, PianoTrackIsWrittenAndDrawnOnTwoStaves) {
  ASSERT_EQ(RenotateSong(), 0);
  int s48 = 0, s72 = 0, rests = 0;
  Stored(&s48, &s72, &rests);
  EXPECT_EQ(s48, 2);
  EXPECT_EQ(s72, 1);
  // The empty second bar rests on both staves.
  uint16_t second = 0;
  MeasureByVoiceBar(0, 1, &second);
  // Indexed directly by staff number, so slots 1 and 2 are used and slot 0 stays unused.
  int wholeRests[3] = {0, 0, 0};
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(second)->bytesUsed;
       off = NextEventOffset(second, off)) {
    const uint8_t* e = BLK_Ptr(second) + off;
    if (reinterpret_cast<const EventHead*>(e)->type == kEvRest) ++wholeRests[EventVoiceStaff(e).staff];
  }
  EXPECT_EQ(wholeRests[1], 1);
  EXPECT_EQ(wholeRests[2], 1);
  for (bool page : {false, true}) {
    SCOPED_TRACE(page ? "page view" : "score view");
    DisplayList list = Draw(page);
    ASSERT_EQ(list.staves.size(), 2u);
    EXPECT_EQ(list.staves[1].staff, 2);
    // The lower staff must start more than 40 units below the upper one.
    EXPECT_GT(list.staves[1].top, list.staves[0].top + 4 * 10);
    // Ten staff items across the two staves.
    EXPECT_EQ(list.Count(ItemClass::kStaff), 10u);
    EXPECT_GT(list.Count(ItemClass::kBrace), 0u);
    EXPECT_EQ(list.Count(ItemClass::kClef), 2u);  // treble and bass at the row's start
    // The held C3 sits in the second space of the lower staff.
    for (const DisplayItem& it : list.items) {
      if (it.cls != ItemClass::kNotehead) continue;
      auto* n = reinterpret_cast<const NoteEvent*>(BLK_Ptr(it.measure) + it.event);
      if (n->pitch == 48) {
        // The head's position plus the baseline offset of the same units must fall within 2 of 25
        // below the lower staff's top.
        EXPECT_NEAR(it.p[1] + ScreenUnits(20, 20).b, list.staves[1].top + 25, 2);
      }
    }
  }
}

TEST_F(GrandStaff, SettingOffKeepsOneStaff) {
  // The flag is cleared after SetUp and before renotating, so the same bar stays on one staff with
  // no staff 2 rests.
  Transcription().grandStaff = false;
  ASSERT_EQ(RenotateSong(), 0);
  int s48 = 0, s72 = 0, rests = 0;
  Stored(&s48, &s72, &rests);
  EXPECT_EQ(s48, 1);
  EXPECT_EQ(s72, 1);
  EXPECT_EQ(rests, 0);
  EXPECT_FALSE(TrackDrawsGrandStaff(HeaderA().voice));
  DisplayList list = Draw(false);
  EXPECT_EQ(list.staves.size(), 1u);
  EXPECT_EQ(list.Count(ItemClass::kBrace), 0u);
}

}  // namespace
}  // namespace nv
