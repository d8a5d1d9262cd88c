// Wave tracks in MIDI files: while a wave device exists the imported song leads with its
// (empty) wave tracks and the music lands on the MIDI tracks behind them; a track marked as a
// wave track (meta 0x70) fills its wave track; export and import again give the same tracks.
// Without wave tracks every file imports as it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "files/midi_export.h"
#include "files/midi_import.h"
#include "midi/midi_test_util.h"
#include "midi/smf_generator.h"
#include "midi/song_oracle.h"
#include "song/song_header.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

using namespace miditest;

// One track as "state: type@bar.tick ..." (rests left out: every empty bar has one).
std::string TrackSummary(int track) {
  const VoiceBlock* v = VoiceByIndex(track, nullptr);
  if (!v) return "none";
  std::string s = std::to_string(v->playState) + ":";
  for (uint32_t bar = 0; bar < Voices().barCount; ++bar)
    for (const EventHead* h : Events(Measure(track, static_cast<int>(bar))))
      if (h->type != kEvRest)
        s += " " + std::to_string(h->type) + "@" + std::to_string(bar) + "." + std::to_string(h->time);
  return s;
}

std::vector<std::string> SongSummary() {
  std::vector<std::string> out;
  for (int t = 0; t < VoiceCount(); ++t) out.push_back(TrackSummary(t));
  return out;
}

int NotesOnTrack(int track) {
  int n = 0;
  for (uint32_t bar = 0; bar < Voices().barCount; ++bar)
    n += static_cast<int>(Notes(Measure(track, static_cast<int>(bar))).size());
  return n;
}

Track Conductor() {
  Track t;
  t.TimeSig(0, 4, 2).Tempo(0, 500000);
  return t;
}

Track Melody(uint8_t channel, uint8_t pitch) {
  Track t;
  t.At(0, {static_cast<uint8_t>(0x90 | channel), pitch, 90})
      .At(96, {static_cast<uint8_t>(0x80 | channel), pitch, 0})
      .At(384, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(pitch + 2), 90})
      .At(480, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(pitch + 2), 0});
  return t;
}

// A wave track of the program's own form: its number, and a wave file starting in bar 2.
Track WaveTrack(int number) {
  Track t;
  t.Meta(0, 0x70, {static_cast<uint8_t>(number)});
  Bytes start = {0x00, 0x00, 0x77, 0x0D};
  const std::string name = "C:\\TAKE" + std::to_string(number) + ".WAV";
  start.insert(start.end(), name.begin(), name.end());
  t.Meta(384 + 48, 0x7F, start);
  return t;
}

class WaveTracksImport : public ::testing::Test {
 protected:
  void SetUp() override { ResetSongGlobals(); }
  void TearDown() override {
    SetWaveTrackCount(0);
    CloseSong();
    BLK_ResetShared();
  }
  int Import(const Bytes& f) {
    MidiImportOptions o;
    o.transcribe = false;
    return ImportMidiBytes(f.data(), f.size(), o, &report);
  }
  ScopedFakePlatform platform;
  MidiImportReport report;
};

TEST_F(WaveTracksImport, TheMusicFollowsTheWaveTracks) {
  const std::string melody1 = "0: 5@0.0 5@1.0", melody2 = melody1;
  const std::string empty = std::to_string(kPlayStateEmpty) + ":";
  const std::string wave = "0: 27@1.48";  // a wave event in bar 2, an eighth in
  struct Case {
    const char* what;
    int waveTracks;
    std::vector<Track> tracks;
    std::vector<std::string> song;
    int current;
  } cases[] = {
      {"no wave device: as always", 0, {Conductor(), Melody(0, 60), Melody(1, 64)},
       {melody1, melody2}, 0},
      {"two wave tracks lead", 2, {Conductor(), Melody(0, 60), Melody(1, 64)},
       {empty, empty, melody1, melody2}, 2},
      {"format 0: one track of music", 2, {Melody(0, 60)}, {empty, empty, melody1}, 2},
      {"a marked track fills its wave track", 2, {Conductor(), Melody(0, 60), WaveTrack(1)},
       {empty, wave, melody1}, 2},
      {"marks beyond the wave tracks take the free ones, then MIDI tracks", 2,
       {Conductor(), WaveTrack(1), WaveTrack(1), WaveTrack(0), Melody(0, 60)},
       {wave, wave, wave, melody1}, 2},
      {"no wave device: a marked track stays where it is", 0,
       {Conductor(), WaveTrack(0), Melody(0, 60)}, {wave, melody1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWaveTrackCount(c.waveTracks);
    const int format = c.tracks.size() == 1 ? 0 : 1;
    ASSERT_EQ(Import(Smf(format, 96, c.tracks)), kMidiOk);
    EXPECT_EQ(SongSummary(), c.song);
    EXPECT_EQ(CurrentVoiceIndex(), c.current);
    // Track 0 starts the song's walks (its first measure is header B's).
    const uint16_t first = HeaderB().measure;  // a packed field: copied before comparing
    EXPECT_EQ(first, Measure(0, 0));
  }
}

TEST_F(WaveTracksImport, ExportAndImportGiveTheSameTracks) {
  SetWaveTrackCount(2);
  const Bytes cases[] = {
      Smf(1, 96, {Conductor(), Melody(0, 60), Melody(9, 38)}),
      Smf(1, 96, {Conductor(), WaveTrack(0), Melody(2, 48), WaveTrack(1)}),
      Smf(1, 96, {Conductor(), Melody(3, 72), WaveTrack(1)}),
  };
  for (const Bytes& file : cases) {
    ASSERT_EQ(Import(file), kMidiOk);
    const std::vector<std::string> first = SongSummary();
    std::vector<uint8_t> exported;
    ASSERT_EQ(BuildMidiFile(&exported), 0);
    // The song's start names its two wave tracks.
    const Bytes own = {0xFF, 0x7F, 0x05, 0x00, 0x00, 0x77, 0x0E, 0x02};
    EXPECT_NE(std::search(exported.begin(), exported.end(), own.begin(), own.end()), exported.end());
    ASSERT_EQ(Import(exported), kMidiOk);
    EXPECT_EQ(SongSummary(), first);
    std::vector<uint8_t> again;
    ASSERT_EQ(BuildMidiFile(&again), 0);
    EXPECT_EQ(again, exported);
  }
}

// Over generated files of every shape: with two wave tracks every note of the file lands on a
// MIDI track, the wave tracks stay empty, the song is sound and its export carries what the
// file did.
TEST_F(WaveTracksImport, GeneratedFilesKeepEveryNoteOnMidiTracks) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    smfgen::GeneratedSmf f = smfgen::Generate(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + f.shape);
    SetWaveTrackCount(0);
    ASSERT_EQ(Import(f.bytes), kMidiOk);
    const int voices = VoiceCount();
    std::vector<int> notes;
    for (int t = 0; t < voices; ++t) notes.push_back(NotesOnTrack(t));

    SetWaveTrackCount(2);
    ASSERT_EQ(Import(f.bytes), kMidiOk);
    ASSERT_EQ(VoiceCount(), voices + 2);
    EXPECT_EQ(oracle::ImportedSongFaults(), "");
    EXPECT_EQ(oracle::FeedPairingFaults(), "");
    for (int t = 0; t < 2; ++t) {
      EXPECT_FALSE(TrackHoldsMidiData(t)) << "wave track " << t;
      EXPECT_EQ(NotesOnTrack(t), 0) << "wave track " << t;
    }
    for (int t = 0; t < voices; ++t) EXPECT_EQ(NotesOnTrack(t + 2), notes[t]) << "track " << t;
    std::vector<uint8_t> exported;
    ASSERT_EQ(BuildMidiFile(&exported), 0);
    EXPECT_TRUE(smfgen::ExportedLines(exported) == f.expected);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace nv
