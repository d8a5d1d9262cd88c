// Damaged and tricky song files (tests/data/damaged): what the load with its repair, the
// song check and the playback feed make of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/midi_import.h"
#include "files/song_file.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/block_store.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"
#include "song_fixture.h"

namespace nv::test {
namespace {

std::string Damaged(const char* name) { return std::string(NV_TEST_DATA "/damaged/") + name; }

class DamagedSongTest : public SongFileTest {
 protected:
  // Loads a song or MIDI file (imported without transcription, as the feed command does),
  // answering OK to the repair question.
  int Load(const char* name) {
    SongFileHooks hooks;
    hooks.importMidi = [](const char* path) {
      MidiImportOptions options;
      options.transcribe = false;
      return ImportMidiFile(path, options);
    };
    SetSongFileHooks(hooks);
    platform.messages.defaultAnswer = kAnswerOk;
    return LoadSong(Damaged(name).c_str());
  }
  static std::vector<uint32_t> MeasureCounts() {
    std::vector<uint32_t> out;
    for (int i = 0; i < VoiceCount(); ++i) {
      uint16_t id = 0;
      const VoiceBlock* v = VoiceByIndex(i, &id);
      out.push_back(v ? v->measureCount : 0xFFFFFFFFu);
    }
    return out;
  }
  // The song fed from `from` in `mode`, request after request, as the engine asks.
  struct Fed {
    std::vector<FeedRecord> records;
    std::vector<int32_t> results;
  };
  static Fed Feed(int32_t from, uint16_t mode) {
    Fed fed;
    ResetFeed();
    int32_t time = from;
    for (int guard = 0; guard < 100; ++guard) {
      uint16_t size = 8000, bytes = 0;
      uint32_t buffer = 0;
      const int32_t start = time;
      int32_t result = DM_MidiDataRequest(&size, &time, &bytes, &buffer, mode);
      fed.results.push_back(result);
      OwnedFeedReply reply(buffer, bytes, true);
      FeedReader reader = reply.Reader(start);
      FeedRecord r;
      while (reader.Next(&r)) fed.records.push_back(r);
      EXPECT_TRUE(reader.ok());
      if (result < 0 || result <= start) break;
      time = result;
    }
    ResetFeed();
    return fed;
  }
  // Note-ons and note-offs of one track as "on:TICK:KEY" / "off:TICK:KEY".
  static std::vector<std::string> Notes(const Fed& fed, int track) {
    std::vector<std::string> out;
    for (const FeedRecord& r : fed.records) {
      if (r.track != track || (r.status & 0xE0) != 0x80) continue;
      bool on = (r.status & 0xF0) == 0x90 && r.data[1] != 0;
      out.push_back(std::string(on ? "on:" : "off:") + std::to_string(r.time) + ":" +
                    std::to_string(r.data[0]));
    }
    return out;
  }
};

// Songs whose file was cut: the repair keeps what the links hold and says when it cannot
// make the song whole; a repaired song passes the check.
TEST_F(DamagedSongTest, RepairOfCutFiles) {
  struct Case {
    const char* file;
    int load;
    std::vector<uint32_t> measures;
  } cases[] = {
      // The voice area counts 0 bars: the ruler is walked for the bars the voices hold.
      {"repair-bar-count-zero.sng", 0, {4, 3}},
      // The voice count says 2, the list links 3: the third voice is kept.
      {"load-voice-count-short-drops-voice.sng", 0, {4, 4, 3}},
      // A rulermark names a measure as its next: the mark that names it as previous follows.
      {"repair-rulermark-link-to-measure.sng", 0, {4, 3}},
      // The voice list loops back inside itself: the repair fails, nothing is loaded.
      {"repair-voice-list-open-reports-success.sng", kFileNotSong, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Load(c.file), c.load);
    EXPECT_EQ(MeasureCounts(), c.measures);
    if (c.load != 0) continue;
    EXPECT_EQ(CheckDataIntegrity(), "");
    EXPECT_EQ(uint32_t{Voices().barCount}, 4u);
    uint16_t id = 0;
    const RulermarkHeader* last = RulermarkByBar(3, &id);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(uint32_t{last->startTick}, 1152u);
    EXPECT_EQ(SaveSong(Path("out.sng").c_str()), 0);
    ResetSongGlobals();
  }
}

TEST_F(DamagedSongTest, ARulermarkLinkToAMeasureLeavesTheMeasureAlone) {
  ASSERT_EQ(Load("repair-rulermark-link-to-measure.sng"), 0);
  const MeasureHeader* m = BLK_As<MeasureHeader>(24);  // voice 2, bar 3
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(int{m->kind}, kKindMeasure);
  EXPECT_EQ(uint16_t{m->prev}, 23);
  EXPECT_EQ(uint16_t{m->next}, 22);  // the voice closes behind its last kept measure
  EXPECT_EQ(uint16_t{m->bytesUsed}, 62);
  EXPECT_EQ(uint16_t{BLK_As<RulermarkHeader>(9)->next}, 11);
}

// The feed over songs that pass the check: every bar the tracks hold is played, in bounded
// time, and no note is lost.
TEST_F(DamagedSongTest, FeedPlaysEveryBar) {
  struct Case {
    const char* file;
    int32_t from;
    uint16_t mode;
    std::vector<std::string> notes;  // track 0
    std::vector<int32_t> results;
  } cases[] = {
      // The voice area counts 2 bars of 4.
      {"feed-bar-count-cuts-playback.sng", 0, kDataElevenMeasures,
       {"on:0:60", "off:96:60", "on:384:60", "off:480:60", "on:768:60", "off:864:60",
        "on:1152:60", "off:1248:60"},
       {1248, 1536, kFeedSongEnd}},
      // The last rulermark links back to bar 2.
      {"feed-ruler-cycle-stalls.sng", 100000, kDataOneMeasure, {}, {kFeedSongEnd}},
      {"feed-ruler-cycle-stalls.sng", 1152, kDataOneMeasure,
       {"on:1152:60", "off:1248:60"}, {1248, 1536, kFeedSongEnd}},
      // Bars of rests after the last note are played out in mode 1.
      {"feed-rests-after-end-early.sng", 384, kDataElevenMeasures, {}, {1152, kFeedSongEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.from));
    ASSERT_EQ(Load(c.file), 0);
    ASSERT_EQ(CheckDataIntegrity(), "");
    Fed fed = Feed(c.from, c.mode);
    EXPECT_EQ(Notes(fed, 0), c.notes);
    EXPECT_EQ(fed.results, c.results);
    ResetSongGlobals();
  }
}

TEST_F(DamagedSongTest, FeedStrikesEveryNoteAcrossTheBarLine) {
  // Struck again at the bar line while the key is held: both notes sound, as in the file,
  // also once transcription has written the notation.
  ASSERT_EQ(Load("feed-restrike-at-barline-lost.mid"), 0);
  const std::vector<std::string> restruck = {"on:288:60", "on:384:60", "off:432:60", "off:480:60"};
  EXPECT_EQ(Notes(Feed(0, kDataAsManyAsFit), 0), restruck);
  ASSERT_EQ(TranscribeImportedSong(), 0);
  EXPECT_EQ(Notes(Feed(0, kDataAsManyAsFit), 0), restruck);
  ResetSongGlobals();

  // Track 2: a downbeat note without a tie mark after a note of its key tied past the bar
  // line. Tracks 1 and 3 continue theirs with tie-in marks and are not struck again.
  ASSERT_EQ(Load("feed-held-over-note-silent.sng"), 0);
  Fed whole = Feed(0, kDataAsManyAsFit);
  EXPECT_EQ(Notes(whole, 2), (std::vector<std::string>{"on:288:64", "off:384:64", "on:384:64",
                                                       "off:480:64"}));
  // Track 3's piece has a notated start of 5: it still ends the note it continues.
  for (int track : {1, 3}) {
    auto notes = Notes(whole, track);
    ASSERT_EQ(notes.size(), 2u) << track;
    EXPECT_EQ(notes[0].rfind("on:288:", 0), 0u) << track;
    EXPECT_EQ(notes[1].rfind("off:480:", 0), 0u) << track;
  }
  EXPECT_EQ(Notes(Feed(384, kDataElevenMeasures), 2),
            (std::vector<std::string>{"on:384:64", "off:480:64"}));
}

}  // namespace
}  // namespace nv::test
