// MIDI file import: results, bars and time conversion, ties over bar lines, initial settings,
// mixed-channel tracks, meta events, system exclusive, and the corpus of real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/platform.h"
#include "files/midi_import.h"
#include "midi/midi_test_util.h"
#include "song/song_header.h"

namespace nv {
namespace {

using namespace miditest;

class MidiImport : public ::testing::Test {
 protected:
  void SetUp() override { ResetSongGlobals(); }
  void TearDown() override {
    CloseSong();
    BLK_ResetShared();
  }
  int Import(const Bytes& f, MidiImportOptions o = {}) {
    o.transcribe = false;
    return ImportMidiBytes(f.data(), f.size(), o, &report);
  }
  VoiceBlock* V(int i) { return VoiceByIndex(i, nullptr); }
  RulermarkHeader* Mark(int bar) { return RulermarkByBar(bar, nullptr); }
  ScopedFakePlatform platform;
  MidiImportReport report;
};

TEST_F(MidiImport, ErrorResults) {
  Track t;
  t.At(0, {0x90, 60, 100});
  Bytes good = Smf(0, 96, {t});
  Bytes format2 = good;
  format2[9] = 2;
  Bytes badChunk = good;
  badChunk[14 + 3] = 'x';  // "MTrx"
  Bytes notHead = good;
  notHead[3] = 'x';
  Bytes riffWave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0};
  Bytes rmidNoData = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'f', 'm', 't', ' ', 0, 0, 0, 0};
  Bytes rmid = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0};
  rmid.insert(rmid.end(), good.begin(), good.end());
  struct Case {
    const char* what;
    const Bytes& bytes;
    int result;
  } cases[] = {
      {"format 0", good, kMidiOk},          {"RMID", rmid, kMidiOk},
      {"format 2", format2, kMidiErrFormat2}, {"chunk not MTrk", badChunk, kMidiErrNotMTrk},
      {"not MThd", notHead, kMidiErrNotMThd}, {"RIFF not RMID", riffWave, kMidiErrNotRmid},
      {"no data chunk", rmidNoData, kMidiErrNoData},
  };
  for (const Case& c : cases) EXPECT_EQ(Import(c.bytes), c.result) << c.what;
  EXPECT_EQ(ImportMidiFile("/nonexistent/song.mid"), kMidiErrOpen);
}

// A four-byte delta time is valid: the track goes on behind it (the events are not lost).
TEST_F(MidiImport, FourByteDeltaKeepsTheRestOfTheTrack) {
  Track t;
  t.At(0, {0x90, 60, 100}).At(96, {0x80, 60, 0});
  t.At(96 + 2097152, {0x90, 62, 100}).At(96 + 2097152 + 96, {0x80, 62, 0});
  Bytes f = Smf(0, 96, {t});
  ASSERT_EQ(Import(f), kMidiOk);
  // 2097152 ticks at 96 per quarter are 5461 bars and one third of a 4/4 bar later.
  int bar = (96 + 2097152) / 384;
  auto notes = Notes(Measure(0, bar));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(+notes[0]->pitch, 62);
  EXPECT_EQ(+notes[0]->h.time, (96 + 2097152) % 384);
  EXPECT_EQ(report.tracksCut, 0);
}

TEST_F(MidiImport, FiveByteDeltaEndsTheTrack) {
  Track t;
  t.At(0, {0x90, 60, 100}).At(96, {0x80, 60, 0});
  t.data.insert(t.data.end(), {0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 62, 100});
  Bytes f = Smf(0, 96, {t}, false);
  ASSERT_EQ(Import(f), kMidiOk);
  EXPECT_EQ(+Voices().barCount, 1u);
  EXPECT_EQ(report.tracksCut, 1);
}

// The end-of-track event tells how long the music lasts: bars of silence after the last note
// stay in the song (every voice has its measure there), unless the end lies less than a 16th
// into a bar (an end written a little late), and no further than kSilentBarsKept bars past
// the track's last event.
TEST_F(MidiImport, SilentBarsBeforeTheEndOfTrackStay) {
  struct Case {
    const char* what;
    uint32_t voiceEnd, conductorEnd;
    unsigned bars;
  } cases[] = {
      {"ends at the bar line of bar 4", 4 * 384, 0, 4},
      {"ends 23 ticks into bar 5", 4 * 384 + 23, 0, 4},
      {"ends a 16th into bar 5", 4 * 384 + 24, 0, 5},
      {"ends with its last note", 96, 0, 1},
      {"the conductor track ends later", 96, 3 * 384, 3},
      {"an end far away keeps 128 bars of silence", 200 * 384, 0, 1 + kSilentBarsKept},
  };
  for (const Case& c : cases) {
    Track conductor, voice;
    conductor.Tempo(0, 500000).End(c.conductorEnd);
    voice.At(0, {0x90, 60, 100}).At(96, {0x80, 60, 0}).End(c.voiceEnd);
    ASSERT_EQ(Import(Smf(1, 96, {conductor, voice}, false)), kMidiOk) << c.what;
    EXPECT_EQ(+Voices().barCount, c.bars) << c.what;
    EXPECT_NE(Measure(0, static_cast<int>(c.bars) - 1), 0) << c.what;
    EXPECT_EQ(Notes(Measure(0, 0)).size(), 1u) << c.what;
    CloseSong();
    BLK_ResetShared();
    ResetSongGlobals();
  }
}

TEST_F(MidiImport, NoteOffAtTheBarEndClosesTheNoteOfThatBar) {
  Track offFirst, onFirst, otherFirst;
  offFirst.At(0, {0x90, 60, 100}).At(384, {0x80, 60, 30}).At(384, {0x90, 60, 90}).At(480, {0x80, 60, 0});
  // The note-off behind the new note-on (or behind any other event of that tick, which
  // opens the next bar) still ends the note at the bar line.
  onFirst.At(0, {0x90, 60, 100}).At(384, {0x90, 60, 90}).At(384, {0x80, 60, 30}).At(480, {0x80, 60, 0});
  otherFirst.At(0, {0x90, 60, 100}).At(384, {0xB0, 1, 5}).At(384, {0x80, 60, 30});
  otherFirst.At(384, {0x90, 60, 90}).At(480, {0x80, 60, 0});
  for (const Track& t : {offFirst, onFirst, otherFirst}) {
    ASSERT_EQ(Import(Smf(0, 96, {t})), kMidiOk);
    auto bar0 = Notes(Measure(0, 0));
    ASSERT_EQ(bar0.size(), 1u);
    EXPECT_EQ(+bar0[0]->duration, 384);
    EXPECT_EQ(+bar0[0]->offVelocity, 30);
    EXPECT_TRUE(Attrs(bar0[0]).empty());
    auto bar1 = Notes(Measure(0, 1));
    ASSERT_EQ(bar1.size(), 1u);  // a new note, not a continuation
    EXPECT_EQ(+bar1[0]->h.time, 0);
    EXPECT_EQ(+bar1[0]->duration, 96);
    EXPECT_EQ(+bar1[0]->velocity, 90);
    EXPECT_TRUE(Attrs(bar1[0]).empty());
  }
}

TEST_F(MidiImport, NoteOverTheBarLineContinuesTied) {
  Track t;
  t.At(288, {0x90, 64, 100}).At(384 + 384 + 96, {0x80, 64, 20});  // into the third bar
  ASSERT_EQ(Import(Smf(0, 96, {t})), kMidiOk);
  auto a = Notes(Measure(0, 0));
  auto b = Notes(Measure(0, 1));
  auto c = Notes(Measure(0, 2));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(+a[0]->duration, 97);  // one tick past the bar end: ties into the next bar
  EXPECT_EQ(Attrs(a[0]), (Bytes{kAttrTiesOut}));
  EXPECT_EQ(+b[0]->h.time, 0);
  EXPECT_EQ(+b[0]->duration, 385);
  EXPECT_EQ(Attrs(b[0]), (Bytes{kAttrTiedIn, kAttrTiesOut}));
  EXPECT_EQ(+c[0]->duration, 96);
  EXPECT_EQ(+c[0]->offVelocity, 20);
  EXPECT_EQ(Attrs(c[0]), (Bytes{kAttrTiedIn}));
}

TEST_F(MidiImport, TimeSignaturesAndTempoScaling) {
  Track conductor;
  conductor.TimeSig(0, 6, 3).Tempo(0, 500000);       // 6/8 (288 ticks a bar), quarter = 120
  conductor.TimeSig(288, 4, 2);                      // 4/4 from bar 2
  conductor.Tempo(288 + 192, 1000000);               // quarter = 60, on beat 3 of bar 2
  Track music;
  music.At(0, {0x90, 60, 100}).At(288 + 384 + 384, {0x80, 60, 0});
  ASSERT_EQ(Import(Smf(1, 96, {conductor, music})), kMidiOk);
  ASSERT_EQ(+Voices().barCount, 3u);
  EXPECT_EQ(+Mark(0)->numerator, 6);
  EXPECT_EQ(RulermarkDenominator(Mark(0)), 8);
  EXPECT_EQ(+Mark(0)->tempo, 2400);  // 120 x 8 / 4
  EXPECT_EQ(+Mark(1)->numerator, 4);
  EXPECT_EQ(RulermarkDenominator(Mark(1)), 4);
  EXPECT_TRUE(Mark(1)->sigBits & kMarkSigChange);
  EXPECT_EQ(+Mark(1)->tempo, 1200);
  ASSERT_EQ(+Mark(1)->tempoChanges, 1);
  TempoChange* tc = RulermarkTempoChanges(Mark(1));
  EXPECT_EQ(+tc->tick, 192);
  EXPECT_EQ(+tc->tempo, 600);
  EXPECT_EQ(+Mark(2)->tempo, 600);
  EXPECT_EQ(report.voicesFilled, 1);
  EXPECT_EQ(VoiceCount(), 1);
  EXPECT_EQ(report.largestDenominator, 8);

  Track zero;  // 0/0 as the first signature gives 4/4
  zero.TimeSig(0, 0, 0).At(0, {0x90, 60, 1}).At(1, {0x80, 60, 0});
  ASSERT_EQ(Import(Smf(0, 96, {zero})), kMidiOk);
  EXPECT_EQ(+Mark(0)->numerator, 4);
  EXPECT_EQ(RulermarkDenominator(Mark(0)), 4);
}

TEST_F(MidiImport, TempoLimits) {
  struct Case {
    uint32_t us;
    int16_t tempo;
  } cases[] = {{500000, 1200}, {5000000, 200}, {100000, 4800}, {0, 4800}, {652174, 920}};
  for (const Case& c : cases) {
    Track t;
    t.Tempo(0, c.us).At(0, {0x90, 60, 1}).At(10, {0x80, 60, 0});
    ASSERT_EQ(Import(Smf(0, 96, {t})), kMidiOk);
    EXPECT_EQ(+Mark(0)->tempo, c.tempo) << c.us;
  }
}

TEST_F(MidiImport, InitialSettingsOfAOneChannelTrack) {
  Track t;
  t.At(0, {0xB2, 0, 1}).At(0, {0xC2, 5}).At(0, {0xB2, 7, 90}).At(0, {0xB2, 10, 30});
  t.At(0, {0xB2, 91, 40}).At(0, {0xB2, 93, 50}).At(0, {0xB2, 1, 9});  // modulation: an event
  t.At(10, {0x92, 60, 100}).At(20, {0xB2, 7, 70}).At(30, {0x82, 60, 0});
  ASSERT_EQ(Import(Smf(0, 96, {t})), kMidiOk);
  VoiceBlock* v = V(0);
  EXPECT_EQ(+v->program, 5);
  EXPECT_EQ(+v->channel, 3);
  EXPECT_EQ(+v->volume, 90);
  EXPECT_EQ(+v->pan, 30);
  EXPECT_EQ(+v->reverb, 40);
  EXPECT_EQ(+v->chorus, 50);
  EXPECT_EQ(+v->bank, 1);          // controller 0 alone: the bank number is its value
  EXPECT_TRUE(v->flags & 0x04);   // melodic
  std::vector<int> types;
  for (const EventHead* h : Events(Measure(0, 0))) types.push_back(h->type);
  EXPECT_EQ(types, (std::vector<int>{kEvController, kEvNote, kEvController}));
}

TEST_F(MidiImport, BankLsbFirst) {
  Track t;
  t.At(0, {0xB0, 32, 3}).At(0, {0xB0, 0, 2}).At(0, {0xC0, 7}).At(1, {0x90, 60, 1}).At(2, {0x80, 60, 0});
  ASSERT_EQ(Import(Smf(0, 96, {t})), kMidiOk);
  EXPECT_EQ(+V(0)->bank, 3);  // controller 0 came when the bank was no longer 0: an event
  EXPECT_FALSE(V(0)->flags & 0x08);
}

TEST_F(MidiImport, DrumTrackClearsTheMelodicFlag) {
  Track t;
  t.At(0, {0x99, 36, 100}).At(10, {0x89, 36, 0});
  ASSERT_EQ(Import(Smf(0, 96, {t})), kMidiOk);
  EXPECT_EQ(+V(0)->channel, 10);
  EXPECT_FALSE(V(0)->flags & 0x04);
}

// A second track that starts with a program change on channel 1 and then plays on channels 1
// and 10 has no channel of its own: the program change goes back into the music.
TEST_F(MidiImport, MixedChannelTrackGivesBackItsSettings) {
  Track conductor;
  conductor.Tempo(0, 500000);
  Track t;
  t.At(0, {0xC0, 12}).At(0, {0xB0, 7, 80}).At(0, {0x90, 60, 100}).At(48, {0x99, 38, 100});
  t.At(96, {0x80, 60, 0}).At(96, {0x89, 38, 0});
  ASSERT_EQ(Import(Smf(1, 96, {conductor, t})), kMidiOk);
  ASSERT_EQ(VoiceCount(), 1);
  VoiceBlock* v = V(0);
  EXPECT_EQ(+v->channel, kNotSetU8);
  EXPECT_EQ(+v->program, kNotSetU8);
  EXPECT_EQ(+v->volume, 100);
  auto ev = Events(Measure(0, 0));
  ASSERT_GE(ev.size(), 2u);
  ASSERT_EQ(+ev[0]->type, kEvProgram);
  auto* pc = reinterpret_cast<const ChannelEvent*>(ev[0]);
  EXPECT_EQ(+pc->h.time, 0);
  EXPECT_EQ(+pc->channel, 1);
  EXPECT_EQ(+pc->data1, 12);
  ASSERT_EQ(+ev[1]->type, kEvController);
  EXPECT_EQ(+reinterpret_cast<const ChannelEvent*>(ev[1])->data2, 80);
}

TEST_F(MidiImport, TracksAndVoices) {
  Track conductor;
  conductor.Text(0, 0x03, "Conductor").TimeSig(0, 3, 2);
  Track a, empty, b;
  a.Text(0, 0x03, "Flute").At(0, {0x90, 72, 100}).At(96, {0x80, 72, 0});
  empty.Text(0, 0x03, "Nothing");
  b.Text(0, 0x01, "Bass").Text(0, 0x03, "ignored").At(0, {0x91, 40, 100}).At(96, {0x81, 40, 0});
  ASSERT_EQ(Import(Smf(1, 96, {conductor, a, empty, b})), kMidiOk);
  EXPECT_EQ(report.chunks, 4);
  ASSERT_EQ(VoiceCount(), 3);  // the conductor fills no voice; the empty track keeps its place
  auto name = [&](int i) { return std::string(reinterpret_cast<const char*>(BLK_Ptr(V(i)->nameText))); };
  EXPECT_EQ(name(0), "Flute");
  EXPECT_EQ(name(1), "Nothing");
  EXPECT_EQ(name(2), "Bass");
  EXPECT_EQ(+V(0)->playState, 0);
  EXPECT_EQ(+V(1)->playState, 4);
  EXPECT_EQ(+Mark(0)->numerator, 3);
  // A trailing empty track leaves an empty voice (play state 4).
  Track last;
  ASSERT_EQ(Import(Smf(1, 96, {conductor, a, last})), kMidiOk);
  ASSERT_EQ(VoiceCount(), 2);
  EXPECT_EQ(+V(1)->playState, 4);
}

TEST_F(MidiImport, TextsComeFromTheOemCharacterSet) {
  Track t;
  t.Meta(0, 0x03, {'M', 0x81, 'l', 'l', 'e', 'r', 0xE1});  // cp437 u-umlaut, sharp s
  t.At(0, {0x90, 60, 1}).At(1, {0x80, 60, 0});
  ASSERT_EQ(Import(Smf(0, 96, {t})), kMidiOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(BLK_Ptr(V(0)->nameText))), "M\xFCller\xDF");
}

TEST_F(MidiImport, LyricsAttachToTheirNotes) {
  Track t;
  t.Text(0, 0x05, "Hal-").At(0, {0x90, 60, 100}).At(96, {0x80, 60, 0});
  t.At(96, {0x90, 62, 100}).Text(120, 0x05, "lo").At(192, {0x80, 62, 0});  // between notes
  ASSERT_EQ(Import(Smf(0, 96, {t})), kMidiOk);
  auto ev = Events(Measure(0, 0));
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(+ev[0]->type, kEvNote);
  ASSERT_EQ(+ev[1]->type, kEvText);
  EXPECT_EQ(+ev[1]->time, 0);
  auto* lyric = reinterpret_cast<const TextEvent*>(ev[1]);
  EXPECT_EQ(+lyric->kind, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(BLK_Ptr(lyric->textBlock))), "Hal-");
  EXPECT_EQ(+ev[2]->type, kEvNote);
  ASSERT_EQ(+ev[3]->type, kEvText);
  EXPECT_EQ(+ev[3]->time, 96);  // on the note it belongs to
  EXPECT_FALSE(V(0)->importFlags & 1);

  Track lone;  // a syllable in a bar without notes
  lone.At(0, {0x90, 60, 1}).At(1, {0x80, 60, 0}).Text(400, 0x05, "oh");
  ASSERT_EQ(Import(Smf(0, 96, {lone})), kMidiOk);
  EXPECT_TRUE(V(0)->importFlags & 1);
  EXPECT_TRUE(report.lyricNotAttached);
}

TEST_F(MidiImport, KeySignaturesReachEveryVoice) {
  Track conductor;
  conductor.Meta(0, 0x59, {0xFE, 1}).Meta(384, 0x59, {3, 0});  // g minor, then A major
  Track a, b;
  a.At(0, {0x90, 60, 1}).At(700, {0x80, 60, 0});
  b.At(0, {0x91, 60, 1}).At(10, {0x81, 60, 0});
  ASSERT_EQ(Import(Smf(1, 96, {conductor, a, b})), kMidiOk);
  for (int v = 0; v < 2; ++v) {
    EXPECT_EQ(BLK_As<MeasureHeader>(Measure(v, 0))->key, 33) << v;  // 31 + 2 flats
    EXPECT_EQ(BLK_As<MeasureHeader>(Measure(v, 1))->key, 10) << v;  // 13 - 3 sharps
    EXPECT_TRUE(BLK_As<MeasureHeader>(Measure(v, 1))->flags & kMeasKeyChange) << v;
  }
}

TEST_F(MidiImport, SystemExclusive) {
  Track t;
  t.Sysex(0, {0x41, 0x10, 0xF7}).At(0, {0x90, 60, 1}).At(1, {0x80, 60, 0});
  Bytes f = Smf(0, 96, {t});
  ASSERT_EQ(Import(f), kMidiOk);
  auto ev = Events(Measure(0, 0));
  ASSERT_EQ(+ev[0]->type, kEvSysex);
  const uint8_t* block = BLK_Ptr(reinterpret_cast<const SysexEvent*>(ev[0])->dataBlock);
  EXPECT_EQ(block[0] | block[1] << 8, 4);  // 3 bytes after F0, plus 1
  EXPECT_EQ(block[6], 0xF0);
  EXPECT_EQ(block[9], 0xF7);
  EXPECT_TRUE(platform.messages.Shown().empty());

  MidiImportOptions filtered;
  filtered.sysexFilter = true;
  Track two = t;
  two.Sysex(50, {0x7E, 0xF7});
  ASSERT_EQ(Import(Smf(0, 96, {two}), filtered), kMidiOk);
  EXPECT_EQ(Events(Measure(0, 0))[0]->type, kEvNote);
  EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{kStrSysexFiltered}));  // once

  platform.messages.Clear();
  Track big;
  big.Sysex(0, Bytes(70000, 0x11)).Sysex(1, Bytes(65536, 0x22)).At(2, {0x90, 60, 1});
  ASSERT_EQ(Import(Smf(0, 96, {big})), kMidiOk);
  EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{kStrSysexTooLarge}));
  EXPECT_EQ(Events(Measure(0, 0)).size(), 1u);
}

TEST_F(MidiImport, RulerResolutionTooLowForTheDenominator) {
  HeaderDefaults().rulerResolution = 8;
  Track t;
  t.TimeSig(0, 3, 4).At(0, {0x90, 60, 1}).At(1, {0x80, 60, 0});  // 3/16
  ASSERT_EQ(Import(Smf(0, 96, {t})), kMidiOk);
  EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{kStrRulerTooLow}));
}

TEST_F(MidiImport, EveryCorpusFileImports) {
  namespace fs = std::filesystem;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(NV_CORPUS)) {
    if (entry.path().extension() != ".mid") continue;
    ++files;
    MidiImportOptions o;
    o.transcribe = false;
    ASSERT_EQ(ImportMidiFile(entry.path().c_str(), o, &report), kMidiOk) << entry.path();
    EXPECT_GE(report.voicesFilled, 1) << entry.path();
    EXPECT_EQ(report.tracksCut, 0) << entry.path();
  }
  EXPECT_EQ(files, 400);
}

}  // namespace
}  // namespace nv
