// Files that once imported into damaged songs or were refused: each now imports into a song
// that passes the song check and the import's own invariants (song_oracle.h), and keeps what
// the file says.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/platform.h"
#include "files/midi_dump.h"
#include "files/midi_export.h"
#include "files/midi_file_io.h"
#include "files/midi_import.h"
#include "midi/midi_test_util.h"
#include "midi/song_oracle.h"
#include "song/song_header.h"

namespace nv {
namespace {

using namespace miditest;

std::string Fixture(const char* name) { return std::string(NV_TEST_DATA "/midi/") + name; }

class ImportFaults : public ::testing::Test {
 protected:
  void SetUp() override { ResetSongGlobals(); }
  void TearDown() override {
    CloseSong();
    BLK_ResetShared();
  }
  int Import(const std::string& path) {
    MidiImportOptions o;
    o.transcribe = false;
    return ImportMidiFile(path.c_str(), o, &report);
  }
  static std::string Text(uint16_t block) { return reinterpret_cast<const char*>(BLK_Ptr(block)); }
  static std::string Name(int voice) { return Text(VoiceByIndex(voice, nullptr)->nameText); }
  static int Key(int voice, int bar) { return BLK_As<MeasureHeader>(Measure(voice, bar))->key; }
  ScopedFakePlatform platform;
  MidiImportReport report;
};

// Note-ons and note-offs by channel and key, counted over a whole file.
std::map<std::string, int> NoteCounts(const Bytes& f) {
  MidiDump d = ReadMidiDump(f.data(), f.size());
  std::map<std::string, int> out;
  for (const MidiDumpEvent& e : d.events) {
    uint8_t kind = e.status & 0xF0;
    if (e.status >= 0xF0 || (kind != 0x80 && kind != 0x90)) continue;
    bool on = kind == 0x90 && e.data[1] > 0;
    out[std::string(on ? "on " : "off ") + std::to_string(e.status & 15) + " " + std::to_string(e.data[0])]++;
  }
  return out;
}

// Every file imports into a sound song whose feed ends every note it starts, also after
// transcription; export keeps every note-on and note-off where the file has both for every
// note.
TEST_F(ImportFaults, EveryFileGivesASoundSong) {
  struct Case {
    const char* name;
    bool transcribe, feed, sameNotes;
  } cases[] = {
      {"import-lyric-stale-offset.mid", true, true, true},
      {"import-wave-meta-stale-offset.mid", true, true, true},
      {"import-notes-without-off-hang.mid", true, true, false},
      {"import-rmi-list-chunk-refused.rmi", true, true, true},
      {"import-trailing-bytes-refused.mid", true, true, true},
      {"import-empty-middle-track-lost.mid", true, true, true},
      {"import-key-signature-per-track.mid", true, true, true},
      {"lyrics-text-record-damaged.mid", true, true, true},
      {"format0-channels-damaged.mid", true, true, true},
      {"slow-import-1384-bars.mid", true, true, false},
      {"slow-import-14kb-9s.mid", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Import(Fixture(c.name)), kMidiOk);
    EXPECT_EQ(oracle::ImportedSongFaults(), "");
    if (c.feed) {
      EXPECT_EQ(oracle::FeedPairingFaults(), "");
    }
    Bytes exported;
    ASSERT_EQ(BuildMidiFile(&exported), 0);
    if (c.sameNotes) {
      Bytes original;
      ASSERT_TRUE(ReadWholeFile(Fixture(c.name).c_str(), &original));
      EXPECT_EQ(NoteCounts(exported), NoteCounts(original));
    }
    if (c.transcribe) {
      ASSERT_EQ(TranscribeImportedSong(), 0);
      EXPECT_EQ(oracle::ImportedSongFaults(false), "");
      EXPECT_EQ(oracle::FeedPairingFaults(), "");
    }
  }
}

// Records inserted in front of open notes (a lyric attached at the bar's close, a wave start
// before the notes of its tick) leave the notes' ends where they belong.
TEST_F(ImportFaults, InsertedRecordsDoNotMoveOpenNotes) {
  ASSERT_EQ(Import(Fixture("import-lyric-stale-offset.mid")), kMidiOk);
  auto bar0 = Events(Measure(0, 0));
  ASSERT_EQ(bar0.size(), 3u);  // note 60, its lyric, note 64
  auto* lyric = reinterpret_cast<const TextEvent*>(bar0[1]);
  ASSERT_EQ(+lyric->h.type, kEvText);
  EXPECT_EQ(+lyric->length, 2);
  EXPECT_EQ(Text(lyric->textBlock), "la");
  auto* held = reinterpret_cast<const NoteEvent*>(bar0[2]);
  EXPECT_EQ(+held->pitch, 64);
  EXPECT_EQ(+held->duration, 96);  // ended by the note-off at the bar line
  EXPECT_EQ(+held->offVelocity, 0x21);
  EXPECT_TRUE(Attrs(held).empty());
  auto bar1 = Notes(Measure(0, 1));
  ASSERT_EQ(bar1.size(), 1u);  // the new note only: the continuation of no length went
  EXPECT_EQ(+bar1[0]->pitch, 67);
  EXPECT_TRUE(Attrs(bar1[0]).empty());

  ASSERT_EQ(Import(Fixture("import-wave-meta-stale-offset.mid")), kMidiOk);
  auto ev = Events(Measure(0, 0));
  ASSERT_EQ(ev.size(), 3u);
  ASSERT_EQ(+ev[0]->type, kEvWave);
  auto* wave = reinterpret_cast<const WaveEvent*>(ev[0]);
  EXPECT_EQ(+wave->nameLength, 5);
  EXPECT_EQ(Text(wave->nameBlock), "a.wav");
  auto notes = Notes(Measure(0, 0));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(+notes[0]->duration, 96);
  EXPECT_EQ(+notes[0]->offVelocity, 0x14);
  EXPECT_EQ(+notes[1]->duration, 96);
  EXPECT_EQ(+notes[1]->offVelocity, 0x1E);
  for (auto* n : notes) EXPECT_TRUE(Attrs(n).empty());
}

// Notes the track never ends sound to the track's end (its end-of-track event, else its last
// event), through the bars between.
TEST_F(ImportFaults, NotesWithoutNoteOffEndAtTheTrackEnd) {
  ASSERT_EQ(Import(Fixture("import-notes-without-off-hang.mid")), kMidiOk);
  // 60 at 0 and 62 at 96, 64 at 596 where the track ends (bar 1, tick 212).
  auto bar0 = Notes(Measure(0, 0));
  auto bar1 = Notes(Measure(0, 1));
  ASSERT_EQ(bar0.size(), 2u);
  ASSERT_EQ(bar1.size(), 3u);
  for (auto* n : bar1) {
    EXPECT_FALSE(NoteHasAttr(n, kAttrTiesOut)) << +n->pitch;
    EXPECT_EQ(n->h.time + n->duration, 212) << +n->pitch;
  }

  struct Case {
    const char* what;
    Track track;
    int bar, end;  // where the held note ends
  } cases[] = {
      {"end of track two bars on", Track().At(0, {0x90, 60, 100}).At(96, {0xB0, 1, 1}).Raw(900, {0xFF, 0x2F, 0}), 2, 132},
      {"end of track at the bar line", Track().At(0, {0x90, 60, 100}).Raw(384, {0xFF, 0x2F, 0}), 0, 384},
      {"no end of track", Track().At(0, {0x90, 60, 100}).At(500, {0xB0, 1, 1}), 1, 116},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = Smf(0, 96, {c.track}, false);
    ASSERT_EQ(ImportMidiBytes(f.data(), f.size(), MidiImportOptions{false, false}), kMidiOk);
    EXPECT_EQ(oracle::ImportedSongFaults(), "");
    auto notes = Notes(Measure(0, c.bar));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->h.time + notes[0]->duration, c.end);
    EXPECT_EQ(oracle::FeedPairingFaults(), "");
  }
}

// Bytes that are not part of the MIDI data: chunks behind a RIFF file's data chunk, bytes
// behind the head's number of tracks.
TEST_F(ImportFaults, OnlyTheDataTheHeadAnnouncesIsRead) {
  ASSERT_EQ(Import(Fixture("import-rmi-list-chunk-refused.rmi")), kMidiOk);
  EXPECT_EQ(Notes(Measure(0, 0)).size(), 1u);
  ASSERT_EQ(Import(Fixture("import-trailing-bytes-refused.mid")), kMidiOk);
  EXPECT_EQ(report.chunks, 1);

  Track a, b;
  a.At(0, {0x90, 60, 100}).At(96, {0x80, 60, 0});
  b.At(0, {0x91, 62, 100}).At(96, {0x81, 62, 0});
  Bytes f = Smf(1, 96, {a, b});
  f[11] = 1;  // the head announces one track: the second chunk is not read
  ASSERT_EQ(ImportMidiBytes(f.data(), f.size(), MidiImportOptions{false, false}, &report), kMidiOk);
  EXPECT_EQ(report.chunks, 1);
  EXPECT_EQ(VoiceCount(), 1);
}

// The song's texts are zero-terminated: a name or lyric of the file ends at its first zero
// byte, and its record's length says so.
TEST_F(ImportFaults, TextsEndAtTheirFirstZeroByte) {
  Track t;
  t.Meta(0, 0x03, {'P', 'i', 0, 'a', 'n', 'o'}).Meta(0, 0x05, {'l', 0, '7', 'a'});
  t.At(0, {0x90, 60, 100}).At(96, {0x80, 60, 0});
  Bytes f = Smf(0, 96, {t});
  ASSERT_EQ(ImportMidiBytes(f.data(), f.size(), MidiImportOptions{false, false}), kMidiOk);
  EXPECT_EQ(oracle::ImportedSongFaults(), "");
  EXPECT_EQ(Name(0), "Pi");
  auto ev = Events(Measure(0, 0));
  ASSERT_EQ(ev.size(), 2u);
  auto* lyric = reinterpret_cast<const TextEvent*>(ev[1]);
  ASSERT_EQ(+lyric->h.type, kEvText);
  EXPECT_EQ(+lyric->length, 1);
  EXPECT_EQ(Text(lyric->textBlock), "l");
}

// Every track after the first keeps its place and its name, empty or not.
TEST_F(ImportFaults, AnEmptyTrackKeepsItsPlace) {
  ASSERT_EQ(Import(Fixture("import-empty-middle-track-lost.mid")), kMidiOk);
  ASSERT_EQ(VoiceCount(), 3);
  EXPECT_EQ(Name(0), "Piano");
  EXPECT_EQ(Name(1), "Strings");
  EXPECT_EQ(Name(2), "Bass");
  EXPECT_EQ(+VoiceByIndex(1, nullptr)->playState, 4);
  EXPECT_EQ(+VoiceByIndex(2, nullptr)->playState, 0);
  Bytes exported;
  ASSERT_EQ(BuildMidiFile(&exported), 0);
  MidiDump d = ReadMidiDump(exported.data(), exported.size());
  EXPECT_EQ(d.chunks, 4);  // the tempo track and the three voices, "Strings" in its place
}

// A key signature in a track of music serves that track's voice; the conductor's serve the
// others (and that voice until its own first key signature).
TEST_F(ImportFaults, KeySignaturesOfATrackStayInItsVoice) {
  ASSERT_EQ(Import(Fixture("import-key-signature-per-track.mid")), kMidiOk);
  ASSERT_EQ(VoiceCount(), 2);
  // Conductor: D major, b minor, 7 flats, 7 flats again (and a key signature of 3 bytes).
  int conductor[] = {11, 29, 20, 20, 20};
  for (int bar = 0; bar < 5; ++bar) {
    EXPECT_EQ(Key(0, bar), conductor[bar]) << bar;
    EXPECT_EQ(Key(1, bar), 15) << bar;  // its own B flat major
  }
  Track cond, own, plain;
  cond.Meta(0, 0x59, {2, 0}).Meta(384, 0x59, {0xFD, 0});  // D major, then E flat major
  own.At(0, {0x90, 60, 1}).Meta(768, 0x59, {1, 0}).At(1000, {0x80, 60, 0});  // G major from bar 2
  plain.At(0, {0x91, 60, 1}).At(1000, {0x81, 60, 0});
  Bytes f = Smf(1, 96, {cond, own, plain});
  ASSERT_EQ(ImportMidiBytes(f.data(), f.size(), MidiImportOptions{false, false}), kMidiOk);
  int expect[2][3] = {{11, 16, 12}, {11, 16, 16}};
  for (int v = 0; v < 2; ++v)
    for (int bar = 0; bar < 3; ++bar) EXPECT_EQ(Key(v, bar), expect[v][bar]) << v << " " << bar;
}

}  // namespace
}  // namespace nv
